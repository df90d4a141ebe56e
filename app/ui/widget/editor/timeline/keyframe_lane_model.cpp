/*
 * Turns a clip's effect parameters into keyframe lanes, places their curves, dots and handles in
 * lane pixels, and sends clicks and drags to the timeline holder as edits. A lane is an effect
 * index plus a parameter index, resolved to stored keyframes through laneCurve whenever they are
 * needed. A drag runs start, moves, end: the start call records the clip, lane and keyframe frame
 * and opens the undo step, moves do nothing without that record, and end clears the frame and
 * closes the step. Key moves take the total drag, handle moves take single steps.
 */
#include "ui/widget/editor/timeline/keyframe_lane_model.hpp"

#include <algorithm>
#include <cmath>

#include <glib.h>

#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/engine_effects.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::ui::editor::timeline {

namespace be = bloc::editor;

namespace {

// The count must match the `% 6` in faintCurves.
constexpr std::uint32_t kFaintColours[] = {0xFF6EC6FF, 0xFFFFB74D, 0xFF81C784, 0xFFE57373, 0xFFBA68C8, 0xFF4DD0E1};

// The frame shown at x, with zoom in pixels per second: x = 40 at rate 25 and zoom 100 is frame
// 10. The clamp comes before the cast, as a far-off x could exceed 32 bits.
std::int32_t frameAtSample(double x, const LaneGeometry& g) {
    const auto f = be::roundToInt(x * g.rate / g.zoom);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(f, INT32_MIN, INT32_MAX));
}

}  // namespace

// Effects without a known definition are skipped, yet `i` still counts them, so a lane's effect
// index stays valid for the clip and for the holder's calls.
std::vector<KeyframeLane> videoLanes(const TimelineClip& clip) {
    std::vector<KeyframeLane> lanes;
    for (std::size_t i = 0; i < clip.effects.size(); ++i) {
        auto def = be::effectDefById(clip.effects[i].defId);
        if (!def) continue;
        for (std::size_t p = 0; p < def->params.size(); ++p) {
            const auto& param = def->params[p];
            // Written as a negation so that NaN limits are dropped along with empty ranges.
            if (param.isColor || param.isAsset || !(param.max > param.min)) continue;
            lanes.push_back({i, def, p});
        }
    }
    return lanes;
}

// Wraps the index both ways, so stepping past either end goes round: with 3 lanes, 4 gives lane 1
// and -1 gives lane 2. The second `+ n` is needed because `%` keeps the sign of a negative index.
std::optional<KeyframeLane> activeLane(const std::vector<KeyframeLane>& lanes, int index) {
    if (lanes.empty()) return std::nullopt;
    const auto n = static_cast<int>(lanes.size());
    return lanes[static_cast<std::size_t>(((index % n) + n) % n)];
}

std::string laneLabel(std::string_view name) {
    const std::string text(name);
    // The glib character functions below need valid UTF-8, so invalid text is cut by bytes
    // instead.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text.substr(0, 6) + "…";
    if (g_utf8_strlen(text.data(), static_cast<gssize>(text.size())) <= 7) return text;
    // Cuts at a character boundary, never inside a multi-byte letter: "Brightness" becomes
    // "Bright…".
    const char* cut = g_utf8_offset_to_pointer(text.data(), 6);
    return std::string(text.data(), cut) + "…";
}

const Keyframes* laneCurve(const TimelineClip& clip, const KeyframeLane& lane) {
    // A lane kept since a drag's start can outlast its effect, so the index is checked against the
    // clip as it is now.
    if (lane.effect >= clip.effects.size()) return nullptr;
    return clip.effects[lane.effect].params.find(lane.parameter().id);
}

LaneGeometry keyframeGeometry(const KeyframeLane& lane, double zoom, double rate, double height) {
    // Filled by position, and all five are doubles: a changed field order in LaneGeometry would
    // still compile and mix them up.
    return {zoom, rate, height, lane.parameter().min, lane.parameter().max};
}

std::vector<LinePoint> curveSamples(const Keyframes& keys, const LaneGeometry& g, double W, double step, double xFrom,
                                    double xTo) {
    std::vector<LinePoint> out;
    // A step of 0 would never end the loop; the negated tests also catch NaN.
    if (!(step > 0) || !std::isfinite(W) || !(W >= 0)) return out;
    // The samples stay on the clip's own grid, so a scroll never shifts them.
    const double first = std::max(0.0, std::floor((xFrom - step) / step) * step);
    // With step 3, a view from 100 to 200 in a wide lane samples 96, 99 … 201, so the curve runs
    // on past both edges of the view.
    const double last = std::min(W, xTo + step);
    for (double x = first; x <= last; x += step) {
        const double v = keys.valueAt(frameAtSample(x, g));
        if (std::isfinite(v)) out.push_back({x, g.yOf(v)});
    }
    return out;
}

DotShape dotShape(KeyInterp interp) {
    switch (interp) {
        case KeyInterp::linear:
        case KeyInterp::bezier: return DotShape::circle;
        case KeyInterp::hold: return DotShape::square;
        case KeyInterp::smooth: return DotShape::diamond;
        default: return DotShape::rounded;
    }
}

// A dot's index is its place in keys.keys(), not in the result, so it still finds the right
// keyframe when non-finite values were skipped. doubleClick relies on this.
std::vector<KeyDot> keyDots(const Keyframes& keys, const LaneGeometry& g) {
    std::vector<KeyDot> out;
    const auto& k = keys.keys();
    for (std::size_t i = 0; i < k.size(); ++i)
        if (std::isfinite(k[i].value)) out.push_back({i, k[i].frame, g.xOf(k[i].frame), g.yOf(k[i].value), k[i].interp});
    return out;
}

std::vector<LaneDot> asLaneDots(const std::vector<KeyDot>& dots) {
    std::vector<LaneDot> out;
    out.reserve(dots.size());
    for (const auto& d : dots) out.push_back({d.index, d.x, d.y});
    return out;
}

// A handle's offsets are relative to its own keyframe, but the in handle depends on the keyframe
// before it. With keys A, B, C where only A is bezier, the result is A's out handle and B's in
// handle.
std::vector<HandleDot> handleDots(const Keyframes& keys, const LaneGeometry& g) {
    std::vector<HandleDot> out;
    const auto& k = keys.keys();
    const auto add = [&](const be::Keyframe& key, bool out_, double df, double dv) {
        const double x = g.xOf(key.frame + df), y = g.yOf(key.value + dv);
        if (std::isfinite(x) && std::isfinite(y) && std::isfinite(key.value))
            out.push_back({key.frame, out_, x, y, g.xOf(key.frame), g.yOf(key.value)});
    };
    for (std::size_t j = 0; j < k.size(); ++j) {
        if (k[j].interp == KeyInterp::bezier && j + 1 < k.size()) add(k[j], true, k[j].outDf, k[j].outDv);
        if (j > 0 && k[j - 1].interp == KeyInterp::bezier) add(k[j], false, k[j].inDf, k[j].inDv);
    }
    return out;
}

// Searches from the back, so the last listed handle wins an overlap; at one keyframe that is the
// in handle. The grab square reaches 4 px each way, edges included.
std::optional<HandleDot> handleUnder(const std::vector<HandleDot>& dots, double x, double y) {
    for (auto d = dots.rbegin(); d != dots.rend(); ++d)
        if (std::abs(x - d->x) <= kHandleGrab / 2 && std::abs(y - d->y) <= kHandleGrab / 2) return *d;
    return std::nullopt;
}

std::vector<FaintCurve> faintCurves(const TimelineClip& clip, const std::vector<KeyframeLane>& lanes,
                                    std::size_t active, double zoom, double rate, double height, double W,
                                    double xFrom, double xTo) {
    std::vector<FaintCurve> out;
    if (lanes.size() < 2) return out;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (i == active) continue;
        const Keyframes* keys = laneCurve(clip, lanes[i]);
        if (!keys) continue;
        const auto g = keyframeGeometry(lanes[i], zoom, rate, height);
        // The colour follows the lane's index, so it stays the same whichever lane is active or
        // has no curve; the seventh lane reuses the first colour.
        out.push_back({kFaintColours[i % 6], curveSamples(*keys, g, W, 3, xFrom, xTo)});
    }
    return out;
}

std::vector<InterpEntry> interpMenu(bool canPaste, std::string_view copyText, std::string_view pasteText) {
    static constexpr const char* kTexts[] = {"Liniowa",
                                             "Gładka",
                                             "Stała (hold)",
                                             "Béziera",
                                             "Ease in (wolny start)",
                                             "Ease out (wolne dojście)",
                                             "Ease in/out (krzywa S)"};
    std::vector<InterpEntry> out;
    // choose casts this number back to KeyInterp, so the texts must stand in the enum's order,
    // with one for every n below kKeyInterpCount.
    for (int n = 0; n < be::kKeyInterpCount; ++n) out.push_back({"i:" + std::to_string(n), kTexts[n], true});
    out.push_back({});
    out.push_back({"copy", std::string(copyText), true});
    out.push_back({"paste", std::string(pasteText), canPaste});
    return out;
}

void KeyframeLaneEdit::doubleClick(const TimelineClip& clip, const KeyframeLane& lane, const LaneGeometry& g,
                                   SnapContext snap, double x, double y) {
    const Keyframes* keys = laneCurve(clip, lane);
    if (!keys) return;  // a parameter without a curve gets no first keyframe here
    const auto dots = keyDots(*keys, g);
    const std::string& param = lane.parameter().id;
    const auto effect = static_cast<std::int64_t>(lane.effect);
    // Removing comes first: a click close enough to a keyframe never adds another beside it.
    if (auto d = nearestDot(asLaneDots(dots), x, y)) {
        timeline_->removeKeyframe(clip.id, effect, param, keys->keys()[d->index].frame);
        return;
    }
    // The caller's lane targets are replaced by this curve's own frames, and none is left out
    // because nothing is being dragged.
    snap.laneFrames.clear();
    for (const auto& k : keys->keys()) snap.laneFrames.push_back(k.frame);
    snap.dragged.reset();
    const double frame = snapFrame(g.frameAtX(x), snap);
    // The cap keeps the frame within 32 bits for the cast.
    timeline_->addKeyframe(clip.id, effect, param, static_cast<std::int32_t>(std::min(frame, 2.0e9)), g.valueAtY(y));
}

void KeyframeLaneEdit::cycle(const TimelineClip& clip, const KeyframeLane& lane, std::int32_t frame) {
    if (!laneCurve(clip, lane)) return;
    timeline_->cycleKeyframeInterp(clip.id, static_cast<std::int64_t>(lane.effect), lane.parameter().id, frame);
}

void KeyframeLaneEdit::choose(const TimelineClip& clip, const KeyframeLane& lane, std::int32_t frame,
                              std::string_view value) {
    const auto effect = static_cast<std::int64_t>(lane.effect);
    const std::string& param = lane.parameter().id;
    if (value == "copy") {
        if (!laneCurve(clip, lane)) return;
        timeline_->copyKeyframes(clip.id, effect, param);
        copied_ = true;
    } else if (value == "paste") {
        // Paste needs an earlier copy made through this same object.
        if (copied_) timeline_->pasteKeyframes(clip.id, effect, param);
    } else if (value.starts_with("i:")) {
        // Takes exactly one digit: "i:3" gives 3, while "i:10" has four characters and is ignored.
        // The separator's empty value matches no branch at all.
        const int n = value.size() == 3 ? value[2] - '0' : -1;
        if (n < 0 || n >= be::kKeyInterpCount) return;
        const Keyframes* keys = laneCurve(clip, lane);
        if (keys && keys->hasPointAt(frame))
            timeline_->setKeyframeInterp(clip.id, effect, param, frame, static_cast<KeyInterp>(n));
    }
}

// Fetches the clip by id on each call, so a move works on the keyframes as the previous move left
// them. Null once the clip or its effect is gone, which turns the moves into no-ops.
const Keyframes* KeyframeLaneEdit::curve() const {
    if (!lane_) return nullptr;
    const auto clip = timeline_->clip(clipId_);
    return clip ? laneCurve(*clip, *lane_) : nullptr;
}

// Refuses a frame without a keyframe before touching any state, so no undo step opens. Clearing
// handleOut_ keeps moveHandleBy from acting during a key drag.
void KeyframeLaneEdit::startKey(const TimelineClip& clip, const KeyframeLane& lane, std::int32_t frame) {
    const Keyframes* keys = laneCurve(clip, lane);
    if (!keys || !keys->hasPointAt(frame)) return;
    clipId_ = clip.id;
    lane_ = lane;
    frame_ = frame;
    handleOut_.reset();
    startFrame_ = frame;
    startValue_ = keys->valueAt(frame);
    scope_.open();
}

// Works from the start position plus the whole drag, so snapping and rounding never add up between
// moves. From frame 50, dx = 40 at zoom 100 and rate 25 gives frame 60 before snapping; dy = -10
// in a 50 px lane over 0..1 raises the value by 0.2.
void KeyframeLaneEdit::moveKeyBy(const LaneGeometry& g, SnapContext snap, double dx, double dy) {
    const Keyframes* keys = curve();
    if (!frame_ || !keys || !(g.height > 0)) return;
    snap.laneFrames.clear();
    snap.dragged.reset();
    for (const auto& k : keys->keys()) {
        // The size before the push is this keyframe's own index; leaving it out stops the keyframe
        // from snapping to where it already is.
        if (k.frame == *frame_) snap.dragged = snap.laneFrames.size();
        snap.laneFrames.push_back(k.frame);
    }
    const double raw = std::max(0.0, static_cast<double>(be::roundToInt(startFrame_ + dx / g.zoom * g.rate)));
    const auto frame = static_cast<std::int32_t>(std::min(snapFrame(raw, snap), 2.0e9));
    const double value = std::clamp(startValue_ - dy / g.height * (g.max - g.min), g.min, g.max);
    timeline_->dragKeyframe(clipId_, static_cast<std::int64_t>(lane_->effect), lane_->parameter().id, *frame_, frame,
                            value);
    // The next move must name the keyframe by its new frame, while startFrame_ stays put.
    frame_ = frame;
}

void KeyframeLaneEdit::startHandle(const TimelineClip& clip, const KeyframeLane& lane, std::int32_t frame, bool out) {
    const Keyframes* keys = laneCurve(clip, lane);
    if (!keys || !keys->hasPointAt(frame)) return;
    clipId_ = clip.id;
    lane_ = lane;
    frame_ = frame;
    handleOut_ = out;
    scope_.open();
}

// Adds to the stored offsets, so dx and dy must be the step since the last call: two steps of 4 px
// at zoom 100 and rate 25 add one frame each. Passing the whole drag would count earlier movement
// again.
void KeyframeLaneEdit::moveHandleBy(const LaneGeometry& g, double dx, double dy) {
    const Keyframes* keys = curve();
    if (!frame_ || !handleOut_ || !keys || !(g.height > 0)) return;
    const auto& k = keys->keys();
    auto key = std::find_if(k.begin(), k.end(), [&](const be::Keyframe& e) { return e.frame == *frame_; });
    if (key == k.end()) key = k.begin();
    // y grows downwards, hence the minus: dragging up raises the value.
    const double df = dx / g.zoom * g.rate, dv = -dy / g.height * (g.max - g.min);
    const auto effect = static_cast<std::int64_t>(lane_->effect);
    if (*handleOut_)
        timeline_->setKeyframeHandle(clipId_, effect, lane_->parameter().id, key->frame, std::nullopt, std::nullopt,
                                     key->outDf + df, key->outDv + dv);
    else
        timeline_->setKeyframeHandle(clipId_, effect, lane_->parameter().id, key->frame, key->inDf + df,
                                     key->inDv + dv);
}

// With frame_ cleared, late moves are ignored. copied_ is kept, so paste still works after a drag.
void KeyframeLaneEdit::end() {
    frame_.reset();
    handleOut_.reset();
    scope_.close();
}

}  // namespace talvo::ui::editor::timeline
