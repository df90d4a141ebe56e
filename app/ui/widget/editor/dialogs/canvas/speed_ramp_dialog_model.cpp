/*
 * Holds the rules of the ramp canvas and the dialog's writes to the timeline. A ramp is a list of
 * pairs, position along the clip from 0 to 1 and speed, and each edit takes the current list and
 * returns a new one sorted by position. Speeds sit on a log axis. The dialog state is a copy made
 * by open, and the timeline changes only through remove, bake or applyLive.
 */
#include "ui/widget/editor/dialogs/canvas/speed_ramp_dialog_model.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;

namespace {

// The height of the axis in log units: doubling the speed moves a point equally far anywhere on
// the canvas.
const double kLogSpan = std::log(kRampMaxSpeed) - std::log(kRampMinSpeed);

// The points at exactly 0 and 1 are the ends of the ramp; they can neither be removed nor moved
// sideways.
bool interior(const be::RampPoint& p) { return p[0] > 0 && p[0] < 1; }

double position(double x, double width) {
    const double u = width > 0 ? x / width : 0;
    // Stays clear of 0 and 1 so that an added or dragged point never turns into an end. On a width
    // of 200, x = -30 gives 0.01 and x = 500 gives 0.99.
    return std::clamp(std::isfinite(u) ? u : 0, 0.01, 0.99);
}

}  // namespace

double rampSpeedToY(double speed, double h) {
    // Clamped before the logarithm, which has no finite value for a speed of zero or less. A speed
    // that is not finite is drawn as 1.
    const double v = std::clamp(std::isfinite(speed) ? speed : 1, kRampMinSpeed, kRampMaxSpeed);
    return h * (1 - (std::log(v) - std::log(kRampMinSpeed)) / kLogSpan);
}

double rampYToSpeed(double y, double h) {
    const double unit = h > 0 ? std::clamp(1 - y / h, 0.0, 1.0) : 0;
    // The outer clamp catches rounding in exp and log, which could land just past a limit.
    return std::clamp(std::exp(std::log(kRampMinSpeed) + unit * kLogSpan), kRampMinSpeed, kRampMaxSpeed);
}

std::optional<std::size_t> rampHit(const RampPoints& points, double x, double y, double w, double h) {
    for (std::size_t i = 0; i < points.size(); ++i)
        if (std::hypot(points[i][0] * w - x, rampSpeedToY(points[i][1], h) - y) <= kRampHit) return i;
    return std::nullopt;
}

RampPoints rampEmit(RampPoints points) {
    // The stable sort keeps points at the same position in their existing order.
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
    return points;
}

namespace detail {

RampPoints RampCurveEditorState::doubleTap(const RampPoints& points, double x, double y, double w, double h) const {
    auto next = points;
    // Appended at the end and then sorted into place: a tap at x = 50 on a width of 200 adds
    // position 0.25.
    next.push_back({position(x, w), rampYToSpeed(y, h)});
    return rampEmit(std::move(next));
}

std::optional<RampPoints> RampCurveEditorState::secondaryPress(const RampPoints& points, double x, double y, double w,
                                                               double h) const {
    const auto hit = rampHit(points, x, y, w, h);
    if (!hit || !interior(points[*hit])) return std::nullopt;
    auto next = points;
    next.erase(next.begin() + static_cast<std::ptrdiff_t>(*hit));
    return rampEmit(std::move(next));
}

void RampCurveEditorState::dragStart(const RampPoints& points, double x, double y, double w, double h) {
    dragged_ = rampHit(points, x, y, w, h);
}

std::optional<RampPoints> RampCurveEditorState::dragMove(const RampPoints& points, double x, double y, double w,
                                                         double h) const {
    // The index was taken when the drag began, so it is checked again in case the list has become
    // shorter.
    if (!dragged_ || *dragged_ >= points.size()) return std::nullopt;
    auto next = points;
    auto& p = next[*dragged_];
    p[1] = rampYToSpeed(y, h);
    // An end point takes the new speed only and keeps its position.
    if (interior(p)) p[0] = position(x, w);
    return rampEmit(std::move(next));
}

std::optional<SpeedRampDialogState> SpeedRampDialogState::open(const be::timeline::TimelineState& state,
                                                               const std::string& clipId) {
    auto clip = be::byId(*state.clips, clipId);
    if (!clip) return std::nullopt;
    SpeedRampDialogState s;
    s.clipId = clipId;
    s.hadRamp = !clip->speedRamp.empty();
    // A clip without a ramp starts from a suggestion: normal speed at both ends and half speed in
    // the middle.
    s.points = s.hadRamp ? RampPoints(clip->speedRamp.begin(), clip->speedRamp.end())
                         : RampPoints{{0, 1}, {0.5, 0.5}, {1, 1}};
    s.preservePitch = clip->preservePitch;
    return s;
}

void SpeedRampDialogState::remove(be::TimelineCubit& timeline) const { timeline.clearClipSpeedRamp(clipId); }

void SpeedRampDialogState::bake(be::TimelineCubit& timeline) const {
    const auto ramp = be::normalizeSpeedRamp(points);
    // The curve is handed over as three samples of the normalised ramp, in the order start, end,
    // middle.
    timeline.applySpeedRamp(clipId, preservePitch, static_cast<int>(std::lround(segments)),
                            be::speedRampValueAt(ramp, 0), be::speedRampValueAt(ramp, 1),
                            be::speedRampValueAt(ramp, 0.5));
}

std::optional<std::string> SpeedRampDialogState::applyLive(be::TimelineCubit& timeline) const {
    std::vector<std::vector<double>> out;
    out.reserve(points.size());
    for (const auto& p : points) {
        // Every point is checked before the timeline is called, so one bad point leaves the clip
        // untouched. The small tolerance accepts a top speed that rounding pushed slightly over
        // the limit.
        const bool onAxis = std::isfinite(p[0]) && p[0] >= 0 && p[0] <= 1 && std::isfinite(p[1]) && p[1] > 0 &&
                            p[1] <= kRampMaxSpeed + 1e-9;
        if (!onAxis) return std::string("speed_ramp_bad_points");
        out.push_back({p[0], p[1]});
    }
    // The holder can still refuse the ramp; its false becomes the message key shown in the dialog.
    if (!timeline.setClipSpeedRamp(clipId, std::move(out), preservePitch, sourceLength))
        return std::string("speed_ramp_no_source");
    return std::nullopt;
}

}  // namespace detail

}  // namespace talvo::ui::editor
