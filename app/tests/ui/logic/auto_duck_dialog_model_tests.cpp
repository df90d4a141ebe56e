// The auto-duck dialog's rules and its apply run over a real local timeline, with a scripted
// loudness entry that answers when the test says.
#include <gtest/gtest.h>

#include <cmath>

#include "effect_fixture.hpp"
#include "shell_fixture.hpp"
#include "ui/widget/editor/dialogs/canvas/auto_duck_dialog_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using Envelope = std::vector<double>;

be::TimelineClip audioClip(std::string id, std::string track, double start, double duration) {
    auto c = testClip(std::move(id), start, duration);
    c.trackId = std::move(track);
    return c;
}

TEST(AutoDuckNumbers, LevelsAndRate) {
    EXPECT_NEAR(duckLinear(-30), 0.0316, 1e-4);
    EXPECT_NEAR(duckLinear(-12), 0.251, 1e-3);
    EXPECT_EQ(duckFps(0), 25);
    EXPECT_EQ(duckFps(-3), 25);
    EXPECT_EQ(duckFps(NAN), 25);
    EXPECT_EQ(duckFps(30), 30);
}

class AutoDuck : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Music on a1 (the target), speech on a2 from 2 to 8 s.
        placeClips(timeline(), {audioClip("m1", "a1", 0, 10), audioClip("m2", "a1", 10, 10),
                                audioClip("m3", "a1", 20, 10), audioClip("s1", "a2", 2, 6)});
        state->targetId = "a1";
        state->build(timeline().current());
    }
    // The scripted loudness entry: each call waits for the test's answer.
    detail::AutoDuckRun run(double rate = 25) {
        return {timeline(), rate,
                [this](const std::string& path) {
                    asked.push_back(path);
                    pending.emplace_back(loop);
                    return pending.back().task();
                },
                [this] { return open; }, [this] { busyChanges.push_back(state->busy); }};
    }
    const be::timeline::Points& gain(const char* id) { return timeline().clip(id)->gainEnv; }

    std::shared_ptr<detail::AutoDuckDialogState> state = std::make_shared<detail::AutoDuckDialogState>();
    std::vector<std::string> asked;
    std::deque<pyrane::core::Completer<Envelope>> pending;
    std::vector<bool> busyChanges;
    bool open = true;
};

TEST_F(AutoDuck, CandidatesAndTheFirstChoiceOnce) {
    const auto candidates = duckCandidates(timeline().current(), "a1");
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].id, "a2");
    EXPECT_EQ(state->triggers, (std::set<std::string>{"a2"}));
    state->triggers.clear();
    state->build(timeline().current());
    EXPECT_TRUE(state->triggers.empty());
    EXPECT_FALSE(state->canApply());
    // A track with no clip, or the target itself, is no candidate.
    EXPECT_TRUE(duckCandidates(timeline().current(), "a2").size() == 1);
    detail::AutoDuckDialogState lonely;
    lonely.targetId = "a2";
    placeClips(timeline(), {audioClip("s1", "a2", 2, 6)});
    lonely.build(timeline().current());
    EXPECT_FALSE(lonely.initialised);
    EXPECT_TRUE(duckCandidates(timeline().current(), "a2").empty());
}

TEST_F(AutoDuck, WithoutLoudnessItWritesAtOnceFromTheClipSpans) {
    state->useRms = false;
    auto applying = detail::applyAutoDuck(state, run(0));
    ASSERT_TRUE(applying.done());
    EXPECT_TRUE(applying.result());
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(busyChanges.empty());
    // Ducked from 2 s to 8 s at 25 fps (rate 0 counts as 25): down by frame 50, up after 200.
    const auto& env = gain("m1");
    ASSERT_FALSE(env.empty());
    double lowest = 1;
    for (const auto& p : env) lowest = std::min(lowest, p[1]);
    EXPECT_NEAR(lowest, duckLinear(-12), 1e-9);
    for (const auto& p : env)
        if (p[0] >= 50 && p[0] <= 200) {
            EXPECT_NEAR(p[1], duckLinear(-12), 1e-9) << p[0];
        }
    EXPECT_TRUE(gain("m2").empty());
}

TEST_F(AutoDuck, OnlyTheSelectedTargetClipsWhenAsked) {
    timeline().selectMany(be::IdSet{"m2", "m3"});
    EXPECT_EQ(selectedTargetClips(timeline().current(), "a1"), (std::vector<std::string>{"m2", "m3"}));
    timeline().setGainEnv("m1", {{0, 0.5}, {10, 0.5}});
    timeline().setGainEnv("m2", {{0, 0.5}, {10, 0.5}});
    state->useRms = false;
    state->selectedOnly = true;
    (void)detail::applyAutoDuck(state, run());
    EXPECT_EQ(gain("m1").size(), 2u);  // kept as it was
    EXPECT_TRUE(gain("m2").empty());   // no region touches it: emptied
    EXPECT_TRUE(gain("m3").empty());
}

TEST_F(AutoDuck, LoudnessRegionsComeFromTheRealEnvelopeOrTheWholeSpan) {
    auto applying = detail::applyAutoDuck(state, run());
    EXPECT_EQ(busyChanges, (std::vector<bool>{true}));
    ASSERT_EQ(asked, (std::vector<std::string>{"/media/s1.mp4"}));
    // Loud from 1 s to 2 s of the source: 3 s to 4 s on the timeline.
    Envelope rms(300, 0.001);
    for (int i = 50; i < 100; ++i) rms[i] = 0.2;
    pending.back().complete(rms);
    loop.runUntilIdle();
    ASSERT_TRUE(applying.done());
    EXPECT_TRUE(applying.result());
    EXPECT_EQ(busyChanges, (std::vector<bool>{true, false}));
    const auto& env = gain("m1");
    ASSERT_FALSE(env.empty());
    for (const auto& p : env) {
        if (p[0] >= 75 && p[0] <= 98) {
            EXPECT_NEAR(p[1], duckLinear(-12), 1e-9) << p[0];
        }
        if (p[0] <= 60 || p[0] >= 120) {
            EXPECT_NEAR(p[1], 1, 1e-9) << p[0];
        }
    }

    // A clip that cannot be analysed counts over its whole span.
    auto whole = detail::applyAutoDuck(state, run());
    pending.back().complete(Envelope{});
    loop.runUntilIdle();
    ASSERT_TRUE(whole.done());
    for (const auto& p : gain("m1"))
        if (p[0] >= 50 && p[0] <= 200) {
            EXPECT_NEAR(p[1], duckLinear(-12), 1e-9) << p[0];
        }

    // Nothing over the threshold: the region list is empty and the envelopes go.
    auto quiet = detail::applyAutoDuck(state, run());
    pending.back().complete(Envelope(300, 0.001));
    loop.runUntilIdle();
    ASSERT_TRUE(quiet.done());
    EXPECT_TRUE(gain("m1").empty());
}

TEST_F(AutoDuck, ClosingDuringTheAnalysisWritesNothing) {
    const auto steps = timeline().undoDepth();
    auto applying = detail::applyAutoDuck(state, run());
    ASSERT_EQ(pending.size(), 1u);
    open = false;
    pending.back().complete(Envelope(300, 0.5));
    loop.runUntilIdle();
    ASSERT_TRUE(applying.done());
    EXPECT_FALSE(applying.result());
    EXPECT_TRUE(gain("m1").empty());
    EXPECT_EQ(timeline().undoDepth(), steps);
}

}  // namespace
}  // namespace talvo::testing
