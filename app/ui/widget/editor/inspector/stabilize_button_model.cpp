/*
 * Maps the engine's state text to a look and a label key, and carries one analysis from click to
 * commit. A click sends the request, shows "building" and starts a timer; tick() reads the text
 * again and renews the timer until it says something else. A "ready" result is committed before it
 * is shown. Tap and source are fetched anew at each step, since the session or the clip's source
 * may have changed in between.
 */
#include "ui/widget/editor/inspector/stabilize_button_model.hpp"

namespace talvo::ui::editor {

StabiliseModel::StabiliseModel(StabiliseDeps deps) : deps_(std::move(deps)) {
    if (auto s = read()) state_ = *s;
}

StabiliseModel::~StabiliseModel() { stop(); }

void StabiliseModel::stop() {
    poll_.cancel();
    life_.end();
}

StabiliseLook StabiliseModel::look() const {
    if (state_ == "building") return StabiliseLook::analyzing;
    if (state_ == "ready") return StabiliseLook::analyzed;
    return StabiliseLook::analyze;
}

const char* StabiliseModel::labelKey() const {
    switch (look()) {
        case StabiliseLook::analyzing: return "stab_analyzing";
        case StabiliseLook::analyzed: return "stab_analyzed";
        case StabiliseLook::analyze: break;
    }
    return "stab_analyze";
}

// No value means there is no tap or no source, while an engine error reads as "failed". The
// constructor then keeps "absent", but tick() turns both cases into "failed".
std::optional<std::string> StabiliseModel::read() {
    auto tap = deps_.tap ? deps_.tap() : nullptr;
    auto source = deps_.source ? deps_.source() : std::nullopt;
    if (!tap || !source) return std::nullopt;
    try {
        return tap->stabiliseState(*source);
    } catch (...) {
        return "failed";
    }
}

void StabiliseModel::set(std::string state) {
    if (state == state_) return;
    state_ = std::move(state);
    if (deps_.changed) deps_.changed();
}

void StabiliseModel::click() {
    if (!life_.alive() || state_ == "building") return;
    auto tap = deps_.tap ? deps_.tap() : nullptr;
    auto source = deps_.source ? deps_.source() : std::nullopt;
    if (!tap || !source) return;
    try {
        tap->requestStabilise(*source);
    } catch (...) {
        set("failed");
        return;
    }
    // Clicking again after "ready" or "failed" is allowed, so a leftover timer goes first.
    poll_.cancel();
    set("building");
    if (!deps_.timers) return;
    auto watch = life_.watch();
    // A chain of 300 ms steps: each one schedules the next only while the analysis runs.
    std::function<void()> step;
    step = [this, watch] {
        if (!watch) return;
        tick();
    };
    poll_ = deps_.timers->postDelayed(kStabilisePoll, step);
}

void StabiliseModel::tick() {
    auto state = read().value_or("failed");
    if (!life_.alive()) return;
    if (state == "building") {
        auto watch = life_.watch();
        poll_ = deps_.timers->postDelayed(kStabilisePoll, [this, watch] {
            if (watch) tick();
        });
        return;
    }
    poll_.cancel();
    // The state is still "building" during the commit, so a click in that time is turned away.
    if (state == "ready") {
        auto tap = deps_.tap ? deps_.tap() : nullptr;
        auto source = deps_.source ? deps_.source() : std::nullopt;
        try {
            if (!tap || !source) throw std::runtime_error("stabilise: the session has gone");
            tap->commitStabilise(*source);
        } catch (...) {
            if (life_.alive()) set("failed");
            return;
        }
        // The commit brings the mirror up to date, which may have built this button again.
        if (!life_.alive()) return;
    }
    set(std::move(state));
}

}  // namespace talvo::ui::editor
