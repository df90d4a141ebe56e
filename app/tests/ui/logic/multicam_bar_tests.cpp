// The multicam bar without a display: what its controls allow, its menus and chip texts, both
// syncs over fake media readers (a late result for other angles changes nothing), and the commit.
#include <gtest/gtest.h>

#include "bloc/editor/multicam_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "shell_fixture.hpp"
#include "ui/widget/editor/monitor/multicam_bar_model.hpp"

namespace talvo::testing {
namespace {

namespace ed = ui::editor;
using bloc::editor::MulticamState;
using pyrane::core::Task;

// Builds a plain state without a cubit, one angle for each flag. Names count from 1, so {true,
// false} gives /m/cam1.mp4 "Cam 1" with sound and /m/cam2.mp4 "Cam 2" without, while their indexes
// in the list are 0 and 1. The readers in the sync tests look their values up by these paths, so a
// change to the pattern must be made there too.
MulticamState anglesState(std::initializer_list<bool> sounds) {
    MulticamState s;
    int i = 0;
    for (bool sound : sounds) {
        ++i;
        s.angles.push_back({.path = "/m/cam" + std::to_string(i) + ".mp4", .label = "Cam " + std::to_string(i),
                            .total = 10, .hasAudio = sound});
    }
    return s;
}

TEST(MulticamBar, ControlsAndOffsetTexts) {
    struct Case {
        MulticamState state;
        ed::MulticamControls want;
    };
    // A cut is put straight into the state, because the clear control depends on the list of cuts
    // and not on the number of angles.
    MulticamState withCut = anglesState({true, true});
    withCut.cuts.push_back({.at = 1, .angle = 1});
    const Case cases[] = {
        {{}, {.shown = false, .syncEnabled = false, .clearEnabled = false}},
        {anglesState({true}), {.shown = true, .syncEnabled = false, .clearEnabled = false}},
        {anglesState({true, false}), {.shown = true, .syncEnabled = true, .clearEnabled = false}},
        {withCut, {.shown = true, .syncEnabled = true, .clearEnabled = true}},
    };
    // A lone angle shows the bar but has nothing to be synced with. Two angles enable sync even
    // when one of them is silent, since timecodes need no sound.
    for (const auto& c : cases) {
        const auto got = ed::multicamControls(c.state);
        EXPECT_EQ(got.shown, c.want.shown);
        EXPECT_EQ(got.syncEnabled, c.want.syncEnabled);
        EXPECT_EQ(got.clearEnabled, c.want.clearEnabled);
    }
    // Only an offset of exactly 0 gives an empty text; 0.04 still prints as "+0.0s". 12.25 is
    // exact in binary, a true tie at one decimal, and the expected result is the even digit, 12.2.
    const std::pair<double, const char*> texts[] = {{0, ""}, {1.5, "+1.5s"}, {12.25, "+12.2s"}, {0.04, "+0.0s"},
                                                    {-0.5, "-0.5s"}};
    for (const auto& [offset, text] : texts) EXPECT_EQ(ed::multicamOffsetText(offset), text) << offset;
}

// Runs the bar's functions against the multicam holder of the shell fixture, so the tests read
// results from the same state the bar would show.
class MulticamBarHolders : public ShellTest {
protected:
    bloc::editor::MulticamCubit& multicam() { return holders->multicam(); }
    void addAngles(std::initializer_list<bool> sounds) {
        // Goes through addAngle instead of publishing a state, so the holder sets up the offsets
        // and the chosen audio angle itself.
        for (const auto& a : anglesState(sounds).angles) multicam().addAngle({a.path, a.label, a.total, a.hasAudio});
    }
    std::vector<double> offsets() {
        std::vector<double> out;
        for (const auto& a : multicam().state().angles) out.push_back(a.offset);
        return out;
    }
    // True only when the task has ended without an error; a task that does not get done fails the
    // test just as a failed one does.
    bool finish(const Task<>& task) {
        return until([&] { return task.done(); }) && !task.failed();
    }
};

TEST_F(MulticamBarHolders, MenusFollowTheAnglesSound) {
    MulticamState s = anglesState({true, false});
    // The audio angle is an index from 0, while the menu texts number the angles from 1.
    s.audioAngle = 0;
    const auto items = ed::audioMenuItems(s);
    // Two rows come before the angles, the "follows video" entry and a divider, so angle i sits in
    // row i + 2 and two angles make four rows.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, "Audio follows video");
    EXPECT_FALSE(items[0].marked);
    EXPECT_TRUE(items[1].divider);
    EXPECT_EQ(items[2].text, "1. Cam 1");
    EXPECT_TRUE(items[2].enabled && items[2].marked);
    EXPECT_EQ(items[3].text, "2. Cam 2");
    EXPECT_FALSE(items[3].enabled);  // a silent angle cannot be the programme's audio
    EXPECT_EQ(ed::audioMenuChoice(0), -1);
    // Row 3 less the two leading rows is angle 1. Row 0 maps to -1, which stands for following the
    // video.
    EXPECT_EQ(ed::audioMenuChoice(3), 1);
    s.audioAngle = bloc::editor::kNoAudioAngle;
    EXPECT_TRUE(ed::audioMenuItems(s)[0].marked);

    // The first chip entry depends on the angle's own sound: it is off for the silent second angle
    // and on for the first.
    EXPECT_FALSE(ed::chipMenuItems(s.angles[1])[0].enabled);
    EXPECT_TRUE(ed::chipMenuItems(s.angles[0])[0].enabled);
    EXPECT_FALSE(ed::chipMenuItems(s.angles[0])[3].action);  // the divider before Remove
}

TEST_F(MulticamBarHolders, NudgesStopAtZeroAndRemoveDropsTheAngle) {
    addAngles({true, true});
    // The offset starts at 0, so a step back has nowhere to go and must leave 0, not a negative
    // value.
    ed::runChipAction(multicam(), 1, ed::ChipAction::syncBack);
    EXPECT_EQ(offsets(), (std::vector<double>{0, 0}));
    EXPECT_EQ(ed::multicamOffsetText(multicam().state().angles[1].offset), "");
    ed::runChipAction(multicam(), 1, ed::ChipAction::syncForward);
    ed::runChipAction(multicam(), 1, ed::ChipAction::syncForward);
    // Three steps forward reach 1.5 s, which makes one step 0.5 s. The refused step back before
    // them must not count, or the result would be 1.0.
    ed::runChipAction(multicam(), 1, ed::ChipAction::syncForward);
    EXPECT_EQ(ed::multicamOffsetText(multicam().state().angles[1].offset), "+1.5s");
    ed::runChipAction(multicam(), 1, ed::ChipAction::setAudio);
    EXPECT_EQ(multicam().state().audioAngle, 1);
    ed::runChipAction(multicam(), 7, ed::ChipAction::remove);  // no such angle: nothing
    // Removing angle 0 shifts the others down, so "Cam 2" is found at index 0 afterwards. The size
    // of 1 checked next also shows that the call with index 7 removed nothing.
    ed::runChipAction(multicam(), 0, ed::ChipAction::remove);
    ASSERT_EQ(multicam().state().angles.size(), 1u);
    EXPECT_EQ(multicam().state().angles[0].label, "Cam 2");
}

TEST_F(MulticamBarHolders, TimecodeSyncNeedsTwoTimecodes) {
    addAngles({true, true, true});
    std::map<std::string, std::optional<double>> starts{
        {"/m/cam1.mp4", 10.2}, {"/m/cam2.mp4", 12.0}, {"/m/cam3.mp4", std::nullopt}};
    // Captures the map by reference, so changing an entry between the two syncs changes what the
    // second one reads.
    const auto reader = [&starts](const std::string& path) { return Task<std::optional<double>>::fromValue(starts[path]); };
    std::vector<std::string> said;
    const auto say = [&said](const std::string& text) { said.push_back(text); };
    ASSERT_TRUE(finish(ed::timecodeSync(multicam(), reader, say)));
    ASSERT_EQ(offsets().size(), 3u);
    // The camera that started last is the reference with offset 0. The first started at 10.2 and
    // must skip 12.0 - 10.2 = 1.8 s of its file to meet it. The third has no timecode and keeps
    // its 0.
    EXPECT_NEAR(offsets()[0], 1.8, 1e-9);
    EXPECT_EQ(offsets()[1], 0);
    EXPECT_EQ(offsets()[2], 0);
    EXPECT_TRUE(said.empty());

    // Gives the third angle a recognisable offset. With one timecode left there is nothing to
    // compare, so this 4 and the earlier 1.8 must both survive the refused sync.
    multicam().setOffset(2, 4);
    starts["/m/cam1.mp4"] = std::nullopt;
    ASSERT_TRUE(finish(ed::timecodeSync(multicam(), reader, say)));
    EXPECT_EQ(said, (std::vector<std::string>{"Fewer than 2 angles carry a timecode \u2014 use audio sync"}));
    EXPECT_NEAR(offsets()[0], 1.8, 1e-9);  // unchanged
    EXPECT_EQ(offsets()[2], 4);
}

// A burst of sound at `at` steps of 20 ms in an otherwise quiet envelope.
std::vector<double> burst(std::size_t length, std::size_t at) {
    std::vector<double> e(length, 0.01);
    // Ten falling steps from 0.9 to 0.45, so the burst has a direction and lines up best at one
    // shift. The check against length cuts off a burst that would run past the end.
    for (std::size_t i = at; i < at + 10 && i < length; ++i) e[i] = 0.9 - 0.05 * double(i - at);
    return e;
}

TEST_F(MulticamBarHolders, AudioSyncOnTheWorkerAndASilentAngleTakesTheReferenceOffset) {
    addAngles({true, true, false});
    // The second angle hears the burst 1.5 s (75 steps) later, and is the longest.
    std::map<std::string, std::vector<double>> envelopes{{"/m/cam1.mp4", burst(400, 50)},
                                                         {"/m/cam2.mp4", burst(500, 125)}};
    std::vector<std::string> read;
    // Notes each path before answering, which lets the test see which angles were read and in what
    // order.
    const auto peaks = [&](const std::string& path) {
        read.push_back(path);
        return Task<std::vector<double>>::fromValue(envelopes[path]);
    };
    // The message callback fails the test when called: two angles with sound are enough for a sync
    // without a warning, even with a silent third.
    ASSERT_TRUE(finish(ed::autoSync(multicam(), peaks, [](const std::string&) { FAIL() << "no message"; })));
    EXPECT_EQ(read, (std::vector<std::string>{"/m/cam1.mp4", "/m/cam2.mp4"}));  // none for the silent one
    ASSERT_EQ(offsets().size(), 3u);
    EXPECT_NEAR(offsets()[0], 0, 0.02);
    // The burst lies 125 - 50 = 75 steps later, and 75 × 0.02 s = 1.5 s. The tolerance of 0.02 is
    // one step of the envelope.
    EXPECT_NEAR(offsets()[1], 1.5, 0.02);
    EXPECT_NEAR(offsets()[2], offsets()[1], 1e-9);  // the reference's
}

TEST_F(MulticamBarHolders, ASyncThatOutlivedAChangeOfAnglesChangesNothing) {
    addAngles({true, true});
    pyrane::core::Completer<std::optional<double>> late(loop);
    // The first camera answers at once, and the second waits for the completer. That holds the
    // sync open between its reads, so the angles can change under it.
    const auto reader = [&](const std::string& path) {
        return path == "/m/cam2.mp4" ? late.task() : Task<std::optional<double>>::fromValue(5.0);
    };
    auto task = ed::timecodeSync(multicam(), reader, [](const std::string&) {});
    // Meanwhile the first angle is closed and another added: the same count, other angles.
    multicam().removeAngle(0);
    multicam().addAngle({"/m/other.mp4", "Other", 10, true});
    late.complete(std::optional<double>(7.0));
    ASSERT_TRUE(finish(task));
    // Applied to the new list, starts of 5 and 7 would have given offsets 2 and 0. Both staying 0
    // shows that the late result was dropped.
    EXPECT_EQ(offsets(), (std::vector<double>{0, 0}));

    // The same angles in another order are other angles too.
    ed::applySyncOffsets(multicam(), {"/m/other.mp4", "/m/cam2.mp4"}, {1, 0});
    EXPECT_EQ(offsets(), (std::vector<double>{0, 0}));
    // The list is now cam2 and then other. Paths in that same order are accepted, which shows that
    // the call before was refused for its order and not for its contents.
    ed::applySyncOffsets(multicam(), {"/m/cam2.mp4", "/m/other.mp4"}, {1, 0});
    EXPECT_EQ(offsets(), (std::vector<double>{1, 0}));
}

TEST_F(MulticamBarHolders, CommitPlacesOneAngleWholeAsOneUndoStep) {
    addAngles({false});
    const auto clips = timeline().state()->clips->size();
    // Taken before the commit, so the checks below measure what the commit adds, whatever the
    // fixture's timeline already holds.
    const auto depth = timeline().undoDepth();
    ed::commitMulticam(multicam(), holders->playback(), timeline());
    settle();
    ASSERT_EQ(timeline().state()->clips->size(), clips + 1);
    // No cut was made, so the single angle is placed over its full length, the total of 10 s that
    // anglesState gives.
    EXPECT_DOUBLE_EQ(timeline().state()->clips->back()->duration, 10);
    EXPECT_EQ(timeline().undoDepth(), depth + 1);
    timeline().undo();
    settle();
    EXPECT_EQ(timeline().state()->clips->size(), clips);
}

TEST_F(MulticamBarHolders, CommitCutsBetweenAnglesFromTheirOffsets) {
    addAngles({false, false});
    multicam().setOffset(1, 0.5);
    multicam().switchTo(0, 0);
    // Angle 0 plays from 0 and angle 1 from 2 s on. The two switches should come out as two clips.
    multicam().switchTo(1, 2);
    const auto clips = timeline().state()->clips->size();
    // The loop below collects all clips on the timeline, so one that was there before would shift
    // the indexes of the two being checked.
    ASSERT_EQ(clips, 0u);
    const auto depth = timeline().undoDepth();
    ed::commitMulticam(multicam(), holders->playback(), timeline());
    settle();
    ASSERT_EQ(timeline().state()->clips->size(), clips + 2);
    EXPECT_EQ(timeline().undoDepth(), depth + 1);
    std::vector<std::pair<double, double>> placed;  // start, source start
    for (const auto& c : *timeline().state()->clips) placed.emplace_back(c->start, c->sourceStart);
    // Sorted by start, so the test does not depend on the order in which the commit adds its
    // clips.
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(placed[0], (std::pair<double, double>{0, 0}));
    EXPECT_DOUBLE_EQ(placed[1].first, 2);
    // The second clip starts at 2 s on the timeline. Its angle is offset by 0.5 s, so it reads its
    // file from 2 + 0.5 = 2.5 s.
    EXPECT_DOUBLE_EQ(placed[1].second, 2.5);
}

}  // namespace
}  // namespace talvo::testing
