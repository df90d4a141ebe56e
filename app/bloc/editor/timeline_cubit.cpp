// The timeline state holder's construction and end.
#include <algorithm>
#include <cmath>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/preferences.hpp"

namespace talvo::bloc::editor {

using namespace timeline;

namespace {

class StorePreferences final : public TimelinePreferences {
public:
    explicit StorePreferences(std::shared_ptr<pyrane::platform::PreferencesStore> store) : store_(std::move(store)) {}
    std::optional<double> getDouble(const std::string& key) const override {
        return store_ ? store_->getDouble(key) : std::nullopt;
    }
    void setDouble(const std::string& key, double value) override {
        if (store_) store_->setDouble(key, value);
    }

private:
    std::shared_ptr<pyrane::platform::PreferencesStore> store_;
};

double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

StatePtr initialState(const std::shared_ptr<TimelinePreferences>& prefs) {
    TimelineState s;
    if (prefs) {
        // A stored value that is not finite is ignored; the zoom is held to the range the view allows.
        if (auto z = prefs->getDouble(kZoomPreference); z && std::isfinite(*z)) s.pixelsPerSecond = clampTo(*z, kMinZoom, kMaxZoom);
        if (auto h = prefs->getDouble(kTrackHeightPreference); h && std::isfinite(*h))
            s.trackHeight = clampTo(*h, kMinTrackHeight, kMaxTrackHeight);
    }
    return std::make_shared<const TimelineState>(std::move(s));
}

}  // namespace

std::shared_ptr<TimelinePreferences> timelinePreferences(std::shared_ptr<pyrane::platform::PreferencesStore> store) {
    return std::make_shared<StorePreferences>(std::move(store));
}

TimelineCubit::TimelineCubit(std::shared_ptr<TimelinePreferences> preferences, pyrane::core::EventLoop& loop)
    : Cubit(initialState(preferences), loop), loop_(&loop), preferences_(std::move(preferences)) {}

TimelineCubit::~TimelineCubit() { close(); }

void TimelineCubit::close() {
    zoomDebounce_.cancel();
    trackHeightDebounce_.cancel();
    session_.reset();
    Cubit::close();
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
