// The timeline state holder's construction and end.
#include <algorithm>
#include <cmath>

#include "bloc/editor/timeline_cubit.hpp"
#include "service/platform/app_preferences.hpp"

namespace talvo::bloc::editor {

using namespace timeline;

namespace {

double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

StatePtr initialState(const std::shared_ptr<platform::AppPreferences>& prefs) {
    TimelineState s;
    if (prefs) {
        // A stored value that is not finite is ignored; the zoom is held to the range the view allows.
        if (auto z = prefs->timelineZoom(); z && std::isfinite(*z)) s.pixelsPerSecond = clampTo(*z, kMinZoom, kMaxZoom);
        if (auto h = prefs->trackHeight(); h && std::isfinite(*h))
            s.trackHeight = clampTo(*h, kMinTrackHeight, kMaxTrackHeight);
    }
    return std::make_shared<const TimelineState>(std::move(s));
}

}  // namespace

TimelineCubit::TimelineCubit(std::shared_ptr<platform::AppPreferences> preferences, pyrane::core::EventLoop& loop)
    : Cubit(initialState(preferences), loop), loop_(&loop), preferences_(std::move(preferences)) {}

TimelineCubit::~TimelineCubit() {
    close();
    awaitMediaWorkers();
}

void TimelineCubit::close() {
    mediaRecheck_.cancel();
    zoomDebounce_.cancel();
    trackHeightDebounce_.cancel();
    session_.reset();
    Cubit::close();
    // Edits waiting for a restore to settle end without an edit.
    for (const auto& waiter : std::exchange(settledWaiters_, {})) waiter.complete();
}

pyrane::core::Task<> TimelineCubit::closeAsync() {
    zoomDebounce_.cancel();
    trackHeightDebounce_.cancel();
    auto ending = endOwnProject();
    co_await ending;
    close();
}

void TimelineCubit::emitState(TimelineState next) { emit(std::make_shared<const TimelineState>(std::move(next))); }

}  // namespace talvo::bloc::editor
