#pragma once
// The brand's picture mark: an SVG of the application's assets at a fixed size.
#include <gtkmm/drawingarea.h>

#include <filesystem>
#include <memory>

namespace talvo::ui::widget::branding {

class SvgPicture;

inline constexpr const char* kLogoIcon = "branding/logo_icon.svg";

class AppLogo : public Gtk::DrawingArea {
public:
    // `asset` is relative to the application's assets folder.
    AppLogo(const std::filesystem::path& asset, int width, int height);
    ~AppLogo() override;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    std::unique_ptr<SvgPicture> picture_;
    int width_, height_;
};

}  // namespace talvo::ui::widget::branding
