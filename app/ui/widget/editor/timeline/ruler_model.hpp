#pragma once
// The ruler and the playhead without the toolkit: label steps, minor ticks, labels, the zone, guide
// flags, range bands, scrubbing and the playhead drag.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/timeline/timeline_state.hpp"

namespace talvo::ui::editor::timeline {

inline constexpr double kGuideFlagWidth = 14;
inline constexpr double kPlayheadStrip = 12;
inline constexpr double kMinRangeBand = 3;

struct RulerWindow {
    double from = 0, to = 0;  // seconds
};
RulerWindow rulerWindow(double offset, double viewport, double pps, double totalSeconds);

// The first of 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600 s at least 64 px wide.
double labelStep(double pps);
// Minor tick times inside the window: every step / 5, none at labelled seconds or below one minor
// step; none when a minor step is under 7 px.
std::vector<double> minorTicks(double from, double to, double pps);
// Labelled seconds inside the window.
std::vector<double> labelTimes(double from, double to, double pps);
// "MM:SS" of whole seconds; minutes are not wrapped into hours.
std::string labelText(double seconds);
// "MM:SS.s": 65.3 s gives "01:05.3".
std::string fmtSeconds(double seconds);

struct ZoneLook {
    std::optional<std::pair<double, double>> band;  // x from, x to
    std::vector<double> marks;                       // x of single marks
};
ZoneLook zoneLook(std::optional<double> zoneIn, std::optional<double> zoneOut, double pps);

// A range band's x and width, at least 3 px.
std::pair<double, double> rangeBand(const bloc::editor::timeline::RangeMarker& marker, double pps);
std::string rangeTooltip(const bloc::editor::timeline::RangeMarker& marker);
std::string guideTooltip(const bloc::editor::timeline::Guide& guide);

// The frame a ruler scrub at viewport-local x asks for.
std::int64_t rulerScrubFrame(double localX, double offset, double pps, double fps, double totalSeconds);

// What lies under a ruler point (viewport-local x): a guide flag, else a range band (the topmost:
// bands are above flags), else nothing.
struct RulerHit {
    std::optional<bloc::editor::timeline::Guide> guide;
    std::optional<bloc::editor::timeline::RangeMarker> range;
    std::string tooltip;
};
RulerHit rulerHitAt(const bloc::editor::timeline::TimelineState& state, double localX, double offset, double pps);

enum class RulerTap { primary, secondary };
// A tap on a flag or band after the scrub of its press: seek to it, or remove it. Answers whether
// something was under the point.
bool rulerTap(const RulerHit& hit, RulerTap tap, bloc::editor::TimelineCubit& timeline,
              bloc::editor::PlaybackCubit& playback);

// The playhead's canvas x, clamped to the canvas.
double playheadX(std::int64_t frame, double fps, double pps, double canvasWidth);

// The playhead drag: the position in frames carries its fraction between updates.
class PlayheadDrag {
public:
    void begin(std::int64_t frame) { position_ = static_cast<double>(frame); }
    // The frame to scrub to after a movement of dx px; none when pps or fps is not above 0.
    std::optional<std::int64_t> update(double dx, double pps, double fps, std::int64_t current, std::int64_t frames);
    void end() { position_.reset(); }
    bool active() const { return position_.has_value(); }

private:
    std::optional<double> position_;
};

}  // namespace talvo::ui::editor::timeline
