/*
 * Implements a labelled slider for one value and a custom-drawn slider with two handles. The first
 * wraps a GTK scale and replaces its handling of user changes, so that values are snapped before
 * they are stored, shown and reported. The second turns pointer positions into values through its
 * handles, redraws itself and then tells its listener. Its drawing and its dragging share one
 * mapping between x and value, and both work from the current allocated width, so a resize needs
 * no stored positions to be updated.
 */
#include "pyrane/ui/widget/range_slider.hpp"

#include <cmath>

#include "pyrane/ui/style/theme.hpp"
#include "pyrane/ui/widget/decorations_paint.hpp"
#include "pyrane/ui/widget/inputs_model.hpp"

namespace pyrane::ui {

// The adjustment is created from value_, so value_ must be declared before scale_. The starting
// value is not reported to onChange.
SingleRangeSlider::SingleRangeSlider(Gtk::Widget* icon, const std::string& label, double min, double max, double step,
                                     std::function<void(double)> onChange)
    : FieldFrameBox(Gtk::ORIENTATION_VERTICAL), label_(label), min_(min), max_(max), step_(step),
      value_(singleSliderStart(min, max)), onChange_(std::move(onChange)),
      scale_(Gtk::Adjustment::create(value_, min, max, step, step, 0), Gtk::ORIENTATION_HORIZONTAL) {
    // The value shows always, over the handle, not only in the tooltip while it moves.
    scale_.set_draw_value(true);
    scale_.set_value_pos(Gtk::POS_TOP);
    scale_.set_digits(0);
    scale_.set_hexpand(true);
    scale_.set_tooltip_text(std::to_string(static_cast<long long>(value_)));
    // Connected ahead of GTK's own handler (the false at the end), and returning true stops that
    // handler from setting the unsnapped value. The signal comes from user input, not from
    // set_value, so the call inside does not re-enter.
    scale_.signal_change_value().connect(
        [this](Gtk::ScrollType, double wanted) {
            double v = snapToStep(wanted, min_, max_, step_);
            // Movement that snaps to the value already held is swallowed, so onChange hears of
            // real changes only.
            if (v == value_) return true;
            value_ = v;
            scale_.set_value(v);
            scale_.set_tooltip_text(std::to_string(static_cast<long long>(v)));
            if (onChange_) onChange_(v);
            return true;
        },
        false);
    if (icon) row_.pack_start(*icon, false, false);
    labelView_.set_text(label);
    row_.pack_start(labelView_, false, false);
    box_.set_border_width(2);
    box_.pack_start(scale_, true, true);
    row_.pack_start(box_, true, true);
    pack_start(row_, true, true);
    // The callback writes to box_ and boxWidth_ through this, so layout_ must not outlive the
    // slider.
    layout_ = std::make_unique<WidthLayout>(row_, WidthLayout::Source::self, [this](int available) {
        boxWidth_ = sliderBoxWidth(available, characterCount(label_));
        box_.setWanted(static_cast<int>(boxWidth_));
    });
}

RangeSlider::RangeSlider(RangeHandles handles, std::function<void(RangeHandle, double)> onMove)
    : handles_(handles), onMove_(std::move(onMove)) {
    // Leaves room for a value box, a gap of 6 and the track below it; on_draw uses the same gap.
    set_size_request(200, kIndicatorHeight + 6 + kTrackHeight);
    set_hexpand(true);
    drag_ = Gtk::GestureDrag::create(*this);
    drag_->signal_drag_begin().connect([this](double x, double) {
        // Drag updates carry offsets from the press, not positions, so the start is kept. The
        // handle is picked once here and stays the same for the whole drag, even if the pointer
        // passes the other one.
        startX_ = x;
        dragged_ = handles_.nearest(valueAtX(x));
    });
    drag_->signal_drag_update().connect([this](double dx, double) {
        double v = valueAtX(startX_ + dx);
        handles_.move(dragged_, v);
        queue_draw();
        // The listener gets the raw value under the pointer, not what handles_ made of it, so one
        // that keeps its own handles must apply the same move rule.
        if (onMove_) onMove_(dragged_, v);
    });
}

double RangeSlider::xOf(double value) const {
    // The floor of 1 keeps the width positive before allocation or when the widget is narrower
    // than its pads; valueAtX divides by it. Both must use the same formula to stay inverse: with
    // 400 between the pads, fraction 0.5 lies at kPad + 200.
    double w = std::max(1.0, get_allocated_width() - 2 * kPad);
    return kPad + handles_.fraction(value) * w;
}

double RangeSlider::valueAtX(double x) const {
    double w = std::max(1.0, get_allocated_width() - 2 * kPad);
    // A pointer beyond the pads gives a fraction below 0 or above 1.
    return handles_.valueAt((x - kPad) / w);
}

// Measured from the bottom, so extra height goes above the track.
double RangeSlider::trackY() const { return get_allocated_height() - kTrackHeight / 2.0; }

std::string RangeSlider::indicatorText(RangeHandle handle) const {
    double v = handle == RangeHandle::lower ? handles_.lower() : handles_.upper();
    return std::to_string(static_cast<long long>(v));
}

namespace {
constexpr int kIconSize = 14;
constexpr int kInner = 6;  // from the box's ends to its icons, and between icon and text
}  // namespace

bool RangeSlider::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const ThemeData& theme = currentTheme();
    double mid = trackY();
    double x0 = xOf(handles_.min()), x1 = xOf(handles_.max());
    double lo = xOf(handles_.lower()), hi = xOf(handles_.upper());
    cr->save();
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_width(4);
    // Keeps the low 24 bits of the primary colour and sets the top byte to 0x40, which sets the
    // full track apart from the chosen stretch drawn over it.
    paint::setColour(cr, (theme.primary & 0xFFFFFFu) | 0x40000000u);
    cr->move_to(x0, mid);
    cr->line_to(x1, mid);
    cr->stroke();
    paint::setColour(cr, theme.primary);
    cr->move_to(lo, mid);
    cr->line_to(hi, mid);
    cr->stroke();
    for (double x : {lo, hi}) {
        cr->arc(x, mid, 9, 0, 2 * M_PI);
        // Filling also clears the path; otherwise the second arc would be joined to the first
        // circle by a line.
        cr->fill();
    }
    cr->restore();

    // The values, always shown: on the card colour in the slider theme's text colour, kept legible.
    std::uint32_t ink = legibleOn(theme.slider.valueIndicatorTextColor, theme.card);
    auto icon = iconSurface(Icon::money, kIconSize);
    auto lowerText = create_pango_layout(indicatorText(RangeHandle::lower));
    auto upperText = create_pango_layout(indicatorText(RangeHandle::upper));
    auto boxWidth = [&](const Glib::RefPtr<Pango::Layout>& layout) {
        int tw = 0, th = 0;
        layout->get_pixel_size(tw, th);
        // Must match the offsets in drawBox: 12 + 28 + 8 = 48 plus the text, so 30 pixels of text
        // need 78, with the text starting 24 in.
        return double(2 * kInner + 2 * kIconSize + 2 * 4 + tw);
    };
    double lw = boxWidth(lowerText), uw = boxWidth(upperText);
    auto places = rangeIndicatorPlaces(lo, hi, lw, uw, get_allocated_width());
    // Clears the handle's radius of 9 and the gap of 6, and stops at the top edge if the widget is
    // too low.
    double top = std::max(0.0, mid - 9 - 6 - kIndicatorHeight);
    auto drawBox = [&](double x, double w, const Glib::RefPtr<Pango::Layout>& layout, Gdk::Rectangle& box) {
        // The rectangle is kept in whole pixels and is only as fresh as the last draw.
        box = Gdk::Rectangle(int(std::lround(x)), int(top), int(std::lround(w)), kIndicatorHeight);
        paint::roundedRectangle(cr, x + 0.5, top + 0.5, w - 1, kIndicatorHeight - 1, 6);
        paint::setColour(cr, theme.card);
        // The path has to survive the fill, because the outline below strokes it.
        cr->fill_preserve();
        paint::setColour(cr, (theme.outline & 0xFFFFFFu) | 0x80000000u);
        cr->set_line_width(1);
        cr->stroke();
        paint::setColour(cr, ink);
        double iy = top + (kIndicatorHeight - kIconSize) / 2.0;
        if (icon) {
            // Masking paints the icon's shape in the current source, so it takes the ink colour
            // set above. Without an icon its space stays reserved.
            cr->mask(icon, x + kInner, iy);
            cr->mask(icon, x + w - kInner - kIconSize, iy);
        }
        int tw = 0, th = 0;
        layout->get_pixel_size(tw, th);
        cr->move_to(x + kInner + kIconSize + 4, top + (kIndicatorHeight - th) / 2.0);
        layout->show_in_cairo_context(cr);
    };
    drawBox(places.lower, lw, lowerText, lowerBox_);
    // Drawn last, so the upper box lies on top wherever the two overlap.
    drawBox(places.upper, uw, upperText, upperBox_);
    return true;
}

}  // namespace pyrane::ui
