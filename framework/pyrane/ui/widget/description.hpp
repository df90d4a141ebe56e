#pragma once
// A rich description, read-only: its sections in order, each with its title and elements (text,
// bullet lists, pictures with captions, links).
#include <gtkmm.h>

#include "pyrane/core/provider.hpp"
#include "pyrane/model/records.hpp"
#include "pyrane/ui/network_image.hpp"

namespace pyrane::ui {

class DescriptionWidget : public Gtk::Box {
public:
    // `width`: the room for pictures.
    DescriptionWidget(const core::Context& parent, const model::Description& description, int width = 480,
                      AppNetworkImage::Fetch fetch = {});

private:
    core::Context context_;
};

class DescriptionSectionWidget : public Gtk::Box {
public:
    DescriptionSectionWidget(const core::Context& parent, const model::DescriptionSection& section, int width,
                             AppNetworkImage::Fetch fetch = {});
};

// The view of one element by its kind.
Gtk::Widget* makeDescriptionElement(const core::Context& parent, const model::DescriptionElement& element, int width,
                                    AppNetworkImage::Fetch fetch = {});

// A link: the label (or the address) in the primary colour, underlined, opening through the
// desktop's URL opener; an address that may not open is plain text. The tooltip is the address.
class AnchorElementWidget : public Gtk::EventBox {
public:
    explicit AnchorElementWidget(const model::AnchorDescriptionElement& anchor);
    bool opens() const { return opens_; }
    const Gtk::Label& label() const { return label_; }
    // What a press does.
    void activate();

private:
    bool opens_ = false;
    std::string address_;
    Gtk::Label label_;
};

}  // namespace pyrane::ui
