/*
 * Provides the drawing areas of the transport row and the frame-rate badge, and turns presses on
 * the row into playback calls. Painters read the playback state at draw time, so a state change
 * only has to mark the right part for redraw. Presses are resolved with layout functions from the
 * part's current allocation instead of stored rectangles. The badge listens to playback itself
 * while mapped, whereas the row relies on its owner to call onState() with the previous and next
 * state.
 */
#include "ui/widget/editor/monitor/transport.hpp"

#include <glibmm/main.h>

#include <algorithm>

#include "pyrane/platform/localization.hpp"

#include "ui/widget/editor/monitor/transport_paint.hpp"
#include "ui/widget/editor/monitor/video_preview_paint.hpp"

namespace talvo::ui::editor {

using bloc::editor::PlaybackState;

MonitorPart::MonitorPart(const char* name, Painter painter) : painter_(std::move(painter)) { set_name(name); }

bool MonitorPart::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    ++draws_;
    if (painter_) painter_(cr, get_allocated_width(), get_allocated_height());
    return true;
}

void MonitorPart::setWidths(int minimum, int natural) {
    minWidth_ = minimum;
    naturalWidth_ = natural;
    queue_resize();
}

void MonitorPart::get_preferred_width_vfunc(int& minimum, int& natural) const {
    // A negative minimum means setWidths() was not used, and the normal request applies.
    if (minWidth_ < 0) return Gtk::DrawingArea::get_preferred_width_vfunc(minimum, natural);
    minimum = minWidth_;
    // GTK expects the natural width to be no less than the minimum, so widths of 60 and 40 are
    // reported as 60 and 60.
    natural = std::max(naturalWidth_, minWidth_);
}

FpsBadge::FpsBadge(bloc::editor::PlaybackCubit& playback, pyrane::core::EventLoop& clock)
    : MonitorPart("monitor-fps-badge"), playback_(playback), clock_(clock), rate_(nominalRate(playback.state().rate)) {
    set_size_request(static_cast<int>(fpsBadgeWidth()), -1);
    set_tooltip_text(pyrane::platform::tr("preview_fps_hint"));
    setPainter([this](const auto& cr, double w, double h) { paintFpsBadge(cr, w, h, text(), slow()); });
}

void FpsBadge::on_map() {
    MonitorPart::on_map();
    // There is no subscription while unmapped, so the rate may have changed since the badge was
    // last shown.
    rate_ = nominalRate(playback_.state().rate);
    subscription_ = playback_.listen([this](const PlaybackState& s) { onState(s); });
}

void FpsBadge::on_unmap() {
    // Off screen the samples mean nothing; the next showing measures afresh.
    subscription_.cancel();
    meter_ = FrameRateMeter{};
    MonitorPart::on_unmap();
}

void FpsBadge::onState(const PlaybackState& s) {
    const double rate = nominalRate(s.rate);
    // The meter has to see each state, even when a changed rate alone would force the redraw. The
    // rate is compared apart because text() and slow() depend on it too.
    bool redraw = meter_.onState(s.isPlaying, s.position, s.rate, clock_.now());
    if (rate != rate_) {
        rate_ = rate;
        redraw = true;
    }
    if (redraw) this->redraw();
}

Transport::Transport(bloc::editor::PlaybackCubit& playback)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0), playback_(playback) {
    set_name("monitor-transport");
    set_size_request(-1, 40);
    timecode_.set_size_request(static_cast<int>(kTransportMargin + kTimecodeBox), 40);
    volume_.set_size_request(static_cast<int>(kVolumeBox + kTransportMargin), 40);
    timecode_.setPainter([this](const auto& cr, double w, double h) {
        paintTransportBackground(cr, w, h);
        const auto& s = playback_.state();
        paintTimecode(cr, kTransportMargin, kTimecodeBox, h, timecodeText(s.position, s.rate));
    });
    buttons_.setPainter([this](const auto& cr, double w, double h) {
        paintTransportBackground(cr, w, h);
        paintTransportButtons(cr, w, h, playback_.state().isPlaying, playback_.state().shuttle);
    });
    volume_.setPainter([this](const auto& cr, double w, double h) {
        paintTransportBackground(cr, w, h);
        paintVolume(cr, w - kTransportMargin, h, playback_.state().volume, playback_.state().muted);
    });
    // Connecting with `false` runs these handlers before the widget's default ones, and returning
    // true ends the handling of the event there.
    buttons_.add_events(Gdk::BUTTON_PRESS_MASK);
    buttons_.signal_button_press_event().connect(sigc::mem_fun(*this, &Transport::onButtonsPress), false);
    // Motion is reported only while button 1 is held, which is all a volume drag needs.
    volume_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
    volume_.signal_button_press_event().connect(sigc::mem_fun(*this, &Transport::onVolumePress), false);
    volume_.signal_motion_notify_event().connect(sigc::mem_fun(*this, &Transport::onVolumeMotion), false);
    volume_.signal_button_release_event().connect(sigc::mem_fun(*this, &Transport::onVolumeRelease), false);
    pack_start(timecode_, false, false);
    pack_start(buttons_, true, true);
    pack_start(volume_, false, false);
    show_all();
}

// The idle callback captures `this`, so a pending one must not outlive the row.
Transport::~Transport() { relayout_.disconnect(); }

void Transport::onState(const PlaybackState& a, const PlaybackState& b) {
    // Rates are compared as shown: going from 0 to 25 changes nothing, since both read as 25.
    if (a.position != b.position || nominalRate(a.rate) != nominalRate(b.rate)) timecode_.redraw();
    if (a.isPlaying != b.isPlaying || a.shuttle != b.shuttle) buttons_.redraw();
    if (a.volume != b.volume || a.muted != b.muted) volume_.redraw();
}

Rect Transport::volumeBar() const {
    // The part is wider than the control by the right margin, which the painter and the press
    // handler subtract in the same way; all three must agree or presses miss the drawn bar.
    return volumeLayout(volume_.get_allocated_width() - kTransportMargin, volume_.get_allocated_height()).bar;
}

void Transport::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::Box::on_size_allocate(allocation);
    const bool want = hasVolumeControl(allocation.get_width());
    if (want == volume_.get_visible()) return;
    // Not while being laid out: showing or hiding a child asks for another layout.
    relayout_.disconnect();
    // At most one callback is pending, because the previous one is disconnected first. It reads
    // the width again, as the row may have been resized before the loop became idle, and returns
    // false to run once.
    relayout_ = Glib::signal_idle().connect([this] {
        volume_.set_visible(hasVolumeControl(get_allocated_width()));
        return false;
    });
}

bool Transport::onButtonsPress(GdkEventButton* e) {
    if (e->type != GDK_BUTTON_PRESS || e->button != 1) return false;
    const auto layout = transportButtons(buttons_.get_allocated_width(), buttons_.get_allocated_height());
    if (auto b = transportButtonAt(layout, e->x, e->y)) pressTransportButton(playback_, *b);
    // Plain left presses on gaps or the shuttle badge are consumed as well, though they do
    // nothing.
    return true;
}

bool Transport::onVolumePress(GdkEventButton* e) {
    if (e->type != GDK_BUTTON_PRESS || e->button != 1) return false;
    const auto layout = volumeLayout(volume_.get_allocated_width() - kTransportMargin, volume_.get_allocated_height());
    if (layout.speaker.contains(e->x, e->y)) {
        playback_.toggleMute();
    } else if (layout.bar.contains(e->x, e->y)) {
        // Only a press on the bar starts a drag; one on the speaker leaves the flag alone, so
        // later motion does not change the volume.
        draggingVolume_ = true;
        playback_.setVolume(volumeAt(e->x - layout.bar.x, layout.bar.width));
    }
    return true;
}

bool Transport::onVolumeMotion(GdkEventMotion* e) {
    if (!draggingVolume_) return false;
    const Rect bar = volumeBar();
    // The pointer may leave the bar during a drag: its height is ignored, and volumeAt() holds
    // positions past either end at 0 or 1.
    playback_.setVolume(volumeAt(e->x - bar.x, bar.width));
    return true;
}

bool Transport::onVolumeRelease(GdkEventButton* e) {
    if (e->button != 1) return false;
    draggingVolume_ = false;
    return true;
}

}  // namespace talvo::ui::editor
