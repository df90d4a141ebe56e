#pragma once
// The speed-ramp dialog without the toolkit: its local copy of a clip's ramp points, the curve
// editor's log speed axis, hit test, double tap, right click and drag rules, and the writes of
// its three actions.
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/speed_ramp.hpp"
#include "bloc/editor/timeline/timeline_state.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
}

namespace talvo::ui::editor {

using RampPoints = std::vector<bloc::editor::RampPoint>;

inline constexpr double kRampMinSpeed = 0.1;
inline constexpr double kRampMaxSpeed = 4;
inline constexpr double kRampHit = 12;
inline constexpr double kRampCurveHeight = 140;
inline constexpr double kRampDialogWidth = 380;
inline constexpr double kRampMinSegments = 2;
inline constexpr double kRampMaxSegments = 24;

// Speed on a log axis from 0.1 at the bottom to 4 at the top, and back; both clamp.
double rampSpeedToY(double speed, double height);
double rampYToSpeed(double y, double height);
// The first point in list order drawn within 12 px of the pointer.
std::optional<std::size_t> rampHit(const RampPoints& points, double x, double y, double width, double height);
// The list sorted by position, as the editor hands every edit on.
RampPoints rampEmit(RampPoints points);

namespace detail {

// The curve editor's gestures over the dialog's points; each edit answers the new list (none when
// the gesture changes nothing). The dragged point is held by its index across sorts.
class RampCurveEditorState {
public:
    RampPoints doubleTap(const RampPoints& points, double x, double y, double width, double height) const;
    std::optional<RampPoints> secondaryPress(const RampPoints& points, double x, double y, double width,
                                             double height) const;
    void dragStart(const RampPoints& points, double x, double y, double width, double height);
    std::optional<RampPoints> dragMove(const RampPoints& points, double x, double y, double width,
                                       double height) const;
    void dragEnd() { dragged_.reset(); }
    std::optional<std::size_t> dragged() const { return dragged_; }

private:
    std::optional<std::size_t> dragged_;
};

// What the dialog holds while open: read from the clip once.
struct SpeedRampDialogState {
    std::string clipId;
    RampPoints points;
    bool hadRamp = false;
    double segments = 8;
    bool preservePitch = false;
    // The clip's file's length once the engine's probe answered; none without one.
    std::optional<double> sourceLength;

    // None when no clip has the id: the dialog then opens nothing.
    static std::optional<SpeedRampDialogState> open(const bloc::editor::timeline::TimelineState& state,
                                                    const std::string& clipId);

    void remove(bloc::editor::TimelineCubit& timeline) const;
    // The normalised ramp's speeds at 0, 0.5 and 1, split into the rounded segment count.
    void bake(bloc::editor::TimelineCubit& timeline) const;
    // The points as a live ramp; all at speed 1 leaves no ramp. A ramp reading past the file's end
    // shortens the clip to what it can read. Points off the axis (not finite, at or below 0, above
    // 4) or a file with nothing left to read change nothing and answer the text key saying why.
    std::optional<std::string> applyLive(bloc::editor::TimelineCubit& timeline) const;
};

}  // namespace detail

}  // namespace talvo::ui::editor
