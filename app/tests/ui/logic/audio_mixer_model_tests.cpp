// The mixer's strips without the toolkit: read-outs and fills, the fader's law, solo and mute
// dimming, which parts each track kind shows, the automation chips, the drag bracket's undo step
// without an engine, and the engine notice's tooltip text.
#include <gtest/gtest.h>

#include "bloc/editor/active_project_cubit.hpp"
#include "inspector_fixture.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/audio/audio_mixer_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using bt::TrackKind;

bt::TimelineTrack track(std::string id, TrackKind kind, double volume = 1) {
    bt::TimelineTrack t;
    t.id = id;
    t.label = std::move(id);
    t.kind = kind;
    t.volume = volume;
    return t;
}

TEST(MixerStrip, ReadoutsAndFills) {
    struct Case {
        double volume;
        const char* text;
        double fill;
    } cases[] = {{1, "100%", 0.5}, {2, "200%", 1}, {0, "0%", 0}, {0.005, "1%", 0.0025}, {1.234, "123%", 0.617}};
    for (const auto& c : cases) {
        const auto look = channelStripLook(track("a", TrackKind::audio, c.volume), false);
        EXPECT_EQ(look.volumeText, c.text);
        EXPECT_NEAR(faderFill(look.volume, kTrackVolumeMax), c.fill, 1e-9) << c.text;
    }
    // A loaded project's bad number reads as silence, never "nan%".
    EXPECT_EQ(channelStripLook(track("a", TrackKind::audio, std::nan("")), false).volumeText, "0%");
    const auto master = masterStripLook(1, false);
    EXPECT_EQ(master.volumeText, "100%");
    EXPECT_DOUBLE_EQ(faderFill(master.volume, kMonitorVolumeMax), 1);
    EXPECT_TRUE(master.faderLit);
    EXPECT_FALSE(masterStripLook(0.5, true).faderLit);
    EXPECT_EQ(masterStripLook(0.755, false).volumeText, "76%");  // halves away from zero
}

TEST(MixerStrip, FaderLawClampsToItsArea) {
    struct Case {
        double dy, value;
    } cases[] = {{-30, 2}, {0, 2}, {50, 1}, {75, 0.5}, {100, 0}, {260, 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(faderValueAt(c.dy, 100, kTrackVolumeMax), c.value) << c.dy;
    EXPECT_DOUBLE_EQ(faderValueAt(10, 0, 2), 0);  // a fader with no height yet
    EXPECT_DOUBLE_EQ(faderValueAt(25, 100, kMonitorVolumeMax), 0.75);
}

TEST(MixerStrip, SoloDimsOthersAndMuteDimsItself) {
    auto solo = track("a1", TrackKind::audio);
    solo.soloed = true;
    const auto other = track("a2", TrackKind::audio);
    auto soloedLook = channelStripLook(solo, true);
    auto otherLook = channelStripLook(other, true);
    EXPECT_TRUE(soloedLook.faderLit);
    EXPECT_FALSE(soloedLook.silenced);
    EXPECT_FALSE(otherLook.faderLit);
    EXPECT_TRUE(otherLook.silenced);
    EXPECT_TRUE(otherLook.dimmedBySolo);
    // Unsoloed: everything back.
    EXPECT_TRUE(channelStripLook(other, false).faderLit);
    EXPECT_FALSE(channelStripLook(other, false).silenced);
    // Muting the soloed track greys its own fader; the others stay dimmed by its solo.
    solo.muted = true;
    soloedLook = channelStripLook(solo, true);
    EXPECT_FALSE(soloedLook.faderLit);
    EXPECT_TRUE(soloedLook.silenced);
    EXPECT_FALSE(soloedLook.dimmedBySolo);
    EXPECT_TRUE(channelStripLook(other, true).dimmedBySolo);
}

TEST(MixerStrip, PartsByKindAndChips) {
    const auto video = channelStripLook(track("v1", TrackKind::video), false);
    EXPECT_TRUE(video.meter);
    EXPECT_FALSE(video.panAndChips);
    EXPECT_TRUE(video.chips.empty());
    const auto subtitle = channelStripLook(track("s1", TrackKind::subtitle), false);
    EXPECT_FALSE(subtitle.meter);
    EXPECT_FALSE(subtitle.panAndChips);

    auto a = track("a1", TrackKind::audio);
    auto plain = channelStripLook(a, false);
    ASSERT_EQ(plain.chips.size(), 3u);
    EXPECT_EQ(plain.chips[0].text, "EQ");
    EXPECT_EQ(plain.chips[1].text, "V");
    EXPECT_EQ(plain.chips[2].text, "P");
    for (const auto& chip : plain.chips) {
        EXPECT_FALSE(chip.active) << chip.text;
        EXPECT_FALSE(chip.clears) << chip.text;  // a long press without points does nothing
    }
    a.eqMid = -3;
    a.volEnv = {{10, 1}, {10, 0.5}};
    a.panEnv = {{4, -0.5}};
    auto keyed = channelStripLook(a, false);
    EXPECT_TRUE(keyed.eqSet);
    EXPECT_TRUE(keyed.chips[0].active);
    EXPECT_EQ(keyed.chips[1].text, "V\u00B72");
    EXPECT_EQ(keyed.chips[2].text, "P\u00B71");
    EXPECT_TRUE(keyed.chips[1].active && keyed.chips[1].clears);
    EXPECT_EQ(keyed.chips[1].colour, 0xFF5B8CFFu);
    EXPECT_EQ(keyed.chips[0].tooltipKey, "eq_title");
    EXPECT_EQ(keyed.chips[2].tooltipKey, "track_pan_auto");

    EXPECT_DOUBLE_EQ(keyFrame(-12), 0);
    EXPECT_DOUBLE_EQ(keyFrame(48), 48);
}

TEST(MixerStrip, RebuildOnlyWhenTracksChangeShape) {
    std::vector<ChannelStripLook> a{channelStripLook(track("v1", TrackKind::video), false),
                                    channelStripLook(track("a1", TrackKind::audio), false)};
    auto b = a;
    b[1].volume = 1.7;
    b[1].muted = true;
    EXPECT_TRUE(sameStripShape(a, b));
    b.push_back(channelStripLook(track("a2", TrackKind::audio), false));
    EXPECT_FALSE(sameStripShape(a, b));
    b.pop_back();
    std::swap(b[0], b[1]);
    EXPECT_FALSE(sameStripShape(a, b));
}

TEST(MixerGesture, WithoutAnEngineADragIsOneUndoStep) {
    pyrane::core::VirtualEventLoop loop;
    InspectorHolder h{loop};
    h.lay({inspectorClip("c", "v1", 0, 4)});
    auto& timeline = *h.timeline;
    // An earlier edit, then a fader drag: undoing steps back over the drag alone, the earlier
    // edit stays.
    timeline.addTrackVolPoint("a1", 0, 1);
    const std::size_t before = timeline.undoDepth();
    MixGesture gesture(timeline);
    gesture.open();
    EXPECT_TRUE(timeline.current().interacting);
    for (double v : {1.2, 1.5, 1.8}) timeline.setTrackVolume("a1", v);
    gesture.close();
    loop.runUntilIdle();
    EXPECT_FALSE(timeline.current().interacting);
    EXPECT_EQ(timeline.undoDepth(), before + 1);
    EXPECT_DOUBLE_EQ(timeline.current().trackById("a1")->volume, 1.8);
    timeline.undo();
    EXPECT_DOUBLE_EQ(timeline.current().trackById("a1")->volume, 1);
    EXPECT_EQ(timeline.current().trackById("a1")->volEnv.size(), 1u);  // the earlier step stays
    timeline.redo();
    EXPECT_DOUBLE_EQ(timeline.current().trackById("a1")->volume, 1.8);
    // Closing twice, or with nothing open, changes nothing.
    gesture.close();
    EXPECT_EQ(timeline.undoDepth(), before + 1);
}

TEST(MixerNotice, TooltipsAreTheControlsOwnAndOpeningsAreNumbered) {
    pyrane::core::VirtualEventLoop loop;
    bloc::editor::ActiveProjectCubit project(loop);
    // Tests read texts as their keys.
    EXPECT_EQ(mixTooltip("eq_title"), "eq_title");
    EXPECT_EQ(mixTooltip(""), "");
    // Every opening has a number of its own.
    const auto first = project.opening();
    project.beginLoad();
    project.finishLoad(std::nullopt);
    EXPECT_NE(project.opening(), first);
    bloc::editor::ActiveProjectCubit other(loop);
    EXPECT_NE(other.opening(), project.opening());
}

}  // namespace
}  // namespace talvo::testing
