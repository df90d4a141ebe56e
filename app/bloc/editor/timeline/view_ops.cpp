// Selection, zoom, track height, tool, edit mode, active track and preview ranges. None of these is
// undone, and none touches the clip, track or composition lists.
#include <algorithm>
#include <cmath>

#include "bloc/editor/timeline_cubit.hpp"
#include "service/platform/app_preferences.hpp"

namespace talvo::bloc::editor {

using namespace timeline;

namespace {
// Unlike std::clamp this is defined when lo is above hi, and then gives hi: clampTo(5, 10, 8) is
// 8. NaN comes out as NaN, so callers reject it first.
double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }
}  // namespace

void TimelineCubit::select(std::optional<std::string> clipId) {
    if (!clipId) {
        emitState(current().copyWith({.clearSelection = true}));
        return;
    }
    // Selecting one clip brings in its group. The ids are built first because clipId is moved from
    // on the next line.
    auto ids = makeSelection(groupExpand(IdSet{*clipId}));
    emitState(current().copyWith({.selectedId = std::move(clipId), .selectedIds = std::move(ids)}));
}

void TimelineCubit::selectMany(const IdSet& ids, bool keepCurrent) {
    IdSet next = keepCurrent ? *current().selectedIds : IdSet{};
    for (const auto& id : groupExpand(ids)) next.add(id);
    if (next.empty()) {
        emitState(current().copyWith({.clearSelection = true}));
        return;
    }
    // The last id becomes the primary one. It is copied out before `next` is moved into the state.
    std::string last = next.back();
    emitState(current().copyWith({.selectedId = std::move(last), .selectedIds = makeSelection(std::move(next))}));
}

void TimelineCubit::toggleSelect(const std::string& clipId) {
    if (!clip(clipId)) return;
    IdSet group = groupExpand(IdSet{clipId});
    IdSet next = *current().selectedIds;
    // The given clip alone decides the direction and its group follows: with a and b grouped and
    // only b selected, toggling a adds both.
    const bool removing = next.contains(clipId);
    for (const auto& id : group) {
        if (removing) next.remove(id);
        else next.add(id);
    }
    if (next.empty()) {
        emitState(current().copyWith({.clearSelection = true}));
        return;
    }
    // After an add the toggled clip is primary; after a removal it is gone, so the last id left
    // takes over.
    std::string primary = next.contains(clipId) ? clipId : next.back();
    emitState(current().copyWith({.selectedId = std::move(primary), .selectedIds = makeSelection(std::move(next))}));
}

void TimelineCubit::selectAll() {
    const auto& clips = *current().clips;
    if (clips.empty()) return;
    IdSet all;
    for (const auto& c : clips) all.add(c->id);
    emitState(current().copyWith({.selectedId = clips.back()->id, .selectedIds = makeSelection(std::move(all))}));
}

void TimelineCubit::schedulePreference(pyrane::core::TimerHandle& timer, void (platform::AppPreferences::*write)(double),
                                       double value) {
    // Cancelling the waiting write means a quick run of changes stores only its last value, once
    // the delay has passed. The callback holds its own copies and does not touch the cubit.
    timer.cancel();
    timer = loop_->postDelayed(kPreferenceDelay, [prefs = preferences_, write, value] {
        if (prefs) (prefs.get()->*write)(value);
    });
}

double projectEnd(const TimelineState& s) {
    double end = 0;
    // Clips with times that are not finite are skipped, so one of them cannot spoil the maximum.
    // Without usable clips the end is 0.
    for (const auto& c : *s.clips)
        if (std::isfinite(c->start) && std::isfinite(c->duration)) end = std::max(end, c->end());
    return end;
}

double minZoomFor(double projectSeconds, double viewWidth) {
    // Written as a negation so that NaN is caught along with zero and negative lengths.
    if (!(projectSeconds > 0) || !std::isfinite(projectSeconds)) return kMinZoom;
    const double width = viewWidth > 0 && std::isfinite(viewWidth) ? std::min(viewWidth, kFitWidth) : kFitWidth;
    // The zoom at which the project fills the width, kept between the two limits: 500 seconds
    // across 1000 pixels asks for 2 pixels per second.
    return std::clamp(width / projectSeconds, kLeastZoom, kMinZoom);
}

void TimelineCubit::setZoom(double pixelsPerSecond) {
    if (!std::isfinite(pixelsPerSecond)) return;
    // The lower limit depends on the project's length and the view width, so a long project can be
    // zoomed out further than kMinZoom. The limited value is both emitted and stored.
    const double v = clampTo(pixelsPerSecond, minZoomFor(projectEnd(current()), viewWidth_), kMaxZoom);
    emitState(current().copyWith({.pixelsPerSecond = v}));
    schedulePreference(zoomDebounce_, &platform::AppPreferences::setTimelineZoom, v);
}

void TimelineCubit::setViewWidth(double pixels) {
    if (std::isfinite(pixels) && pixels > 0) viewWidth_ = pixels;
}

void TimelineCubit::fitToView() {
    const double end = projectEnd(current());
    if (!(end > 0) || !(viewWidth_ > 0)) return;
    // Set before setZoom, which emits the state, so the flag is already up when that state goes
    // out.
    fitScroll_ = true;
    setZoom(viewWidth_ / end);
}

void TimelineCubit::setTrackHeight(double pixels) {
    if (!std::isfinite(pixels)) return;
    const double v = clampTo(pixels, kMinTrackHeight, kMaxTrackHeight);
    // Compared after limiting, so dragging on past a limit neither emits nor restarts the timer.
    if (v == current().trackHeight) return;
    emitState(current().copyWith({.trackHeight = v}));
    schedulePreference(trackHeightDebounce_, &platform::AppPreferences::setTrackHeight, v);
}

void TimelineCubit::setTool(TimelineTool tool) { emitState(current().copyWith({.tool = tool})); }

void TimelineCubit::setEditMode(EditMode mode) { emitState(current().copyWith({.editMode = mode})); }

void TimelineCubit::setActiveTrack(const std::string& trackId) {
    // Choosing the track that is already active turns it off.
    if (current().activeTrackId == trackId) emitState(current().copyWith({.clearActiveTrack = true}));
    else emitState(current().copyWith({.activeTrackId = trackId}));
}

void TimelineCubit::setPreviewRanges(std::vector<PreviewRange> ranges) {
    std::vector<Ptr<PreviewRange>> kept;
    // Ranges with an end that is not finite are left out; if none remain, the empty list still
    // replaces the old one.
    for (const auto& r : ranges)
        if (std::isfinite(r.start) && std::isfinite(r.end)) kept.push_back(share(r));
    emitState(current().copyWith({.previewRanges = makeList(std::move(kept))}));
}

void TimelineCubit::clearPreviewRanges() {
    if (current().previewRanges->empty()) return;
    emitState(current().copyWith({.previewRanges = emptyList<PreviewRange>()}));
}

}  // namespace talvo::bloc::editor
