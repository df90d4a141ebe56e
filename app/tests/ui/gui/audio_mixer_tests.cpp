// The mixer on the Audio page in the editor shell, over real holders without the engine: strips
// per track kind, fader and pan drags as one undo step each, mute, solo and their dimming, the
// automation chips' taps and long presses, the master strip, the bin's entry point and the page's
// Add audio track button and layouts.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include "../logic/inspector_fixture.hpp"
#include "../logic/shell_fixture.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "bloc/editor/editor_layout_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/page_shell.hpp"
#include "tests/ui/support/shell_teardown.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/theme.hpp"
#include "ui/view/editor_shell.hpp"
#include "ui/widget/editor/audio/audio_mixer.hpp"
#include "ui/widget/editor/audio/channel_vu.hpp"
#include "ui/widget/editor/shell/editor_tool_button.hpp"
#include "ui/widget/editor/pages/audio_page.hpp"
#include "ui/widget/editor/shell/pane_splitter.hpp"
#include "ui/widget/editor/inspector/transition_control_model.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace bt = bloc::editor::timeline;
using namespace ui::editor;
namespace theme = ui::support::theme;

class AudioPageShell : public PageShellTest {
protected:
    Gtk::Widget* makePage(ui::support::EditorContext& context) override {
        page = Gtk::manage(new AudioPage(context));
        return page;
    }
    void configure(ui::view::EditorShellOptions& options) override {
        options.hooks.openDialogFor = [this](ui::support::EditorContext&, std::string_view name, const std::string& id) {
            dialogs.push_back(std::string(name) + ":" + id);
        };
    }
    AudioMixer& mixer() { return page->mixer(); }
    ChannelStrip& strip(const std::string& id) {
        auto* s = mixer().strip(id);
        EXPECT_TRUE(s) << id;
        return *s;
    }
    const bt::TimelineTrack& track(const std::string& id) { return *timeline().current().trackById(id); }
    void longPress(Gtk::Widget& w) {
        t::press(w, 4, 4);
        settle();
        loop.advance(1s);
        settle();
        t::release(w, 4, 4);
        settle();
    }

    AudioPage* page = nullptr;
    std::vector<std::string> dialogs;
};

TEST_F(AudioPageShell, StripsPerTrackKindBesideTheMaster) {
    timeline().addTrack(bt::TrackKind::subtitle);
    settle();
    const auto& strips = mixer().strips();
    ASSERT_EQ(strips.size(), 5u);
    std::vector<std::string> ids;
    for (const auto& s : strips) ids.push_back(s->look().id);
    EXPECT_EQ(ids[1], "v2");
    EXPECT_EQ(ids.back(), "a2");
    struct Case {
        std::string id;
        bool meter, pan;
    } cases[] = {{"v2", true, false}, {"v1", true, false}, {"a1", true, true}, {"a2", true, true}, {ids[0], false, false}};
    for (const auto& c : cases) {
        auto& s = strip(c.id);
        EXPECT_EQ(s.meter() != nullptr, c.meter) << c.id;
        EXPECT_EQ(s.pan() != nullptr, c.pan) << c.id;
        EXPECT_EQ(s.chip(AutoChipKind::volume) != nullptr, c.pan) << c.id;
        EXPECT_EQ(s.get_allocated_width(), 56) << c.id;
        EXPECT_EQ(s.mute().get_tooltip_text(), "Mute");
        EXPECT_EQ(s.solo().get_tooltip_text(), "Solo");
        // Without an engine the fader carries no note.
        EXPECT_FALSE(s.fader().get_has_tooltip()) << c.id;
    }
    EXPECT_EQ(strip("a1").chip(AutoChipKind::eq)->get_tooltip_text(), "Equalizer (EQ)");
    EXPECT_EQ(mixer().master().look().volumeText, "75%");
    EXPECT_EQ(mixer().master().get_allocated_width(), 56);
    // Paused: every meter is empty.
    for (const auto& s : strips)
        if (s->meter()) EXPECT_EQ(s->meter()->level(), 0);

    // The screenshot shows a muted and a soloed strip.
    t::clickCentre(strip("a2").mute());
    t::clickCentre(strip("a1").solo());
    settle();
    EXPECT_TRUE(track("a2").muted);
    EXPECT_TRUE(track("a1").soloed);
    t::shoot(shell->widget(), "audio_page_muted_soloed");
    t::shoot(mixer(), "audio_mixer_muted_soloed");
}

TEST_F(AudioPageShell, SoloAndMuteDimFadersAndSilenceMeters) {
    t::clickCentre(strip("a1").solo());
    settle();
    EXPECT_TRUE(strip("a1").solo().active());
    for (const char* other : {"v2", "v1", "a2"}) {
        EXPECT_EQ(strip(other).fader().colour(), theme::grey) << other;
        EXPECT_TRUE(strip(other).look().silenced) << other;
    }
    EXPECT_EQ(strip("a1").fader().colour(), theme::audio);
    // Muting the soloed track greys its own fader; the others stay dimmed.
    t::clickCentre(strip("a1").mute());
    settle();
    EXPECT_EQ(strip("a1").fader().colour(), theme::grey);
    EXPECT_EQ(strip("a2").fader().colour(), theme::grey);
    // Both off again: everything back, and no strip was rebuilt for it.
    const int rebuilds = mixer().rebuilds();
    t::clickCentre(strip("a1").mute());
    t::clickCentre(strip("a1").solo());
    settle();
    for (const char* id : {"v2", "v1", "a1", "a2"}) {
        EXPECT_EQ(strip(id).fader().colour(), theme::audio) << id;
        EXPECT_FALSE(strip(id).look().silenced) << id;
    }
    EXPECT_EQ(mixer().rebuilds(), rebuilds);
}

TEST_F(AudioPageShell, AFaderDragIsOneUndoStepAndClampsToItsArea) {
    auto* fader = &strip("a1").fader();
    const double h = fader->get_allocated_height();
    ASSERT_GT(h, 40);
    const std::size_t before = timeline().undoDepth();
    // A press and a move inside: live values, one gesture open.
    t::press(*fader, 4, h / 2);
    t::movePointer(*fader, 4, h / 4, GDK_BUTTON1_MASK);
    settle();
    EXPECT_TRUE(timeline().current().interacting);
    EXPECT_NEAR(track("a1").volume, 1.5, 0.02);
    EXPECT_EQ(strip("a1").look().volumeText, percentText(track("a1").volume));
    t::release(*fader, 4, h / 4);
    settle();
    EXPECT_FALSE(timeline().current().interacting);
    EXPECT_EQ(timeline().undoDepth(), before + 1);
    // Dragged above the top: 2, in one more step.
    t::drag(*fader, 4, h / 2, 4, -50);
    settle();
    EXPECT_DOUBLE_EQ(track("a1").volume, 2);
    EXPECT_EQ(strip("a1").look().volumeText, "200%");
    EXPECT_EQ(timeline().undoDepth(), before + 2);
    // The strip stayed in place through the drag.
    EXPECT_EQ(&strip("a1").fader(), fader);
    // Below the bottom: 0, one more step; undo takes back only that drag.
    t::drag(*fader, 4, h / 2, 4, h + 80);
    settle();
    EXPECT_DOUBLE_EQ(track("a1").volume, 0);
    EXPECT_EQ(timeline().undoDepth(), before + 3);
    timeline().undo();
    settle();
    EXPECT_DOUBLE_EQ(track("a1").volume, 2);
    // A tap sets the value under it in one step.
    t::click(*fader, 4, h / 2);
    settle();
    EXPECT_NEAR(track("a1").volume, 1, 0.03);
    EXPECT_EQ(timeline().undoDepth(), before + 3);

    // The pan knob dragged to within 3 % of the centre snaps to C, in one step of its own.
    auto* pan = strip("a2").pan();
    const double w = pan->get_allocated_width();
    ASSERT_GT(pan->get_allocated_height(), 20);
    t::drag(*pan, w * 0.9, 20, w * 0.52, 20);
    settle();
    EXPECT_DOUBLE_EQ(track("a2").pan, 0);
    EXPECT_EQ(timeline().undoDepth(), before + 4);
    EXPECT_FALSE(timeline().current().interacting);
    EXPECT_FALSE(timeline().current().interacting);
}

TEST_F(AudioPageShell, AutomationChipsKeyAtThePlayheadAndClearOnALongPress) {
    auto& v = *strip("a1").chip(AutoChipKind::volume);
    auto& p = *strip("a1").chip(AutoChipKind::pan);
    // A long press without points does nothing.
    const std::size_t before = timeline().undoDepth();
    longPress(v);
    longPress(p);
    EXPECT_EQ(timeline().undoDepth(), before);
    timeline().setTrackVolume("a1", 1.25);
    settle();
    t::clickCentre(v);
    settle();
    t::clickCentre(v);
    settle();
    EXPECT_EQ(track("a1").volEnv.size(), 2u);
    EXPECT_EQ(track("a1").volEnv[0], track("a1").volEnv[1]);
    EXPECT_DOUBLE_EQ(track("a1").volEnv[0][1], 1.25);
    EXPECT_EQ(strip("a1").chip(AutoChipKind::volume)->text(), "V\u00B72");
    EXPECT_TRUE(strip("a1").chip(AutoChipKind::volume)->active());
    t::clickCentre(p);
    settle();
    EXPECT_EQ(strip("a1").chip(AutoChipKind::pan)->text(), "P\u00B71");
    // A long press clears, without keying a point first.
    longPress(*strip("a1").chip(AutoChipKind::volume));
    EXPECT_TRUE(track("a1").volEnv.empty());
    EXPECT_EQ(strip("a1").chip(AutoChipKind::volume)->text(), "V");
    EXPECT_EQ(track("a1").panEnv.size(), 1u);
    // EQ opens the track's equaliser through the entry point.
    t::clickCentre(*strip("a1").chip(AutoChipKind::eq));
    settle();
    EXPECT_EQ(dialogs, std::vector<std::string>{"track_eq:a1"});
}

TEST_F(AudioPageShell, MasterFaderUnmutesAndMTogglesTheMonitor) {
    auto& master = mixer().master();
    t::clickCentre(master.mute());
    settle();
    EXPECT_TRUE(playback().state().muted);
    EXPECT_TRUE(master.mute().active());
    EXPECT_EQ(master.fader().colour(), theme::grey);
    const double h = master.fader().get_allocated_height();
    t::click(master.fader(), 4, h / 2);
    settle();
    EXPECT_FALSE(playback().state().muted);
    EXPECT_NEAR(playback().state().volume, 0.5, 0.02);
    EXPECT_EQ(master.fader().colour(), theme::selectionBlue);
    EXPECT_EQ(master.look().volumeText, percentText(playback().state().volume));
    t::drag(master.fader(), 4, h / 2, 4, -30);
    settle();
    EXPECT_DOUBLE_EQ(playback().state().volume, 1);
    EXPECT_EQ(master.look().volumeText, "100%");
}

TEST_F(AudioPageShell, MetersFollowPlaybackStatesWithoutRebuildingStrips) {
    static const fs::path dir = talvo::ui::testing::runFolder("mixer-tone");
    fs::create_directories(dir);
    auto clip = inspectorClip("tone", "a1", 0, 3);
    clip.path = t::makeMediaFixture(dir, "tone.webm", {.seconds = 3}).string();
    auto laid = restoreLayout(timeline(), {clip});
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return laid.done(); }, 10s, 16ms));
    settle();
    auto* meter = strip("a1").meter();
    ASSERT_TRUE(meter);
    auto* quiet = strip("a2").meter();
    std::int64_t frame = 0;
    auto tick = [&] {
        playback().emit(playback().state().copyWith({.isPlaying = true, .position = frame++ % 60, .frames = 75, .rate = 25}));
        settle();
    };
    const int rebuilds = mixer().rebuilds();
    // The envelope arrives from the waveform service; the bar then rises on the next state.
    ASSERT_TRUE(t::pumpUntil(loop, [&] {
        tick();
        return meter->level() > 0.01;
    }, 60s, 16ms));
    const int draws = meter->draws();
    tick();
    tick();
    EXPECT_GT(meter->draws(), draws);
    EXPECT_EQ(quiet->level(), 0);  // a track without clips stays empty
    EXPECT_EQ(mixer().rebuilds(), rebuilds);
    // Muted: empty at once, no fall.
    timeline().toggleMute("a1");
    settle();
    tick();
    EXPECT_EQ(meter->level(), 0);
    timeline().toggleMute("a1");
    settle();
    tick();
    EXPECT_GT(meter->level(), 0.01);
    // Paused: empty at once.
    playback().emit(playback().state().copyWith({.isPlaying = false}));
    settle();
    EXPECT_EQ(meter->level(), 0);
}

TEST_F(AudioPageShell, AddAudioTrackAndTheBinsAudioTab) {
    t::clickCentre(page->addTrackButton());
    settle();
    ASSERT_EQ(timeline().current().tracks->size(), 5u);
    EXPECT_EQ(timeline().current().tracks->back()->label, "A3");
    EXPECT_EQ(mixer().strips().back()->look().label, "A3");
    EXPECT_TRUE(mixer().strips().back()->pan());

    ui::support::EditorHooks chained;
    std::vector<std::string> asked;
    chained.panelView = [&](ui::support::EditorContext&, std::string_view name) -> Gtk::Widget* {
        asked.emplace_back(name);
        return nullptr;
    };
    installMixerHooks(chained);
    std::unique_ptr<Gtk::Widget> tab(chained.panelView(shell->editorContext(), "bin.audio"));
    auto* binMixer = dynamic_cast<AudioMixer*>(tab.get());
    ASSERT_TRUE(binMixer);
    EXPECT_EQ(binMixer->strips().size(), 5u);
    EXPECT_EQ(chained.panelView(shell->editorContext(), "bin.notes"), nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{"bin.notes"});
}

TEST_F(AudioPageShell, TimelineHeightFollowsTheDividerAndTheCompactWindow) {
    EXPECT_EQ(page->layout(), ui::EditorSize::regular);
    EXPECT_EQ(page->timelineHeight(), static_cast<int>(shell->editorContext().holders.layout().state().timelineHeight));
    // Dragging the divider up makes the timeline taller.
    auto& divider = page->timelineDivider();
    const int before = page->timelineHeight();
    t::drag(divider, 200, 2, 200, -38);
    settle();
    EXPECT_EQ(page->timelineHeight(), before + 40);

    struct Case {
        int height, timeline;
    } cases[] = {{500, 160}, {1000, 280}};
    for (const auto& c : cases) {
        EXPECT_TRUE(t::tearDownShell(shell, loop));
        window.reset();
        build(640, c.height);
        t::pumpUntil(loop, [&] { return page->layout() == ui::EditorSize::compact && page->timelineHeight() == c.timeline; },
                     10s, 16ms);
        EXPECT_EQ(page->layout(), ui::EditorSize::compact) << c.height;
        EXPECT_EQ(page->timelineHeight(), c.timeline) << c.height;
        EXPECT_FALSE(page->timelineDivider().get_mapped());
    }
}

}  // namespace
}  // namespace talvo::testing
