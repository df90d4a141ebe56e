#include "pyrane/ui/widget/range_slider.hpp"

#include <cmath>

#include "pyrane/ui/widget/decorations_paint.hpp"
#include "pyrane/ui/widget/inputs_model.hpp"

namespace pyrane::ui {

SingleRangeSlider::SingleRangeSlider(Gtk::Widget* icon, const std::string& label, double min, double max, double step,
                                     std::function<void(double)> onChange)
    : FieldFrameBox(Gtk::ORIENTATION_VERTICAL), label_(label), min_(min), max_(max), step_(step),
      value_(singleSliderStart(min, max)), onChange_(std::move(onChange)),
      scale_(Gtk::Adjustment::create(value_, min, max, step, step, 0), Gtk::ORIENTATION_HORIZONTAL) {
    scale_.set_draw_value(false);
    scale_.set_digits(0);
    scale_.set_hexpand(true);
    scale_.set_tooltip_text(std::to_string(static_cast<long long>(value_)));
    scale_.signal_change_value().connect(
        [this](Gtk::ScrollType, double wanted) {
            double v = snapToStep(wanted, min_, max_, step_);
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
    layout_ = std::make_unique<WidthLayout>(row_, WidthLayout::Source::self, [this](int available) {
        boxWidth_ = sliderBoxWidth(available, characterCount(label_));
        box_.setWanted(static_cast<int>(boxWidth_));
    });
}

RangeSlider::RangeSlider(RangeHandles handles, std::function<void(RangeHandle, double)> onMove)
    : handles_(handles), onMove_(std::move(onMove)) {
    set_size_request(200, 36);
    set_hexpand(true);
    drag_ = Gtk::GestureDrag::create(*this);
    drag_->signal_drag_begin().connect([this](double x, double) {
        startX_ = x;
        dragged_ = handles_.nearest(valueAtX(x));
    });
    drag_->signal_drag_update().connect([this](double dx, double) {
        double v = valueAtX(startX_ + dx);
        handles_.move(dragged_, v);
        queue_draw();
        if (onMove_) onMove_(dragged_, v);
    });
}

double RangeSlider::xOf(double value) const {
    double w = std::max(1.0, get_allocated_width() - 2 * kPad);
    return kPad + handles_.fraction(value) * w;
}

double RangeSlider::valueAtX(double x) const {
    double w = std::max(1.0, get_allocated_width() - 2 * kPad);
    return handles_.valueAt((x - kPad) / w);
}

bool RangeSlider::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const ThemeData& theme = currentTheme();
    double h = get_allocated_height(), mid = h / 2;
    double x0 = xOf(handles_.min()), x1 = xOf(handles_.max());
    double lo = xOf(handles_.lower()), hi = xOf(handles_.upper());
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_width(4);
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
        cr->fill();
    }
    return true;
}

}  // namespace pyrane::ui
