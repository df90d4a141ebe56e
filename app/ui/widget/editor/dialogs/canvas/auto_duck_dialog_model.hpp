#pragma once
// The auto-duck dialog without the toolkit: the trigger candidates and selected target clips of a
// timeline state, the dialog's settings, and its apply run (the loudness analysis one clip after
// another, then one ducking edit through the timeline holder).
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bloc/editor/timeline/timeline_state.hpp"
#include "pyrane/core/task.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
}

namespace talvo::ui::editor {

struct DuckCandidate {
    std::string id;
    std::string label;
};

// Every audio track but the target that holds a clip, in track order.
std::vector<DuckCandidate> duckCandidates(const bloc::editor::timeline::TimelineState& state,
                                          const std::string& targetId);
// The target track's clips that are selected, in clip order.
std::vector<std::string> selectedTargetClips(const bloc::editor::timeline::TimelineState& state,
                                             const std::string& targetId);
// 10^(dB / 20).
double duckLinear(double db);
// Frames per second for the envelopes: a rate not above 0 counts as 25.
double duckFps(double rate);

inline constexpr double kDuckDialogWidth = 380;

namespace detail {

// Settings live as long as the dialog; nothing is remembered for the next opening.
struct AutoDuckDialogState {
    std::string targetId;
    std::set<std::string> triggers;
    bool useRms = true;
    double threshold = -30;  // dB
    bool selectedOnly = false;
    double depth = -12;  // dB
    double ramp = 0.25;  // s
    bool busy = false;
    bool initialised = false;

    // On every new state: the first candidate is preselected once, on the first build that has one.
    void build(const bloc::editor::timeline::TimelineState& state);
    bool canApply() const { return !busy && !triggers.empty(); }
};

using RmsEntry = std::function<pyrane::core::Task<std::vector<double>>(const std::string& path)>;

struct AutoDuckRun {
    bloc::editor::TimelineCubit& timeline;
    double rate = 0;              // the playback rate at the press
    RmsEntry rms;                 // a clip's 20 ms RMS envelope; empty when it cannot be analysed
    std::function<bool()> alive;  // false once the dialog has closed
    std::function<void()> busyChanged;
};

// Runs Apply; true when it wrote (the dialog then closes), false when the dialog closed during the
// analysis, which then writes nothing.
pyrane::core::Task<bool> applyAutoDuck(std::shared_ptr<AutoDuckDialogState> state, AutoDuckRun run);

}  // namespace detail

}  // namespace talvo::ui::editor
