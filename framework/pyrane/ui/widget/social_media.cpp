/*
 * Draws four brand marks as vector paths and builds the row of buttons that carry them.
 * SocialMedia reads the profile addresses from the settings once, at construction, and makes one
 * button for each; a button paints its mark on every draw and hands its address to the launcher
 * when clicked. Mark coordinates are fractions of the size, so the marks scale without images.
 */
#include "pyrane/ui/widget/social_media.hpp"

#include <cmath>

#include "pyrane/platform/framework_settings.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/widget/display_models.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

namespace {

// Only lays the path; the caller fills or strokes it. The arcs run clockwise from the top right
// corner, and cairo joins them with the straight sides.
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
    // Without this, cairo would draw a line from any current point to the first arc.
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
    cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
    cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

}  // namespace

void paintBrandIcon(const Cairo::RefPtr<Cairo::Context>& cr, BrandIcon icon, double s) {
    // Paired with the restore at the end, so colours and line widths set here do not leak into the
    // caller's context. The path starts at the caller's origin and covers a square of side s.
    cr->save();
    switch (icon) {
        case BrandIcon::facebook: {
            cr->set_source_rgb(0x18 / 255.0, 0x77 / 255.0, 0xF2 / 255.0);
            cr->arc(s / 2, s / 2, s / 2, 0, 2 * M_PI);
            cr->fill();
            // The lower-case f: a stem with a hooked top and a cross bar.
            cr->set_source_rgb(1, 1, 1);
            cr->set_line_width(s * 0.12);
            cr->move_to(s * 0.56, s);
            cr->line_to(s * 0.56, s * 0.42);
            // At size 100 the arc begins at (56, 42), where the stem ends, and turns over the top
            // to (71, 27), where the short tip goes on to the right.
            cr->arc(s * 0.71, s * 0.42, s * 0.15, M_PI, 3 * M_PI / 2);
            cr->line_to(s * 0.78, s * 0.27);
            cr->stroke();
            cr->move_to(s * 0.38, s * 0.52);
            cr->line_to(s * 0.74, s * 0.52);
            cr->stroke();
            break;
        }
        case BrandIcon::instagram: {
            // The gradient runs from the bottom left corner to the top right, as y grows downwards
            // in cairo.
            auto gradient = Cairo::LinearGradient::create(0, s, s, 0);
            gradient->add_color_stop_rgb(0, 0xF5 / 255.0, 0x85 / 255.0, 0x29 / 255.0);
            gradient->add_color_stop_rgb(0.5, 0xDD / 255.0, 0x2A / 255.0, 0x7B / 255.0);
            gradient->add_color_stop_rgb(1, 0x51 / 255.0, 0x5B / 255.0, 0xD4 / 255.0);
            roundedRect(cr, 0, 0, s, s, s * 0.28);
            cr->set_source(gradient);
            cr->fill();
            cr->set_source_rgb(1, 1, 1);
            cr->set_line_width(s * 0.08);
            // The camera outline, inset by a fifth on each side; the lens ring and the small
            // filled dot follow.
            roundedRect(cr, s * 0.2, s * 0.2, s * 0.6, s * 0.6, s * 0.17);
            cr->stroke();
            cr->arc(s / 2, s / 2, s * 0.14, 0, 2 * M_PI);
            cr->stroke();
            cr->arc(s * 0.67, s * 0.33, s * 0.04, 0, 2 * M_PI);
            cr->fill();
            break;
        }
        case BrandIcon::linkedIn: {
            cr->set_source_rgb(0x0A / 255.0, 0x66 / 255.0, 0xC2 / 255.0);
            roundedRect(cr, 0, 0, s, s, s * 0.12);
            cr->fill();
            // "in": a dotted stem and an arched n.
            cr->set_source_rgb(1, 1, 1);
            cr->arc(s * 0.27, s * 0.26, s * 0.07, 0, 2 * M_PI);
            cr->fill();
            cr->rectangle(s * 0.2, s * 0.4, s * 0.14, s * 0.42);
            cr->fill();
            cr->set_line_width(s * 0.13);
            cr->move_to(s * 0.48, s * 0.82);
            cr->line_to(s * 0.48, s * 0.4);
            // Starts a second sub-path on the stem, so the arch is not joined to the stem's foot
            // or top; one stroke then paints both.
            cr->move_to(s * 0.48, s * 0.58);
            // At size 100 the half circle goes from (49, 58) over the top at y 44 to (77, 58),
            // from where the right leg drops to the stem's foot level.
            cr->arc(s * 0.63, s * 0.58, s * 0.14, M_PI, 2 * M_PI);
            cr->line_to(s * 0.77, s * 0.82);
            cr->stroke();
            break;
        }
        case BrandIcon::youTube: {
            cr->set_source_rgb(1, 0, 0);
            // The plate is wider than high: at size 28 it spans y from 4.2 to 23.8, centred in the
            // square.
            roundedRect(cr, 0, s * 0.15, s, s * 0.7, s * 0.2);
            cr->fill();
            cr->set_source_rgb(1, 1, 1);
            cr->move_to(s * 0.4, s * 0.33);
            cr->line_to(s * 0.68, s * 0.5);
            cr->line_to(s * 0.4, s * 0.67);
            cr->close_path();
            cr->fill();
            break;
        }
    }
    cr->restore();
}

SocialMediaButton::SocialMediaButton(BrandIcon icon, std::string address) : icon_(icon), address_(std::move(address)) {
    set_relief(Gtk::RELIEF_NONE);
    get_style_context()->add_class("pyrane-social-button");
    mark_.set_size_request(28, 28);
    mark_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        // The shorter side is used, so the mark stays square and uncut when the button is
        // stretched; it then sits at the top left of the area.
        paintBrandIcon(cr, icon_, std::min(mark_.get_allocated_width(), mark_.get_allocated_height()));
        // True ends the draw signal here, so no later handler paints over the mark.
        return true;
    });
    add(mark_);
    signal_clicked().connect([this] {
        openThroughLauncher(address_);
    });
}

SocialMedia::SocialMedia() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8) {
    get_style_context()->add_class("pyrane-social-media");
    set_halign(Gtk::ALIGN_CENTER);
    title_.set_text(util::capitalize(platform::tr("follow-us-on-social-media")));
    // Narrow places (the footer's 240-wide cell, a small drawer) wrap the title.
    title_.set_line_wrap(true);
    // Wrapping alone would still let the label ask for its full one-line width; this caps the
    // natural width at about 24 characters.
    title_.set_max_width_chars(24);
    title_.set_justify(Gtk::JUSTIFY_CENTER);
    pack_start(title_, false, false);
    auto settings = platform::frameworkSettings();
    // The order of this list is the order on screen and in buttons().
    for (auto [icon, address] : {std::pair{BrandIcon::facebook, settings.facebookPrefix},
                                 std::pair{BrandIcon::instagram, settings.instagramPrefix},
                                 std::pair{BrandIcon::linkedIn, settings.linkedInPrefix},
                                 std::pair{BrandIcon::youTube, settings.youTubePrefix}}) {
        // Managed, so the row owns each button once packed; buttons_ holds plain pointers that
        // must not be deleted or used after the row is gone.
        auto* button = Gtk::manage(new SocialMediaButton(icon, address));
        buttons_.push_back(button);
        row_.pack_start(*button, false, false);
    }
    row_.set_halign(Gtk::ALIGN_CENTER);
    pack_start(row_, false, false);
}

}  // namespace pyrane::ui
