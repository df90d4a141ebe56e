/*
 * Stores per-clip notes beside the engine's document and works out which parts of an effect need
 * noting. effectNoteOf compares an effect as made with the engine's reading of it, and withNote
 * lays the noted entries back over a reading. InterfaceState::set stores a clip's state, or drops
 * it when it is all defaults. The store is a vector in arrival order plus a map from id to
 * position, and the two must change together.
 */
#include "bloc/editor/timeline/interface_state.hpp"

#include <algorithm>
#include <unordered_set>

namespace talvo::bloc::editor::timeline {

Json ClipPin::toJson() const {
    Json o = Json::object();
    o["at"] = json::finite(at);
    o["text"] = text;
    o["colour"] = colour;
    return o;
}

std::size_t ClipPinHash::operator()(const ClipPin& p) const {
    // Equality looks at time and text alone, so the hash takes nothing else. Zero and negative
    // zero compare equal, and both are hashed as 0.0.
    std::size_t h = std::hash<double>{}(p.at == 0 ? 0.0 : p.at);
    return h ^ (std::hash<std::string>{}(p.text) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}

namespace {

bool sameFramesAndValues(const Keyframes& a, const Keyframes& b) {
    return std::equal(a.keys().begin(), a.keys().end(), b.keys().begin(), b.keys().end(),
                      [](const Keyframe& x, const Keyframe& y) { return x.frame == y.frame && x.value == y.value; });
}

// Whether the note's keys of a parameter stand for what the engine holds of it.
bool keysFit(const Keyframes* held, const Keyframes& noted) { return !held || sameFramesAndValues(*held, noted); }

template <class V>
void differing(const OrderedMap<V>& made, const OrderedMap<V>& held, OrderedMap<V>& out) {
    for (const auto& [name, value] : made)
        if (const V* h = held.find(name); !h || !(*h == value)) out.set(name, value);
}

template <class V>
void putBack(const OrderedMap<V>& noted, OrderedMap<V>& into) {
    for (const auto& [name, value] : noted) into.set(name, value);
}

}  // namespace

Json EffectNote::toJson() const {
    // Filling an effect instance reuses its JSON form for the four maps; `def` and `on` are then
    // removed, as a note holds neither.
    ClipEffectInstance e;
    e.params = params;
    e.colors = colors;
    e.files = files;
    e.curves = curves;
    Json o = e.toJson();
    o.erase("def");
    o.erase("on");
    return o;
}

EffectNote effectNoteOf(const ClipEffectInstance& made, const ClipEffectInstance& held) {
    EffectNote n;
    for (const auto& [name, keys] : made.params) {
        const Keyframes* h = held.params.find(name);
        // Bezier keys at frames 0 and 30 that come back with the same values but other handles are
        // noted. If the value at frame 30 came back changed, the parameter is left out.
        if ((!h || !(*h == keys)) && keysFit(h, keys)) n.params.set(name, keys);
    }
    differing(made.colors, held.colors, n.colors);
    differing(made.files, held.files, n.files);
    differing(made.curves, held.curves, n.curves);
    return n;
}

ClipEffectInstance withNote(ClipEffectInstance held, const EffectNote& note) {
    for (const auto& [name, keys] : note.params)
        if (keysFit(held.params.find(name), keys)) held.params.set(name, keys);
    putBack(note.colors, held.colors);
    putBack(note.files, held.files);
    putBack(note.curves, held.curves);
    return held;
}

ClipInterfaceState ClipInterfaceState::copyWith(const ClipInterfaceStateChanges& c) const {
    ClipInterfaceState r = *this;
    if (c.enabled) r.enabled = *c.enabled;
    if (c.group) r.group = c.group;
    // An empty optional means leave as is, so removing a value takes its own flag. The flags come
    // after the values and win when both are given.
    if (c.clearGroup) r.group.reset();
    if (c.colour) r.colour = c.colour;
    if (c.clearColour) r.colour.reset();
    if (c.pins) r.pins = *c.pins;
    if (c.heldGain) r.heldGain = c.heldGain;
    if (c.heldGainEnv) r.heldGainEnv = *c.heldGainEnv;
    if (c.clearHeld) {
        r.heldGain.reset();
        r.heldGainEnv.clear();
    }
    return r;
}

Json ClipInterfaceState::toJson() const {
    Json o = Json::object();
    // A default value is left out, so a state of nothing but defaults gives an empty object.
    if (!enabled) o["enabled"] = false;
    if (group) o["group"] = *group;
    if (colour) o["colour"] = *colour;
    if (!pins.empty()) {
        Json a = Json::array();
        for (const auto& p : pins) a.push_back(p.toJson());
        o["pins"] = std::move(a);
    }
    if (heldGain) o["heldGain"] = json::finite(*heldGain);
    if (path) o["path"] = *path;
    if (!heldGainEnv.empty()) {
        Json a = Json::array();
        for (const auto& p : heldGainEnv) {
            Json point = Json::array();
            for (double v : p) point.push_back(json::finite(v));
            a.push_back(std::move(point));
        }
        o["heldGainEnv"] = std::move(a);
    }
    if (titleGradient) o["titleGradient"] = true;
    if (titleGradientColor != 0xFF000000) o["titleGradientColor"] = titleGradientColor;
    if (!titleItems.empty()) {
        Json a = Json::array();
        for (const auto& i : titleItems) a.push_back(i.toJson());
        o["titleItems"] = std::move(a);
    }
    if (!effects.empty()) {
        Json e = Json::object();
        for (const auto& [id, note] : effects) e[id] = note.toJson();
        o["effects"] = std::move(e);
    }
    return o;
}

ClipInterfaceState InterfaceState::of(const std::string& id) const {
    auto it = at_.find(id);
    return it == at_.end() ? ClipInterfaceState{} : notes_[it->second].second;
}

void InterfaceState::set(const std::string& id, const ClipInterfaceState& notes) {
    auto it = at_.find(id);
    if (notes.isDefault()) {
        if (it == at_.end()) return;
        // The position is copied before the erase invalidates the iterator. Later notes then move
        // down one: with a, b, c at 0, 1, 2, removing a puts b at 0 and c at 1, which the loop
        // writes back to the map.
        const std::size_t gone = it->second;
        at_.erase(it);
        notes_.erase(notes_.begin() + static_cast<std::ptrdiff_t>(gone));
        for (std::size_t i = gone; i < notes_.size(); ++i) at_[notes_[i].first] = i;
    } else if (it != at_.end()) {
        notes_[it->second].second = notes;
    } else {
        at_.emplace(id, notes_.size());
        notes_.emplace_back(id, notes);
    }
}

void InterfaceState::update(const std::string& id, const std::function<ClipInterfaceState(const ClipInterfaceState&)>& f) {
    set(id, f(of(id)));
}

std::vector<std::string> InterfaceState::group(const std::string& id) const {
    std::vector<std::string> out;
    auto g = of(id).group;
    if (!g) return out;
    bool seen = false;
    for (const auto& [k, v] : notes_) {
        if (v.group == g) {
            out.push_back(k);
            seen = seen || k == id;
        }
    }
    if (!seen) out.push_back(id);
    return out;
}

void InterfaceState::ungroup(const std::vector<std::string>& ids) {
    // Because this goes through set, a clip whose group was its only note leaves the store
    // altogether.
    for (const auto& id : ids) set(id, of(id).copyWith({.clearGroup = true}));
}

void InterfaceState::regroup(const std::vector<std::string>& ids, const std::string& group) {
    for (const auto& id : ids) set(id, of(id).copyWith({.group = group}));
}

void InterfaceState::retain(const std::vector<std::string>& ids) {
    std::unordered_set<std::string> keep(ids.begin(), ids.end());
    std::vector<std::pair<std::string, ClipInterfaceState>> next;
    next.reserve(notes_.size());
    for (auto& note : notes_)
        if (keep.contains(note.first)) next.push_back(std::move(note));
    notes_ = std::move(next);
    // Dropping notes shifts positions, so the index is rebuilt whole. Ids without a note add
    // nothing.
    at_.clear();
    for (std::size_t i = 0; i < notes_.size(); ++i) at_.emplace(notes_[i].first, i);
}

}  // namespace talvo::bloc::editor::timeline
