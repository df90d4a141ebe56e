/*
 * Builds the mixer's faders, buttons, chips and strips and wires them to the holders in both
 * directions. New timeline and playback state comes in through onTracks and onPlayback, is turned
 * into look values and goes down through setLook. User input goes the other way: a widget calls
 * the function it was given, which edits the holder, and a fader moves when the holder's new state
 * comes back. Strips are kept while sameStripShape accepts the new looks and rebuilt otherwise.
 * Fader and pan drags on the channel strips share one gesture, opened at the start of a drag and
 * closed at its end.
 */
#include "ui/widget/editor/audio/audio_mixer.hpp"

#include <gtkmm/settings.h>

#include "bloc/editor/active_project_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/audio/audio_mixer_paint.hpp"
#include "ui/widget/editor/audio/channel_vu.hpp"
#include "ui/widget/editor/shell/panel_text_paint.hpp"
#include "ui/widget/editor/inspector/transition_control.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using bloc::editor::timeline::TrackKind;
using pyrane::platform::tr;

namespace {

// The toolkit's long-press setting in milliseconds, or 500 when there is no default settings
// object, the property does not exist or its value is not positive: a setting of 300 gives 300, a
// setting of 0 gives 500.
int longPressTime() {
    int ms = 500;
    if (auto settings = Gtk::Settings::get_default()) {
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_INT);
        // Reading a property the class does not have makes GObject log a warning, so its existence
        // is checked first and ms otherwise keeps its default.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(settings->gobj()), "gtk-long-press-time")) {
            g_object_get_property(G_OBJECT(settings->gobj()), "gtk-long-press-time", &value);
            ms = g_value_get_int(&value);
        }
        g_value_unset(&value);
    }
    return ms > 0 ? ms : 500;
}

// The right and bottom edges are exclusive: on a widget 20 wide, x = 19.5 is inside and x = 20 is
// not.
bool inside(Gtk::Widget& w, GdkEventButton* event) {
    return event->x >= 0 && event->y >= 0 && event->x < w.get_allocated_width() && event->y < w.get_allocated_height();
}

// Strips refresh their tips on every track change, so a text that is already set is left alone.
void setTip(Gtk::Widget& w, const std::string& text) {
    if (w.get_tooltip_text() == text) return;
    if (text.empty()) w.set_has_tooltip(false);
    else w.set_tooltip_text(text);
}

}  // namespace

// --- VerticalFader ---

VerticalFader::VerticalFader(double maximum, std::function<void(double)> changed, std::function<void()> start,
                             std::function<void()> end)
    : GestureArea(BarCalls{std::move(start),
                           [this, changed = std::move(changed)](double y) {
                               // This function is built before maximum_ is initialised, but reads
                               // it, like the height, only when a gesture reports a position. The
                               // height is therefore the one at that moment, also after a resize.
                               if (changed) changed(faderValueAt(y, get_allocated_height(), maximum_));
                           },
                           std::move(end)},
                  false, true),
      maximum_(maximum) {
    set_name("vertical-fader");
    set_size_request(static_cast<int>(kFaderGroove), 40);
}

// Only stores and redraws; the changed function is not called. State coming back from the holder
// during a drag thus cannot start another edit.
void VerticalFader::setValue(double value, std::uint32_t colour) {
    if (value == value_ && colour == colour_) return;
    value_ = value;
    colour_ = colour;
    queue_draw();
}

bool VerticalFader::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintVerticalFader(cr, get_allocated_width(), get_allocated_height(), faderFill(value_, maximum_), colour_);
    return true;
}

// --- MiniButton ---

MiniButton::MiniButton(std::string letter, std::uint32_t colour, const std::string& tooltip, std::function<void()> onTap)
    : letter_(std::move(letter)), colour_(colour), onTap_(std::move(onTap)) {
    set_name("mini-button-" + letter_);
    set_size_request(static_cast<int>(kMiniButtonWidth), static_cast<int>(kMiniButtonHeight));
    set_tooltip_text(tooltip);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
}

// The button does not flip itself on a tap. The owner calls this once the mute or solo state has
// really changed.
void MiniButton::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    queue_draw();
}

bool MiniButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintMiniButton(cr, get_allocated_width(), get_allocated_height(), letter_, active_, colour_);
    return true;
}

bool MiniButton::on_button_press_event(GdkEventButton* event) {
    pressed_ = event->type == GDK_BUTTON_PRESS && event->button == 1;
    return true;
}

bool MiniButton::on_button_release_event(GdkEventButton* event) {
    // GTK sends the release to the widget that took the press even if the pointer has left it, so
    // the inside test lets the user slide off the button to call off the tap. The exchange clears
    // the flag whatever the outcome, so one press gives at most one tap.
    if (std::exchange(pressed_, false) && event->button == 1 && inside(*this, event) && onTap_) onTap_();
    return true;
}

// --- AutoChip ---

AutoChip::AutoChip(std::function<void()> onTap, std::function<void()> onLongPress, pyrane::core::EventLoop& timers)
    : onTap_(std::move(onTap)), onLongPress_(std::move(onLongPress)), timers_(timers) {
    set_size_request(-1, static_cast<int>(kAutoChipHeight));
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
}

// The pending timer's function holds a bare pointer to this chip and must not run once the chip is
// gone.
AutoChip::~AutoChip() { hold_.cancel(); }

void AutoChip::setLook(const AutoChipLook& look, const std::string& tooltip) {
    set_name("auto-chip-" + std::string(look.kind == AutoChipKind::eq ? "eq" : look.kind == AutoChipKind::volume ? "v" : "p"));
    setTip(*this, tooltip);
    // Only text, active and colour are painted. When just another field differs, the look is still
    // stored but no redraw is asked for.
    if (look.text == look_.text && look.active == look_.active && look.colour == look_.colour) {
        look_ = look;
        return;
    }
    look_ = look;
    queue_draw();
}

bool AutoChip::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintAutoChip(cr, get_allocated_width(), get_allocated_height(), look_.text, look_.active, look_.colour);
    return true;
}

bool AutoChip::on_button_press_event(GdkEventButton* event) {
    // The double-press event GTK adds after a quick second click is dropped here, so the plain
    // press before it keeps its flag and its timer.
    if (event->type != GDK_BUTTON_PRESS || event->button != 1) return true;
    pressed_ = true;
    held_ = false;
    hold_.cancel();
    // Without a long-press function no timer starts and held_ stays false, so a press of any
    // length on such a chip still ends as a tap. The setting is read at each press, so a changed
    // time applies from the next one.
    if (onLongPress_)
        hold_ = timers_.postDelayed(std::chrono::milliseconds(longPressTime()), [this] {
            if (!pressed_) return;
            // Set before the call, so that the release which follows is not taken for a tap as
            // well.
            held_ = true;
            onLongPress_();
        });
    return true;
}

bool AutoChip::on_button_release_event(GdkEventButton* event) {
    hold_.cancel();
    // A tap needs a press that the timer did not turn into a hold. With a time of 500 ms, a
    // release after 200 ms cancels the timer and taps; one after 800 ms finds held_ set and does
    // nothing more.
    const bool tap = std::exchange(pressed_, false) && !std::exchange(held_, false);
    if (tap && event->button == 1 && inside(*this, event) && onTap_) onTap_();
    return true;
}

// --- ChannelStrip ---

ChannelStrip::ChannelStrip(support::EditorContext& context, const ChannelStripLook& look, StripCalls calls)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4),
      look_(look),
      fader_(kTrackVolumeMax, calls.volume, calls.start, calls.end),
      mute_("M", kMuteColour, tr("mix_mute"), calls.mute),
      solo_("S", kSoloColour, tr("mix_solo"), calls.solo) {
    set_name("channel-strip-" + look.id);
    set_size_request(static_cast<int>(kStripWidth), -1);
    header_.set_size_request(-1, static_cast<int>(kStripHeaderHeight));
    header_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        paintStripHeader(cr, header_.get_allocated_width(), look_.label,
                         look_.kind == TrackKind::audio ? theme::audio : theme::grey, look_.volumeText);
        return true;
    });
    pack_start(header_, Gtk::PACK_SHRINK);
    // The meter, pan slider and chips are created here or not at all; setLook only updates those
    // that exist. A look that needs other parts therefore needs a new strip.
    if (look.meter) {
        meter_ = std::make_unique<ChannelVu>(context, look.id);
        meter_->set_margin_end(static_cast<int>(kMeterGap));
        faderRow_.pack_start(*meter_, Gtk::PACK_SHRINK);
    }
    faderRow_.pack_start(fader_, true, true);
    pack_start(faderRow_, true, true);
    buttons_.set_halign(Gtk::ALIGN_CENTER);
    buttons_.pack_start(mute_, Gtk::PACK_SHRINK);
    buttons_.pack_start(solo_, Gtk::PACK_SHRINK);
    pack_start(buttons_, Gtk::PACK_SHRINK);
    if (look.panAndChips) {
        pan_ = std::make_unique<PanSlider>(PanCalls{calls.pan, calls.start, calls.end}, context.timers);
        pack_start(*pan_, Gtk::PACK_SHRINK);
        chipRow_.set_homogeneous(true);
        // This order has to match the values of AutoChipKind, because chip() uses the kind as an
        // index into chips_. It must also match the order of look.chips, which setLook pairs by
        // position.
        for (AutoChipKind kind : {AutoChipKind::eq, AutoChipKind::volume, AutoChipKind::pan}) {
            std::function<void()> longPress;
            // The eq chip keeps an empty function and so has no long press. The functions are
            // copied out of calls, which ends with the constructor while the chips live on.
            if (kind != AutoChipKind::eq) longPress = [chipLongPress = calls.chipLongPress, kind] { chipLongPress(kind); };
            auto chip = std::make_unique<AutoChip>([chipTap = calls.chipTap, kind] { chipTap(kind); }, std::move(longPress),
                                                   context.timers);
            chipRow_.pack_start(*chip, true, true);
            chips_.push_back(std::move(chip));
        }
        pack_start(chipRow_, Gtk::PACK_SHRINK);
    }
    // look_ already equals look, so the header is not queued here, but the fader, buttons, meter,
    // pan and chips get their first values from this call.
    setLook(look);
    show_all();
}

ChannelStrip::~ChannelStrip() = default;

// Null for a strip built without chips, whose list is empty.
AutoChip* ChannelStrip::chip(AutoChipKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < chips_.size() ? chips_[i].get() : nullptr;
}

void ChannelStrip::setLook(const ChannelStripLook& look) {
    // Compared before look_ is replaced, as the header's draw handler paints from look_. The
    // fader, buttons and chips make their own comparison, so this test covers only what the header
    // shows.
    if (look.label != look_.label || look.volumeText != look_.volumeText || look.kind != look_.kind) header_.queue_draw();
    look_ = look;
    fader_.setValue(look.volume, look.faderLit ? theme::audio : theme::grey);
    setTip(fader_, mixTooltip(""));
    mute_.setActive(look.muted);
    solo_.setActive(look.soloed);
    if (meter_) meter_->setParams(look.volume, look.silenced);
    if (pan_) {
        if (pan_->value() != look.pan) pan_->setValue(look.pan);
        setTip(*pan_, mixTooltip(""));
    }
    // Bounded by both lists, so a strip without chips skips the loop whatever the look carries.
    for (std::size_t i = 0; i < chips_.size() && i < look.chips.size(); ++i)
        chips_[i]->setLook(look.chips[i], mixTooltip(look.chips[i].tooltipKey));
}

// --- MasterStrip ---

MasterStrip::MasterStrip(std::function<void(double)> volume, std::function<void()> mute)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      fader_(kMonitorVolumeMax, std::move(volume), nullptr, nullptr),
      mute_("M", kMuteColour, tr("mix_mute"), std::move(mute)) {
    set_name("master-strip");
    set_size_request(static_cast<int>(kStripWidth), -1);
    header_.set_size_request(-1, 26);
    header_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        const double w = header_.get_allocated_width();
        paintPanelText(cr, tr("mix_master"), 0, 0, {.px = 9, .colour = theme::selectionBlue, .weight = 600}, w);
        paintPanelText(cr, look_.volumeText, 0, 14, {.px = 8, .colour = theme::smallGreyText, .monospace = true}, w);
        return true;
    });
    pack_start(header_, Gtk::PACK_SHRINK);
    fader_.set_margin_top(3);
    pack_start(fader_, true, true);
    mute_.set_margin_top(4);
    mute_.set_halign(Gtk::ALIGN_CENTER);
    pack_start(mute_, Gtk::PACK_SHRINK);
    show_all();
}

// As in ChannelStrip, the text is compared before look_ changes, because the header paints from
// look_.
void MasterStrip::setLook(const MasterStripLook& look) {
    if (look.volumeText != look_.volumeText) header_.queue_draw();
    look_ = look;
    fader_.setValue(look.volume, look.faderLit ? theme::selectionBlue : theme::grey);
    mute_.setActive(look.muted);
}

// --- AudioMixer ---

AudioMixer::AudioMixer(support::EditorContext& context)
    : context_(context),
      gesture_(context.holders.timeline()),
      master_([this](double v) { context_.holders.playback().setVolume(v); },
              [this] { context_.holders.playback().toggleMute(); }) {
    set_name("audio-mixer");
    set_policy(Gtk::POLICY_ALWAYS, Gtk::POLICY_NEVER);
    // With overlay scrolling off, the always visible bar takes its own room below the strips. Its
    // height is therefore taken off the row's bottom margin further down, which keeps the total
    // space under the strips at kMixerMarginBottom.
    set_overlay_scrolling(false);
    set_shadow_type(Gtk::SHADOW_NONE);
    row_.set_margin_start(static_cast<int>(kMixerMarginX));
    row_.set_margin_end(static_cast<int>(kMixerMarginX));
    row_.set_margin_top(static_cast<int>(kMixerMarginTop));
    row_.set_margin_bottom(static_cast<int>(kMixerMarginBottom) - static_cast<int>(kMixerScrollbar));
    row_.pack_start(stripsBox_, Gtk::PACK_SHRINK);
    row_.pack_start(separator_, Gtk::PACK_SHRINK);
    row_.pack_start(master_, Gtk::PACK_SHRINK);
    add(row_);
    if (auto* bar = get_hscrollbar()) bar->set_size_request(-1, static_cast<int>(kMixerScrollbar));
    paintPanelGround(*this);
    auto& timeline = context.holders.timeline();
    auto& playback = context.holders.playback();
    timelineSub_ = timeline.listen([this](const bloc::editor::timeline::StatePtr& s) { onTracks(*s); });
    playbackSub_ = playback.listen([this](const bloc::editor::PlaybackState& s) { onPlayback(s.volume, s.muted); });
    // The present state is fed in by hand, so the strips and the master show real values without
    // waiting for a change.
    onTracks(timeline.current());
    onPlayback(playback.state().volume, playback.state().muted);
    show_all();
}

AudioMixer::~AudioMixer() {
    // The subscriptions go first, so nothing that closing the gesture changes in the timeline can
    // reach a mixer that is being destroyed.
    timelineSub_.cancel();
    playbackSub_.cancel();
    // A drag still open on a fader ends with its step.
    gesture_.close();
}

ChannelStrip* AudioMixer::strip(const std::string& trackId) {
    for (auto& s : strips_)
        if (s->look().id == trackId) return s.get();
    return nullptr;
}

// Runs on every timeline change, but stops at the comparison unless the tracks themselves differ.
// When only one track's volume changed and the shape is the same, each strip gets its look again
// and the unchanged ones find nothing to repaint in their header and fader.
void AudioMixer::onTracks(const bloc::editor::timeline::TimelineState& state) {
    if (state.tracks == tracks_) return;
    tracks_ = state.tracks;
    auto looks = channelStripLooks(state);
    if (!sameStripShape(looks, shown_)) rebuild(looks);
    // Strip i belongs to looks[i]. This relies on sameStripShape turning down any change in the
    // number, order or ids of the tracks, since a kept strip's functions stay bound to the id it
    // was built with.
    for (std::size_t i = 0; i < strips_.size(); ++i) strips_[i]->setLook(looks[i]);
    shown_ = std::move(looks);
}

void AudioMixer::rebuild(const std::vector<ChannelStripLook>& looks) {
    ++rebuilds_;
    // A drag may be open on a strip that is about to be deleted, and that strip could then no
    // longer report its end.
    gesture_.close();
    // The strips are owned by strips_, not by the box, so they are taken out of the box before
    // they are deleted.
    for (auto& s : strips_) stripsBox_.remove(*s);
    strips_.clear();
    for (const auto& look : looks) {
        auto strip = std::make_unique<ChannelStrip>(context_, look, callsFor(look.id));
        stripsBox_.pack_start(*strip, Gtk::PACK_SHRINK);
        strips_.push_back(std::move(strip));
    }
}

void AudioMixer::onPlayback(double volume, bool muted) {
    auto look = masterStripLook(volume, muted);
    // The playback state also carries the position, so a call may bring the same volume and mute
    // as before and ends here. masterShown_ lets the first call through even if its look equals
    // the default one.
    if (masterShown_ && look == master_.look()) return;
    masterShown_ = true;
    master_.setLook(look);
}

// Binds one strip's input to its track. The id is captured by value because the look it comes from
// is replaced on later track changes, while these functions live as long as the strip. Capturing
// this for the gesture is fine because the strips are members of the mixer.
StripCalls AudioMixer::callsFor(const std::string& trackId) {
    auto& timeline = context_.holders.timeline();
    auto& playback = context_.holders.playback();
    auto* c = &context_;
    StripCalls calls;
    calls.volume = [&timeline, trackId](double v) { timeline.setTrackVolume(trackId, v); };
    calls.pan = [&timeline, trackId](double p) { timeline.setTrackPan(trackId, p); };
    calls.start = [this] { gesture_.open(); };
    calls.end = [this] { gesture_.close(); };
    calls.mute = [&timeline, trackId] { timeline.toggleMute(trackId); };
    calls.solo = [&timeline, trackId] { timeline.toggleSolo(trackId); };
    calls.chipTap = [c, &timeline, &playback, trackId](AutoChipKind kind) {
        // Looked up at the moment of the tap, to use the track's present values; a track that no
        // longer exists ends the call.
        auto track = timeline.current().trackById(trackId);
        if (!track) return;
        const double frame = keyFrame(playback.state().position);
        switch (kind) {
            case AutoChipKind::eq:
                if (c->hooks.openDialogFor) c->hooks.openDialogFor(*c, "track_eq", trackId);
                return;
            // Adds a point at the playhead holding the value the track has now: with the volume at
            // 0.8, the new point is 0.8 at that frame.
            case AutoChipKind::volume: timeline.addTrackVolPoint(trackId, frame, track->volume); break;
            case AutoChipKind::pan: timeline.addTrackPanPoint(trackId, frame, track->pan); break;
        }
    };
    // Clears the envelope behind the held chip. One without points is left alone, so holding its
    // chip makes no edit to the timeline.
    calls.chipLongPress = [&timeline, trackId](AutoChipKind kind) {
        auto track = timeline.current().trackById(trackId);
        if (!track) return;
        if (kind == AutoChipKind::volume && !track->volEnv.empty()) timeline.clearTrackVolEnv(trackId);
        else if (kind == AutoChipKind::pan && !track->panEnv.empty()) timeline.clearTrackPanEnv(trackId);
    };
    return calls;
}

// The widget is managed: the container it is added to deletes it.
Gtk::Widget* makeAudioMixer(support::EditorContext& context) { return Gtk::manage(new AudioMixer(context)); }

void installMixerHooks(support::EditorHooks& hooks) {
    // The handler installed before is kept and asked for every other panel name, so several
    // installers can be chained. The one installed last is asked first, and with no earlier
    // handler an unknown name gives null.
    auto previous = hooks.panelView;
    hooks.panelView = [previous](support::EditorContext& c, std::string_view name) -> Gtk::Widget* {
        if (name == "bin.audio") return makeAudioMixer(c);
        return previous ? previous(c, name) : nullptr;
    };
}

}  // namespace talvo::ui::editor
