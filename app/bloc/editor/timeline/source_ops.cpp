// Placing sources, bin items and the multicam program; trims, resizes and the removal of spaces.
#include "bloc/editor/timeline/source_ops.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "bloc/editor/timeline/clip_cut.hpp"
#include "bloc/editor/timeline/media_placement.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor::timeline {

// Returns `time` if the span is free on the given tracks, else the nearest start that touches a
// clip there. Only clip edges need trying, because the closest free start to a blocked time lies
// against some clip. With one clip at 10 to 15, a duration of 4 and time 12, the candidates are 15
// and 6, and 15 wins by 3 against 6. On a tie the candidate found first stays.
std::optional<double> freePlace(const Clips& clips, const std::vector<std::string>& trackIds, double time,
                                double duration) {
    auto concerned = [&](const TimelineClip& c) {
        return std::find(trackIds.begin(), trackIds.end(), c.trackId) != trackIds.end();
    };
    auto free = [&](double t) {
        return std::none_of(clips.begin(), clips.end(),
                            [&](const auto& c) { return concerned(*c) && editor::overlaps(*c, t, duration); });
    };
    if (free(time)) return time;
    std::optional<double> best;
    for (const auto& c : clips) {
        if (!concerned(*c)) continue;
        for (double candidate : {c->end(), c->start - duration}) {
            if (candidate < 0 || !free(candidate)) continue;
            if (!best || std::abs(candidate - time) < std::abs(*best - time)) best = candidate;
        }
    }
    return best;
}

// While the timeline is not attached no path is refused; once it is, a path needs a known source.
bool refusedMedia(const TimelineCubit& timeline, const std::string& path) {
    return timeline.attached() && !timeline.sourceOf(path);
}

// A drop aimed at a video track is redirected to the audio track that belongs to it, and nothing
// happens if there is none. dropFromBin then gets withAudio false, so a single clip is placed.
pyrane::core::Task<> dropSoundClip(TimelineCubit& timeline, std::string label, std::string path, std::string trackId,
                                   double time, double duration) {
    const auto track = timeline.current().trackById(trackId);
    if (!track) co_return;
    if (track->kind == TrackKind::video) {
        auto sound = timeline.targetAudioTrackId(trackId);
        if (!sound) co_return;
        trackId = *sound;
    }
    auto dropping = timeline.dropFromBin(false, std::move(label), std::move(path), std::move(trackId), time, duration);
    co_await dropping;
}

}  // namespace talvo::bloc::editor::timeline

namespace talvo::bloc::editor {

using namespace timeline;

namespace {

constexpr double kShortestTrim = 0.5;
// Edges at most this far apart count as touching, so rounding does not separate linked clips or
// hide a neighbour.
constexpr double kNeighbourTolerance = 0.0001;
constexpr double kSpaceTolerance = 0.000001;

struct Placement {
    TimelineClip video;
    std::optional<TimelineClip> audio;
};

// The clip and, with the flag and an unlocked target audio track, its linked sound.
Placement linkedPlacement(TimelineCubit& cubit, bool withAudio, std::string_view prefix, const std::string& videoTrack,
                          const std::string& label, const std::string& path, double start, double duration,
                          double sourceStart) {
    std::optional<std::string> audioTrack;
    if (withAudio) audioTrack = cubit.targetAudioTrackId(videoTrack);
    // A locked audio track is treated like a missing one: the clip is still placed, without a
    // linked partner.
    if (audioTrack && cubit.current().isLocked(*audioTrack)) audioTrack.reset();
    Placement p;
    std::optional<std::string> group;
    if (audioTrack) group = cubit.mintId("grp");
    p.video.id = cubit.mintId(prefix);
    p.video.trackId = videoTrack;
    p.video.label = label;
    p.video.start = start;
    p.video.duration = duration;
    p.video.path = path;
    p.video.sourceStart = sourceStart;
    // With a separate sound clip the picture clip is silenced, so the sound is not heard twice;
    // without one it keeps its own sound at gain 1.
    p.video.gain = audioTrack ? 0 : 1;
    p.video.groupId = group;
    if (audioTrack) {
        // Copied after the video clip is filled in, so both share start, duration, path, source
        // start and group; only id, track and gain differ.
        TimelineClip a = p.video;
        a.id = cubit.mintId(prefix);
        a.trackId = *audioTrack;
        a.gain = 1;
        p.audio = std::move(a);
    }
    return p;
}

void commitPlacement(TimelineCubit& cubit, const List<TimelineClip>& room, Placement p) {
    Clips out = *room;
    // The id is copied out before the clip is moved into the list, since the commit selects it
    // afterwards.
    const std::string selected = p.video.id;
    out.push_back(share(std::move(p.video)));
    if (p.audio) out.push_back(share(std::move(*p.audio)));
    cubit.commit(makeList(std::move(out)), {.selectedId = selected});
}

// The first track of the list stands in when there is no target video track; the result is empty
// only if that list is empty too. Callers test the lock themselves.
std::optional<std::string> videoTrackOrFirst(const TimelineCubit& cubit) {
    auto t = cubit.targetVideoTrackId();
    if (!t && !cubit.current().tracks->empty()) t = cubit.current().tracks->front()->id;
    return t;
}

}  // namespace

// Strings come by value because the coroutine suspends during admission and a caller's references
// might not last that long. Insert mode pushes room open on the tracks, while the other mode
// clears the span on just the tracks that receive a clip.
pyrane::core::Task<> TimelineCubit::placeSource(bool withAudio, bool insert, std::string label, std::string path,
                                                double time, double duration, double sourceStart) {
    // Written as !(duration > 0), so zero and negative lengths are both refused.
    if (!allFinite({time, duration, sourceStart}) || !(duration > 0)) co_return;
    auto admitted = admitting({{path, label}});
    co_await admitted;
    // The cubit may have closed or changed during the wait, so the media, the track and its lock
    // are looked at only from here on.
    if (isClosed() || refusedMedia(*this, path)) co_return;
    time = std::max(time, 0.0);
    auto track = videoTrackOrFirst(*this);
    if (!track || current().isLocked(*track)) co_return;
    // Built before room is made, because the overwrite below needs to know whether a sound clip
    // exists and on which track.
    Placement p = linkedPlacement(*this, withAudio, "src", *track, label, path, time, duration, sourceStart);
    List<TimelineClip> room = current().clips;
    if (insert) {
        room = openGapAllTracks(room, time, duration);
    } else {
        room = overwriteTrack(room, *track, time, time + duration);
        if (p.audio) room = overwriteTrack(room, p.audio->trackId, time, time + duration);
    }
    commitPlacement(*this, room, std::move(p));
}

pyrane::core::Task<> TimelineCubit::dropFromBin(bool withAudio, std::string label, std::string path,
                                                std::string trackId, double time, double duration) {
    if (!allFinite({time, duration}) || !(duration > 0)) co_return;
    auto admitted = admitting({{path, label}});
    co_await admitted;
    if (isClosed() || refusedMedia(*this, path)) co_return;
    auto track = current().trackById(trackId);
    if (!track || track->locked || track->kind == TrackKind::subtitle) co_return;
    time = std::max(time, 0.0);
    // Settled before the place is searched, so that the search covers the tracks the clips will
    // land on.
    std::optional<std::string> audioTrack;
    if (track->kind == TrackKind::video && withAudio) {
        audioTrack = targetAudioTrackId(trackId);
        if (audioTrack && current().isLocked(*audioTrack)) audioTrack.reset();
    }
    const EditMode mode = current().editMode;
    // Normal mode moves and cuts nothing: it shifts the drop to the nearest time free on both
    // tracks at once, which keeps picture and sound aligned, or gives up.
    if (mode == EditMode::normal) {
        std::vector<std::string> concerned{trackId};
        if (audioTrack) concerned.push_back(*audioTrack);
        auto place = freePlace(*current().clips, concerned, time, duration);
        if (!place) co_return;
        time = *place;
    }
    // The source start is 0, so a drop from the bin plays the file from its beginning.
    Placement p = linkedPlacement(*this, audioTrack.has_value(), "drop", trackId, label, path, time, duration, 0);
    List<TimelineClip> room = current().clips;
    if (mode == EditMode::insert) {
        room = openGapAllTracks(room, time, duration);
    } else if (mode == EditMode::overwrite) {
        room = overwriteTrack(room, trackId, time, time + duration);
        if (p.audio) room = overwriteTrack(room, p.audio->trackId, time, time + duration);
    }
    commitPlacement(*this, room, std::move(p));
}

pyrane::core::Task<> TimelineCubit::placeMulticam(std::optional<MulticamAudio> audio,
                                                  std::vector<MulticamSegment> segments, double time) {
    if (segments.empty() || !std::isfinite(time)) co_return;
    for (const auto& seg : segments)
        if (!allFinite({seg.duration, seg.start, seg.sourceStart})) co_return;
    if (audio && !allFinite({audio->duration, audio->sourceStart})) co_return;
    std::vector<std::pair<std::string, std::string>> labels;
    // Keeps one label per path, so a file used by several segments is admitted once. The last
    // label given wins, and the audio's label comes last of all.
    auto name = [&](const std::string& path, const std::string& label) {
        auto it = std::find_if(labels.begin(), labels.end(), [&](const auto& p) { return p.first == path; });
        if (it == labels.end()) labels.emplace_back(path, label);
        else it->second = label;
    };
    for (const auto& seg : segments) name(seg.path, seg.label);
    if (audio) name(audio->path, audio->label);
    auto admitted = admitting(std::move(labels));
    co_await admitted;
    if (isClosed()) co_return;
    time = std::max(time, 0.0);
    auto track = videoTrackOrFirst(*this);
    if (!track || current().isLocked(*track)) co_return;
    auto audioTrack = targetAudioTrackId();
    const bool withSound = audio && audioTrack && !current().isLocked(*audioTrack);

    Clips placed;
    // The span to clear is the longer of the sound and the last segment's end. Sound of 20 s with
    // segments ending at 12 s clears 20 s on both tracks.
    double span = withSound ? audio->duration : 0;
    for (const auto& seg : segments) {
        if (!(seg.duration > 0)) continue;
        TimelineClip c;
        c.id = mintId("mc");
        c.trackId = *track;
        c.label = seg.label;
        c.start = time + seg.start;
        c.duration = seg.duration;
        c.path = seg.path;
        c.sourceStart = seg.sourceStart;
        c.gain = withSound ? 0 : 1;
        span = std::max(span, seg.start + seg.duration);
        placed.push_back(share(std::move(c)));
    }
    // Leaves before the sound clip is made, so sound is not placed without at least one picture
    // segment.
    if (placed.empty()) co_return;
    if (withSound) {
        TimelineClip a;
        a.id = mintId("mc");
        a.trackId = *audioTrack;
        a.label = audio->label;
        a.start = time;
        a.duration = audio->duration;
        a.path = audio->path;
        a.sourceStart = audio->sourceStart;
        placed.push_back(share(std::move(a)));
    }
    // Clears the whole span in one piece, including any spaces between segments, so no old clip
    // shows through there.
    List<TimelineClip> room = overwriteTrack(current().clips, *track, time, time + span);
    if (withSound) room = overwriteTrack(room, *audioTrack, time, time + span);
    Clips out = *room;
    const std::string first = placed.front()->id;
    out.insert(out.end(), placed.begin(), placed.end());
    commit(makeList(std::move(out)), {.selectedId = first});
}

namespace {

// Where the nearest clip before this one on its track ends, or 0, the timeline's start, when there
// is none. A clip that overlaps by more than the tolerance is not a neighbour.
double leftNeighbourEnd(const TimelineClip& clip, const Clips& clips) {
    double end = 0;
    for (const auto& c : clips)
        if (c->id != clip.id && c->trackId == clip.trackId && c->end() <= clip.start + kNeighbourTolerance)
            end = std::max(end, c->end());
    return end;
}

double rightNeighbourStart(const TimelineClip& clip, const Clips& clips) {
    // Infinity means no clip follows, so the minimum taken by endTrimmed leaves the end unlimited.
    double start = std::numeric_limits<double>::infinity();
    for (const auto& c : clips)
        if (c->id != clip.id && c->trackId == clip.trackId && c->start >= clip.end() - kNeighbourTolerance)
            start = std::min(start, c->start);
    return start;
}

// The clip lasting `duration` from the same start. A reversed clip plays its source from the far
// end, so the pictures it shows first stay: its source start moves by what the removed time
// played (back by what added time plays, never before the file's start).
TimelineClip withDuration(const TimelineClip& c, double duration) {
    if (!(c.speed < 0) || !c.speedRamp.empty() || c.freezeAt) return c.copyWith({.duration = duration});
    // At speed -2 with source start 10 and duration 5 the clip covers source 10 to 20. Cut to 3 it
    // starts at 10 + 2 * 2 = 14 and still covers up to 20. Asked for 12 it stops at 5 + 10 / 2 =
    // 10, where the source start reaches 0.
    const double rate = std::abs(c.speed);
    duration = std::min(duration, c.duration + std::max(c.sourceStart, 0.0) / rate);
    return c.copyWith({.duration = duration, .sourceStart = c.sourceStart + rate * (c.duration - duration)});
}

}  // namespace

namespace {

// The clips an edge drag on `lead` trims: the lead and the clips linked to it on unlocked tracks
// whose same edge lies where the lead's does, so picture and sound stay cut at one time.
Clips trimmedWith(const TimelineState& s, const TimelineClip& lead, bool head) {
    Clips out;
    const double edge = head ? lead.start : lead.end();
    for (const auto& c : *s.clips) {
        // The lead is taken without a lock test; trimStart, trimEnd and resizable have made it
        // already.
        if (c->id == lead.id) {
            out.push_back(c);
            continue;
        }
        if (!lead.groupId || c->groupId != lead.groupId || s.isLocked(c->trackId)) continue;
        if (std::abs((head ? c->start : c->end()) - edge) <= kNeighbourTolerance) out.push_back(c);
    }
    return out;
}

// The earliest start a head trim can give the clip: a forward clip reads nothing before its
// file's start, and a ramp cannot be stretched to cover added time.
double earliestHead(const TimelineClip& c) {
    // Minus infinity means the source sets no limit; headTrimmed still holds the start at 0 or
    // later. For a plain clip at 10 with source start 4 and speed 2 the limit is 10 - 4 / 2 = 8.
    if (!c.path || c.freezeAt || c.speed < 0) return -std::numeric_limits<double>::infinity();
    if (!c.speedRamp.empty()) return c.start;
    return c.start - std::max(c.sourceStart, 0.0) / std::abs(c.speed);
}

// The clip starting at `start` with its end kept. What it plays moves with its head: by the
// trimmed time at its speed, or by the ramp's consumption. A reversed clip's head plays the far
// end of its source, so its source start stays; a still or a title has no source to move.
TimelineClip withHeadAt(const TimelineClip& c, double start, const service::engine::TimeGrid& grid) {
    const double duration = c.end() - start;
    if (!c.path || c.freezeAt || c.speed < 0) return c.copyWith({.start = start, .duration = duration});
    if (!c.speedRamp.empty()) {
        // tailOf only takes time away from the front, so a ramped clip stays as it is when asked
        // to start earlier.
        if (start <= c.start) return c;
        return tailOf(c, start - c.start, grid);
    }
    // Moving the head from 10 to 12 at speed 1.5 takes a source start of 4 to 7. The floor of 0
    // catches rounding when the head goes back to the very start of the file.
    const double sourceStart = std::max(c.sourceStart + std::abs(c.speed) * (start - c.start), 0.0);
    return c.copyWith({.start = start, .duration = duration, .sourceStart = sourceStart});
}

// The head of `lead` and of the clips trimmed with it moved to `start`, limited by the neighbours
// before each, the shortest clip's 0.5 s and the source before each; none when nothing can move.
std::optional<Clips> headTrimmed(const TimelineState& s, const TimelineClip& lead, double start,
                                 const service::engine::TimeGrid& grid) {
    // One pair of limits is gathered over all members and one start applied to them, so linked
    // heads remain together and the most restricted clip decides for the rest.
    const Clips members = trimmedWith(s, lead, true);
    double upper = std::numeric_limits<double>::infinity(), lower = 0;
    for (const auto& m : members) {
        // Such a clip could reach the shortest length only by starting before 0.
        if (m->end() < kShortestTrim) return std::nullopt;
        upper = std::min(upper, m->end() - kShortestTrim);
        lower = std::max({lower, leftNeighbourEnd(*m, *s.clips), earliestHead(*m)});
    }
    // std::clamp needs its bounds in order, and a clip already shorter than 0.5 s can put lower
    // above upper; the shortest length then decides. With the end at 20 and a neighbour ending at
    // 8, a request for 5 gives 8 and one for 19.9 gives 19.5.
    const double next = std::clamp(start, std::min(lower, upper), upper);
    IdSet ids;
    for (const auto& m : members) ids.add(m->id);
    Clips out;
    out.reserve(s.clips->size());
    for (const auto& c : *s.clips) out.push_back(ids.contains(c->id) ? share(withHeadAt(*c, next, grid)) : c);
    return out;
}

// The end of `lead` and of the clips trimmed with it moved to `end`, limited by the neighbours
// after each and to at least 0.5 s for each.
Clips endTrimmed(const TimelineState& s, const TimelineClip& lead, double end) {
    const Clips members = trimmedWith(s, lead, false);
    double upper = std::numeric_limits<double>::infinity(), lower = 0;
    for (const auto& m : members) {
        upper = std::min(upper, rightNeighbourStart(*m, *s.clips));
        lower = std::max(lower, m->start + kShortestTrim);
    }
    // The lower bound is applied last, so the shortest length outranks the neighbour. For a clip
    // starting at 10 with the next at 14, a request for 20 gives 14 and one for 10.2 gives 10.5.
    const double next = std::max(std::min(end, upper), lower);
    IdSet ids;
    for (const auto& m : members) ids.add(m->id);
    Clips out;
    out.reserve(s.clips->size());
    // The new length is measured from the start of the member itself, as starts may differ even
    // though the ends meet. Clips outside the trim keep their shared pointers.
    for (const auto& c : *s.clips)
        out.push_back(ids.contains(c->id) ? share(withDuration(*c, std::max(next - c->start, kShortestTrim))) : c);
    return out;
}

}  // namespace

// Changes the clips through replaceLiveAll, where resizeStartToCursor commits the same
// calculation. A non-finite start is turned away first, since comparing with NaN would make the
// clamp meaningless.
void TimelineCubit::trimStart(const std::string& clipId, double start) {
    auto c = clip(clipId);
    if (!c || current().isLocked(c->trackId) || !std::isfinite(start)) return;
    auto out = headTrimmed(current(), *c, start, grid_);
    if (!out) return;
    replaceLiveAll(clipId, makeList(std::move(*out)));
}

void TimelineCubit::trimEnd(const std::string& clipId, double end) {
    auto c = clip(clipId);
    if (!c || current().isLocked(c->trackId) || !std::isfinite(end)) return;
    replaceLiveAll(clipId, makeList(endTrimmed(current(), *c, end)));
}

namespace {

// The selected clip on an unlocked track with the time strictly inside it.
Ptr<TimelineClip> resizable(TimelineCubit& cubit, double time) {
    const auto& s = cubit.current();
    if (!s.selectedId || !std::isfinite(time)) return nullptr;
    auto c = cubit.clip(*s.selectedId);
    if (!c || s.isLocked(c->trackId) || !(c->start < time && time < c->end())) return nullptr;
    return c;
}

}  // namespace

// Works on the selected clip and consults no neighbour, as the cursor lies before its end. With a
// start of 10 and the cursor at 10.2 the length becomes 0.5, not 0.2.
void TimelineCubit::resizeEndToCursor(double time) {
    auto c = resizable(*this, time);
    if (!c) return;
    commitClip(c->id, withDuration(*c, std::max(time - c->start, kShortestTrim)));
}

// Linked clips whose heads line up move too, by way of headTrimmed. In a clip from 10 to 15 a
// cursor at 14.8 puts the head at 14.5.
void TimelineCubit::resizeStartToCursor(double time) {
    auto c = resizable(*this, time);
    if (!c) return;
    auto out = headTrimmed(current(), *c, time, grid_);
    if (!out) return;
    commit(makeList(std::move(*out)), {.selectedId = c->id});
}

namespace {

struct Gap {
    double start, end;
};

// The gap around `time` among the clips `counts` takes in; none when a clip holds the time.
template <class Counts>
std::optional<Gap> gapAt(const Clips& clips, double time, Counts counts) {
    // Starting from 0 makes the space before the first clip a gap as well.
    double start = 0;
    std::optional<double> end;
    for (const auto& c : clips) {
        if (!counts(*c)) continue;
        // The end is exclusive: a time exactly at a clip's end belongs to the gap after it, a time
        // at its start to the clip.
        if (c->start <= time && time < c->end()) return std::nullopt;
        if (c->end() <= time + kSpaceTolerance) start = std::max(start, c->end());
        if (c->start > time - kSpaceTolerance) end = std::min(end.value_or(c->start), c->start);
    }
    // Space after the last clip has no end and so is no gap, and a sliver within the tolerance is
    // only rounding. With clips at 0 to 4 and 9 to 12, time 6 gives the gap 4 to 9.
    if (!end || *end - start <= kSpaceTolerance) return std::nullopt;
    return Gap{start, *end};
}

}  // namespace

void TimelineCubit::removeSpace(const std::string& trackId, double time) {
    const auto& s = current();
    if (s.isLocked(trackId) || !std::isfinite(time)) return;
    auto gap = gapAt(*s.clips, time, [&](const TimelineClip& c) { return c.trackId == trackId; });
    if (!gap) return;
    Clips out;
    out.reserve(s.clips->size());
    // Clips from the gap's end onwards move by the same amount, so later spaces keep their length:
    // with the gap 4 to 9, starts 9 and 15 become 4 and 10.
    for (const auto& c : *s.clips)
        out.push_back(c->trackId == trackId && c->start >= gap->end - kSpaceTolerance
                          ? startingAt(*c, c->start - (gap->end - gap->start))
                          : c);
    commit(makeList(std::move(out)), {.clearSelection = true});
}

void TimelineCubit::removeSpaceAllTracks(double time) {
    const auto& s = current();
    if (!std::isfinite(time)) return;
    // Clips on locked tracks count here, so the space must be empty on them too, although the loop
    // below leaves those clips where they are.
    auto gap = gapAt(*s.clips, time, [](const TimelineClip&) { return true; });
    if (!gap) return;
    Clips out;
    out.reserve(s.clips->size());
    for (const auto& c : *s.clips)
        out.push_back(!s.isLocked(c->trackId) && c->start >= gap->end - kSpaceTolerance
                          ? startingAt(*c, c->start - (gap->end - gap->start))
                          : c);
    commit(makeList(std::move(out)), {.clearSelection = true});
}

// Packs the track's clips from `time` on end to end, where removeSpace closes a single gap. Clips
// starting before `time` stay, and the first packed clip goes to `time` or to the end of those
// clips, whichever is later. With time 5 and clips at 0 to 6, 8 to 10 and 13 to 14, the last two
// move to 6 and 8.
void TimelineCubit::removeAllSpacesAfter(const std::string& trackId, double time) {
    const auto& s = current();
    if (s.isLocked(trackId) || !std::isfinite(time)) return;
    std::vector<Ptr<TimelineClip>> track;
    for (const auto& c : *s.clips)
        if (c->trackId == trackId) track.push_back(c);
    // The clip list is not assumed to be in time order; clips with equal starts keep their list
    // order.
    std::stable_sort(track.begin(), track.end(), [](const auto& a, const auto& b) { return a->start < b->start; });
    double cursor = time;
    for (const auto& c : track)
        if (c->start < time - kSpaceTolerance) cursor = std::max(cursor, c->end());
    // The keys are views into the clips' own ids, which stay valid because `track` holds those
    // clips.
    std::unordered_map<std::string_view, double> moved;
    for (const auto& c : track) {
        if (c->start < time - kSpaceTolerance) continue;
        if (std::abs(c->start - cursor) > kSpaceTolerance) moved[c->id] = cursor;
        // Advances for unmoved clips too, since the next clip must follow this one either way.
        cursor += c->duration;
    }
    // With nothing to move there is no commit, and the selection stays.
    if (moved.empty()) return;
    Clips out;
    out.reserve(s.clips->size());
    for (const auto& c : *s.clips) {
        auto it = c->trackId == trackId ? moved.find(c->id) : moved.end();
        out.push_back(it == moved.end() ? c : startingAt(*c, it->second));
    }
    commit(makeList(std::move(out)), {.clearSelection = true});
}

}  // namespace talvo::bloc::editor
