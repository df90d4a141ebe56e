/*
 * Declares the mixer's widgets in three layers. Fader, button and chip know nothing of tracks:
 * they draw the last value set on them and report input through functions they were given.
 * ChannelStrip and MasterStrip group them and take a whole look at once. AudioMixer owns the
 * strips, listens to the holders, passes looks down and supplies the functions that turn input
 * into edits.
 */
#pragma once
// The mixer: one channel strip per timeline track and the master strip, side by side in a
// horizontally scrolled row. Track values belong to the timeline holder, the master's to the
// playback holder; the mixer keeps only its scroll position.
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/inspector/audio_controls.hpp"
#include "ui/widget/editor/audio/audio_mixer_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

class ChannelVu;

// A fader with its value filled from the bottom; a tap or a vertical drag reports values.
class VerticalFader : public GestureArea {
public:
    // maximum is the value of a completely filled fader; start and end bracket a drag and may be
    // null, as the master strip passes them.
    VerticalFader(double maximum, std::function<void(double)> changed, std::function<void()> start,
                  std::function<void()> end);
    void setValue(double value, std::uint32_t colour);
    double value() const { return value_; }
    std::uint32_t colour() const { return colour_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    double maximum_, value_ = 0;
    std::uint32_t colour_ = 0;
};

// A small lettered button drawn lit or unlit. A tap only calls onTap; the lit state follows from
// setActive.
class MiniButton : public Gtk::DrawingArea {
public:
    MiniButton(std::string letter, std::uint32_t colour, const std::string& tooltip, std::function<void()> onTap);
    void setActive(bool active);
    bool active() const { return active_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;

private:
    std::string letter_;
    std::uint32_t colour_;
    std::function<void()> onTap_;
    bool active_ = false, pressed_ = false;
};

// A tap calls onTap; holding it for the toolkit's long-press time calls onLongPress instead.
class AutoChip : public Gtk::DrawingArea {
public:
    // onLongPress may be empty, and holding then counts as a tap. The timers must outlive the
    // chip, which keeps a reference and cancels its timer when destroyed.
    AutoChip(std::function<void()> onTap, std::function<void()> onLongPress, pyrane::core::EventLoop& timers);
    ~AutoChip() override;
    void setLook(const AutoChipLook& look, const std::string& tooltip);
    const std::string& text() const { return look_.text; }
    bool active() const { return look_.active; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;

private:
    std::function<void()> onTap_, onLongPress_;
    pyrane::core::EventLoop& timers_;
    pyrane::core::TimerHandle hold_;
    AutoChipLook look_{};
    // pressed_ lasts from press to release; held_ is set once the long press has fired, so that
    // the release is not a tap too.
    bool pressed_ = false, held_ = false;
};

// What one strip reports to its owner. A strip with chips calls chipTap and chipLongPress without
// testing them, so both must be set for it.
struct StripCalls {
    std::function<void(double)> volume;
    std::function<void(double)> pan;
    std::function<void()> start, end;  // a fader or pan drag
    std::function<void()> mute, solo;
    std::function<void(AutoChipKind)> chipTap, chipLongPress;
};

// One track's column. Which optional parts it has is settled by the look given to the constructor;
// setLook changes values only.
class ChannelStrip : public Gtk::Box {
public:
    ChannelStrip(support::EditorContext& context, const ChannelStripLook& look, StripCalls calls);
    // Defined in the source file, where ChannelVu is a complete type, as deleting it through the
    // unique_ptr requires.
    ~ChannelStrip() override;
    void setLook(const ChannelStripLook& look);
    const ChannelStripLook& look() const { return look_; }
    VerticalFader& fader() { return fader_; }
    MiniButton& mute() { return mute_; }
    MiniButton& solo() { return solo_; }
    // Null when the strip was built without pan and chips; likewise meter() without a meter.
    PanSlider* pan() { return pan_.get(); }
    ChannelVu* meter() { return meter_.get(); }
    AutoChip* chip(AutoChipKind kind);

private:
    ChannelStripLook look_;
    Gtk::DrawingArea header_;
    Gtk::Box faderRow_{Gtk::ORIENTATION_HORIZONTAL};
    std::unique_ptr<ChannelVu> meter_;
    VerticalFader fader_;
    Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL, 4};
    MiniButton mute_, solo_;
    std::unique_ptr<PanSlider> pan_;
    Gtk::Box chipRow_{Gtk::ORIENTATION_HORIZONTAL, 2};
    // Indexed by the value of AutoChipKind; empty on a strip without chips.
    std::vector<std::unique_ptr<AutoChip>> chips_;
};

class MasterStrip : public Gtk::Box {
public:
    MasterStrip(std::function<void(double)> volume, std::function<void()> mute);
    void setLook(const MasterStripLook& look);
    const MasterStripLook& look() const { return look_; }
    VerticalFader& fader() { return fader_; }
    MiniButton& mute() { return mute_; }

private:
    MasterStripLook look_;
    Gtk::DrawingArea header_;
    VerticalFader fader_;
    MiniButton mute_;
};

class AudioMixer : public Gtk::ScrolledWindow {
public:
    explicit AudioMixer(support::EditorContext& context);
    ~AudioMixer() override;
    const std::vector<std::unique_ptr<ChannelStrip>>& strips() const { return strips_; }
    // Null for an unknown id. The pointer holds only until the next rebuild, which deletes all
    // strips.
    ChannelStrip* strip(const std::string& trackId);
    MasterStrip& master() { return master_; }
    // Counts how often the strips were made anew, which tells an update in place from a rebuild.
    int rebuilds() const { return rebuilds_; }

private:
    void onTracks(const bloc::editor::timeline::TimelineState& state);
    void rebuild(const std::vector<ChannelStripLook>& looks);
    void onPlayback(double volume, bool muted);
    StripCalls callsFor(const std::string& trackId);

    support::EditorContext& context_;
    // Shared by all channel strips. It is declared before strips_ and so destroyed after them, as
    // their functions refer to it.
    MixGesture gesture_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, static_cast<int>(kStripGap)};
    Gtk::Box stripsBox_{Gtk::ORIENTATION_HORIZONTAL, static_cast<int>(kStripGap)};
    std::vector<std::unique_ptr<ChannelStrip>> strips_;
    // The looks last given to strips_, in the same order; the next looks are compared with them to
    // decide on a rebuild.
    std::vector<ChannelStripLook> shown_;
    Gtk::Separator separator_{Gtk::ORIENTATION_VERTICAL};
    MasterStrip master_;
    // The track list last seen, kept to skip timeline changes that leave the tracks alone.
    bloc::editor::timeline::List<bloc::editor::timeline::TimelineTrack> tracks_;
    // False until the master strip has had its first look.
    bool masterShown_ = false;
    int rebuilds_ = 0;
    pyrane::core::Subscription timelineSub_, playbackSub_;
};

Gtk::Widget* makeAudioMixer(support::EditorContext& context);
// Serves the bin's audio tab ("bin.audio") with the mixer.
void installMixerHooks(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
