/*
 * Builds the small marks from labels, icons and Cairo drawing. Labels that need a weight, scale,
 * size or family get them from one shared styling function. The badge and the title's logo paint
 * themselves on each draw at whatever size they are allotted; the badge uses the theme copied when
 * it was made, while the logo reads the current theme every time.
 */
#include "pyrane/ui/widget/info.hpp"

#include <cmath>

#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/widget/decorations.hpp"
#include "pyrane/ui/widget/decorations_paint.hpp"

namespace pyrane::ui {

namespace {

// Starts from an empty list and replaces the attributes the label had, so one call must carry
// everything wanted. A scale of 1.0, no size and a null family each leave that property to the
// style.
void setStyle(Gtk::Label& label, bool bold, double scale, std::optional<int> sizePoints = std::nullopt,
              const char* family = nullptr) {
    Pango::AttrList attrs;
    if (bold) {
        auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
        attrs.insert(weight);
    }
    if (scale != 1.0) {
        auto s = Pango::Attribute::create_attr_scale(scale);
        attrs.insert(s);
    }
    if (sizePoints) {
        // An absolute size is in device units and does not follow the font resolution; 24 becomes
        // 24576 Pango units.
        auto size = Pango::Attribute::create_attr_size_absolute(*sizePoints * PANGO_SCALE);
        attrs.insert(size);
    }
    if (family) {
        auto f = Pango::Attribute::create_attr_family(family);
        attrs.insert(f);
    }
    label.set_attributes(attrs);
}

}  // namespace

ErrorInfo::ErrorInfo(const std::optional<std::string>& message) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4) {
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
    pack_start(*Gtk::manage(new IconView(Icon::errorOutline, 32, currentTheme().error)), false, false);
    label_.set_text(errorInfoText(message));  // plain text: a failure's message is never markup
    label_.set_line_wrap(true);
    label_.get_style_context()->add_class("pyrane-error");
    pack_start(label_, false, false);
}

NewTag::NewTag(const ThemeData& theme) : theme_(theme), border_(newTagBorder(theme)) {
    // Without a visible window the base class paints no background, which would otherwise cover
    // the pill.
    set_visible_window(false);
    set_halign(Gtk::ALIGN_START);
    set_valign(Gtk::ALIGN_CENTER);
    label_.set_text(text("new"));
    setStyle(label_, true, 1.0);
    label_.set_margin_start(10);
    label_.set_margin_end(10);
    label_.set_margin_top(3);
    label_.set_margin_bottom(3);
    add(label_);
}

bool NewTag::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    double w = get_allocated_width(), h = get_allocated_height();
    // A stroke is centred on its path, so half of it would fall outside the allocation. A border 2
    // wide moves the path in by 1 on each side.
    double inset = border_ ? border_->width / 2 : 0;
    paint::roundedRectangle(cr, inset, inset, w - 2 * inset, h - 2 * inset, h / 2);
    GradientSpec fill{GradientKind::linear, 0, 0, 1, 1, {0xFF00BCD4, theme_.primary}};
    cr->set_source(paint::gradientPattern(fill, w, h));
    if (border_) {
        // Keeps the path so that the stroke follows the same outline; a plain fill would clear it.
        cr->fill_preserve();
        paint::setColour(cr, border_->colour);
        cr->set_line_width(border_->width);
        cr->stroke();
    } else {
        cr->fill();
    }
    // The base class draws the label, so it has to run after the pill is painted.
    return Gtk::EventBox::on_draw(cr);
}

NoData::NoData() {
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
    pack_start(*Gtk::manage(new IconView(Icon::disabledByDefault, 32)), false, false);
}

NoResultsFound::NoResultsFound() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
    set_halign(Gtk::ALIGN_CENTER);
    pack_start(*Gtk::manage(new IconView(Icon::errorOutline, 24, currentTheme().error)), false, false);
    label_.set_text(noResultsText());
    setStyle(label_, true, 1.5);
    // Wraps in a narrow page rather than making it wider.
    label_.set_line_wrap(true);
    label_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    label_.set_justify(Gtk::JUSTIFY_CENTER);
    pack_start(label_, false, false);
}

AppTitle::AppTitle() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4) {
    logo_.set_size_request(40, 40);
    logo_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        // The side is the smaller allotted dimension, capped at 64. As a double it keeps fractions
        // in the divisions below: 40 gives corners of 10 and strokes about 4.4 wide.
        double s = std::min(64, std::min(logo_.get_allocated_width(), logo_.get_allocated_height()));
        paint::roundedRectangle(cr, 0, 0, s, s, s / 4);
        GradientSpec fill{GradientKind::linear, 0, 0, 1, 1, {0xFF00BCD4, currentTheme().primary}};
        cr->set_source(paint::gradientPattern(fill, s, s));
        cr->fill();
        // A "Z" of three strokes.
        cr->set_source_rgb(1, 1, 1);
        cr->set_line_width(s / 9);
        cr->set_line_cap(Cairo::LINE_CAP_ROUND);
        cr->set_line_join(Cairo::LINE_JOIN_ROUND);
        cr->move_to(s * 0.28, s * 0.3);
        cr->line_to(s * 0.72, s * 0.3);
        cr->line_to(s * 0.28, s * 0.7);
        cr->line_to(s * 0.72, s * 0.7);
        cr->stroke();
        return true;
    });
    name_.set_text("Zarim");  // the product name is not translated
    setStyle(name_, true, 1.0, std::nullopt, "Roboto");
    pack_start(logo_, false, false);
    pack_start(name_, false, false);
}

StageTitle::StageTitle(const std::string& title) {
    set_text(title);
    setStyle(*this, true, 1.0, 24);
    set_xalign(0);
}

}  // namespace pyrane::ui
