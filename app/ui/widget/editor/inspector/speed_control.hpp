#pragma once
// The inspector's speed block: the read-out and the chips (presets, reverse, ripple, pitch lock,
// ramp). The ripple flag lives here only, for as long as the control does.
#include <gtkmm.h>

#include <functional>

#include "ui/widget/editor/inspector/speed_control_model.hpp"

namespace talvo::ui::editor {

struct SpeedCalls {
    std::function<void(double speed, bool ripple)> speed;
    std::function<void()> ramp;
    std::function<void(bool on)> pitchLock;
};

// The chips in one drawn area, wrapped to its width, with their own hit test and tooltips.
class SpeedChips : public Gtk::DrawingArea {
public:
    SpeedChips();
    void setChips(std::vector<SpeedChip> chips);
    const std::vector<SpeedChip>& chips() const { return chips_; }
    std::vector<ChipBox> boxes() const;
    std::function<void(const SpeedChip&)> onTap;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;

private:
    std::vector<ChipBox> boxesAt(double width) const;
    int at(double x, double y) const;
    std::vector<SpeedChip> chips_;
    int pressed_ = -1;
};

class SpeedControl : public Gtk::Box {
public:
    explicit SpeedControl(SpeedCalls calls);
    void setValues(double speed, bool preservePitch);
    bool ripple() const { return ripple_; }
    Gtk::Label& readout() { return readout_; }
    SpeedChips& chips() { return chips_; }

private:
    void refresh();
    SpeedCalls calls_;
    double speed_ = 1;
    bool preservePitch_ = false;
    bool ripple_ = false;
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Label title_;
    Gtk::Label readout_;
    SpeedChips chips_;
};

}  // namespace talvo::ui::editor
