#pragma once
// The stabilise button's states without the toolkit: the state text the engine reports for the
// clip's source, a click that asks for the analysis, the 300 ms poll while it runs and the one
// commit of a finished analysis.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/event_loop.hpp"
#include "ui/support/life_token.hpp"

namespace talvo::ui::editor {

inline constexpr auto kStabilisePoll = std::chrono::milliseconds(300);

// The engine's camera-motion analysis of a project's sources. Each call may throw.
class StabiliseTap {
public:
    virtual ~StabiliseTap() = default;
    virtual void requestStabilise(const std::string& source) = 0;
    // "absent", "building", "ready" or "failed".
    virtual std::string stabiliseState(const std::string& source) = 0;
    virtual void commitStabilise(const std::string& source) = 0;
    // The source the engine knows a media file by; none for a file it has not taken in.
    virtual std::optional<std::string> sourceOf(const std::string& path) = 0;
};

enum class StabiliseLook { analyze, analyzing, analyzed };

struct StabiliseDeps {
    // The tap of the engine session now; none without one.
    std::function<std::shared_ptr<StabiliseTap>()> tap;
    // The engine source of the clip now; none for a clip without media or one the engine lacks.
    std::function<std::optional<std::string>()> source;
    pyrane::core::EventLoop* timers = nullptr;
    // The state text changed.
    std::function<void()> changed;
};

class StabiliseModel {
public:
    // Reads the state once; "absent" when there is no tap or no source.
    explicit StabiliseModel(StabiliseDeps deps);
    ~StabiliseModel();
    StabiliseModel(const StabiliseModel&) = delete;
    StabiliseModel& operator=(const StabiliseModel&) = delete;

    const std::string& state() const { return state_; }
    StabiliseLook look() const;
    // The key of the label.
    const char* labelKey() const;
    bool clickable(bool enabled) const { return enabled && state_ != "building"; }
    void click();
    bool polling() const { return poll_.active(); }
    // The button goes away: the poll stops and no continuation acts.
    void stop();

private:
    std::optional<std::string> read();
    void tick();
    void set(std::string state);

    StabiliseDeps deps_;
    std::string state_ = "absent";
    pyrane::core::TimerHandle poll_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
