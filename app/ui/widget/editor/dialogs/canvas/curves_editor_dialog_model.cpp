/*
 * Holds one point list per channel and edits the active one in unit coordinates. A pointer
 * position passes through curveToUnit, then goes either to tap, which inserts or removes a point,
 * or to panStart and panUpdate, which move one. The dragged index is a position in the active
 * list, so inserting, erasing, replacing or switching that list clears it. result gathers the
 * lists that differ from the identity.
 */
#include "ui/widget/editor/dialogs/canvas/curves_editor_dialog_model.hpp"

#include <algorithm>
#include <cmath>

namespace talvo::ui::editor {

using bloc::editor::CurvePoint;

namespace {

std::vector<CurvePoint> identity() { return {{0, 0}, {1, 1}}; }

// Exact test on two points: a list with an extra {0.5, 0.5} draws the same straight line but still
// counts as edited.
bool isIdentity(const std::vector<CurvePoint>& points) {
    return points.size() == 2 && points.front() == CurvePoint{0, 0} && points.back() == CurvePoint{1, 1};
}

}  // namespace

double clampBetween(double value, double lo, double hi) {
    // std::clamp is undefined for crossed bounds. Neighbours at 0.50 and 0.51 give lo 0.51 and hi
    // 0.50, so the point lands on 0.505.
    if (lo > hi) return (lo + hi) / 2;
    return std::clamp(value, lo, hi);
}

UnitPoint curveToUnit(double x, double y, double width, double height) {
    const double ux = width > 0 ? x / width : 0;
    // Canvas y grows downwards, hence the flip: y = 50 in a height of 200 becomes 0.75.
    const double uy = height > 0 ? 1 - y / height : 0;
    // NaN would pass through std::clamp unchanged, so non-finite values become 0 first.
    return {std::clamp(std::isfinite(ux) ? ux : 0, 0.0, 1.0), std::clamp(std::isfinite(uy) ? uy : 0, 0.0, 1.0)};
}

namespace detail {

CurvesEditorDialogState::CurvesEditorDialogState(const CurveMap& input) {
    for (std::size_t i = 0; i < kCurveChannels.size(); ++i) {
        const auto* given = input.find(kCurveChannels[i].key);
        channels_[i] = given ? *given : identity();
    }
}

void CurvesEditorDialogState::setActive(std::size_t channel) {
    if (channel >= channels_.size()) return;
    active_ = channel;
    dragged_.reset();
}

std::optional<std::size_t> CurvesEditorDialogState::nearest(UnitPoint p) const {
    std::optional<std::size_t> best;
    double bestDistance = kCurveNear;
    const auto& pts = points();
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const double d = std::hypot(pts[i][0] - p.x, pts[i][1] - p.y);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void CurvesEditorDialogState::tap(UnitPoint p) {
    auto& pts = channels_[active_];
    const auto near = nearest(p);
    if (!near) {
        // Two points at one level would make the curve unrenderable.
        for (const auto& q : pts)
            if (std::abs(q[0] - p.x) <= kCurveSameX) return;
        pts.push_back({p.x, p.y});
        // panUpdate takes list neighbours as x neighbours, so the new point must be sorted into
        // place.
        std::stable_sort(pts.begin(), pts.end(), [](const CurvePoint& a, const CurvePoint& b) { return a[0] < b[0]; });
        dragged_.reset();
        return;
    }
    if (*near == 0 || *near + 1 == pts.size()) return;
    pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(*near));
    dragged_.reset();
}

void CurvesEditorDialogState::panStart(UnitPoint p) { dragged_ = nearest(p); }

void CurvesEditorDialogState::panUpdate(UnitPoint p) {
    auto& pts = channels_[active_];
    if (!dragged_ || *dragged_ >= pts.size()) return;
    const std::size_t i = *dragged_;
    double x = p.x;
    if (i == 0) {
        x = 0;
    } else if (i + 1 == pts.size()) {
        x = 1;
    } else {
        // Neighbours at 0.2 and 0.6 allow 0.21 to 0.59, so a pointer at 0.7 leaves the point at
        // 0.59 and the order intact.
        x = clampBetween(p.x, pts[i - 1][0] + kCurveGap, pts[i + 1][0] - kCurveGap);
    }
    pts[i] = {x, p.y};
}

void CurvesEditorDialogState::reset() {
    channels_[active_] = identity();
    dragged_.reset();
}

CurveMap CurvesEditorDialogState::result() const {
    CurveMap out;
    for (std::size_t i = 0; i < kCurveChannels.size(); ++i)
        if (!isIdentity(channels_[i])) out.set(std::string(kCurveChannels[i].key), channels_[i]);
    return out;
}

}  // namespace detail

}  // namespace talvo::ui::editor
