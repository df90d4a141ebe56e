/*
 * Works out the engine commands that turn one timeline layout into another. Edits::reconcile runs
 * a Reconciler over both layouts, matching clips by id: clips that are gone are removed first,
 * then Placement moves and resizes the ones that stay, then new clips go in, and the remaining
 * settings come last. Effects are matched by id in the same way, and trackEffects uses only that
 * part. Clip positions become frames before they are compared, so a shift too small to change a
 * frame sends nothing. The commands build on each other and must be applied in the order returned.
 */
#include "service/engine/edits.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::service::engine {

namespace {

namespace tl = bloc::editor::timeline;
using bloc::editor::Keyframe;

// Every time of a layout goes to frames by the same rounding, and a duration is the difference of
// two rounded ends, so touching clips stay touching and seconds from frames give the same frames.
struct Frames {
    std::int64_t start = 0;
    std::int64_t dur = 0;
    std::int64_t src = 0;
};

Frames framesOf(const TimeGrid& g, double start, double length, double sourceStart) {
    // At 10 frames a second, start 0.14 and length 0.14 put the ends at 1.4 and 2.8, which round
    // to frames 1 and 3. The duration is then 2, though the length alone would round to 1.
    const std::int64_t s = g.frameAt(start, Rounding::nearest);
    return {s, g.frameAt(start + length, Rounding::nearest) - s, g.frameAt(sourceStart, Rounding::nearest)};
}

// A constant speed, the only kind whose range the engine checks against its material.
std::optional<double> constantSpeedOf(const TimelineLayout& l) {
    if (l.speedRamp || l.freezeAt) return std::nullopt;
    return l.speed;
}

// Where the engine's source range starts: a reversed clip plays down from the far end of what it
// consumes.
double engineSourceStart(const TimelineLayout& l) {
    // With speed -2, length 3 and sourceStart 1 the clip uses 6 seconds of source and starts from
    // 7; a forward clip starts at sourceStart itself.
    const auto speed = constantSpeedOf(l);
    return speed && *speed < 0 ? l.sourceStart - *speed * l.length : l.sourceStart;
}

Frames framesOf(const TimeGrid& g, const TimelineLayout& l) { return framesOf(g, l.start, l.length, engineSourceStart(l)); }

// An empty track passes, so this test does not promise that a first key exists.
bool finiteKeys(const Keyframes& k) {
    return std::ranges::all_of(k.keys(), [](const Keyframe& key) {
        return std::isfinite(key.value) && std::isfinite(key.outDf) && std::isfinite(key.outDv) &&
               std::isfinite(key.inDf) && std::isfinite(key.inDv);
    });
}

// A layout that fails is refused as a whole by run, before any command is made from it. Opacity is
// not tested here: it goes through json::finite when it is sent.
bool finiteLayout(const TimelineLayout& l) {
    for (double x : {l.start, l.length, l.sourceStart, l.gain, l.speed, l.freezeAt.value_or(0.0)})
        if (!std::isfinite(x)) return false;
    // Two finite numbers can still add up to infinity, and this sum is what framesOf rounds.
    if (!std::isfinite(l.start + l.length)) return false;
    if (l.gainEnv && !finiteKeys(*l.gainEnv)) return false;
    if (l.speedRamp && !finiteKeys(*l.speedRamp)) return false;
    for (const auto& e : l.effects) {
        for (const auto& [_, k] : e.params)
            if (!finiteKeys(k)) return false;
        for (const auto& [_, comps] : e.vectors)
            if (!std::ranges::all_of(comps, finiteKeys)) return false;
        for (const auto& [_, pts] : e.points)
            for (const auto& p : pts)
                if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
    }
    return true;
}

// Two wrappers in one: typed("scalar", 0.5) gives {"static": {"scalar": 0.5}}.
Json typed(std::string_view type, Json v) { return commands::staticValue(commands::paramValue(type, std::move(v))); }

// Finds a parameter's descriptor by effect kind and parameter name. It holds pointers into the
// catalogue, which must outlive it; with no catalogue every lookup gives null, and settings then
// sends no parameters at all.
class ParamTypes {
public:
    explicit ParamTypes(const EngineCatalog* catalogue) {
        if (!catalogue) return;
        for (const auto& e : catalogue->effects) byKind_.emplace(e.id, &e);
    }
    const ParamDescriptor* find(const std::string& kind, const std::string& name) const {
        auto it = byKind_.find(kind);
        return it == byKind_.end() ? nullptr : it->second->param(name);
    }

private:
    std::unordered_map<std::string, const EffectDescriptor*> byKind_;
};

// Turns a key track into the form its type needs, or none for a type not handled here. It reads
// the first key, so the track must not be empty. Only an animatable scalar becomes a curve, with
// two keys or more, or with a single key when it is marked as an envelope; the other types take
// the first key's value alone.
std::optional<Json> keyedValue(const ParamDescriptor& d, const Keyframes& k, const TimeGrid& g, bool envelope = false) {
    const double first = k.keys().front().value;
    if (d.type == "scalar") {
        if ((k.keys().size() >= 2 || envelope) && d.animatable) return commands::curve(tl::curveOf(g, k, "scalar"));
        return typed("scalar", first);
    }
    if (d.type == "integer") return typed("integer", roundHalfAway(first));
    if (d.type == "bool") return typed("bool", first >= 0.5);
    if (d.type == "choice") {
        // The number is an index into options: with two options, 1.2 rounds to 1 and sends the
        // second text, while 2 is out of range and sends nothing.
        const std::int64_t i = roundHalfAway(first);
        if (i >= 0 && static_cast<std::size_t>(i) < d.options.size()) return typed("text", d.options[i]);
    }
    return std::nullopt;
}

std::optional<Json> vectorValue(const ParamDescriptor& d, const std::vector<Keyframes>& comps, const TimeGrid& g) {
    const std::size_t n = d.type == "vec2" ? 2 : d.type == "vec3" ? 3 : 0;
    if (n == 0 || comps.size() != n) return std::nullopt;
    const bool animated =
        d.animatable && std::ranges::any_of(comps, [](const Keyframes& k) { return k.keys().size() >= 2; });
    // Reads every component at one frame; when nothing is animated the frame is ignored and the
    // first keys are used.
    auto at = [&](std::int64_t frame) {
        Json v = Json::array();
        for (const auto& k : comps) v.push_back(animated ? k.valueAt(frame) : k.keys().front().value);
        return v;
    };
    if (!animated) return typed(d.type, at(0));
    // A component that stays put adds no point of its own.
    std::vector<std::int64_t> frames;
    for (const auto& k : comps)
        if (k.keys().size() >= 2)
            for (const auto& key : k.keys()) frames.push_back(key.frame);
    // The curve has one list of points for the whole vector, so the key frames of the moving
    // components are merged. With x keys at 0 and 20 and y keys at 10 and 20 the points stand at
    // 0, 10 and 20, each with both components' values at that frame.
    std::ranges::sort(frames);
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    const auto& lead = comps.front().keys();
    Json points = Json::array();
    for (std::int64_t f : frames) {
        Json p = Json::object();
        p["at"] = commands::timeJson(g.frames(f));
        p["value"] = commands::paramValue(d.type, at(f));
        // The way a point runs on to the next is taken from the first component alone: in that
        // example frame 10 has no x key and is linear.
        auto it = std::ranges::find_if(lead, [&](const Keyframe& key) { return key.frame == f; });
        p["interp"] = it == lead.end() ? Json("linear") : tl::interpOf(*it, it + 1 == lead.end() ? nullptr : &*(it + 1));
        points.push_back(std::move(p));
    }
    return commands::curve(std::move(points));
}

Json pointsJson(const std::vector<std::array<double, 2>>& pts) {
    Json a = Json::array();
    for (const auto& p : pts) a.push_back(Json::array({p[0], p[1]}));
    return a;
}

template <class V>
const V* previousOf(const bloc::editor::OrderedMap<V>* prev, const std::string& name) {
    return prev ? prev->find(name) : nullptr;
}

// The indexes of `seq` that form a longest strictly increasing run of values.
std::vector<bool> longestIncreasing(const std::vector<std::size_t>& seq) {
    // tails[k] is the smallest value that ends a run of k + 1 values, and tailAt tells where it
    // stands; parent links each index to the one before it in its run. For 2, 0, 1 the run found
    // is 0, 1, so the first entry is marked false and the other two true.
    std::vector<std::size_t> tails, tailAt;
    std::vector<std::ptrdiff_t> parent(seq.size(), -1);
    for (std::size_t i = 0; i < seq.size(); ++i) {
        auto pos = static_cast<std::size_t>(std::ranges::lower_bound(tails, seq[i]) - tails.begin());
        if (pos > 0) parent[i] = static_cast<std::ptrdiff_t>(tailAt[pos - 1]);
        if (pos == tails.size()) {
            tails.push_back(seq[i]);
            tailAt.push_back(i);
        } else {
            tails[pos] = seq[i];
            tailAt[pos] = i;
        }
    }
    std::vector<bool> keep(seq.size(), false);
    // Walks the run back from its last index; an empty input starts at -1 and marks nothing.
    for (auto i = tailAt.empty() ? -1 : static_cast<std::ptrdiff_t>(tailAt.back()); i >= 0; i = parent[i])
        keep[static_cast<std::size_t>(i)] = true;
    return keep;
}

// Range changes and moves, ordered so that each lands on room that is free when it applies: a
// clip waits for the clips in its way to leave; clips that wait on each other are untangled by
// parking one past the end of its target track.
class Placement {
public:
    // Works on a model of the tracks kept in step with the commands: enter every clip with occupy
    // first, then add the changes, then call run once. Commands are appended to out as they are
    // decided, after whatever it already holds.
    Placement(const TimeGrid& grid, Json& out) : grid_(grid), out_(out) {}

    // The number returned indexes clips_ and waiters_ alike, so both must grow together. A clip
    // with no change of its own has to be entered too, since it can stand in the way of others.
    int occupy(const std::string& id, const std::string& track, Frames at) {
        const int c = static_cast<int>(clips_.size());
        clips_.push_back({id, track, at});
        auto& t = tracks_[track];
        t.byStart.emplace(at.start, c);
        t.farEnd = std::max(t.farEnd, at.start + at.dur);
        waiters_.emplace_back();
        return c;
    }

    // `speed` is the clip's constant speed in the engine when its ranges change (none for another
    // time map) and `next` the one it ends with; `lead` goes right before the range change.
    void change(int clip, const std::string& track, Frames target, std::optional<double> speed = std::nullopt,
                double next = 1, Json lead = Json::array()) {
        const auto& cur = clips_[static_cast<std::size_t>(clip)].at;
        ops_.push_back({clip, track, target, target.dur != cur.dur || target.src != cur.src, speed, next, std::move(lead)});
        auto& t = tracks_[track];
        // Counting targets as well as present ends keeps a parked clip clear of the clips still to
        // arrive.
        t.farEnd = std::max(t.farEnd, target.start + target.dur);
    }

    // Two clips that swap places show the course. A on 0 to 10 and B on 10 to 20 block each other;
    // A is parked at 20, B moves to 0, which wakes A, and A moves to 10: three moves.
    void run() {
        // ops_ must not grow from here on, because attempt keeps references into it and works out
        // an index from an address.
        for (std::size_t i = 0; i < ops_.size(); ++i) attempt(i);
        // Everything left waits on something: park the first waiting clip out of the way, once each.
        for (;;) {
            auto next = std::ranges::find_if(ops_, [](const Op& o) { return !o.done && !o.parked; });
            if (next == ops_.end()) break;
            // The parked mark is never cleared, so this loop ends after at most one round for each
            // operation.
            park(*next);
            attempt(static_cast<std::size_t>(next - ops_.begin()));
        }
        // Only a target that overlaps a clip staying put remains; the engine refuses it as it is.
        for (auto& op : ops_)
            if (!op.done) execute(op, true);
    }

private:
    struct Clip {
        std::string id;
        std::string track;
        Frames at;
    };
    struct Track {
        std::multimap<std::int64_t, int> byStart;
        // Only ever raised, even when the last clip leaves, so it may lie beyond the true end.
        std::int64_t farEnd = 0;
    };
    struct Op {
        int clip;
        std::string track;
        Frames target;
        bool ranges;
        std::optional<double> speed;
        double next = 1;
        Json lead;
        bool done = false;
        bool parked = false;
    };

    // A clip other than `self` on `track` that [start, start + dur) meets, or -1.
    int blocker(const std::string& track, std::int64_t start, std::int64_t dur, int self) const {
        if (dur <= 0) return -1;
        auto tit = tracks_.find(track);
        if (tit == tracks_.end()) return -1;
        const auto& m = tit->second.byStart;
        // The clip that starts just before may reach into the span, so the scan begins one entry
        // back. That is enough as long as clips on a track do not overlap each other.
        auto it = m.lower_bound(start);
        if (it != m.begin()) --it;
        for (; it != m.end() && it->first < start + dur; ++it) {
            const auto& c = clips_[static_cast<std::size_t>(it->second)];
            // Ends are exclusive: a clip on 0 to 10 does not block a span that starts at 10.
            if (it->second != self && c.at.dur > 0 && c.at.start + c.at.dur > start) return it->second;
        }
        return -1;
    }

    void place(int c, const std::string& track, std::int64_t start, std::int64_t dur, std::int64_t src) {
        auto& clip = clips_[static_cast<std::size_t>(c)];
        auto& from = tracks_[clip.track].byStart;
        // Other clips may share this start, so the entry to erase is told by its clip number.
        for (auto [it, end] = from.equal_range(clip.at.start); it != end; ++it)
            if (it->second == c) {
                from.erase(it);
                break;
            }
        clip.track = track;
        clip.at = {start, dur, src};
        auto& to = tracks_[track];
        to.byStart.emplace(start, c);
        to.farEnd = std::max(to.farEnd, start + dur);
    }

    void moveCmd(int c, const std::string& track, std::int64_t start) {
        const auto& clip = clips_[static_cast<std::size_t>(c)];
        out_.push_back(Commands::moveClip(clip.id, grid_.frames(start), track));
        place(c, track, start, clip.at.dur, clip.at.src);
    }

    // The engine checks the source range against the clip's media at the speed the clip has then:
    // the range covers what that speed consumes. When the speed's sign is about to flip, the
    // following time map recomputes the range from its start, so it is sent empty.
    void rangesCmd(int c, Op& op) {
        const Frames& f = op.target;
        // The lead comes right before the range change, since the speed it sets is what makes the
        // new range fit. It is emptied afterwards so that it goes out once.
        for (auto& x : op.lead) out_.push_back(std::move(x));
        op.lead = Json::array();
        // With a ramp or a freeze there is no speed, and the source range stays as long as the
        // clip. With speed 2 a target of 50 frames asks for 100 frames of source.
        std::int64_t source = f.dur;
        if (op.speed) {
            source = std::signbit(*op.speed) != std::signbit(op.next)
                         ? 0
                         : static_cast<std::int64_t>(std::llround(std::abs(*op.speed) * static_cast<double>(f.dur)));
            // A reversed range runs down from its far end, which is rounded from its seconds as
            // the clip's other ends are; what it plays below that never reaches before the file's
            // start, where the rounding of the two would otherwise ask for a frame more.
            if (*op.speed < 0 && op.next < 0) source = std::min(source, f.src);
        }
        const auto& clip = clips_[static_cast<std::size_t>(c)];
        out_.push_back(Commands::setClipRanges(clip.id, grid_.frames(f.start), grid_.frames(f.dur),
                                               grid_.frames(f.src), grid_.frames(source)));
        place(c, clip.track, f.start, f.dur, f.src);
    }

    // Emits the op when its room is free (or `force`), else answers the clip in its way.
    int execute(Op& op, bool force = false) {
        const int c = op.clip;
        const auto& cur = clips_[static_cast<std::size_t>(c)];
        const Frames& t = op.target;
        if (cur.track == op.track) {
            const int b = blocker(op.track, t.start, t.dur, c);
            if (b >= 0 && !force) return b;
            if (op.ranges) rangesCmd(c, op);
            else moveCmd(c, op.track, t.start);
        } else if (!op.ranges) {
            const int b = blocker(op.track, t.start, t.dur, c);
            if (b >= 0 && !force) return b;
            moveCmd(c, op.track, t.start);
        } else {
            // A change of both track and ranges takes two commands, and the state between them
            // must fit too. Moving first needs room for the longer of the two lengths on the
            // target track.
            const int moveFirst = blocker(op.track, t.start, std::max(cur.at.dur, t.dur), c);
            if (moveFirst < 0 || force) {
                moveCmd(c, op.track, t.start);
                rangesCmd(c, op);
            } else {
                // Changing the ranges first needs the target span free on both tracks. This serves
                // a clip that shrinks: going from 100 frames to 40 with a neighbour 50 frames
                // after the target start, it cannot move first, but it can be cut and then moved.
                int b = blocker(cur.track, t.start, t.dur, c);
                if (b < 0) b = blocker(op.track, t.start, t.dur, c);
                if (b >= 0) return b;
                rangesCmd(c, op);
                moveCmd(c, op.track, t.start);
            }
        }
        op.done = true;
        return -1;
    }

    void attempt(std::size_t first) {
        std::vector<std::size_t> work{first};
        while (!work.empty()) {
            Op& op = ops_[work.back()];
            work.pop_back();
            // An operation can stand in more than one waiting list after it was parked, so it may
            // already be done.
            if (op.done) continue;
            const int b = execute(op);
            if (b >= 0) {
                waiters_[static_cast<std::size_t>(b)].push_back(static_cast<std::size_t>(&op - ops_.data()));
                continue;
            }
            auto freed = std::move(waiters_[static_cast<std::size_t>(op.clip)]);
            waiters_[static_cast<std::size_t>(op.clip)].clear();
            // Added in reverse, so that the one that has waited longest is taken from the back
            // first.
            work.insert(work.end(), freed.rbegin(), freed.rend());
        }
    }

    void park(Op& op) {
        op.parked = true;
        moveCmd(op.clip, op.track, tracks_[op.track].farEnd);
        // The clip's old place is free now, so the operations waiting on it are tried before run
        // tries this one again.
        auto freed = std::move(waiters_[static_cast<std::size_t>(op.clip)]);
        waiters_[static_cast<std::size_t>(op.clip)].clear();
        for (auto w : freed) attempt(w);
    }

    const TimeGrid& grid_;
    Json& out_;
    std::vector<Clip> clips_;
    std::unordered_map<std::string, Track> tracks_;
    std::vector<Op> ops_;
    std::vector<std::vector<std::size_t>> waiters_;
};

// Holds references to its arguments, so it must not outlive the call that builds it. Its sets
// record the clips and generators already dealt with, which makes it good for a single run.
class Reconciler {
public:
    Reconciler(const TimeGrid& grid, const IdSource& effectId, const IdSource& generatorId,
               const ReconcileOptions& options)
        : grid_(grid), effectId_(effectId), generatorId_(generatorId), options_(options), types_(options.catalogue) {}

    Json run(const std::vector<TimelineLayout>& next, const std::vector<TimelineLayout>& previous) {
        // When a clip id occurs twice in a layout the last one wins; the loops below compare
        // addresses to skip the earlier ones.
        std::unordered_map<std::string, const TimelineLayout*> prevBy, nextBy;
        for (const auto& p : previous) prevBy[p.clip] = &p;
        for (const auto& n : next) nextBy[n.clip] = &n;
        for (const auto& n : next)
            if (nextBy[n.clip] == &n && !finiteLayout(n)) {
                // A bad clip gets no commands but still stands in the engine if it did before, so
                // it stays an obstacle in Placement and its previous generator is kept.
                bad_.insert(n.clip);
                refuse(n.clip);
            }
        // Generators still named by clips that stay; one shared with a removed clip must not be
        // removed with it.
        std::unordered_set<std::string> keptGenerators;
        for (const auto& p : previous)
            if (prevBy[p.clip] == &p && p.generator && p.generator->generator) engineGenerators_.insert(*p.generator->generator);
        for (const auto& n : next) {
            auto pit = prevBy.find(n.clip);
            if (nextBy[n.clip] != &n || pit == prevBy.end()) continue;
            if (bad_.contains(n.clip)) {
                if (pit->second->generator && pit->second->generator->generator)
                    keptGenerators.insert(*pit->second->generator->generator);
            } else if (n.generator && n.generator->generator) {
                keptGenerators.insert(*n.generator->generator);
            }
        }

        // The first list takes removals and placement, the second insertions, the third settings.
        // They are joined in that order: removals make room for moves, moves make room for new
        // clips, and settings name clips that must exist by then.
        Json a = Json::array(), b = Json::array(), c = Json::array();
        std::unordered_set<std::string> removedGenerators;
        for (const auto& p : previous) {
            if (prevBy[p.clip] != &p || nextBy.contains(p.clip)) continue;
            a.push_back(Commands::removeClip(p.clip));
            if (p.generator && p.generator->generator && !keptGenerators.contains(*p.generator->generator) &&
                removedGenerators.insert(*p.generator->generator).second)
                a.push_back(Commands::removeGenerator(*p.generator->generator));
        }

        Placement placement(grid_, a);
        std::unordered_map<std::string, int> placed;
        for (const auto& p : previous)
            if (prevBy[p.clip] == &p && nextBy.contains(p.clip))
                placed[p.clip] = placement.occupy(p.clip, p.track, framesOf(grid_, p));

        for (const auto& n : next) {
            if (nextBy[n.clip] != &n || bad_.contains(n.clip)) continue;
            auto pit = prevBy.find(n.clip);
            if (pit == prevBy.end()) {
                added(n, b, c);
                continue;
            }
            const TimelineLayout& p = *pit->second;
            const Frames was = framesOf(grid_, p), will = framesOf(grid_, n);
            const bool ranges = was.dur != will.dur || was.src != will.src;
            // Slowing from speed 2 to 1 while growing from 50 to 80 frames shows why the order
            // matters: at the old speed the 80 frames would ask for 160 of source, at the new one
            // only 80.
            const auto before = constantSpeedOf(p), after = constantSpeedOf(n);
            // A clip slowing down at a new length would, at its old speed, need more media than
            // it ends up using: its new speed goes first.
            const bool speedFirst = ranges && before && after && *before != *after &&
                                    std::signbit(*before) == std::signbit(*after) && std::abs(*after) < std::abs(*before);
            Json lead = Json::array();
            // These settings follow the placement; the speed is left out here when it goes out as
            // the lead.
            existing(n, p, c, !speedFirst);
            if (speedFirst) lead.push_back(constantSpeed(n));
            if (p.track != n.track || was.start != will.start || ranges)
                placement.change(placed[n.clip], n.track, will, speedFirst ? after : before, n.speed, std::move(lead));
        }
        placement.run();
        for (auto& x : b) a.push_back(std::move(x));
        for (auto& x : c) a.push_back(std::move(x));
        return a;
    }

    void effectsOf(const Json& owner, const std::string& name, const std::vector<EffectLayout>& next,
                   const std::vector<EffectLayout>& previous, Json& out) {
        stack(owner, name, next, &previous, out);
    }

private:
    void refuse(const std::string& clip) {
        if (options_.refused && refusedSeen_.insert(clip).second) options_.refused->push_back(clip);
    }

    void added(const TimelineLayout& n, Json& b, Json& c) {
        std::optional<std::string> g;
        if (n.generator) {
            // A copied title names a generator the engine already has: it gets its own.
            std::optional<std::string> id = n.generator->generator;
            // The layout's id is used only if neither the previous layout nor an earlier clip of
            // this run has it. Recording the choice gives the second of two copies made in one
            // edit an id of its own.
            if (!id || engineGenerators_.contains(*id) || claimed_.contains(*id)) id = generatorId_();
            claimed_.insert(*id);
            b.push_back(Commands::addGenerator(*id, n.generator->version, n.generator->params));
            g = id;
        }
        if (n.source) {
            b.push_back(Edits::insert(n.clip, grid_, n.label, *n.source, n.track, n.start, n.length, engineSourceStart(n)));
        } else if (g) {
            b.push_back(Edits::insertGenerator(n.clip, *g, grid_, n.label, n.track, n.start, n.length));
        } else {
            refuse(n.clip);
            return;
        }
        // The inserted clip already has gain 1, opacity 1 and speed 1, so only other values need a
        // command.
        if (n.gain != 1.0) c.push_back(Edits::gain(n.clip, n.gain));
        if (n.opacity != 1.0) c.push_back(opacity(n));
        if (n.speed != 1.0 && !n.speedRamp && !n.freezeAt) c.push_back(constantSpeed(n));
        stack(n, nullptr, c);
        playback(n, nullptr, c);
    }

    void existing(const TimelineLayout& n, const TimelineLayout& p, Json& c, bool withSpeed) {
        generatorFor(p.generator ? &*p.generator : nullptr, n.generator ? &*n.generator : nullptr, c);
        stack(n, &p.effects, c);
        playback(n, &p, c);
        // Under an envelope the plain gain is not sent: coming after the curve from playback, it
        // would replace it.
        if (p.gain != n.gain && !n.gainEnv) c.push_back(Edits::gain(n.clip, n.gain));
        if (p.label != n.label && sendableLabel(n.label)) c.push_back(Commands::setClipLabel(n.clip, n.label));
        if (p.opacity != n.opacity) c.push_back(opacity(n));
        if (withSpeed && p.speed != n.speed && !n.speedRamp && !n.freezeAt) c.push_back(constantSpeed(n));
    }

    // A label the engine would refuse (not UTF-8, control characters) is not renamed there: the
    // refusal would take the rest of the edit with it, and the record keeps the label.
    static bool sendableLabel(const std::string& label) {
        return tl::isUtf8(label) &&
               std::none_of(label.begin(), label.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; });
    }

    static Json opacity(const TimelineLayout& n) {
        return Commands::setClipOpacity(n.clip, commands::staticValue(json::finite(n.opacity)));
    }

    Json constantSpeed(const TimelineLayout& n) const {
        const auto r = tl::speedRatio(n.speed);
        return Commands::setClipSpeed(n.clip, r.num, r.den);
    }

    // Compares two parameter lists by name. With text A and size 0.1 before and only text B now,
    // it sets text and clears size. The edits go to the previous generator's id, whatever id the
    // next layout names; if the previous layout had no id, a new generator is added instead.
    void generatorFor(const GeneratorSpec* prev, const GeneratorSpec* next, Json& out) {
        if (!next) return;
        if (!prev || !prev->generator) {
            std::string id = next->generator.value_or(std::string());
            if (id.empty() || claimed_.contains(id)) id = generatorId_();
            claimed_.insert(id);
            out.push_back(Commands::addGenerator(id, next->version, next->params));
            return;
        }
        const std::string& id = *prev->generator;
        std::unordered_map<std::string, const Json*> before;
        std::unordered_set<std::string> names;
        // Static because entries returns a reference to it; a list that is not an array is read as
        // empty.
        static const Json kNone = Json::array();
        auto entries = [](const Json& list) -> const Json& { return list.is_array() ? list : kNone; };
        for (const auto& e : entries(prev->params))
            if (e.is_object() && e.contains("name") && e["name"].is_string())
                before[e["name"].get<std::string>()] = e.contains("value") ? &e["value"] : nullptr;
        for (const auto& e : entries(next->params)) {
            if (!e.is_object() || !e.contains("name") || !e["name"].is_string()) continue;
            const std::string name = e["name"].get<std::string>();
            names.insert(name);
            const Json value = e.contains("value") ? e["value"] : Json();
            auto it = before.find(name);
            if (it == before.end() || !it->second || !tl::sameParamValue(*it->second, value))
                out.push_back(Commands::setParam(commands::generatorParamOwner(id), name, value));
        }
        for (const auto& e : entries(prev->params))
            if (e.is_object() && e.contains("name") && e["name"].is_string() &&
                !names.contains(e["name"].get<std::string>()))
                out.push_back(Commands::clearParam(commands::generatorParamOwner(id), e["name"].get<std::string>()));
    }

    void stack(const TimelineLayout& n, const std::vector<EffectLayout>* prev, Json& out) {
        stack(commands::clipOwner(n.clip), n.clip, n.effects, prev, out);
    }

    // `owner` the engine's owner of the effects; `clip` the clip a refused file is said of.
    void stack(const Json& owner, const std::string& clip, const std::vector<EffectLayout>& effects,
               const std::vector<EffectLayout>* prev, Json& out) {
        std::unordered_map<std::string, std::size_t> prevAt;
        if (prev)
            for (std::size_t i = 0; i < prev->size(); ++i)
                if ((*prev)[i].id) prevAt.emplace(*(*prev)[i].id, i);
        std::unordered_set<std::string> nextIds;
        std::vector<std::size_t> keptNext, keptPrev;
        for (std::size_t j = 0; j < effects.size(); ++j) {
            const auto& e = effects[j];
            if (!e.id) continue;
            nextIds.insert(*e.id);
            if (auto it = prevAt.find(*e.id); it != prevAt.end()) {
                // keptPrev holds the old positions in the new order. Going from A, B, C to C, A, B
                // it is 2, 0, 1: A and B keep their place, and C alone is removed and added again
                // at index 0.
                keptNext.push_back(j);
                keptPrev.push_back(it->second);
            }
        }
        // An effect whose place among the kept ones changed leaves and comes back at its new index.
        const std::vector<bool> stays = longestIncreasing(keptPrev);
        std::vector<bool> reAdd(effects.size(), false);
        for (std::size_t k = 0; k < keptNext.size(); ++k)
            if (!stays[k]) reAdd[keptNext[k]] = true;
        if (prev)
            for (const auto& e : *prev)
                if (e.id && !nextIds.contains(*e.id)) out.push_back(Commands::removeEffect(*e.id));
        // All removals come before the first addition. The loop after them goes up through the
        // list, so when an effect is added at j, the j effects before it are already in place.
        for (std::size_t j = 0; j < effects.size(); ++j)
            if (reAdd[j]) out.push_back(Commands::removeEffect(*effects[j].id));
        for (std::size_t j = 0; j < effects.size(); ++j) {
            const auto& e = effects[j];
            auto it = e.id ? prevAt.find(*e.id) : prevAt.end();
            if (it == prevAt.end() || reAdd[j]) {
                const std::string id = e.id ? *e.id : effectId_();
                out.push_back(Commands::addEffect(id, e.kind, e.version, static_cast<std::int64_t>(j),
                                                  owner));
                // With no previous effect to compare, settings sends every parameter it can; an
                // effect that only changed its place needs this too, since it was removed and
                // comes back without any.
                settings(clip, id, e, nullptr, out);
                if (!e.enabled) out.push_back(Commands::setEffectEnabled(id, false));
            } else {
                const auto& p = (*prev)[it->second];
                if (p.enabled != e.enabled) out.push_back(Commands::setEffectEnabled(*e.id, e.enabled));
                settings(clip, *e.id, e, &p, out);
            }
        }
    }

    // Sends what differs from the previous effect, or everything when there is none. The maps are
    // handled alike: an equal value is skipped, then the catalogue must know the parameter with a
    // fitting type, else nothing goes out.
    void settings(const std::string& clip, const std::string& id, const EffectLayout& e, const EffectLayout* p,
                  Json& out) {
        auto set = [&](const std::string& name, std::optional<Json> value) {
            if (value) out.push_back(Commands::setParam(commands::effectParamOwner(id), name, std::move(*value)));
        };
        for (const auto& [name, keys] : e.params) {
            const Keyframes* before = previousOf(p ? &p->params : nullptr, name);
            const bool envelope = std::ranges::find(e.envelopes, name) != e.envelopes.end();
            // Unchanged keys must be sent again when the envelope mark changes, since a single key
            // goes out as a curve with it and as a plain value without it. The previous effect is
            // not null wherever before is set.
            if (before && tl::sameTrack(before, &keys) &&
                envelope == (std::ranges::find(p->envelopes, name) != p->envelopes.end()))
                continue;
            if (const auto* d = types_.find(e.kind, name)) set(name, keyedValue(*d, keys, grid_, envelope));
        }
        for (const auto& [name, text] : e.texts) {
            const auto* before = previousOf(p ? &p->texts : nullptr, name);
            if (before && *before == text) continue;
            const auto* d = types_.find(e.kind, name);
            if (d && (d->type == "text" || d->type == "font")) set(name, typed("text", text));
        }
        for (const auto& [name, comps] : e.vectors) {
            const auto* before = previousOf(p ? &p->vectors : nullptr, name);
            if (before && *before == comps) continue;
            if (const auto* d = types_.find(e.kind, name)) set(name, vectorValue(*d, comps, grid_));
        }
        for (const auto& [name, argb] : e.colours) {
            const auto* before = previousOf(p ? &p->colours : nullptr, name);
            if (before && *before == argb) continue;
            const auto* d = types_.find(e.kind, name);
            if (d && d->type == "colour") set(name, typed("colour", Edits::rgba(argb)));
        }
        for (const auto& [channel, pts] : e.points) {
            const auto* before = previousOf(p ? &p->points : nullptr, channel);
            if (before && *before == pts) continue;
            const std::string name = Edits::channelParam(channel);
            const auto* d = types_.find(e.kind, name);
            if (d && d->type == "points") set(name, typed("points", pointsJson(pts)));
        }
        for (const auto& [name, path] : e.assets) {
            const auto* before = previousOf(p ? &p->assets : nullptr, name);
            if (before && *before == path) continue;
            const auto* d = types_.find(e.kind, name);
            if (!d || d->type != "asset") continue;
            // The engine is given a hash and not the path. With no hash, or no function to supply
            // one, the clip is reported as refused and this one parameter is left out, while the
            // rest of the edit goes on.
            std::optional<std::string> hash = options_.assetHash ? options_.assetHash(path) : std::nullopt;
            if (!hash) {
                refuse(clip);
                continue;
            }
            set(name, typed("asset", *hash));
        }
    }

    // Covers the gain envelope, the time map and the pitch setting; a null previous layout stands
    // for a clip just inserted, which has constant speed and does not preserve pitch.
    void playback(const TimelineLayout& n, const TimelineLayout* p, Json& out) {
        if (n.gainEnv && (!p || !tl::sameTrack(p->gainEnv ? &*p->gainEnv : nullptr, &*n.gainEnv)))
            out.push_back(Commands::setClipGain(n.clip, commands::curve(tl::curveOf(grid_, *n.gainEnv))));
        else if (p && p->gainEnv && !n.gainEnv)
            out.push_back(Edits::gain(n.clip, n.gain));

        const Keyframes* rampBefore = p && p->speedRamp ? &*p->speedRamp : nullptr;
        const Keyframes* rampNow = n.speedRamp ? &*n.speedRamp : nullptr;
        const bool sameFreeze = p ? p->freezeAt == n.freezeAt : !n.freezeAt;
        if (!(tl::sameTrack(rampBefore, rampNow) && sameFreeze)) {
            // A clip has one time map: a freeze wins over a ramp, and the plain speed is used when
            // neither is there. That speed is sent even if its number is unchanged, as it has to
            // replace the ramp or freeze set before.
            if (n.freezeAt)
                out.push_back(Commands::setClipFreeze(n.clip, grid_.time(*n.freezeAt, Rounding::nearest)));
            else if (!n.speedRamp)
                out.push_back(constantSpeed(n));
            else
                out.push_back(Commands::setClipSpeedRamp(n.clip, commands::curve(tl::curveOf(grid_, *n.speedRamp))));
        }
        if (n.preservePitch != (p ? p->preservePitch : false))
            out.push_back(Commands::setClipPitchPreserve(n.clip, n.preservePitch));
    }

    const TimeGrid& grid_;
    const IdSource& effectId_;
    const IdSource& generatorId_;
    const ReconcileOptions& options_;
    ParamTypes types_;
    std::unordered_set<std::string> bad_, refusedSeen_, engineGenerators_, claimed_;
};

Json paramEntry(std::string_view name, std::string_view type, Json value) {
    Json e = Json::object();
    e["name"] = std::string(name);
    e["value"] = commands::staticValue(commands::paramValue(type, std::move(value)));
    return e;
}

}  // namespace

Json Edits::trackEffects(const std::string& track, const std::vector<EffectLayout>& next,
                         const std::vector<EffectLayout>& previous, const TimeGrid& grid, const IdSource& effectId,
                         const ReconcileOptions& options) {
    // Static since the reconciler keeps a reference; comparing effects never asks for a generator
    // id.
    static const IdSource none = [] { return std::string(); };
    Json out = Json::array();
    Reconciler(grid, effectId, none, options).effectsOf(commands::paramValue("track", track), track, next, previous, out);
    return out;
}

Json Edits::reconcile(const std::vector<TimelineLayout>& next, const std::vector<TimelineLayout>& previous,
                      const TimeGrid& grid, const IdSource& effectId, const IdSource& generatorId,
                      const ReconcileOptions& options) {
    return Reconciler(grid, effectId, generatorId, options).run(next, previous);
}

// The source start must already be the engine's, that is the far end for a reversed clip, as added
// passes it.
Json Edits::insert(const std::string& clip, const TimeGrid& grid, const std::string& label, const std::string& source,
                   const std::string& track, double start, double length, double sourceStart) {
    const Frames f = framesOf(grid, start, length, sourceStart);
    return Commands::insertClip(clip, track, commands::paramValue("source", source), grid.frames(f.start),
                                grid.frames(f.dur), grid.frames(f.src), label);
}

Json Edits::insertGenerator(const std::string& clip, const std::string& generator, const TimeGrid& grid,
                            const std::string& label, const std::string& track, double start, double length) {
    const Frames f = framesOf(grid, start, length, 0);
    return Commands::insertClip(clip, track, commands::paramValue("generator", generator), grid.frames(f.start),
                                grid.frames(f.dur), grid.frames(0), label);
}

Json Edits::gain(const std::string& clip, double gain) {
    return Commands::setClipGain(clip, commands::staticValue(json::finite(gain)));
}

// Splits the colour word into red, green, blue and alpha, each from 0 to 1: 0x80FF0000 gives 1, 0,
// 0 and about 0.502. Alpha moves from first to last.
Json Edits::rgba(std::uint32_t argb) {
    auto byte = [&](int shift) { return static_cast<double>((argb >> shift) & 0xFFu) / 255.0; };
    return Json::array({byte(16), byte(8), byte(0), byte(24)});
}

std::string Edits::channelParam(const std::string& channel) {
    if (channel == "r") return "red";
    if (channel == "g") return "green";
    if (channel == "b") return "blue";
    return channel;
}

// Sizes go out as fractions: a font size of 54 is divided by 1080 and becomes 0.05, an offset of
// 192 is divided by 1920 and becomes 0.1. Both offsets use 1920, so equal offsets stay equal.
Json Edits::titleParams(const bloc::editor::timeline::TitleSpec& t) {
    using bloc::editor::timeline::TitleAlign;
    Json list = Json::array();
    list.push_back(paramEntry("text", "text", t.text));
    list.push_back(paramEntry("font.family", "text", t.fontFamily.empty() ? std::string("sans-serif") : t.fontFamily));
    list.push_back(paramEntry("font.weight", "scalar", t.bold ? 700.0 : 400.0));
    list.push_back(paramEntry("size", "scalar", json::finite(t.fontSize / 1080)));
    list.push_back(paramEntry("colour", "colour", rgba(t.color)));
    list.push_back(paramEntry("position", "vec2",
                              Json::array({json::finite(t.offsetX / 1920), json::finite(t.offsetY / 1920)})));
    list.push_back(paramEntry("align", "text",
                              t.align == TitleAlign::left    ? "left"
                              : t.align == TitleAlign::right ? "right"
                                                             : "centre"));
    // The width is capped at 0.02, which an outline of 21.6 reaches; a negative or non-finite one
    // becomes 0.
    const double outline = std::isfinite(t.outline) ? std::clamp(t.outline / 1080, 0.0, 0.02) : 0.0;
    list.push_back(paramEntry("outline_width", "scalar", outline));
    list.push_back(paramEntry("outline_colour", "colour", rgba(t.outlineColor)));
    // Without a shadow its three entries are left out, so on an existing title generatorFor clears
    // the ones set before.
    if (t.shadow) {
        list.push_back(paramEntry("shadow_colour", "colour", rgba(t.shadowColor)));
        list.push_back(paramEntry("shadow_offset", "vec2", Json::array({0.004, 0.004})));
        list.push_back(paramEntry("shadow_blur", "scalar", 0.006));
    }
    return list;
}

Json Edits::addTrack(const std::string& track, const std::string& name, bool isVideo, std::int64_t lower,
                     std::int64_t upper, const std::string& sequence) {
    // The index is a difference: lower 1 and upper 3 give 2.
    return Commands::addTrack(upper - lower, isVideo ? "video" : "audio", name, sequence, track);
}

}  // namespace talvo::service::engine
