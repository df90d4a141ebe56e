/*
 * Holds the assistant's logic without any widgets: free functions derive from the state what may
 * be done and shown, and the session changes that state and reports it. Setters report a change
 * only when something has really changed. A run receives a plan copied from the state and answers
 * through a log and a progress callback; awaitEnd closes every run, whether it finished, threw or
 * never started. Callbacks that can outlast the session test a watch before they touch it.
 */
#include "ui/widget/editor/assistant/ai_assistant_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "bloc/editor/analysis_types.hpp"

namespace talvo::ui::editor {

using pyrane::core::Task;

// The order here is the order of the tiles; silence is the one goal with settings.
const std::array<AssistantGoal, 5>& assistantGoals() {
    static const std::array<AssistantGoal, 5> goals{{
        {AiTask::montage, "ai_goal_montage", "ai_goal_montage_desc", false},
        {AiTask::silence, "ai_goal_silence", "ai_goal_silence_desc", true},
        {AiTask::chapters, "ai_goal_chapters", "ai_goal_chapters_desc", false},
        {AiTask::highlights, "ai_goal_highlights", "ai_goal_highlights_desc", false},
        {AiTask::transcribe, "ai_goal_transcribe", "ai_goal_transcribe_desc", false},
    }};
    return goals;
}

bool hasGoal(const AssistantState& state, AiTask task) {
    return std::find(state.goals.begin(), state.goals.end(), task) != state.goals.end();
}

// Keeps each task in the list at most once. The first line also proves that the task is there when
// it is to be removed, so erase never gets end().
void setGoal(AssistantState& state, AiTask task, bool on) {
    if (on == hasGoal(state, task)) return;
    if (on) state.goals.push_back(task);
    else state.goals.erase(std::find(state.goals.begin(), state.goals.end(), task));
}

bool runEnabled(const AssistantState& state) { return !state.running && !state.goals.empty(); }

// Example for 2.2 between 1.5 and 4.0 in 5 divisions: the step is 0.5, 0.7 / 0.5 = 1.4 rounds to
// 1, and the result is 2.0. Values outside the range end at its bounds, NaN and minus infinity at
// min. `divisions` must be above zero.
double snapToDivisions(double value, double min, double max, int divisions) {
    if (!std::isfinite(value)) return std::isinf(value) && value > 0 ? max : min;
    const double step = (max - min) / divisions;
    const auto index = std::clamp<std::int64_t>(bloc::editor::roundToInt((value - min) / step), 0, divisions);
    // From the index, not by adding steps: 1.5 + 1 × 0.5 is exactly 2.0, with no drift.
    return min + static_cast<double>(index) * (max - min) / divisions;
}

std::string speedText(double factor) {
    // One decimal, half away from zero, without the locale's decimal comma.
    const auto tenths = bloc::editor::roundToInt(factor * 10);
    const auto whole = tenths / 10, rest = tenths % 10;
    // The sign is added by hand when the whole part is 0 and would lose it: -0.5 gives tenths -5,
    // whole 0 and rest -5, hence "-0.5×".
    return (tenths < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + "." + std::to_string(rest < 0 ? -rest : rest) +
           "\u00D7";
}

std::string sensitivityText(double sensitivity) {
    return std::to_string(bloc::editor::roundToInt(sensitivity * 100)) + "%";
}

// Adaptive mode leaves just the hint. Manual mode shows chips and sensitivity, and the speed
// slider as well if the action is speed.
SilenceBlock silenceBlock(const AssistantState& state) {
    SilenceBlock block;
    block.shown = hasGoal(state, AiTask::silence);
    if (!block.shown) return block;
    block.hint = state.adaptive;
    block.chips = block.sensitivitySlider = !state.adaptive;
    block.speedSlider = !state.adaptive && state.action == SilenceAction::speed;
    return block;
}

// The plan is a copy, so settings changed during a run do not reach it. The sensitivity goes in
// unchanged as the threshold; the shortest silence and the padding are fixed.
AiPlan buildPlan(const AssistantState& state) {
    AiPlan plan;
    plan.tasks = {state.goals.begin(), state.goals.end()};
    plan.adaptive = state.adaptive;
    plan.action = state.action;
    plan.speedFactor = state.speedFactor;
    plan.threshold = state.sensitivity;
    plan.minSilenceSec = 0.5;
    plan.paddingSec = 0.1;
    return plan;
}

AssistantRunView runView(const AssistantState& state) {
    AssistantRunView view;
    view.spinner = state.running;
    // While running, any stage other than preparing, even an empty one, reads as analyzing.
    if (state.running || !state.stage.empty())
        view.stageKey = state.stage == "ai_stage_preparing" ? "ai_stage_preparing" : "ai_stage_analyzing";
    const double progress = state.progress.value_or(0);
    view.percent = std::to_string(std::isfinite(progress) ? bloc::editor::roundToInt(progress * 100) : 0) + "%";
    view.cancelShown = state.running;
    view.cancelling = state.running && state.token && state.token->isCancelled();
    // An empty progress is passed on and makes the bar pulse; a run that is over shows a full bar.
    if (state.running) view.bar = state.progress;
    else view.bar = 1.0;
    for (const auto& m : state.log)
        if (!m.ok) view.failed.push_back(m);
    // The last line counts as the outcome only if it is a success; a failure is already in
    // `failed`.
    if (!state.running && !state.log.empty() && state.log.back().ok) view.outcome = state.log.back();
    // After a run, a lone line is already shown as outcome or failure, so details start at two.
    view.details = state.log.size() > 1;
    return view;
}

bool backArrowShown(const AssistantState& state) { return state.step == AssistantStep::run && !state.running; }

bool reviewShown(const AssistantState& state, bool transcriptEmpty) {
    return !state.running && hasGoal(state, AiTask::montage) && !transcriptEmpty;
}

AssistantSession::AssistantSession(RunFn run, TranslateFn translate)
    : run_(std::move(run)), translate_(std::move(translate)) {}

void AssistantSession::changed() {
    if (onChange) onChange();
}

void AssistantSession::start() {
    state_.step = AssistantStep::config;
    changed();
}

void AssistantSession::back() {
    if (!backArrowShown(state_)) return;
    state_.step = AssistantStep::config;
    changed();
}

void AssistantSession::toggleGoal(AiTask task) { setGoal(task, !hasGoal(state_, task)); }

void AssistantSession::setGoal(AiTask task, bool on) {
    if (state_.running || on == hasGoal(state_, task)) return;
    // Qualified because the member of the same name hides the free function.
    editor::setGoal(state_, task, on);
    changed();
}

void AssistantSession::setAdaptive(bool on) {
    if (state_.adaptive == on) return;
    state_.adaptive = on;
    changed();
}

void AssistantSession::setAction(SilenceAction action) {
    if (state_.action == action) return;
    state_.action = action;
    changed();
}

void AssistantSession::setSpeed(double value) {
    const double snapped = snapToDivisions(value, kSpeedMin, kSpeedMax, kSpeedDivisions);
    // Exact comparison works here, since equal divisions are computed the same way from the same
    // index.
    if (snapped == state_.speedFactor) return;
    state_.speedFactor = snapped;
    changed();
}

void AssistantSession::setSensitivity(double value) {
    const double snapped = snapToDivisions(value, kSensitivityMin, kSensitivityMax, kSensitivityDivisions);
    if (snapped == state_.sensitivity) return;
    state_.sensitivity = snapped;
    changed();
}

void AssistantSession::log(const std::string& key, bool ok, const std::vector<std::string>& args) {
    state_.log.push_back({translate_(key, args), ok});
    // The change goes out before onLogged, so the view has queued the new line before it is asked
    // to scroll.
    changed();
    if (onLogged) onLogged();
}

// Everything a new run shows is reset and reported before the run starts, so its first callbacks
// meet a clean state.
void AssistantSession::runPlan() {
    if (!runEnabled(state_)) return;
    state_.step = AssistantStep::run;
    state_.running = true;
    state_.log.clear();
    state_.progress = 0.0;
    state_.stage.clear();
    service::ai::AiCancelToken token;
    // The state keeps one copy of the token for requestCancel; the other goes to the run.
    state_.token = token;
    changed();
    const auto watch = life_.watch();
    LogFn log = [this, watch](const std::string& key, bool ok, const std::vector<std::string>& args) {
        if (watch) this->log(key, ok, args);
    };
    ProgressFn progress = [this, watch](double fraction, const std::string& key) {
        if (!watch) return;
        state_.progress = fraction;
        state_.stage = key;
        changed();
    };
    Task<> running;
    try {
        running = run_(token, std::move(log), std::move(progress), buildPlan(state_));
    } catch (...) {
        // A throw while starting becomes a failed task, as does an invalid one below, so awaitEnd
        // is the one place where a run ends.
        running = Task<>::fromError(std::current_exception());
    }
    if (!running.valid()) running = Task<>::fromError(std::make_exception_ptr(std::logic_error("no run was started")));
    // The end's own task keeps the run (and through it the runner) until it has ended.
    awaitEnd(std::move(running), watch, this);
}

// Static, with the session as a plain pointer, because the coroutine may outlive it: `self` is not
// touched before `watch` is tested. A fault is reported even if the session has gone.
Task<> AssistantSession::awaitEnd(Task<> run, support::LifeToken::Watch watch, AssistantSession* self) {
    std::exception_ptr fault;
    try {
        co_await run;
    } catch (...) {
        fault = std::current_exception();
    }
    if (fault) pyrane::core::reportUncaught(fault);
    if (!watch) co_return;
    // A run that broke off never said it had ended: say so, and never as a cancel, which is the user's.
    if (fault) {
        self->state_.log.push_back({self->translate_("ai_run_failed", {}), false});
        // As a run's own end reports it: done, with no stage left.
        self->state_.progress = 1.0;
        self->state_.stage.clear();
    }
    // Reached by normal and broken runs alike. Clearing `running` brings back the back arrow and
    // allows a new run.
    self->state_.running = false;
    self->state_.token.reset();
    self->changed();
    if (self->onLogged) self->onLogged();
}

// Just asks: the run counts as running, and shows as cancelling, until its task ends. Without a
// token there is nothing to cancel.
void AssistantSession::requestCancel() {
    if (state_.token) state_.token->cancel();
    changed();
}

}  // namespace talvo::ui::editor
