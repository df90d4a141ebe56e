// A clip's effect stack, effect parameters and keyframes, and the clip's own sound settings. No
// operation here looks at the clip's track: locked tracks and titles are edited like any clip.
#include <algorithm>
#include <cmath>

#include "bloc/editor/engine_effects.hpp"
#include "bloc/editor/timeline/envelope_edit.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor {

using namespace timeline;

namespace {

// Accepts 0 up to size - 1: in a stack of three effects, 2 passes and 3 does not, and an empty
// stack has no valid index. The sign is tested before the cast to unsigned.
bool validIndex(std::int64_t index, std::size_t size) { return index >= 0 && static_cast<std::uint64_t>(index) < size; }

// Returns null when the effect's definition is not known or has no such parameter. The pointer
// leads into the definition that `keep` holds, so the caller has to keep that shared pointer for
// as long as it reads the result.
const EffectParam* paramDef(const ClipEffectInstance& instance, std::string_view paramId,
                            std::shared_ptr<const EffectDef>& keep) {
    keep = instance.def();
    if (!keep) return nullptr;
    for (const auto& p : keep->params)
        if (p.id == paramId) return &p;
    return nullptr;
}

// Parameters the catalogue does not animate keep a single key, so the lane shows what renders.
bool staticOnly(const ClipEffectInstance& instance, std::string_view paramId) {
    std::shared_ptr<const EffectDef> keep;
    const EffectParam* p = paramDef(instance, paramId, keep);
    // A parameter without a definition counts as animatable, so keyframes of an effect the
    // catalogue does not know are not flattened to one key by an edit.
    if (!p) return false;
    return !p->animatable || p->isChoice() || p->type == "bool" || p->type == "choice" || p->type == "integer";
}

// The entry after a value at a frame: an animated entry gets the key on that frame, a static or
// missing one becomes the constant.
Keyframes nextParamValue(const Keyframes* entry, std::int32_t frame, double value, bool single) {
    // An entry with one key counts as static: the new value replaces it whole and the frame is not
    // used. With keys at 0 and 30, a value at frame 12 goes in as a key of its own and the other
    // two stay.
    if (entry && entry->keys().size() > 1 && !single) return entry->withPoint(frame, value);
    return Keyframes::constant(value);
}

// The clip is held beside the pointer because `effect` points into that clip's own list and is
// valid only while the clip lives.
struct Target {
    Ptr<TimelineClip> clip;
    const ClipEffectInstance* effect = nullptr;
};

// Looks the clip up afresh on each call, so the index is checked against the stack as it is now.
// On failure both fields are empty, and callers need to test only `clip`.
Target targetOf(TimelineCubit& cubit, const std::string& clipId, std::int64_t index) {
    auto c = cubit.clip(clipId);
    if (!c || !validIndex(index, c->effects.size())) return {};
    return {c, &c->effects[static_cast<std::size_t>(index)]};
}

// Null when the parameter has no keyframe entry; the pointer belongs to the effect instance.
const Keyframes* keysOf(const ClipEffectInstance& e, std::string_view paramId) { return e.params.find(paramId); }

}  // namespace

// The way by which the parameter, colour, file, curve and keyframe edits below reach the state.
// The clip in the state is not written to: the stack is copied, one entry is exchanged and a new
// clip is made from it. `live` selects replaceLive, for changes while a control is still moving;
// otherwise the clip is committed. An unknown clip or a stale index changes nothing.
void TimelineCubit::replaceEffect(const std::string& clipId, std::int64_t index, ClipEffectInstance instance, bool live) {
    auto c = clip(clipId);
    if (!c || !validIndex(index, c->effects.size())) return;
    std::vector<ClipEffectInstance> effects = c->effects;
    effects[static_cast<std::size_t>(index)] = std::move(instance);
    TimelineClip next = c->copyWith({.effects = std::move(effects)});
    if (live) replaceLive(clipId, std::move(next));
    else commitClip(clipId, std::move(next));
}

void TimelineCubit::addEffect(const std::string& clipId, const EffectDef& def) {
    auto c = clip(clipId);
    if (!c) return;
    // Tested before anything is copied: an effect of the other medium leaves the stack alone,
    // makes no commit and is answered with a notice.
    if (!fitsClip(def.category, current().isSoundClip(*c))) {
        refuseMisfit(*c);
        return;
    }
    std::vector<ClipEffectInstance> effects = c->effects;
    // A new effect goes in at the end of the stack.
    effects.push_back(ClipEffectInstance::fromDef(def));
    commitClip(clipId, c->copyWith({.effects = std::move(effects)}));
}

// Only reports. The wording follows the clip's medium, not the effect's, and the caller decides
// what happens to the stack.
void TimelineCubit::refuseMisfit(const TimelineClip& c) {
    notices_.report({NoticeKind::refused, current().isSoundClip(c) ? "the effect: a sound clip takes sound effects only"
                                                                   : "the effect: a picture takes picture effects only"});
}

void TimelineCubit::removeEffect(const std::string& clipId, std::int64_t index) {
    auto c = clip(clipId);
    if (!c || !validIndex(index, c->effects.size())) return;
    std::vector<ClipEffectInstance> effects = c->effects;
    effects.erase(effects.begin() + index);
    commitClip(clipId, c->copyWith({.effects = std::move(effects)}));
}

void TimelineCubit::moveEffect(const std::string& clipId, std::int64_t from, std::int64_t to) {
    auto c = clip(clipId);
    // A move onto its own place returns here, so it makes no commit. Both positions must name
    // existing effects; one past the end is not accepted as a target.
    if (!c || from == to || !validIndex(from, c->effects.size()) || !validIndex(to, c->effects.size())) return;
    std::vector<ClipEffectInstance> effects = c->effects;
    ClipEffectInstance moved = std::move(effects[static_cast<std::size_t>(from)]);
    // `to` is the position in the finished list. With A, B, C and a move from 0 to 2, the erase
    // leaves B, C and the insert at 2 gives B, C, A. The insert stays in range because the
    // shortened list has exactly `to` or more entries.
    effects.erase(effects.begin() + from);
    effects.insert(effects.begin() + to, std::move(moved));
    commitClip(clipId, c->copyWith({.effects = std::move(effects)}));
}

void TimelineCubit::toggleEffectEnabled(const std::string& clipId, std::int64_t index) {
    auto t = targetOf(*this, clipId, index);
    if (!t.clip) return;
    replaceEffect(clipId, index, t.effect->copyWith({.enabled = !t.effect->enabled}));
}

// Appends a whole chain behind the effects the clip already has, in one commit. Effects of the
// wrong medium are taken out first and the rest still goes in.
void TimelineCubit::applyEffectChain(const std::string& clipId, std::vector<ClipEffectInstance> chain) {
    auto c = clip(clipId);
    if (!c) return;
    const bool sound = current().isSoundClip(*c);
    // An effect whose definition is unknown cannot be judged and stays in the chain. The count
    // matters only as zero or more: several misfits give a single notice.
    const auto misfits = std::erase_if(chain, [&](const ClipEffectInstance& e) {
        auto def = e.def();
        return def && !fitsClip(def->category, sound);
    });
    if (misfits > 0) refuseMisfit(*c);
    // Reached also when each effect was a misfit; without this the clip would be committed
    // unchanged.
    if (chain.empty()) return;
    std::vector<ClipEffectInstance> effects = c->effects;
    effects.insert(effects.end(), std::make_move_iterator(chain.begin()), std::make_move_iterator(chain.end()));
    commitClip(clipId, c->copyWith({.effects = std::move(effects)}));
}

void TimelineCubit::setEffectParam(const std::string& clipId, std::int64_t index, const std::string& paramId,
                                   double value, std::int32_t frame) {
    auto t = targetOf(*this, clipId, index);
    // NaN and infinity are dropped here, before they can become a key.
    if (!t.clip || !std::isfinite(value)) return;
    const bool single = staticOnly(*t.effect, paramId);
    // The frame is this method's last argument, while setEffectParamLive takes it before the
    // value. It matters only for an entry that already has several keys.
    replaceEffect(clipId, index, t.effect->withParam(paramId, nextParamValue(keysOf(*t.effect, paramId), frame, value, single)));
}

void TimelineCubit::setEffectParamLive(const std::string& clipId, std::int64_t index, const std::string& paramId,
                                       std::int32_t frame, double value) {
    auto t = targetOf(*this, clipId, index);
    if (!t.clip || !std::isfinite(value)) return;
    const bool single = staticOnly(*t.effect, paramId);
    // The same value rule as setEffectParam, with the result put in as a live change instead of a
    // commit.
    replaceEffect(clipId, index,
                  t.effect->withParam(paramId, nextParamValue(keysOf(*t.effect, paramId), frame, value, single)), true);
}

void TimelineCubit::setEffectColor(const std::string& clipId, std::int64_t index, const std::string& paramId,
                                   std::uint32_t argb) {
    auto t = targetOf(*this, clipId, index);
    if (!t.clip) return;
    replaceEffect(clipId, index, t.effect->withColor(paramId, argb));
}

void TimelineCubit::setEffectFile(const std::string& clipId, std::int64_t index, const std::string& paramId,
                                  std::string path) {
    auto t = targetOf(*this, clipId, index);
    if (!t.clip) return;
    replaceEffect(clipId, index, t.effect->withFile(paramId, std::move(path)));
}

void TimelineCubit::setCurves(const std::string& clipId, std::int64_t index, OrderedMap<std::vector<CurvePoint>> curves) {
    auto t = targetOf(*this, clipId, index);
    if (!t.clip) return;
    replaceEffect(clipId, index, t.effect->copyWith({.curves = std::move(curves)}));
}

void TimelineCubit::addKeyframe(const std::string& clipId, std::int64_t index, const std::string& paramId,
                                std::int32_t frame, double value) {
    auto t = targetOf(*this, clipId, index);
    if (!t.clip || !std::isfinite(value)) return;
    const Keyframes* keys = keysOf(*t.effect, paramId);
    // Unlike setEffectParam, this turns a static entry into an animated one: a single key is kept
    // and the new one joins it. A parameter without an entry starts from a constant of the same
    // value. A parameter that cannot be animated just takes the value.
    Keyframes next = staticOnly(*t.effect, paramId)
                         ? Keyframes::constant(value)
                         : (keys ? *keys : Keyframes::constant(value)).withPoint(frame, value);
    replaceEffect(clipId, index, t.effect->withParam(paramId, std::move(next)));
}

void TimelineCubit::removeKeyframe(const std::string& clipId, std::int64_t index, const std::string& paramId,
                                   std::int32_t frame) {
    auto t = targetOf(*this, clipId, index);
    // The clip is tested before the effect is read, since `effect` is null in an empty target. The
    // other keyframe methods do the same.
    const Keyframes* keys = t.clip ? keysOf(*t.effect, paramId) : nullptr;
    if (!keys) return;
    replaceEffect(clipId, index, t.effect->withParam(paramId, keys->withoutPoint(frame)));
}

void TimelineCubit::dragKeyframe(const std::string& clipId, std::int64_t index, const std::string& paramId,
                                 std::int32_t from, std::int32_t to, double value) {
    auto t = targetOf(*this, clipId, index);
    const Keyframes* keys = t.clip ? keysOf(*t.effect, paramId) : nullptr;
    if (!keys || !std::isfinite(value)) return;
    const auto& all = keys->keys();
    auto source = std::find_if(all.begin(), all.end(), [&](const Keyframe& k) { return k.frame == from; });
    // When no key lies at `from`, the first key lends its interpolation and handles to the moved
    // one. This relies on an entry having at least one key.
    const Keyframe& src = source != all.end() ? *source : all.front();
    Keyframe moved = src;
    moved.frame = to;
    moved.value = value;
    std::vector<Keyframe> next;
    if (staticOnly(*t.effect, paramId)) {
        next = Keyframes::constant(value).keys();  // the one key it may have takes the value
    } else {
        // A single key is not copied over, whatever its frame, so dragging it leaves one key and
        // not two. With keys at 10, 20 and 30, dragging 20 to 25 keeps 10 and 30 and then adds 25.
        if (all.size() > 1)
            for (const auto& k : all)
                if (k.frame != from) next.push_back(k);
        next.push_back(moved);  // last: it replaces a key it lands on
    }
    replaceEffect(clipId, index, t.effect->withParam(paramId, Keyframes(std::move(next))), true);
}

void TimelineCubit::setKeyframeInterp(const std::string& clipId, std::int64_t index, const std::string& paramId,
                                      std::int32_t frame, KeyInterp interp) {
    auto t = targetOf(*this, clipId, index);
    const Keyframes* keys = t.clip ? keysOf(*t.effect, paramId) : nullptr;
    // Without a key on exactly this frame there is nothing to change, and no commit is made.
    if (!keys || !keys->hasPointAt(frame)) return;
    replaceEffect(clipId, index, t.effect->withParam(paramId, keys->withInterpAt(frame, interp)));
}

void TimelineCubit::cycleKeyframeInterp(const std::string& clipId, std::int64_t index, const std::string& paramId,
                                        std::int32_t frame) {
    auto t = targetOf(*this, clipId, index);
    const Keyframes* keys = t.clip ? keysOf(*t.effect, paramId) : nullptr;
    if (!keys || !keys->hasPointAt(frame)) return;
    KeyInterp current = KeyInterp::linear;
    for (const auto& k : keys->keys())
        if (k.frame == frame) current = k.interp;
    // Steps to the next kind and wraps after the last one to value 0. This needs the enum values
    // to run from 0 to kKeyInterpCount - 1 without gaps.
    const auto next = static_cast<KeyInterp>((static_cast<int>(current) + 1) % kKeyInterpCount);
    replaceEffect(clipId, index, t.effect->withParam(paramId, keys->withInterpAt(frame, next)));
}

void TimelineCubit::setKeyframeHandle(const std::string& clipId, std::int64_t index, const std::string& paramId,
                                      std::int32_t frame, std::optional<double> inDf, std::optional<double> inDv,
                                      std::optional<double> outDf, std::optional<double> outDv) {
    auto t = targetOf(*this, clipId, index);
    const Keyframes* keys = t.clip ? keysOf(*t.effect, paramId) : nullptr;
    if (!keys) return;
    // Handles are changed live only; this method makes no commit itself.
    replaceEffect(clipId, index, t.effect->withParam(paramId, keys->withHandle(frame, inDf, inDv, outDf, outDv)), true);
}

void TimelineCubit::copyKeyframes(const std::string& clipId, std::int64_t index, const std::string& paramId) {
    auto t = targetOf(*this, clipId, index);
    const Keyframes* keys = t.clip ? keysOf(*t.effect, paramId) : nullptr;
    if (!keys) return;
    std::shared_ptr<const EffectDef> keep;
    const EffectParam* def = paramDef(*t.effect, paramId, keep);
    KeyframeClipboard board;
    board.paramId = paramId;
    board.keys = *keys;
    board.fromFrame = keys->keys().front().frame;
    board.toFrame = keys->keys().back().frame;
    // The parameter's range travels with the keys so that a paste can scale them to another
    // parameter. Without a definition the range is taken as 0 to 1.
    board.min = def ? def->min : 0;
    board.max = def ? def->max : 1;
    keyframeClipboard_ = std::move(board);
}

void TimelineCubit::pasteKeyframes(const std::string& clipId, std::int64_t index, const std::string& paramId) {
    if (!keyframeClipboard_) return;
    auto t = targetOf(*this, clipId, index);
    if (!t.clip) return;
    std::shared_ptr<const EffectDef> keep;
    const EffectParam* def = paramDef(*t.effect, paramId, keep);
    // If the target has no definition, the copied range serves as the target range too, so source
    // and target range are the same.
    const double toMin = def ? def->min : keyframeClipboard_->min;
    const double toMax = def ? def->max : keyframeClipboard_->max;
    Keyframes keys = keyframeClipboard_->keys.remappedTo(keyframeClipboard_->min, keyframeClipboard_->max, toMin, toMax);
    // A parameter that holds one key takes the value of the first pasted key, already remapped to
    // its range.
    if (staticOnly(*t.effect, paramId)) keys = Keyframes::constant(keys.keys().front().value);
    replaceEffect(clipId, index, t.effect->withParam(paramId, std::move(keys)));
}

namespace {

// A missing value stays missing, which in ClipChanges is the same as a field left out. std::clamp
// would let NaN through, so callers run `finite` first.
std::optional<double> clampedOr(std::optional<double> v, double lo, double hi) {
    return v ? std::optional<double>(std::clamp(*v, lo, hi)) : std::nullopt;
}

// Missing values pass; one NaN or infinity among those given fails the whole set.
bool finite(std::initializer_list<std::optional<double>> values) {
    for (const auto& v : values)
        if (v && !std::isfinite(*v)) return false;
    return true;
}

}  // namespace

namespace {

// Shared end of the sound setters: an unknown clip is ignored, and `live` chooses between a live
// replacement and a commit.
void soundEdit(TimelineCubit& cubit, const std::string& clipId, bool live, const ClipChanges& changes) {
    auto c = cubit.clip(clipId);
    if (!c) return;
    if (live) cubit.replaceLive(clipId, c->copyWith(changes));
    else cubit.commitClip(clipId, c->copyWith(changes));
}

}  // namespace

void TimelineCubit::setClipGain(const std::string& clipId, double gain, bool live) {
    if (!std::isfinite(gain)) return;
    // The gain is a factor held to 0 to 4: 5.0 becomes 4.0 and -1.0 becomes 0.
    soundEdit(*this, clipId, live, {.gain = std::clamp(gain, 0.0, 4.0)});
}

void TimelineCubit::setClipPan(const std::string& clipId, double pan) {
    if (!std::isfinite(pan)) return;
    // The pan has no `live` argument and goes in as a live change each time.
    soundEdit(*this, clipId, true, {.pan = std::clamp(pan, -1.0, 1.0)});
}

void TimelineCubit::setClipEq(const std::string& clipId, std::optional<double> low, std::optional<double> mid,
                              std::optional<double> high, bool live) {
    // One bad number rejects the whole call, so no band is changed while another is left behind.
    if (!finite({low, mid, high})) return;
    // Each band is held to -24 to 24, so 30 is stored as 24. A band that was not given is passed
    // on as missing.
    soundEdit(*this, clipId, live,
              {.eqLow = clampedOr(low, -24, 24), .eqMid = clampedOr(mid, -24, 24), .eqHigh = clampedOr(high, -24, 24)});
}

void TimelineCubit::setClipEqShape(const std::string& clipId, std::optional<double> lowFreq,
                                   std::optional<double> midFreq, std::optional<double> highFreq,
                                   std::optional<double> midQ, bool live) {
    if (!finite({lowFreq, midFreq, highFreq, midQ})) return;
    soundEdit(*this, clipId, live,
              {.eqLowFreq = clampedFrequency(lowFreq),
               .eqMidFreq = clampedFrequency(midFreq),
               .eqMidQ = clampedQ(midQ),
               .eqHighFreq = clampedFrequency(highFreq)});
}

void TimelineCubit::setClipDynamics(const std::string& clipId, std::optional<double> compThreshold,
                                    std::optional<double> compRatio, std::optional<double> reverb, bool live) {
    if (!finite({compThreshold, compRatio, reverb})) return;
    // The ranges differ by field: reverb 0 to 100, threshold -60 to 0, ratio 1 to 20. A ratio of
    // 0.5 is stored as 1.
    soundEdit(*this, clipId, live,
              {.reverb = clampedOr(reverb, 0, 100),
               .compThreshold = clampedOr(compThreshold, -60, 0),
               .compRatio = clampedOr(compRatio, 1, 20)});
}

}  // namespace talvo::bloc::editor
