#include "bloc/editor/timeline/clip_ops.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/timeline/clip_cut.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor::timeline {

namespace {

constexpr double kTolerance = 0.0001;
constexpr std::size_t kTitleUnits = 24;

const TimelineTrack* trackOf(const Tracks& tracks, std::string_view id) {
    for (const auto& t : tracks)
        if (t->id == id) return t.get();
    return nullptr;
}

bool lockedTrack(const Tracks& tracks, std::string_view id) {
    const TimelineTrack* t = trackOf(tracks, id);
    return t && t->locked;
}

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// UTF-8 sequence length from its lead byte; a stray byte counts as one.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Rank of `id` among the tracks of its kind, counted away from where video meets audio.
std::optional<std::size_t> rankOf(const Tracks& tracks, TrackKind kind, std::string_view id) {
    std::vector<std::string_view> ofKind;
    for (const auto& t : tracks)
        if (t->kind == kind) ofKind.push_back(t->id);
    if (kind == TrackKind::video) std::reverse(ofKind.begin(), ofKind.end());
    for (std::size_t i = 0; i < ofKind.size(); ++i)
        if (ofKind[i] == id) return i;
    return std::nullopt;
}

const TimelineTrack* trackAtRank(const Tracks& tracks, TrackKind kind, std::size_t rank) {
    std::vector<const TimelineTrack*> ofKind;
    for (const auto& t : tracks)
        if (t->kind == kind) ofKind.push_back(t.get());
    if (kind == TrackKind::video) std::reverse(ofKind.begin(), ofKind.end());
    return rank < ofKind.size() ? ofKind[rank] : nullptr;
}

}  // namespace

std::string mintedId(std::string_view prefix, std::int64_t& idSeq) {
    return std::string(prefix) + "_" + std::to_string(idSeq++);
}

std::string titleLabel(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    while (!line.empty() && isSpace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    while (!line.empty() && isSpace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    if (line.empty()) return "Title";
    std::size_t units = 0, at = 0, cut = std::string_view::npos;
    while (at < line.size()) {
        const std::size_t len = std::min(sequenceLength(static_cast<unsigned char>(line[at])), line.size() - at);
        const std::size_t width = len == 4 ? 2 : 1;  // four-byte sequences are surrogate pairs
        if (units + width > kTitleUnits && cut == std::string_view::npos) cut = at;
        units += width;
        at += len;
    }
    if (units <= kTitleUnits) return std::string(line);
    return std::string(line.substr(0, cut)) + "…";
}

std::string mirrorTrack(const TimelineClip& member, std::string_view leadFrom, std::string_view leadTo,
                        const Tracks& tracks) {
    if (leadFrom == leadTo) return member.trackId;
    const TimelineTrack* from = trackOf(tracks, leadFrom);
    const TimelineTrack* own = trackOf(tracks, member.trackId);
    const TimelineTrack* to = trackOf(tracks, leadTo);
    if (!from || !own || !to || from->kind == own->kind || from->kind == TrackKind::subtitle ||
        own->kind == TrackKind::subtitle)
        return member.trackId;
    const auto fromRank = rankOf(tracks, from->kind, leadFrom), toRank = rankOf(tracks, to->kind, leadTo);
    const auto ownRank = rankOf(tracks, own->kind, member.trackId);
    if (!fromRank || !toRank || !ownRank) return member.trackId;
    const auto wanted = static_cast<std::int64_t>(*ownRank) + static_cast<std::int64_t>(*toRank) -
                        static_cast<std::int64_t>(*fromRank);
    if (wanted < 0) return member.trackId;
    const TimelineTrack* target = trackAtRank(tracks, own->kind, static_cast<std::size_t>(wanted));
    if (!target || target->locked) return member.trackId;
    return target->id;
}

double clampGroupDelta(const Clips& group, const IdSet& groupIds, std::string_view leadId, std::string_view leadTo,
                       double shift, const Clips& clips, const Tracks& tracks) {
    if (shift == 0 || !std::isfinite(shift)) return 0;
    double result = shift;
    for (const auto& g : group) {
        if (lockedTrack(tracks, g->trackId)) continue;
        const std::string_view track = g->id == leadId ? leadTo : std::string_view(g->trackId);
        for (const auto& o : clips) {
            if (o->trackId != track || groupIds.contains(o->id) || editor::overlaps(*o, g->start, g->duration)) continue;
            if (shift > 0 && o->start >= g->end() - kTolerance) result = std::min(result, o->start - g->end());
            if (shift < 0 && o->end() <= g->start + kTolerance) result = std::max(result, o->end() - g->start);
        }
    }
    return std::abs(result) < kTolerance ? 0 : result;
}

Clips resolveCollisionsFor(const Clips& clips, const TimelineClip& moved, const IdSet& movedIds, EditMode mode,
                           std::int64_t& idSeq, const service::engine::TimeGrid& grid) {
    if (mode == EditMode::normal) return clips;
    const double a = moved.start, b = moved.end();
    Clips out;
    out.reserve(clips.size() + 1);
    for (const auto& c : clips) {
        if (c->trackId != moved.trackId || movedIds.contains(c->id)) {
            out.push_back(c);
            continue;
        }
        const double s = c->start, e = c->end();
        if (mode == EditMode::insert) {
            if (e <= a) {
                out.push_back(c);
            } else if (s >= a) {
                TimelineClip later = *c;
                later.start = s + (b - a);
                out.push_back(share(std::move(later)));
            } else {
                auto [left, right] = cutClip(*c, a - s, grid);
                right.id = mintedId("in", idSeq);
                right.start = b;
                out.push_back(share(std::move(left)));
                out.push_back(share(std::move(right)));
            }
            continue;
        }
        // Overwrite: only clips reaching into the span are touched.
        if (!(e > a && s < b)) {
            out.push_back(c);
        } else if (s >= a && e <= b) {
            // wholly under the moved clip: removed
        } else if (s >= a) {
            TimelineClip tail = tailOf(*c, b - s, grid);
            out.push_back(share(std::move(tail)));
        } else if (e <= b) {
            out.push_back(share(headOf(*c, a - s, grid)));
        } else {
            auto [left, rest] = cutClip(*c, a - s, grid);
            TimelineClip right = tailOf(rest, b - a, grid);
            right.id = mintedId("ov", idSeq);
            out.push_back(share(std::move(left)));
            out.push_back(share(std::move(right)));
        }
    }
    return out;
}

}  // namespace talvo::bloc::editor::timeline
