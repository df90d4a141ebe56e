/*
 * Decides what the shared dialog frame shows without touching a widget: a tool's description
 * becomes a body kind with its button slots, and a job's progress becomes a bar fraction and a
 * percentage. The clip helpers read the timeline for the tools: which media to analyse, plain
 * copies of the records and where the last clip ends. Only the source pick waits for something and
 * changes state.
 */
#include "ui/widget/editor/dialogs/analysis/analysis_dialog_model.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/timeline/timeline_clip.hpp"
#include "ui/support/format_model.hpp"
#include "ui/widget/editor/dialogs/editor_dialog_model.hpp"

namespace talvo::ui::editor {

AnalysisLayout layoutFor(const AnalysisDialog& d) {
    using S = ActionSlot;
    // Tested before the phase, so a blocked tool offers Close alone even while it is running.
    if (d.blockedView) return {BodyKind::blocked, {S::close}};
    switch (d.phase) {
        case AiPhase::config:
            if (d.configActions) return {BodyKind::config, {S::configControls}};
            return {BodyKind::config, {S::cancel, d.runBusy ? S::spinner : S::run}};
        case AiPhase::running: return {BodyKind::progress, {S::wait}};
        case AiPhase::result: {
            AnalysisLayout l{BodyKind::result, {}};
            if (d.onBack) l.actions.push_back(S::back);
            l.actions.push_back(S::resultControls);
            return l;
        }
        case AiPhase::done: return {BodyKind::done, {S::close}};
        case AiPhase::empty: return {BodyKind::empty, {S::close}};
        case AiPhase::failed: return {BodyKind::failed, {d.failedActions ? S::failedControls : S::close}};
    }
    return {BodyKind::config, {S::close}};
}

std::optional<double> sanitizedProgress(std::optional<double> progress) {
    // The finite test has to come before the clamp: NaN compares false with both bounds and would
    // pass through it.
    if (!progress || !std::isfinite(*progress)) return std::nullopt;
    return std::clamp(*progress, 0.0, 1.0);
}

ProgressLook progressLook(const std::optional<std::string>& label, std::optional<double> progress) {
    ProgressLook look;
    const auto p = sanitizedProgress(progress);
    // Zero counts as no progress yet. With a label, 0.426 gives a bar at 0.426 and "43%", while 0
    // gives a pulsing bar and "0%".
    look.indeterminate = !label || !p || *p == 0;
    look.fraction = look.indeterminate ? 0 : *p;
    if (label) look.percent = std::to_string(bloc::editor::roundToInt(p.value_or(0) * 100)) + "%";
    return look;
}

std::string fileNameOf(const std::optional<std::string>& path) {
    if (!path) return {};
    const auto slash = path->rfind('/');
    return support::displayName(slash == std::string::npos ? *path : path->substr(slash + 1));
}

std::optional<std::string> defaultSource(
    const std::vector<bloc::editor::timeline::Ptr<bloc::editor::timeline::TimelineClip>>& clips) {
    for (const auto& c : clips)
        if (c->path && !c->title) return c->path;
    return std::nullopt;
}

std::vector<bloc::editor::timeline::TimelineClip> clipRecords(
    const std::vector<bloc::editor::timeline::Ptr<bloc::editor::timeline::TimelineClip>>& clips) {
    std::vector<bloc::editor::timeline::TimelineClip> out;
    out.reserve(clips.size());
    for (const auto& c : clips) out.push_back(*c);
    return out;
}

double timelineEnd(const std::vector<bloc::editor::timeline::Ptr<bloc::editor::timeline::TimelineClip>>& clips) {
    double end = 0;
    for (const auto& c : clips) end = std::max(end, c->start + c->duration);
    return end;
}

pyrane::core::Task<bool> SourcePicker::pickSource(support::FilePicker& files, support::LifeToken::Watch alive) {
    auto picking = pickMediaFile(files);
    auto picked = co_await picking;
    // The dialog may have closed while the picker was open, so the member is written only after
    // this check.
    if (!picked || !alive) co_return false;
    source = std::move(*picked);
    co_return true;
}

}  // namespace talvo::ui::editor
