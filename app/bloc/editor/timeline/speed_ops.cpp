// Clip speed with its sign as the reverse flag, ramps, the freeze frame and the per-clip flags.
#include "bloc/editor/timeline/speed_ops.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/speed_ramp.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor::timeline {

namespace {

// Source seconds the whole clip plays.
double consumedSource(const TimelineClip& c) {
    // A ramp takes the place of the constant speed, so speed is ignored while one is set. Without
    // a ramp, 4 s at speed -2 play 8 s of source; the sign gives only the direction.
    if (!c.speedRamp.empty()) return speedRampSourceConsumed(c.speedRamp, c.duration, 1);
    return std::abs(c.speed) * c.duration;
}

}  // namespace

// Holds the amount of source played fixed and derives the new length from it. It works on a copy
// of the list in which untouched clips keep their pointers.
std::optional<Clips> withClipSpeed(const Clips& clips, const std::string& clipId, bool ripple, double speed) {
    if (!std::isfinite(speed)) return std::nullopt;
    auto it = std::find_if(clips.begin(), clips.end(), [&](const auto& c) { return c->id == clipId; });
    if (it == clips.end() || (*it)->title) return std::nullopt;
    const TimelineClip& c = **it;
    // A speed of 0 ends up as 0.1 and -25 as -10, so the divisions by next below never meet zero.
    const double sign = std::signbit(speed) ? -1 : 1;
    const double next = sign * std::clamp(std::abs(speed), kMinSpeed, kMaxSpeed);
    // A ramped clip goes on even at an equal speed, because its ramp still has to be flattened
    // into that speed.
    if (next == c.speed && c.speedRamp.empty()) return std::nullopt;
    const double source = consumedSource(c);
    if (!(source > 0) || !std::isfinite(source)) return std::nullopt;
    double duration = source / std::abs(next);
    double finalSpeed = next;
    const double oldEnd = c.end();

    Clips out = clips;
    if (!ripple) {
        double room = std::numeric_limits<double>::infinity();
        // The room runs from this clip's start to the nearest start at or after its old end on the
        // same track. The tolerance still counts a clip that touches the end but starts a rounding
        // error earlier. With no later clip the room stays infinite.
        for (const auto& o : clips)
            if (o->id != c.id && o->trackId == c.trackId && o->start >= oldEnd - 1e-4) room = std::min(room, o->start - c.start);
        // Take 4 s of source on a clip at 10 s, the next clip at 16 s and a speed of 0.5: the
        // wanted 8 s exceed the 6 s of room, so the clip gets 6 s at 4 / 6 = 0.667.
        if (duration > room) {
            // Filling the room must stay a real speed; otherwise the clip keeps its timing.
            const double fill = room > 0 ? source / room : 0;
            if (!(room > 0) || fill < kMinSpeed || fill > kMaxSpeed) return std::nullopt;
            duration = room;
            finalSpeed = sign * fill;
        }
    }
    TimelineClip changed = c;
    changed.speed = finalSpeed;
    changed.duration = duration;
    changed.speedRamp.clear();
    changed.freezeAt.reset();
    const double delta = duration - c.duration;
    for (auto& o : out) {
        // The pointer test picks the very clip that was found, even if another has the same id. c
        // refers into the input list, not into out, so it stays valid after this entry is
        // replaced.
        if (o->id == c.id && o == *it) {
            o = share(changed);
        } else if (ripple && o->trackId == c.trackId && o->id != c.id && o->start >= oldEnd - 1e-9 && delta != 0) {
            // delta is negative when the clip gets shorter, which pulls the later clips left and
            // keeps the gaps between them.
            o = share(o->copyWith({.start = o->start + delta}));
        }
    }
    return out;
}

IdSet avPartnerIds(const TimelineClip& clip, const Clips& clips) {
    IdSet ids{clip.id};
    if (!clip.groupId) return ids;
    // Start and length are compared exactly, so a group member moved or trimmed on its own no
    // longer counts as a partner.
    for (const auto& c : clips)
        if (c->groupId == clip.groupId && c->path == clip.path && c->start == clip.start && c->duration == clip.duration)
            ids.add(c->id);
    return ids;
}

}  // namespace talvo::bloc::editor::timeline

namespace talvo::bloc::editor {

using namespace timeline;

void TimelineCubit::setClipSpeed(const std::string& clipId, double speed, bool ripple) {
    // withClipSpeed takes ripple before speed, the reverse of this method. bool and double convert
    // to each other, so swapped arguments would still compile.
    auto out = withClipSpeed(*current().clips, clipId, ripple, speed);
    if (!out) return;
    commit(makeList(std::move(*out)), {.selectedId = clipId});
}

void TimelineCubit::toggleClipReverse(const std::string& clipId) {
    auto c = clip(clipId);
    if (!c || c->title) return;
    setClipSpeed(clipId, -c->speed, false);
}

namespace {

// What a ramp may read past the file's end by rounding.
constexpr double kRampSourceSlack = 1e-6;

// The clip when it can be retimed: it exists, is no title and its track is unlocked.
Ptr<TimelineClip> retimable(TimelineCubit& cubit, const std::string& clipId) {
    auto c = cubit.clip(clipId);
    if (!c || c->title || cubit.current().isLocked(c->trackId)) return nullptr;
    return c;
}

}  // namespace

void TimelineCubit::toggleClipFreeze(const std::string& clipId, double time) {
    auto c = retimable(*this, clipId);
    if (!c || !std::isfinite(time)) return;
    // Unfreezing ignores where the time lies. A ramp the clip had before does not come back, since
    // freezing cleared it.
    if (c->freezeAt) {
        commitClip(clipId, c->copyWith({.clearFreeze = true}));
        return;
    }
    // The time counts from the clip's start. The inner max keeps the upper bound from falling
    // below 0, which std::clamp requires.
    const double t = std::clamp(time, 0.0, std::max(c->duration, 0.0));
    const double speed = std::abs(c->speed);
    // A reversed clip shows the end of its source first. With source start 5, length 4 and t = 1,
    // speed 2 freezes at 5 + 2 * 1 = 7 and speed -2 at 5 + 2 * 3 = 11.
    const double at = c->speed < 0 ? c->sourceStart + speed * (c->duration - t) : c->sourceStart + speed * t;
    commitClip(clipId, c->copyWith({.freezeAt = at, .clearSpeedRamp = true}));
}

// Sets the ramp on the clip and its partners in one commit, so they stay equally long. Returns
// false, with nothing changed, when the clip can't be retimed or the source left holds less than
// one frame.
bool TimelineCubit::setClipSpeedRamp(const std::string& clipId, std::vector<std::vector<double>> points,
                                     std::optional<bool> preservePitch, std::optional<double> sourceLength) {
    auto c = retimable(*this, clipId);
    if (!c) return false;
    const SpeedRamp ramp = normalizeSpeedRamp(points);
    Points asPoints(ramp.begin(), ramp.end());
    // The ramp reads its mean speed times the clip's length from the source start on.
    std::optional<double> duration;
    if (sourceLength && std::isfinite(*sourceLength) && !ramp.empty()) {
        // Over a length of 1 the consumed source equals the mean speed. With mean 2, a file of 10
        // s and source start 4, 6 s are available; a 5 s clip would read 10 s, so it is cut to 3
        // s.
        const double mean = speedRampSourceConsumed(ramp, 1, 1);
        const double available = *sourceLength - std::max(c->sourceStart, 0.0);
        if (mean > 0 && mean * c->duration > available + kRampSourceSlack) {
            // Whole frames, rounded down, so the engine's own rounding reads no further.
            const auto frames = grid_.frameAt(available / mean, service::engine::Rounding::floor);
            // This also catches a source start at or past the file's end, where nothing is
            // available.
            if (!(frames >= 1)) return false;
            duration = grid_.frames(frames).seconds();
        }
    }
    const IdSet partners = avPartnerIds(*c, *current().clips);
    Clips out;
    out.reserve(current().clips->size());
    for (const auto& x : *current().clips) {
        if (!partners.contains(x->id)) {
            out.push_back(x);
            continue;
        }
        TimelineClip n = *x;
        // The ramp now carries the speed. This also drops the reverse flag, which lives in the
        // sign of speed.
        n.speed = 1;
        n.speedRamp = asPoints;
        n.freezeAt.reset();
        if (preservePitch) n.preservePitch = *preservePitch;
        if (duration) n.duration = *duration;
        out.push_back(share(std::move(n)));
    }
    commit(makeList(std::move(out)), {.selectedId = clipId});
    return true;
}

void TimelineCubit::clearClipSpeedRamp(const std::string& clipId) {
    auto c = clip(clipId);
    if (!c || c->speedRamp.empty()) return;
    // Empty points clear the ramp. The clip keeps its present length and plays at speed 1,
    // whatever its speed was before the ramp.
    setClipSpeedRamp(clipId, {});
}

// Replaces the clip with several clips of constant speed instead of storing a ramp in it. Only
// this clip is split; its partners stay as they are.
void TimelineCubit::applySpeedRamp(const std::string& clipId, bool preservePitch, int pieces, double startSpeed,
                                   double endSpeed, double middleSpeed) {
    auto c = retimable(*this, clipId);
    if (!c || !std::isfinite(startSpeed) || !std::isfinite(endSpeed) || !std::isfinite(middleSpeed)) return;
    const double span = c->speedRamp.empty() ? std::abs(c->speed) * c->duration
                                             : speedRampSourceConsumed(c->speedRamp, c->duration, 1);
    const auto parts = speedRampSegments(pieces, c->start, span, c->sourceStart, startSpeed, endSpeed, middleSpeed);
    if (parts.size() < 2) return;
    const std::string group = mintId("grp");
    Clips out;
    out.reserve(current().clips->size() + parts.size());
    // Drops the original by pointer. c still holds it, so it can serve as the template for the
    // parts.
    for (const auto& x : *current().clips)
        if (x != c) out.push_back(x);
    std::string first;
    for (const auto& p : parts) {
        TimelineClip n = *c;
        n.id = mintId("ramp");
        n.start = p.start;
        n.duration = p.duration;
        n.sourceStart = p.sourceStart;
        n.speed = p.speed;
        n.speedRamp.clear();
        n.preservePitch = preservePitch;
        // The parts leave the original's group for one of their own, so avPartnerIds no longer
        // matches them with its former members.
        n.groupId = group;
        n.markers.clear();
        if (first.empty()) first = n.id;
        out.push_back(share(std::move(n)));
    }
    commit(makeList(std::move(out)), {.selectedId = first});
}

void TimelineCubit::toggleClipEnabled(const std::string& clipId) {
    auto c = clip(clipId);
    if (!c || current().isLocked(c->trackId)) return;
    // On the engine the commit sends the clip transparent and silent, and the notes keep the switch.
    commitClip(clipId, c->copyWith({.enabled = !c->enabled}));
}

void TimelineCubit::setClipPreservePitch(const std::string& clipId, bool on) {
    auto c = clip(clipId);
    if (!c || c->preservePitch == on) return;
    commitClip(clipId, c->copyWith({.preservePitch = on}));
}

void TimelineCubit::setClipColorLabel(std::optional<std::uint32_t> argb) {
    const IdSet sel = selection();
    if (sel.empty()) return;
    if (attached()) {
        std::optional<std::string> name;
        // A colour that is not in kLabelColours leaves the name unset and so clears the label,
        // just as no colour does.
        for (const auto& c : kLabelColours)
            if (argb && c.argb == *argb) name = std::string(c.name);
        noteEdit([&] {
            for (const auto& id : sel)
                notes_.update(id, [&](const ClipInterfaceState& n) {
                    return name ? n.copyWith({.colour = name}) : n.copyWith({.clearColour = true});
                });
        });
        return;
    }
    const auto& s = current();
    bool differs = false;
    // Without this check, choosing the colour the clips already have would commit an identical
    // list.
    for (const auto& c : *s.clips)
        if (sel.contains(c->id) && c->colorLabel != argb) differs = true;
    if (!differs) return;
    Clips out;
    out.reserve(s.clips->size());
    for (const auto& c : *s.clips) {
        if (!sel.contains(c->id)) {
            out.push_back(c);
            continue;
        }
        // An unset colorLabel in the changes means keep, so removing the label needs its own flag.
        out.push_back(share(argb ? c->copyWith({.colorLabel = *argb}) : c->copyWith({.clearColorLabel = true})));
    }
    commit(makeList(std::move(out)));
}

}  // namespace talvo::bloc::editor
