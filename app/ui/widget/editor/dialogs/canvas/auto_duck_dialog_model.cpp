/*
 * Works out which tracks can trigger ducking and carries out the apply run. With loudness analysis
 * on, the run awaits one envelope per trigger clip, collects the loud stretches as timeline
 * regions and then makes a single edit; with it off, it goes straight to the edit. The dialog may
 * close during any await, so the run checks alive() before it goes on.
 */
#include "ui/widget/editor/dialogs/canvas/auto_duck_dialog_model.hpp"

#include <cmath>

#include "bloc/editor/auto_duck.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
using pyrane::core::Task;

std::vector<DuckCandidate> duckCandidates(const be::timeline::TimelineState& state, const std::string& targetId) {
    std::vector<DuckCandidate> out;
    for (const auto& t : *state.tracks) {
        if (t->kind != be::timeline::TrackKind::audio || t->id == targetId) continue;
        for (const auto& c : *state.clips)
            if (c->trackId == t->id) {
                out.push_back({t->id, t->label});
                // One clip is enough, and stopping here lists a track with several clips once.
                break;
            }
    }
    return out;
}

std::vector<std::string> selectedTargetClips(const be::timeline::TimelineState& state, const std::string& targetId) {
    std::vector<std::string> out;
    // A clip counts whether it is in the selection set or is the single selected id.
    for (const auto& c : *state.clips)
        if (c->trackId == targetId && (state.isSelected(c->id) || state.selectedId == c->id)) out.push_back(c->id);
    return out;
}

// For example -20 dB gives 0.1 and -12 dB about 0.25.
double duckLinear(double db) { return std::pow(10.0, db / 20); }

// An infinite or NaN rate also falls back to 25.
double duckFps(double rate) { return rate > 0 && std::isfinite(rate) ? rate : 25; }

namespace detail {

void AutoDuckDialogState::build(const be::timeline::TimelineState& state) {
    if (initialised) return;
    const auto candidates = duckCandidates(state, targetId);
    // Leaves `initialised` unset, so a later state with a candidate still gets its preselection.
    // Once set, a trigger the user unticks stays unticked.
    if (candidates.empty()) return;
    triggers.insert(candidates.front().id);
    initialised = true;
}

Task<bool> applyAutoDuck(std::shared_ptr<AutoDuckDialogState> state, AutoDuckRun run) {
    const double fps = duckFps(run.rate);
    // This snapshot is held through the awaits, so the loop walks the clips as they were at the
    // press even if the timeline is edited meanwhile.
    const auto pressed = run.timeline.state();
    const auto selected = selectedTargetClips(*pressed, state->targetId);
    std::optional<std::vector<std::vector<double>>> regions;
    if (state->useRms) {
        state->busy = true;
        if (run.busyChanged) run.busyChanged();
        const double threshold = duckLinear(state->threshold);
        regions.emplace();
        for (const auto& clip : *pressed->clips) {
            // The trigger set as it stands now: a track unchecked meanwhile is skipped.
            if (!state->triggers.contains(clip->trackId) || !clip->path) continue;
            auto envelope = co_await run.rms(*clip->path);
            if (!run.alive()) co_return false;
            // A clip at 10 s lasting 4 s ends at 14, so without an envelope it adds the region 10
            // to 14.
            const double end = clip->start + clip->duration;
            if (envelope.empty()) {
                // Sound that cannot be analysed counts as active over the whole clip.
                regions->push_back({clip->start, end});
                continue;
            }
            const auto found = be::rmsTriggerRegions(envelope, threshold);
            for (const auto& r :
                 be::mapSourceRegionsToTimeline(found, end, clip->start, clip->sourceStart, clip->speed))
                regions->push_back({r[0], r[1]});
        }
        if (!run.alive()) co_return false;
        state->busy = false;
        if (run.busyChanged) run.busyChanged();
    }
    std::optional<be::IdSet> only;
    // Without a selection at the press `only` stays empty, even if the setting is on.
    if (state->selectedOnly && !selected.empty()) {
        be::IdSet ids;
        for (const auto& id : selected) ids.add(id);
        only = std::move(ids);
    }
    // Triggers, depth and ramp are read now, after the analysis, while the threshold, the
    // selection and the frame rate date from its start.
    run.timeline.applyAutoDuck(std::move(only), state->targetId, std::move(regions),
                               std::vector<std::string>(state->triggers.begin(), state->triggers.end()),
                               duckLinear(state->depth), fps, state->ramp);
    co_return true;
}

}  // namespace detail

}  // namespace talvo::ui::editor
