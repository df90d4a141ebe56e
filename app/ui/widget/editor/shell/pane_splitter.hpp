#pragma once
// The draggable divider between two columns (vertical) or two rows (horizontal) of a page.
#include <gtkmm/drawingarea.h>
#include <gtkmm/gesturedrag.h>

#include <functional>

namespace talvo::ui::widget::editor {

enum class SplitterOrientation { vertical, horizontal };

class PaneSplitter : public Gtk::DrawingArea {
public:
    // `onDrag` hears the pointer's movement along the axis across the divider since the previous
    // update; the owner applies it with its own sign and limits.
    PaneSplitter(SplitterOrientation orientation, std::function<void(double)> onDrag);
    ~PaneSplitter() override;

    SplitterOrientation orientation() const { return orientation_; }
    bool hovered() const { return hovered_; }
    bool dragging() const { return dragging_; }

    static constexpr int kThickness = 5;
    static constexpr double kGripLength = 28;
    static constexpr double kGripThickness = 1.5;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_realize() override;
    void on_unmap() override;
    bool on_enter_notify_event(GdkEventCrossing* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;

private:
    double along(double x, double y) const { return orientation_ == SplitterOrientation::vertical ? x : y; }
    // Ends the drag in progress so nothing more is reported for it.
    void stopDrag();
    // The pointer's place along the axis on the screen, from the gesture's latest event. The
    // divider moves with each applied movement, so its own coordinates would count the pointer's
    // movement less what the divider already followed.
    bool pointerOnScreen(double& at) const;
    // Reports the movement from the previous report to `at`, the pointer's place along the axis.
    void followPointer(double at);

    SplitterOrientation orientation_;
    std::function<void(double)> onDrag_;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    bool hovered_ = false;
    bool dragging_ = false;
    double reported_ = 0;  // the pointer's place on the screen at the previous update
};

}  // namespace talvo::ui::widget::editor
