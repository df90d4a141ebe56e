// The assistant panel's rules without a display: goals, the silence block, the sliders' grids and
// labels, the plan it builds, the run page, and one run driven by a scripted stand-in for the plan
// runner (including runs that break off and a panel removed while its run goes on).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/assistant/ai_assistant_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using pyrane::core::Completer;
using pyrane::core::Task;
using service::ai::AiCancelToken;

TEST(AssistantModel, AFreshPanelStartsWithOnlyMontageAndCanRun) {
    AssistantState s;
    EXPECT_EQ(s.step, AssistantStep::start);
    EXPECT_EQ(s.goals, std::vector<AiTask>{AiTask::montage});
    EXPECT_TRUE(runEnabled(s));
    EXPECT_FALSE(backArrowShown(s));
    // Montage is the sole goal of a fresh state, so switching it off leaves an empty list and
    // nothing to run.
    setGoal(s, AiTask::montage, false);
    EXPECT_FALSE(runEnabled(s));
    // Goals keep the order they were switched on in; switching one on twice keeps it once.
    for (AiTask t : {AiTask::silence, AiTask::transcribe, AiTask::silence}) setGoal(s, t, true);
    EXPECT_EQ(s.goals, (std::vector<AiTask>{AiTask::silence, AiTask::transcribe}));
    // Two goals are still set here, so it is the running flag alone that refuses another start.
    s.running = true;
    EXPECT_FALSE(runEnabled(s));
}

TEST(AssistantModel, TheSilenceBlockFollowsTheGoalTheSwitchAndTheAction) {
    struct Case {
        bool goal, adaptive;
        SilenceAction action;
        SilenceBlock want;
    };
    // The wanted flags are shown, hint, chips, speed slider and sensitivity slider, in that order.
    // Adaptive mode swaps all manual controls for the hint, even with the speed action chosen. In
    // manual mode the speed slider belongs to the speed action alone, while sensitivity stays for
    // every action.
    const Case cases[] = {
        {false, false, SilenceAction::speed, {}},
        {true, true, SilenceAction::speed, {true, true, false, false, false}},
        {true, false, SilenceAction::speed, {true, false, true, true, true}},
        {true, false, SilenceAction::mute, {true, false, true, false, true}},
        {true, false, SilenceAction::cut, {true, false, true, false, true}},
    };
    for (const auto& c : cases) {
        AssistantState s;
        setGoal(s, AiTask::silence, c.goal);
        s.adaptive = c.adaptive;
        s.action = c.action;
        const auto b = silenceBlock(s);
        SCOPED_TRACE(::testing::Message() << c.goal << c.adaptive << int(c.action));
        EXPECT_EQ(b.shown, c.want.shown);
        EXPECT_EQ(b.hint, c.want.hint);
        EXPECT_EQ(b.chips, c.want.chips);
        EXPECT_EQ(b.speedSlider, c.want.speedSlider);
        EXPECT_EQ(b.sensitivitySlider, c.want.sensitivitySlider);
    }
}

TEST(AssistantModel, SlidersSnapToTheirGridAndLabelsRoundHalfAwayFromZero) {
    struct Snap {
        double in, speed, sensitivity;
    };
    // NaN must land on the minimum and infinity on the maximum, so neither can reach the state or
    // a label.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Each input goes through both grids, so a value fitting one slider also tests the other's
    // limits. Speed steps by 0.5 from 1.5 to 6.0: 1.74 lies below the midpoint 1.75 and drops to
    // 1.5, while 1.76 rises to 2.0. Sensitivity steps by 0.01 from 0.01 to 0.20, so 0.044 gives
    // 0.04 and 0.046 gives 0.05.
    const Snap cases[] = {
        {0, 1.5, 0.01},   {1.74, 1.5, 0.20},  {1.76, 2.0, 0.20}, {2.0, 2.0, 0.20}, {5.9, 6.0, 0.20},
        {100, 6.0, 0.20}, {0.044, 1.5, 0.04}, {0.046, 1.5, 0.05}, {nan, 1.5, 0.01}, {inf, 6.0, 0.20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Multiples of a half are exact in binary, so speed is compared exactly. Hundredths are
        // not, so sensitivity needs a tolerance.
        EXPECT_EQ(snapToDivisions(c.in, kSpeedMin, kSpeedMax, kSpeedDivisions), c.speed);
        EXPECT_NEAR(snapToDivisions(c.in, kSensitivityMin, kSensitivityMax, kSensitivityDivisions), c.sensitivity, 1e-12);
    }
    // Every grid value reads as its step, and no drift: 1.5 + 4 × 0.5 is exactly 3.5.
    for (int i = 0; i <= kSpeedDivisions; ++i) {
        // The added 0.1 is less than half a step, so each value must fall back to its own grid
        // point. On the last round 6.1 is past the end and is held at 6.0.
        const double v = snapToDivisions(1.5 + 0.5 * i + 0.1, kSpeedMin, kSpeedMax, kSpeedDivisions);
        EXPECT_EQ(v, 1.5 + 0.5 * i);
    }
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(sensitivityText(snapToDivisions(i / 100.0, kSensitivityMin, kSensitivityMax, kSensitivityDivisions)),
                  std::to_string(i) + "%");
    EXPECT_EQ(speedText(2.0), "2.0\u00D7");
    EXPECT_EQ(speedText(6.0), "6.0\u00D7");
    // 2.25 is exact in binary and therefore a true tie: rounding half to even would print 2.2. The
    // 0.125 below is the same kind of tie, 12.5 percent shown as 13%.
    EXPECT_EQ(speedText(2.25), "2.3\u00D7");
    EXPECT_EQ(speedText(1.5), "1.5\u00D7");
    EXPECT_EQ(sensitivityText(0.04), "4%");
    EXPECT_EQ(sensitivityText(0.125), "13%");
}

TEST(AssistantModel, ThePlanCarriesTheSettingsWhetherOrNotSilenceIsOn) {
    AssistantState s;
    setGoal(s, AiTask::transcribe, true);
    s.adaptive = false;
    s.action = SilenceAction::mute;
    s.speedFactor = 3.5;
    s.sensitivity = 0.07;
    const AiPlan plan = buildPlan(s);
    // The plan holds its tasks in a set, so the order in which goals were switched on does not
    // carry over.
    EXPECT_EQ(plan.tasks, (std::set<AiTask>{AiTask::montage, AiTask::transcribe}));
    EXPECT_FALSE(plan.adaptive);
    EXPECT_EQ(plan.action, SilenceAction::mute);
    EXPECT_EQ(plan.speedFactor, 3.5);
    // The sensitivity slider's value reaches the plan as its threshold, unscaled.
    EXPECT_EQ(plan.threshold, 0.07);
    // Nothing in this test sets the minimum silence or the padding; they must arrive with these
    // values even though other settings were changed.
    EXPECT_EQ(plan.minSilenceSec, 0.5);
    EXPECT_EQ(plan.paddingSec, 0.1);
    const AiPlan fresh = buildPlan(AssistantState{});
    EXPECT_TRUE(fresh.adaptive);
    EXPECT_EQ(fresh.action, SilenceAction::speed);
    EXPECT_EQ(fresh.speedFactor, 2.0);
    EXPECT_EQ(fresh.threshold, 0.04);
}

TEST(AssistantModel, TheRunPageShowsWhatTheStateHolds) {
    const AssistantMessage ok1{"one", true}, ok2{"two", true}, bad{"bad", false};
    struct Case {
        const char* name;
        bool running;
        std::optional<double> progress;
        std::string stage;
        std::vector<AssistantMessage> log;
        bool spinner;
        std::string stageKey, percent;
        bool cancel;
        std::optional<double> bar;
        std::vector<AssistantMessage> failed;
        std::optional<AssistantMessage> outcome;
        bool details;
    };
    // Percent and bar differ on purpose. With no progress the text reads 0% but the bar has no
    // value, and once the run is over the bar is full even if progress stopped at 0.4. The stage
    // "ai_stage_preparing" passes through, other non-empty stages become the analyzing text, and
    // an empty one does so only while running. An outcome needs an ended run whose last line is
    // ok; an earlier failure stays listed beside it.
    const Case cases[] = {
        {"starting", true, 0.0, "", {}, true, "ai_stage_analyzing", "0%", true, 0.0, {}, {}, false},
        {"preparing", true, 0.125, "ai_stage_preparing", {}, true, "ai_stage_preparing", "13%", true, 0.125, {}, {}, false},
        {"a step", true, 0.5, "ai_step_silence_running", {ok1}, true, "ai_stage_analyzing", "50%", true, 0.5, {}, {}, false},
        {"no progress yet", true, std::nullopt, "x", {}, true, "ai_stage_analyzing", "0%", true, std::nullopt, {}, {}, false},
        {"two lines while running", true, 0.6, "x", {ok1, bad}, true, "ai_stage_analyzing", "60%", true, 0.6, {bad}, {}, true},
        {"one ok line", false, 1.0, "", {ok1}, false, "", "100%", false, 1.0, {}, ok1, false},
        {"ends failed", false, 1.0, "", {ok1, bad}, false, "", "100%", false, 1.0, {bad}, {}, true},
        {"failure then ok", false, 1.0, "", {bad, ok2}, false, "", "100%", false, 1.0, {bad}, ok2, true},
        {"idle keeps its stage", false, 0.4, "ai_goal_silence", {}, false, "ai_stage_analyzing", "40%", false, 1.0, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssistantState s;
        s.step = AssistantStep::run;
        s.running = c.running;
        s.progress = c.progress;
        s.stage = c.stage;
        s.log = c.log;
        // Only a running state gets a token. It is new and not cancelled, which is why no row may
        // show as cancelling.
        if (c.running) s.token = AiCancelToken();
        const auto v = runView(s);
        EXPECT_EQ(v.spinner, c.spinner);
        EXPECT_EQ(v.stageKey, c.stageKey);
        EXPECT_EQ(v.percent, c.percent);
        EXPECT_EQ(v.cancelShown, c.cancel);
        EXPECT_FALSE(v.cancelling);
        EXPECT_EQ(v.bar, c.bar);
        EXPECT_EQ(v.failed, c.failed);
        EXPECT_EQ(v.outcome, c.outcome);
        EXPECT_EQ(v.details, c.details);
        // On the run page the back arrow is the exact opposite of running.
        EXPECT_EQ(backArrowShown(s), !c.running);
    }
}

TEST(AssistantModel, TheReviewButtonNeedsAnEndedMontageAndATranscript) {
    AssistantState s;
    s.step = AssistantStep::run;
    // The second argument being true hides the button, even with an ended run and the default
    // montage goal in place.
    EXPECT_TRUE(reviewShown(s, false));
    EXPECT_FALSE(reviewShown(s, true));
    s.running = true;
    EXPECT_FALSE(reviewShown(s, false));
    s.running = false;
    // The run has ended here, so the missing montage goal is the only thing hiding the button.
    s.goals = {AiTask::silence};
    EXPECT_FALSE(reviewShown(s, false));
}

// One run at a time, answered by hand.
struct AssistantSessionTest : ::testing::Test {
    pyrane::core::VirtualEventLoop vloop;
    // It is built from vloop and so must be declared after it; members are destroyed in reverse
    // order, which ends this one first.
    pyrane::core::ScopedLoop scoped{vloop};
    int runs = 0;
    std::optional<AiCancelToken> token;
    AssistantSession::LogFn log;
    AssistantSession::ProgressFn progress;
    std::optional<AiPlan> plan;
    // Optional because a completer needs the loop when it is built and serves one run only.
    std::optional<Completer<>> end;
    int changes = 0, logged = 0;

    // The lambdas hold a pointer to the fixture, so a session must not be used after the test
    // object is gone. Sessions here are locals of the test body.
    std::unique_ptr<AssistantSession> make() {
        auto s = std::make_unique<AssistantSession>(
            [this](AiCancelToken t, AssistantSession::LogFn l, AssistantSession::ProgressFn p, AiPlan pl) {
                ++runs;
                token = t;
                log = std::move(l);
                progress = std::move(p);
                plan = pl;
                // A fresh completer replaces the previous run's. Its task stays open until the
                // test calls complete or fail on it.
                end.emplace(vloop);
                return end->task();
            },
            [](const std::string& key, const std::vector<std::string>& args) {
                std::string out = key;
                for (const auto& a : args) out += "|" + a;
                return out;
            });
        s->onChange = [this] { ++changes; };
        s->onLogged = [this] { ++logged; };
        return s;
    }
    std::vector<std::string> texts(const AssistantSession& s) {
        std::vector<std::string> out;
        for (const auto& m : s.state().log) out.push_back(m.text + (m.ok ? "" : " (failed)"));
        return out;
    }
};

TEST_F(AssistantSessionTest, ARunLogsReportsCancelsOnceAndEnds) {
    auto s = make();
    s->start();
    s->setGoal(AiTask::silence, true);
    s->setAdaptive(false);
    // Setters snap to the grid: 3.3 is 3.6 steps above 1.5, rounds to 4 steps and gives 3.5. In
    // the same way 0.118 becomes 0.12.
    s->setSpeed(3.3);
    s->setSensitivity(0.118);
    EXPECT_EQ(s->state().speedFactor, 3.5);
    EXPECT_NEAR(s->state().sensitivity, 0.12, 1e-12);
    s->runPlan();
    ASSERT_EQ(runs, 1);
    EXPECT_EQ(plan->tasks, (std::set<AiTask>{AiTask::montage, AiTask::silence}));
    EXPECT_EQ(plan->speedFactor, 3.5);
    EXPECT_EQ(s->state().step, AssistantStep::run);
    EXPECT_TRUE(s->state().running);
    // The session must keep the very token it handed to the runner, otherwise a cancel request
    // would never reach the run.
    ASSERT_TRUE(s->state().token && s->state().token->sameAs(*token));
    EXPECT_EQ(s->state().progress, 0.0);
    // A second start, the goals and the back arrow are refused while it runs.
    s->runPlan();
    s->setGoal(AiTask::chapters, true);
    s->back();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(hasGoal(s->state(), AiTask::chapters));
    EXPECT_EQ(s->state().step, AssistantStep::run);

    // The callbacks act directly on the state, so the checks below need no turn of the loop.
    progress(0.25, "ai_stage_preparing");
    log("ai_upload_failed", false, {"a.wav"});
    log("ai_step_silence_done", true, {});
    EXPECT_EQ(s->state().progress, 0.25);
    EXPECT_EQ(runView(s->state()).stageKey, "ai_stage_preparing");
    EXPECT_EQ(texts(*s), (std::vector<std::string>{"ai_upload_failed|a.wav (failed)", "ai_step_silence_done"}));
    EXPECT_EQ(logged, 2);
    // Cancelling is a request: it marks the token and the page but leaves the run going until its
    // task ends. The repeated call must change nothing.
    s->requestCancel();
    s->requestCancel();
    EXPECT_TRUE(token->isCancelled());
    EXPECT_TRUE(runView(s->state()).cancelling);
    EXPECT_TRUE(s->state().running);

    // The cancelled line comes from the runner. The session adds none of its own, so the log ends
    // at three lines.
    log("ai_cancelled", false, {});
    progress(1.0, "");
    end->complete();
    // The session learns of the completed task through the loop; without this call it would still
    // count as running.
    vloop.runUntilIdle();
    EXPECT_FALSE(s->state().running);
    EXPECT_FALSE(s->state().token);
    EXPECT_TRUE(backArrowShown(s->state()));
    EXPECT_EQ(texts(*s).back(), "ai_cancelled (failed)");
    EXPECT_EQ(texts(*s).size(), 3u);
    s->back();
    EXPECT_EQ(s->state().step, AssistantStep::config);
    // The next run starts with an empty log.
    s->runPlan();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(s->state().log.empty());
    // The fixture's token is now the second run's, so the earlier cancellation must not carry
    // over.
    EXPECT_FALSE(token->isCancelled());
}

TEST_F(AssistantSessionTest, ARunThatBreaksOffEndsWithOneFailedLine) {
    // The runner may throw before returning a task, its task may fail midway, or it may fail after
    // progress has already reported the end. All three must leave the same final state.
    enum class How { throwsAtOnce, failsLater, failsAfterItsEnd };
    for (How how : {How::throwsAtOnce, How::failsLater, How::failsAfterItsEnd}) {
        SCOPED_TRACE(int(how));
        runs = 0;
        std::unique_ptr<AssistantSession> s;
        if (how == How::throwsAtOnce) {
            s = std::make_unique<AssistantSession>(
                [](AiCancelToken, AssistantSession::LogFn, AssistantSession::ProgressFn, AiPlan) -> Task<> {
                    // The lambda spells out its return type because a body that only throws would
                    // otherwise be deduced as void.
                    throw std::runtime_error("no runner");
                },
                [](const std::string& key, const std::vector<std::string>&) { return key; });
        } else {
            s = make();
        }
        s->runPlan();
        // The throwing runner never fills the fixture's callbacks or completer, so they may be
        // touched only in the other two cases.
        if (how != How::throwsAtOnce) {
            log("ai_step_transcribe_done", true, {});
            if (how == How::failsAfterItsEnd) progress(1.0, "");
            end->fail(std::make_exception_ptr(std::runtime_error("broken")));
            vloop.runUntilIdle();
        }
        const auto& st = s->state();
        EXPECT_FALSE(st.running);
        EXPECT_FALSE(st.token);
        EXPECT_TRUE(backArrowShown(st));
        ASSERT_FALSE(st.log.empty());
        EXPECT_EQ(st.log.back(), (AssistantMessage{"ai_run_failed", false}));
        // Comparisons add 0 or 1, so these count matching lines. Exactly one failure is wanted,
        // and a broken run must not be reported as cancelled.
        int failed = 0, cancelled = 0;
        for (const auto& m : st.log) {
            failed += m.text == "ai_run_failed";
            cancelled += m.text == "ai_cancelled";
        }
        EXPECT_EQ(failed, 1);
        EXPECT_EQ(cancelled, 0);
        // The last line is a failure, so there is no outcome, although the two later cases logged
        // an ok line first.
        EXPECT_FALSE(runView(st).outcome);
        // The run reads as complete even where the runner never reported any progress.
        EXPECT_EQ(runView(st).percent, "100%");
        EXPECT_EQ(runView(st).stageKey, "");
        // It can run again.
        EXPECT_TRUE(runEnabled(st));
    }
}

TEST_F(AssistantSessionTest, ARemovedPanelsRunGoesOnAndItsLaterCallsDoNothing) {
    auto s = make();
    s->runPlan();
    // The count is taken after the start, whose own change notices are expected; only later ones
    // would be wrong.
    const int before = changes;
    s.reset();
    // The run is not cancelled; what it reports afterwards reaches nothing.
    EXPECT_FALSE(token->isCancelled());
    // The fixture still holds callbacks handed out by the destroyed session, as a real runner
    // would. They and the completion below must notice that the session is gone instead of
    // touching it.
    log("ai_step_silence_done", true, {});
    progress(0.5, "ai_step_silence_running");
    end->complete();
    vloop.runUntilIdle();
    EXPECT_EQ(changes, before);
    EXPECT_EQ(logged, 0);
}

}  // namespace
}  // namespace talvo::testing
