/*
 * Evaluates and edits keyframe curves, and moves effect instances and effect arrays between memory
 * and JSON. Decoded or edited keys end in a Keyframes, whose non-empty, strictly ordered vector is
 * what valueAt searches before it interpolates between two neighbours. Edits return new objects:
 * those that cannot disturb the frame order build the result through the Sorted constructor, the
 * others go through the public one, which sorts and removes duplicates. Reading an effect array
 * asks the registry of definitions which effects are known, so with an empty registry every effect
 * that has a "def" is kept as opaque.
 */
#include "bloc/editor/effect.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/engine_effects.hpp"

namespace talvo::bloc::editor {

using namespace talvo::json;

namespace {

bool finite(double v) { return std::isfinite(v); }

// With lo above hi the result is hi, as the upper bound is applied last.
double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// The Bezier segment between two keys in the (frame, value) plane, x solved by Newton's method.
double bezierSegment(const Keyframe& l, const Keyframe& r, double frame) {
    // Handles are offsets from their own key, so an incoming handle normally has a negative inDf.
    // Keys at 0 and 30 with outDf 10 and inDf -10 give the control frames 0, 10, 20 and 30.
    const double x0 = l.frame, x1 = l.frame + l.outDf, x2 = r.frame + r.inDf, x3 = r.frame;
    const double y0 = l.value, y1 = l.value + l.outDv, y2 = r.value + r.inDv, y3 = r.value;
    // The first guess is the linear fraction of the way; two keys on one frame would divide by
    // zero and start at 0 instead.
    double u = x3 == x0 ? 0.0 : clampTo((frame - x0) / (x3 - x0), 0.0, 1.0);
    for (int i = 0; i < 10; ++i) {
        const double m = 1 - u;
        const double err = m * m * m * x0 + 3 * m * m * u * x1 + 3 * m * u * u * x2 + u * u * u * x3 - frame;
        // The error is measured in frames, so the search ends within a ten-thousandth of a frame.
        if (std::abs(err) < 1e-4) break;
        const double slope = 3 * m * m * (x1 - x0) + 6 * m * u * (x2 - x1) + 3 * u * u * (x3 - x2);
        // A nearly flat slope would throw the next step far away, so the u reached so far is kept.
        if (std::abs(slope) < 1e-9) break;
        u = clampTo(u - err / slope, 0.0, 1.0);
    }
    const double m = 1 - u;
    return m * m * m * y0 + 3 * m * m * u * y1 + 3 * m * u * u * y2 + u * u * u * y3;
}

}  // namespace

// Finds the t whose X equals x, first by Newton's method and then by bisection, and returns Y
// there. Clamping the control x values to 0..1 keeps X from running backwards, so bisection can
// rely on its order. The control y values are not clamped, so the result may leave 0..1.
double bezierUnit(double c1x, double c1y, double c2x, double c2y, double x) {
    const double x1 = clampTo(c1x, 0.0, 1.0), x2 = clampTo(c2x, 0.0, 1.0);
    auto X = [&](double t) { return 3 * (1 - t) * (1 - t) * t * x1 + 3 * (1 - t) * t * t * x2 + t * t * t; };
    auto dX = [&](double t) { return 3 * (1 - t) * (1 - t) * x1 + 6 * (1 - t) * t * (x2 - x1) + 3 * t * t * (1 - x2); };
    auto Y = [&](double t) { return 3 * (1 - t) * (1 - t) * t * c1y + 3 * (1 - t) * t * t * c2y + t * t * t; };
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double slope = dX(t);
        if (std::abs(slope) < 1e-6) break;
        t = clampTo(t - (X(t) - x) / slope, 0.0, 1.0);
    }
    // Newton's method can stop early on a flat slope or run out of steps. Bisection then starts
    // afresh from t = x and halves the interval at most 32 times, which needs no slope.
    if (std::abs(X(t) - x) > 1e-6) {
        double lo = 0, hi = 1;
        t = x;
        for (int i = 0; i < 32; ++i) {
            const double xt = X(t);
            if (std::abs(xt - x) < 1e-6) break;
            if (xt < x) lo = t;
            else hi = t;
            t = (lo + hi) / 2;
        }
    }
    return Y(t);
}

std::array<double, 4> easeControlPoints(KeyInterp ease) {
    switch (ease) {
        case KeyInterp::easeIn: return {0.42, 0.0, 1.0, 1.0};
        case KeyInterp::easeOut: return {0.0, 0.0, 0.58, 1.0};
        // Serves easeInOut, and also any kind that has no control points of its own.
        default: return {0.42, 0.0, 0.58, 1.0};
    }
}

Keyframes::Keyframes() : keys_{Keyframe{}} {}

// Because the sort is stable, keys on one frame stay in the order given and each overwrites the
// one before: {5, 1.0} followed by {5, 2.0} leaves {5, 2.0}. The strictly increasing frames made
// here are what valueAt and hasPointAt search by.
Keyframes::Keyframes(std::vector<Keyframe> keys) {
    if (keys.empty()) {
        keys_.push_back(Keyframe{});
        return;
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.frame < b.frame; });
    keys_.reserve(keys.size());
    for (auto& k : keys) {
        if (!keys_.empty() && keys_.back().frame == k.frame) keys_.back() = k;
        else keys_.push_back(k);
    }
}

Keyframes Keyframes::constant(double value) { return Keyframes(Sorted{}, {Keyframe{0, value}}); }

// Outside the keys the curve holds its first or last value. Inside, the interpolation kind of the
// left key shapes the whole segment up to the next key.
double Keyframes::valueAt(std::int64_t frame) const {
    const auto& k = keys_;
    if (k.size() == 1 || frame <= k.front().frame) return k.front().value;
    if (frame >= k.back().frame) return k.back().value;
    std::size_t lo = 0, hi = k.size() - 1;
    // Keeps k[lo].frame <= frame < k[hi].frame, which the two early returns established, so the
    // loop ends on neighbouring keys and l and r have different frames.
    while (hi - lo > 1) {
        std::size_t mid = (lo + hi) / 2;
        if (frame < k[mid].frame) hi = mid;
        else lo = mid;
    }
    const Keyframe& l = k[lo];
    const Keyframe& r = k[lo + 1];
    const double t = static_cast<double>(frame - l.frame) / static_cast<double>(r.frame - l.frame);
    const double d = r.value - l.value;
    switch (l.interp) {
        case KeyInterp::linear: return l.value + d * t;
        case KeyInterp::hold: return l.value;
        // Starts and ends with zero slope: from 0 to 100 at t = 0.25 the factor is 0.0625 * 2.5 =
        // 0.15625, giving 15.625.
        case KeyInterp::smooth: return l.value + d * (t * t * (3 - 2 * t));
        case KeyInterp::bezier: return bezierSegment(l, r, static_cast<double>(frame));
        case KeyInterp::easeIn:
        case KeyInterp::easeOut:
        case KeyInterp::easeInOut: {
            auto c = easeControlPoints(l.interp);
            // The ease is solved in the unit square and then scaled by the value difference, so
            // one set of control points serves segments of any length and height.
            return l.value + d * bezierUnit(c[0], c[1], c[2], c[3], t);
        }
    }
    return l.value;
}

bool Keyframes::hasPointAt(std::int64_t frame) const {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), frame,
                               [](const Keyframe& k, std::int64_t f) { return k.frame < f; });
    return it != keys_.end() && it->frame == frame;
}

// Puts a key at the frame in place of one already there. The new key is linear and has no handles,
// whatever the old one had. It is appended at the end and the sorting constructor moves it into
// place.
Keyframes Keyframes::withPoint(std::int32_t frame, double value) const {
    if (!finite(value)) return *this;
    std::vector<Keyframe> out;
    out.reserve(keys_.size() + 1);
    for (const auto& k : keys_)
        if (k.frame != frame) out.push_back(k);
    out.push_back(Keyframe{frame, value});
    return Keyframes(std::move(out));
}

// Frames are unique, so at most one key goes and a frame without a key gives an equal curve. The
// last remaining key cannot be removed, since a curve must hold at least one.
Keyframes Keyframes::withoutPoint(std::int32_t frame) const {
    if (keys_.size() < 2) return *this;
    std::vector<Keyframe> out;
    for (const auto& k : keys_)
        if (k.frame != frame) out.push_back(k);
    if (out.empty()) out.push_back(keys_.front());
    return Keyframes(std::move(out));
}

Keyframes Keyframes::withInterpAt(std::int32_t frame, KeyInterp interp) const {
    auto it = std::find_if(keys_.begin(), keys_.end(), [&](const Keyframe& k) { return k.frame == frame; });
    if (it == keys_.end()) return *this;
    std::vector<Keyframe> out = keys_;
    std::size_t i = static_cast<std::size_t>(it - keys_.begin());
    Keyframe& key = out[i];
    // A key turned to bezier without an outgoing handle gets flat handles a third of the way in
    // from both ends, replacing the incoming handle of the next key. For keys at 0 and 30 that is
    // outDf 10 and inDf -10; frames then advance evenly with u and the segment has the same shape
    // as smooth. A key that already has an outgoing handle, or is the last one, only changes its
    // kind.
    if (interp == KeyInterp::bezier && i + 1 < out.size() && key.outDf == 0 && key.outDv == 0) {
        Keyframe& next = out[i + 1];
        const double third = static_cast<double>(next.frame - key.frame) / 3.0;
        key.interp = interp;
        key.outDf = third;
        key.outDv = 0;
        next.inDf = -third;
        next.inDv = 0;
    } else {
        key.interp = interp;
    }
    return Keyframes(Sorted{}, std::move(out));
}

// An absent or non-finite argument leaves its field as it was, so one side of the handle can be
// moved alone. A frame without a key gives an equal curve. The interpolation kind is not touched,
// and handles shape the curve only while the left key is bezier.
Keyframes Keyframes::withHandle(std::int32_t frame, std::optional<double> inDf, std::optional<double> inDv,
                                std::optional<double> outDf, std::optional<double> outDv) const {
    std::vector<Keyframe> out = keys_;
    auto take = [](double& field, const std::optional<double>& v) {
        if (v && finite(*v)) field = *v;
    };
    for (auto& k : out) {
        if (k.frame != frame) continue;
        take(k.inDf, inDf);
        take(k.inDv, inDv);
        take(k.outDf, outDf);
        take(k.outDv, outDv);
        break;
    }
    return Keyframes(Sorted{}, std::move(out));
}

// Maps the values linearly from one range to the other and clamps them. From 0..1 to 0..100 the
// scale is 100, so the value 0.25 becomes 25. Value handles are differences, so they take the
// scale without the offset: an outDv of 0.1 becomes 10. Frames and frame handles stay. An empty
// source range has scale 0, which sends each value to toMin and flattens the handles.
Keyframes Keyframes::remappedTo(double fromMin, double fromMax, double toMin, double toMax) const {
    if (!finite(fromMin) || !finite(fromMax) || !finite(toMin) || !finite(toMax)) return *this;
    const double s = fromMax == fromMin ? 0.0 : (toMax - toMin) / (fromMax - fromMin);
    std::vector<Keyframe> out = keys_;
    for (auto& k : out) {
        double v = (k.value - fromMin) * s + toMin;
        k.value = finite(v) ? clampTo(v, toMin, toMax) : toMin;
        k.outDv *= s;
        k.inDv *= s;
    }
    return Keyframes(Sorted{}, std::move(out));
}

Json Keyframes::toJson() const {
    Json out = Json::array();
    for (const auto& k : keys_) {
        Json key = Json::array({k.frame, json::finite(k.value)});
        // Handles sit after the kind, so a key with handles writes its kind even when it is
        // linear. A plain linear key is [10, 0.5], the same key on hold is [10, 0.5, 2].
        if (k.hasHandles()) {
            key.push_back(static_cast<int>(k.interp));
            for (double h : {k.outDf, k.outDv, k.inDf, k.inDv}) key.push_back(json::finite(h));
        } else if (k.interp != KeyInterp::linear) {
            key.push_back(static_cast<int>(k.interp));
        }
        out.push_back(std::move(key));
    }
    return out;
}

Keyframes Keyframes::fromJson(const Json& value, const Path& at) {
    requireArray(value, at);
    std::vector<Keyframe> keys;
    keys.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        Path kp = at.item(i);
        const Json& e = requireArray(value[i], kp);
        if (e.size() < 2) fail(kp, "a key needs a frame and a value");
        Keyframe k;
        k.frame = int32(e[0], kp.item(0));
        k.value = number(e[1], kp.item(1));
        if (e.size() > 2) {
            std::int32_t n = int32(e[2], kp.item(2));
            // Checked before the cast, so that a number outside the enumeration never becomes a
            // KeyInterp.
            if (n < 0 || n >= kKeyInterpCount) fail(kp.item(2), "unknown interpolation");
            k.interp = static_cast<KeyInterp>(n);
        }
        // Handles are read only when all four are present; a key with four to six entries keeps
        // zero handles. The order is out before in, as toJson writes it.
        if (e.size() > 6) {
            k.outDf = number(e[3], kp.item(3));
            k.outDv = number(e[4], kp.item(4));
            k.inDf = number(e[5], kp.item(5));
            k.inDv = number(e[6], kp.item(6));
        }
        keys.push_back(k);
    }
    // The public constructor sorts and removes duplicates, so the array may come in any order, and
    // an empty one gives the single default key.
    return Keyframes(std::move(keys));
}

std::string EffectParam::name() const { return effectLabel(nameKey); }
std::string EffectDef::name() const { return effectLabel(nameKey); }

// Each colour parameter gets its default colour, and each other one a single key at frame 0; for a
// choice that key holds the index of the default option. The files and curves start empty.
ClipEffectInstance ClipEffectInstance::fromDef(const EffectDef& def) {
    ClipEffectInstance e;
    e.defId = def.id;
    for (const auto& p : def.params) {
        if (p.isColor) e.colors.set(p.id, p.defaultColor);
        else e.params.set(p.id, Keyframes::constant(p.defaultValue));
    }
    return e;
}

// Does not ask the registry, so readEffects can check the members of unregistered effects too. A
// "p" or "c" must be an object when present, while an "f" or "cv" of another type is passed over.
ClipEffectInstance ClipEffectInstance::decode(const Json& o, const Path& at) {
    requireObject(o, at);
    ClipEffectInstance e;
    e.defId = reqText(o, "def", at);
    e.enabled = optBool(o, "on", at, true);
    if (const Json* p = find(o, "p")) {
        Path pp = at.child("p");
        requireObject(*p, pp);
        for (auto it = p->begin(); it != p->end(); ++it) e.params.set(it.key(), Keyframes::fromJson(*it, pp.child(it.key())));
    }
    if (const Json* c = find(o, "c")) {
        Path cp = at.child("c");
        requireObject(*c, cp);
        for (auto it = c->begin(); it != c->end(); ++it) e.colors.set(it.key(), argb(*it, cp.child(it.key())));
    }
    if (const Json* f = find(o, "f"); f && f->is_object()) {
        Path fp = at.child("f");
        for (auto it = f->begin(); it != f->end(); ++it) e.files.set(it.key(), text(*it, fp.child(it.key())));
    }
    if (const Json* cv = find(o, "cv"); cv && cv->is_object()) {
        Path vp = at.child("cv");
        for (auto it = cv->begin(); it != cv->end(); ++it) {
            Path chp = vp.child(it.key());
            const Json& pts = requireArray(*it, chp);
            std::vector<CurvePoint> points;
            for (std::size_t i = 0; i < pts.size(); ++i) {
                Path ip = chp.item(i);
                const Json& pt = requireArray(pts[i], ip);
                if (pt.size() < 2) fail(ip, "a curve point needs two numbers");
                points.push_back({number(pt[0], ip.item(0)), number(pt[1], ip.item(1))});
            }
            e.curves.set(it.key(), std::move(points));
        }
    }
    return e;
}

// The members are decoded before the definition is looked up, so a type error fails even when the
// id is not registered.
std::optional<ClipEffectInstance> ClipEffectInstance::fromJson(const Json& o, const Path& at) {
    requireObject(o, at);
    if (!find(o, "def")) return std::nullopt;
    ClipEffectInstance e = decode(o, at);
    if (!effectDefById(e.defId)) return std::nullopt;
    return e;
}

Json ClipEffectInstance::toJson() const {
    Json o = Json::object();
    o["def"] = defId;
    o["on"] = enabled;
    Json p = Json::object();
    for (const auto& [k, v] : params) p[k] = v.toJson();
    // Written even when empty, unlike the colours, files and curves, which appear only when they
    // hold something.
    o["p"] = std::move(p);
    if (!colors.empty()) {
        Json c = Json::object();
        for (const auto& [k, v] : colors) c[k] = v;
        o["c"] = std::move(c);
    }
    if (!files.empty()) {
        Json f = Json::object();
        for (const auto& [k, v] : files) f[k] = v;
        o["f"] = std::move(f);
    }
    if (!curves.empty()) {
        Json cv = Json::object();
        for (const auto& [k, pts] : curves) {
            Json a = Json::array();
            for (const auto& pt : pts) a.push_back(Json::array({json::finite(pt[0]), json::finite(pt[1])}));
            cv[k] = std::move(a);
        }
        o["cv"] = std::move(cv);
    }
    return o;
}

ClipEffectInstance ClipEffectInstance::withParam(std::string paramId, Keyframes keys) const {
    ClipEffectInstance e = *this;
    e.params.set(std::move(paramId), std::move(keys));
    return e;
}
ClipEffectInstance ClipEffectInstance::withColor(std::string paramId, std::uint32_t argb) const {
    ClipEffectInstance e = *this;
    e.colors.set(std::move(paramId), argb);
    return e;
}
ClipEffectInstance ClipEffectInstance::withFile(std::string paramId, std::string path) const {
    ClipEffectInstance e = *this;
    e.files.set(std::move(paramId), std::move(path));
    return e;
}
// A field that is set replaces the whole map and is not merged into it, so callers must pass the
// entries they want to keep. The definition and the engine's id carry over.
ClipEffectInstance ClipEffectInstance::copyWith(const EffectChanges& c) const {
    ClipEffectInstance e = *this;
    if (c.enabled) e.enabled = *c.enabled;
    if (c.params) e.params = *c.params;
    if (c.colors) e.colors = *c.colors;
    if (c.files) e.files = *c.files;
    if (c.curves) e.curves = *c.curves;
    return e;
}
std::shared_ptr<const EffectDef> ClipEffectInstance::def() const { return effectDefById(defId); }
// Counts keys and does not compare values, so two keys of equal value count as animated.
bool ClipEffectInstance::isAnimated() const {
    for (const auto& [_, k] : params)
        if (k.keys().size() > 1) return true;
    return false;
}

void readEffects(const Json& value, const Path& at, std::vector<ClipEffectInstance>& effects,
                 std::vector<OpaqueEffect>& opaque) {
    if (!value.is_array()) return;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const Json& e = value[i];
        if (!e.is_object() || !find(e, "def")) continue;
        Path ep = at.item(i);
        ClipEffectInstance inst = ClipEffectInstance::decode(e, ep);
        // The index is the place among the effects kept so far, dropped entries not counted. For
        // A, X, B with X unregistered, X gets 1 + 0 = 1. Both vectors are appended to, so they
        // should be empty at the start for the index to match the array.
        if (effectDefById(inst.defId)) effects.push_back(std::move(inst));
        else opaque.push_back({effects.size() + opaque.size(), e});
    }
}

// Merges the two lists by the length of the output so far. With A and B registered and X at index
// 1, A is written, then X as the length has reached 1, then B. If effects were removed since
// reading, the opaque ones left over follow at the end. Opaque entries must be in ascending index
// order, as readEffects leaves them, because only the next one is compared.
Json writeEffects(const std::vector<ClipEffectInstance>& effects, const std::vector<OpaqueEffect>& opaque) {
    Json out = Json::array();
    std::size_t ei = 0, oi = 0;
    while (ei < effects.size() || oi < opaque.size()) {
        if (oi < opaque.size() && (ei == effects.size() || opaque[oi].index <= out.size())) out.push_back(opaque[oi++].json);
        else out.push_back(effects[ei++].toJson());
    }
    return out;
}

}  // namespace talvo::bloc::editor
