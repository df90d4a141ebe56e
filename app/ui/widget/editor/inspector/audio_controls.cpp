/*
 * Turns pointer events on the gain and pan bars into callbacks and draws the values their owner
 * sets. GestureArea feeds button 1 to a BarGesture, which reports raw positions; the lambdas in
 * GainBar and PanSlider map these to a gain or a pan by the current width. A bar does not store
 * what it reports, so its picture changes only when the owner answers with a setter. The setters
 * never call back, so using them inside a callback starts no loop.
 */
#include "ui/widget/editor/inspector/audio_controls.hpp"

#include "bloc/editor/timeline/timeline_clip.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/inspector/audio_controls_paint.hpp"
#include "ui/widget/editor/inspector/transition_control.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using pyrane::platform::tr;

// --- GestureArea ---

GestureArea::GestureArea(BarCalls calls, bool doubleTaps, bool vertical)
    : gesture_(std::move(calls), doubleTaps), vertical_(vertical) {
    // BUTTON1_MOTION asks for moves only while button 1 is held, so hovering does not reach the
    // gesture.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
    // A lost pointer grab, or a grab of another widget over this one, ends an open drag.
    signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
        // Clears the pressed state too, so a move or release that still arrives is ignored.
        gesture_.cancel();
        return false;
    });
    signal_grab_notify().connect([this](bool wasGrabbed) {
        if (!wasGrabbed) gesture_.cancel();
    });
}

bool GestureArea::on_button_press_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_press_event(event);
    if (event->button != 1) return true;
    // GTK reports the second press of a double click twice, as a plain press and then as
    // GDK_2BUTTON_PRESS, so the gesture sees a press of 1, then of 2 with the area's middle as
    // centre.
    if (event->type == GDK_BUTTON_PRESS)
        gesture_.press(along(event->x, event->y), 1);
    else if (event->type == GDK_2BUTTON_PRESS)
        gesture_.press(along(event->x, event->y), 2, get_allocated_width() / 2.0);
    return true;
}

bool GestureArea::on_motion_notify_event(GdkEventMotion* event) {
    Gtk::DrawingArea::on_motion_notify_event(event);
    gesture_.motion(along(event->x, event->y));
    return true;
}

bool GestureArea::on_button_release_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_release_event(event);
    if (event->button == 1) gesture_.release(along(event->x, event->y));
    return true;
}

void GestureArea::on_unrealize() {
    // Runs before the base class, so an open drag's end callback still finds a realized widget.
    gesture_.cancel();
    Gtk::DrawingArea::on_unrealize();
}

// --- Gain ---

GainBar::GainBar(std::function<void(double)> value, std::function<void()> start, std::function<void()> end)
    : GestureArea(BarCalls{std::move(start),
                           [this, value = std::move(value)](double x) {
                               // On a 160 px bar x = 40 gives 0.5 and x = 160 gives 2.
                               if (value) value(gainAt(x, get_allocated_width()));
                           },
                           std::move(end)},
                  false) {
    set_name("gain-bar");
    set_size_request(static_cast<int>(kGainBarWidth), static_cast<int>(kGainBarHeight));
    set_halign(Gtk::ALIGN_START);
}

void GainBar::setGain(double gain) {
    gain_ = gain;
    queue_draw();
}

bool GainBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintGainBar(cr, get_allocated_width(), get_allocated_height(), gain_);
    return true;
}

GainControl::GainControl(GainCalls calls)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), bar_(std::move(calls.value), std::move(calls.start), std::move(calls.end)) {
    set_name("gain-control");
    header_.pack_start(*support::makeIcon(0xF66A, 14, theme::grey), Gtk::PACK_SHRINK);
    title_.set_text(tr("clip_gain"));
    stylePanelLabel(title_, PanelLabelStyle::heading);
    header_.pack_start(title_, Gtk::PACK_SHRINK);
    readout_.set_name("gain-readout");
    stylePanelLabel(readout_, PanelLabelStyle::audio);
    header_.pack_start(readout_, Gtk::PACK_SHRINK);
    pack_start(header_, Gtk::PACK_SHRINK);
    bar_.set_margin_top(10);
    pack_start(bar_, Gtk::PACK_SHRINK);
    show_all();
}

// Above a gain of 2 the bar stays full while the text goes on: 3 reads 300%.
void GainControl::setGain(double gain) {
    readout_.set_text(gainReadout(gain));
    bar_.setGain(gain);
}

// --- Pan ---

namespace {

// Falls back to 400 ms without default settings or when the set time is not positive.
int doubleClickTime() {
    int ms = 400;
    if (auto settings = Gtk::Settings::get_default()) ms = settings->property_gtk_double_click_time().get_value();
    return ms > 0 ? ms : 400;
}

}  // namespace

PanSlider::PanSlider(PanCalls calls, pyrane::core::EventLoop& timers)
    : GestureArea(BarCalls{std::move(calls.start),
                           [this, changed = std::move(calls.changed)](double x) {
                               // A double tap passes half the width, which maps to exactly 0, the
                               // centre.
                               if (changed) changed(panAt(x, get_allocated_width()));
                           },
                           std::move(calls.end)},
                  true),
      timers_(timers) {
    set_name("pan-slider");
    // 12 px label, 1 px gap and 14 px slider: 27 px in all.
    set_size_request(56, static_cast<int>(kPanLabelHeight + 1 + kPanSliderHeight));
    gesture_.startTapWait = [this] {
        // A timer left over from an earlier tap would otherwise cut the new tap's wait short.
        wait_.cancel();
        wait_ = timers_.postDelayed(std::chrono::milliseconds(doubleClickTime()), [this] { gesture_.tapTimeout(); });
    };
}

// The timer's callback holds this, so it must be stopped before the slider goes.
PanSlider::~PanSlider() { wait_.cancel(); }

void PanSlider::setValue(double pan) {
    pan_ = pan;
    queue_draw();
}

bool PanSlider::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintPanSlider(cr, get_allocated_width(), pan_);
    return true;
}

// --- AudioButton ---

AudioButton::AudioButton(std::string label, std::function<void()> onTap) : label_(std::move(label)), onTap_(std::move(onTap)) {
    set_name("audio-button-" + label_);
    set_size_request(-1, 18);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
}

void AudioButton::setLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    queue_draw();
}

bool AudioButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintAudioButton(cr, get_allocated_width(), get_allocated_height(), label_, lit_);
    return true;
}

bool AudioButton::on_button_press_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_press_event(event);
    // The GDK_2BUTTON_PRESS of a double click clears the flag again, so a double click taps once.
    pressed_ = event->type == GDK_BUTTON_PRESS && event->button == 1;
    return true;
}

bool AudioButton::on_button_release_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_release_event(event);
    // The press grabs the pointer, so a release outside arrives here as well and has to be told
    // apart.
    const bool inside = event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() &&
                        event->y < get_allocated_height();
    // The exchange comes first so that the flag is reset on every release, also one that ends in
    // no tap.
    if (std::exchange(pressed_, false) && inside && event->button == 1 && onTap_) onTap_();
    return true;
}

// --- ClipAudioFx ---

ClipAudioFx::ClipAudioFx(ClipAudioCalls calls, pyrane::core::EventLoop& timers)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      pan_(std::move(calls.pan), timers),
      eq_("EQ", std::move(calls.eq)),
      dynamics_("DYN", std::move(calls.dynamics)) {
    set_name("clip-audio");
    set_size_request(84, -1);
    set_halign(Gtk::ALIGN_START);
    title_.set_text("Pan");
    stylePanelLabel(title_, PanelLabelStyle::value);
    pack_start(title_, Gtk::PACK_SHRINK);
    pan_.set_margin_top(4);
    pack_start(pan_, Gtk::PACK_SHRINK);
    eq_.set_margin_top(8);
    pack_start(eq_, Gtk::PACK_SHRINK);
    dynamics_.set_margin_top(4);
    pack_start(dynamics_, Gtk::PACK_SHRINK);
    show_all();
}

// The lights follow the clip alone: pressing EQ or DYN does not change them until a clip is set
// here.
void ClipAudioFx::setClip(const bloc::editor::timeline::TimelineClip& clip) {
    pan_.setValue(clip.pan);
    eq_.setLit(eqLit(clip));
    dynamics_.setLit(dynamicsLit(clip));
}

}  // namespace talvo::ui::editor
