#pragma once
// The follow-us row: the brand buttons of the four profiles, each opening its profile address
// through the desktop's URL opener.
#include <gtkmm.h>

#include <string>
#include <vector>

namespace pyrane::ui {

// Brand marks, drawn with cairo: no icon font is needed.
enum class BrandIcon { facebook, instagram, linkedIn, youTube };
void paintBrandIcon(const Cairo::RefPtr<Cairo::Context>& cr, BrandIcon icon, double size);

class SocialMediaButton : public Gtk::Button {
public:
    SocialMediaButton(BrandIcon icon, std::string address);
    BrandIcon icon() const { return icon_; }
    const std::string& address() const { return address_; }

private:
    BrandIcon icon_;
    std::string address_;
    Gtk::DrawingArea mark_;
};

// The view, not the record of the same name.
class SocialMedia : public Gtk::Box {
public:
    SocialMedia();
    const std::vector<SocialMediaButton*>& buttons() const { return buttons_; }
    const Gtk::Label& title() const { return title_; }

private:
    Gtk::Label title_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 8};
    std::vector<SocialMediaButton*> buttons_;
};

}  // namespace pyrane::ui
