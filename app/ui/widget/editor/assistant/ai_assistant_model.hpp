#pragma once
// The assistant panel without GTK: its pages, the goals and silence settings it builds a plan
// from, and one run of that plan with its log, progress and cancel. The run itself is handed in
// (the real one drives the plan runner), so the rules are the same for the real and a test run.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/ai_plan.hpp"
#include "pyrane/core/task.hpp"
#include "service/ai/ai_job_client.hpp"
#include "ui/support/life_token.hpp"

namespace talvo::ui::editor {

using bloc::editor::AiPlan;
using bloc::editor::AiTask;
using bloc::editor::SilenceAction;

enum class AssistantStep { start, config, run };

struct AssistantMessage {
    std::string text;  // translated when logged
    bool ok = true;
    bool operator==(const AssistantMessage&) const = default;
};

struct AssistantState {
    AssistantStep step = AssistantStep::start;
    bool running = false;
    std::optional<double> progress;
    std::string stage;
    std::optional<service::ai::AiCancelToken> token;  // exactly while running
    std::vector<AiTask> goals{AiTask::montage};       // in the order they were switched on
    bool adaptive = true;
    SilenceAction action = SilenceAction::speed;
    double speedFactor = 2.0;
    double sensitivity = 0.04;
    std::vector<AssistantMessage> log;
};

// One goal tile's fixed parts, in the order the goals page lists them.
struct AssistantGoal {
    AiTask task;
    const char* title;
    const char* description;
    bool hasSettings;
};
const std::array<AssistantGoal, 5>& assistantGoals();

bool hasGoal(const AssistantState& state, AiTask task);
void setGoal(AssistantState& state, AiTask task, bool on);
bool runEnabled(const AssistantState& state);

// The sliders' ranges and grids: 1.5..6.0 in steps of 0.5, 0.01..0.20 in steps of 0.01.
inline constexpr double kSpeedMin = 1.5, kSpeedMax = 6.0;
inline constexpr int kSpeedDivisions = 9;
inline constexpr double kSensitivityMin = 0.01, kSensitivityMax = 0.20;
inline constexpr int kSensitivityDivisions = 19;
// The value on the slider's grid nearest to `value`, inside its range; a value that is not a
// number gives the minimum.
double snapToDivisions(double value, double min, double max, int divisions);
std::string speedText(double factor);           // "2.0×"
std::string sensitivityText(double sensitivity);  // "4%"

// What the silence goal's settings block shows.
struct SilenceBlock {
    bool shown = false;  // the goal is on
    bool hint = false;   // the automatic hint instead of the manual settings
    bool chips = false;
    bool speedSlider = false;
    bool sensitivitySlider = false;
};
SilenceBlock silenceBlock(const AssistantState& state);

// The plan of the current settings: every silence field is filled whether or not that goal is on.
AiPlan buildPlan(const AssistantState& state);

// The run page as the state shows it.
struct AssistantRunView {
    bool spinner = false;            // else the check mark
    std::string stageKey;            // "" shows no stage text
    std::string percent;             // "37%"
    bool cancelShown = false;
    bool cancelling = false;         // the token fired: greyed, disabled, "ai_cancelling"
    std::optional<double> bar;       // none: indeterminate
    std::vector<AssistantMessage> failed;
    std::optional<AssistantMessage> outcome;
    bool details = false;            // the collapsed section listing the whole log
};
AssistantRunView runView(const AssistantState& state);
bool backArrowShown(const AssistantState& state);
bool reviewShown(const AssistantState& state, bool transcriptEmpty);

// The panel's state and the one run it may have in flight. Destroying it mid-run leaves the run
// going; its later log lines, progress and end then do nothing.
class AssistantSession {
public:
    using LogFn = bloc::editor::AiPlanRunner::LogFn;
    using ProgressFn = bloc::editor::AiPlanRunner::ProgressFn;
    using RunFn = std::function<pyrane::core::Task<>(service::ai::AiCancelToken, LogFn, ProgressFn, AiPlan)>;
    using TranslateFn = std::function<std::string(const std::string& key, const std::vector<std::string>& args)>;

    AssistantSession(RunFn run, TranslateFn translate);

    const AssistantState& state() const { return state_; }
    // Called after every change of the state, and after every logged line.
    std::function<void()> onChange;
    std::function<void()> onLogged;

    void start();
    void back();
    void toggleGoal(AiTask task);
    void setGoal(AiTask task, bool on);
    void setAdaptive(bool on);
    void setAction(SilenceAction action);
    void setSpeed(double value);
    void setSensitivity(double value);
    void runPlan();
    void requestCancel();

private:
    static pyrane::core::Task<> awaitEnd(pyrane::core::Task<> run, support::LifeToken::Watch watch,
                                         AssistantSession* self);
    void changed();
    void log(const std::string& key, bool ok, const std::vector<std::string>& args);

    RunFn run_;
    TranslateFn translate_;
    AssistantState state_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
