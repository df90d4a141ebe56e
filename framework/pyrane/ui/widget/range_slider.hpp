#pragma once
// Sliders: the labelled one-handle slider and the two-handle range slider.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "pyrane/ui/widget/decorations.hpp"
#include "pyrane/ui/widget/range_slider_model.hpp"

namespace pyrane::ui {

// An icon, a label and a slider box in one framed row; the slider box narrows by the label's
// length. Each movement of the handle sets the value (snapped to the step) and reports it; its
// starting value is never reported.
class SingleRangeSlider : public FieldFrameBox {
public:
    SingleRangeSlider(Gtk::Widget* icon, const std::string& label, double min, double max, double step,
                      std::function<void(double)> onChange);
    double value() const { return value_; }
    Gtk::Scale& scale() { return scale_; }
    // The slider box's width now applied (-1 before the first layout).
    double boxWidth() const { return boxWidth_; }
    const Gtk::Box& row() const { return row_; }

private:
    std::string label_;
    double min_, max_, step_, value_;
    std::function<void(double)> onChange_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label labelView_;
    FieldFrameBox box_{Gtk::ORIENTATION_HORIZONTAL, 0, 8};
    Gtk::Scale scale_;
    double boxWidth_ = -1;
    std::unique_ptr<WidthLayout> layout_;
};

// Two handles on one track, drawn and dragged here, each with its value always shown in a box
// above it (between two money icons). A dragged handle stops at the least distance from the
// other; it never pushes it.
class RangeSlider : public Gtk::DrawingArea {
public:
    static constexpr double kPad = 14;  // from each end of the widget to the track's end
    static constexpr int kIndicatorHeight = 24;
    static constexpr int kTrackHeight = 36;  // the band of the track and its handles, at the bottom
    RangeSlider(RangeHandles handles, std::function<void(RangeHandle, double)> onMove);
    const RangeHandles& handles() const { return handles_; }
    // Where a value lies across the widget.
    double xOf(double value) const;
    double valueAtX(double x) const;
    // The height of the track's middle, where the handles are.
    double trackY() const;
    // The text shown over a handle, and where its box was last drawn.
    std::string indicatorText(RangeHandle handle) const;
    const Gdk::Rectangle& indicatorBox(RangeHandle handle) const {
        return handle == RangeHandle::lower ? lowerBox_ : upperBox_;
    }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    RangeHandles handles_;
    std::function<void(RangeHandle, double)> onMove_;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    RangeHandle dragged_ = RangeHandle::lower;
    double startX_ = 0;
    Gdk::Rectangle lowerBox_, upperBox_;
};

}  // namespace pyrane::ui
