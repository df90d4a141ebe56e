#pragma once
// A video clip's keyframe lanes without the toolkit: the lanes of its effects' numeric
// parameters, the active one and its label, the sampled curve, keyframe and handle dots, the
// faint curves of the other lanes, the interpolation picker's entries, and the edits clicks and
// drags make through the timeline holder.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/effect.hpp"
#include "ui/widget/editor/timeline/envelope_lane_model.hpp"

namespace talvo::ui::editor::timeline {

using bloc::editor::KeyInterp;
using bloc::editor::Keyframes;

inline constexpr std::uint32_t kKeyframeColour = 0xFF5B8CFF;
inline constexpr double kHandleGrab = 8;

struct KeyframeLane {
    std::size_t effect = 0;  // index in the clip's effects
    std::shared_ptr<const bloc::editor::EffectDef> def;
    std::size_t param = 0;  // index in the definition's parameters
    const bloc::editor::EffectParam& parameter() const { return def->params[param]; }
};

// Every known effect's parameters that are neither colours nor files and have a range, in order.
std::vector<KeyframeLane> videoLanes(const TimelineClip& clip);
std::optional<KeyframeLane> activeLane(const std::vector<KeyframeLane>& lanes, int index);
// The parameter's name, cut to six characters and "…" when longer than seven.
std::string laneLabel(std::string_view name);
// The lane's stored curve; none when the effect or the parameter's entry is missing.
const Keyframes* laneCurve(const TimelineClip& clip, const KeyframeLane& lane);
LaneGeometry keyframeGeometry(const KeyframeLane& lane, double zoom, double rate, double height);

// The curve's values at x = 0, step, 2 step … up to and including W (x from the clip's left
// edge), only those within xFrom..xTo widened by one step; samples of non-finite values are left out.
std::vector<LinePoint> curveSamples(const Keyframes& keys, const LaneGeometry& g, double W, double step,
                                    double xFrom = -1e300, double xTo = 1e300);

enum class DotShape { circle, square, diamond, rounded };
DotShape dotShape(KeyInterp interp);

struct KeyDot {
    std::size_t index = 0;
    std::int32_t frame = 0;
    double x = 0, y = 0;
    KeyInterp interp = KeyInterp::linear;
};
std::vector<KeyDot> keyDots(const Keyframes& keys, const LaneGeometry& g);
std::vector<LaneDot> asLaneDots(const std::vector<KeyDot>& dots);

struct HandleDot {
    std::int32_t frame = 0;  // of its keyframe
    bool out = true;         // the out handle, else the in one
    double x = 0, y = 0;
    double keyX = 0, keyY = 0;
};
// A bezier keyframe's out handle (unless it is the last) and the in handle of the keyframe after it.
std::vector<HandleDot> handleDots(const Keyframes& keys, const LaneGeometry& g);
std::optional<HandleDot> handleUnder(const std::vector<HandleDot>& dots, double x, double y);

struct FaintCurve {
    std::uint32_t colour = 0;
    std::vector<LinePoint> points;
};
// The other lanes' curves, sampled every 3 px; only when the clip has two lanes or more.
std::vector<FaintCurve> faintCurves(const TimelineClip& clip, const std::vector<KeyframeLane>& lanes,
                                    std::size_t active, double zoom, double rate, double height, double W,
                                    double xFrom = -1e300, double xTo = 1e300);

struct InterpEntry {
    std::string value;  // "i:<n>", "copy", "paste"; empty for the separator
    std::string text;   // shown as is
    bool enabled = true;
};
std::vector<InterpEntry> interpMenu(bool canPaste, std::string_view copyText, std::string_view pasteText);

// Clicks and drags on one clip's active keyframe lane, through the holder.
class KeyframeLaneEdit {
public:
    explicit KeyframeLaneEdit(bloc::editor::TimelineCubit& timeline) : timeline_(&timeline), scope_(timeline) {}
    void doubleClick(const TimelineClip& clip, const KeyframeLane& lane, const LaneGeometry& g, SnapContext snap,
                     double x, double y);
    void cycle(const TimelineClip& clip, const KeyframeLane& lane, std::int32_t frame);
    // A picker entry's value for the keyframe at `frame`; copy and paste act on the whole curve.
    void choose(const TimelineClip& clip, const KeyframeLane& lane, std::int32_t frame, std::string_view value);

    void startKey(const TimelineClip& clip, const KeyframeLane& lane, std::int32_t frame);
    // The keyframe moved by the whole drag (dx, dy) so far from where it was at the start.
    void moveKeyBy(const LaneGeometry& g, SnapContext snap, double dx, double dy);
    void startHandle(const TimelineClip& clip, const KeyframeLane& lane, std::int32_t frame, bool out);
    // One pointer step (dx, dy) added to the handle's offsets.
    void moveHandleBy(const LaneGeometry& g, double dx, double dy);
    // The drag's end or a drag given up: the step closes.
    void end();
    std::optional<std::int32_t> draggedFrame() const { return frame_; }
    bool copied() const { return copied_; }

private:
    const Keyframes* curve() const;

    bloc::editor::TimelineCubit* timeline_;
    GestureScope scope_;
    std::string clipId_;
    std::optional<KeyframeLane> lane_;
    std::optional<std::int32_t> frame_;
    std::optional<bool> handleOut_;
    double startValue_ = 0;
    std::int32_t startFrame_ = 0;
    bool copied_ = false;
};

}  // namespace talvo::ui::editor::timeline
