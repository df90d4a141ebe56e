#pragma once
// The clip's sound controls: the gain block (read-out and bar) for every clip that is not a title,
// the clip audio block (pan, EQ, DYN) for clips on audio tracks, and the pan slider, which the
// mixer's strips use as well. Every control reports through callbacks; a drag is bracketed by
// start ... end, which the control guarantees on release, cancel, grab loss and unrealize.
#include <gtkmm.h>

#include <functional>
#include <string>

#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/inspector/audio_controls_model.hpp"

namespace talvo::ui::editor {

// A value bar's pointer wired to a BarGesture; a vertical one follows the pointer's y.
class GestureArea : public Gtk::DrawingArea {
public:
    GestureArea(BarCalls calls, bool doubleTaps, bool vertical = false);

protected:
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    void on_unrealize() override;
    BarGesture gesture_;

private:
    double along(double x, double y) const { return vertical_ ? y : x; }
    bool vertical_;
};

class GainBar : public GestureArea {
public:
    GainBar(std::function<void(double)> value, std::function<void()> start, std::function<void()> end);
    void setGain(double gain);
    double gain() const { return gain_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    double gain_ = 1;
};

struct GainCalls {
    std::function<void(double)> value;
    std::function<void()> start, end;
};

class GainControl : public Gtk::Box {
public:
    explicit GainControl(GainCalls calls);
    void setGain(double gain);
    Gtk::Label& readout() { return readout_; }
    GainBar& bar() { return bar_; }

private:
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Label title_;
    Gtk::Label readout_;
    GainBar bar_;
};

struct PanCalls {
    std::function<void(double pan)> changed;
    std::function<void()> start, end;
};

// The pan control: its label, then a slider area with a centre detent; a double tap centres it.
// A single tap waits the toolkit's double-click time (on `timers`) for a second one.
class PanSlider : public GestureArea {
public:
    PanSlider(PanCalls calls, pyrane::core::EventLoop& timers);
    ~PanSlider() override;
    void setValue(double pan);
    double value() const { return pan_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    double pan_ = 0;
    pyrane::core::EventLoop& timers_;
    pyrane::core::TimerHandle wait_;
};

// A small outlined button that lights up in the audio colour.
class AudioButton : public Gtk::DrawingArea {
public:
    AudioButton(std::string label, std::function<void()> onTap);
    void setLit(bool lit);
    bool lit() const { return lit_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;

private:
    std::string label_;
    std::function<void()> onTap_;
    bool lit_ = false, pressed_ = false;
};

struct ClipAudioCalls {
    PanCalls pan;
    std::function<void()> eq, dynamics;
};

class ClipAudioFx : public Gtk::Box {
public:
    ClipAudioFx(ClipAudioCalls calls, pyrane::core::EventLoop& timers);
    void setClip(const bloc::editor::timeline::TimelineClip& clip);
    PanSlider& pan() { return pan_; }
    AudioButton& eq() { return eq_; }
    AudioButton& dynamics() { return dynamics_; }

private:
    Gtk::Label title_;
    PanSlider pan_;
    AudioButton eq_, dynamics_;
};

}  // namespace talvo::ui::editor
