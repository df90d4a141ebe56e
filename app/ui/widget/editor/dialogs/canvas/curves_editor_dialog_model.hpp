#pragma once
// The colour-curves editor without the toolkit: the four channels, the unit square of the canvas,
// tap and drag rules on the active channel's points, and the curve map it completes with.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bloc/editor/effect.hpp"

namespace talvo::ui::editor {

using CurveMap = bloc::editor::OrderedMap<std::vector<bloc::editor::CurvePoint>>;

struct CurveChannel {
    std::string_view key;
    std::string_view label;  // shown as it is, in every language
    std::uint32_t colour;
};
inline constexpr std::array<CurveChannel, 4> kCurveChannels{{
    {"master", "Jasność", 0xFFC8C8C8},
    {"r", "Czerwony", 0xFFE53935},
    {"g", "Zielony", 0xFF43A047},
    {"b", "Niebieski", 0xFF1E88E5},
}};

inline constexpr double kCurvesWidth = 320;
inline constexpr double kCurveNear = 0.06;   // a point counts as under the pointer closer than this
inline constexpr double kCurveGap = 0.01;    // an interior point keeps this far from its neighbours
inline constexpr double kCurveSameX = 1e-9;  // a tap this close in x to a point adds none
inline constexpr double kCurveTapSlop = 3;   // pixels a press may move and still be a tap

// `value` held to [lo, hi]; when the bounds cross (lo > hi) there is no such value and the
// result is their midpoint, so a point squeezed between close neighbours stays between them.
double clampBetween(double value, double lo, double hi);

struct UnitPoint {
    double x, y;
};
// A canvas position as a unit point: x to the right, y upwards, both held to 0..1.
UnitPoint curveToUnit(double x, double y, double width, double height);

namespace detail {

// The points of the four channels as edited, the active channel and the point being dragged.
class CurvesEditorDialogState {
public:
    // Each channel's input list as it is (not sorted or checked), or the identity curve.
    explicit CurvesEditorDialogState(const CurveMap& input);

    std::size_t active() const { return active_; }
    void setActive(std::size_t channel);
    const std::vector<bloc::editor::CurvePoint>& points() const { return channels_[active_]; }
    const std::vector<bloc::editor::CurvePoint>& points(std::size_t channel) const { return channels_[channel]; }
    std::optional<std::size_t> dragged() const { return dragged_; }

    // The point of the active channel nearest to `p` and closer than 0.06; the lower index on a tie.
    std::optional<std::size_t> nearest(UnitPoint p) const;
    // Far from every point: adds one in x order (none where a point already has that x); on an
    // interior point: removes it; on an end point: nothing.
    void tap(UnitPoint p);
    void panStart(UnitPoint p);
    void panUpdate(UnitPoint p);
    void panEnd() { dragged_.reset(); }
    // The active channel back to the identity curve.
    void reset();
    // The channels that are not the identity curve, in table order, points in list order.
    CurveMap result() const;

private:
    std::array<std::vector<bloc::editor::CurvePoint>, 4> channels_;
    std::size_t active_ = 0;
    std::optional<std::size_t> dragged_;
};

}  // namespace detail

}  // namespace talvo::ui::editor
