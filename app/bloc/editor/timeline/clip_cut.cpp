/*
 * Cuts a timeline clip at an offset in seconds, so that the pieces go on playing the source in
 * step with the uncut clip. cutPieces does the work: each wanted piece starts as a full copy, and
 * then its source start, speed ramp, duration, markers, envelopes and effect keyframes are
 * corrected. cutClip, tailOf and headOf only choose which pieces are wanted. The offset counts
 * from the clip's start and is used as given, so it has to lie within the duration.
 */
#include "bloc/editor/timeline/clip_cut.hpp"

#include <cmath>

#include "bloc/editor/speed_ramp.hpp"

namespace talvo::bloc::editor::timeline {

using service::engine::Rounding;
using service::engine::TimeGrid;

// Without the nudge, 0.1199999999 s at 25 frames a second would floor to frame 2 instead of 3.
std::int64_t razorFrame(const TimeGrid& grid, double time) { return grid.frameAt(time + 1e-9, Rounding::floor); }

// A clip whose ends round to frames 10 and 11 has no frame strictly between them, so nothing cuts
// it.
bool razorCuts(const TimelineClip& clip, std::int64_t frame, const TimeGrid& grid) {
    return grid.frameAt(clip.start, Rounding::nearest) < frame && frame < grid.frameAt(clip.end(), Rounding::nearest);
}

Points rebasedPoints(const Points& points, double frames) {
    if (frames == 0 || points.empty()) return points;
    Points out;
    out.reserve(points.size());
    const Point* before = nullptr;  // the last point that falls before 0
    for (const auto& p : points) {
        const double f = p[0] - frames;
        if (f < 0) {
            // Compares frames instead of trusting the list order; of several points on the same
            // frame, the later one in the list wins.
            if (!before || p[0] >= (*before)[0]) before = &p;
            continue;
        }
        out.push_back({f, p[1]});
    }
    if (before) {
        bool atZero = false;
        const Point* after = nullptr;  // the first kept point
        for (const auto& p : out) {
            if (p[0] == 0) atZero = true;
            if (!after || p[0] < (*after)[0]) after = &p;
        }
        if (!atZero) {
            double v = (*before)[1];
            if (after) {
                const double f0 = (*before)[0] - frames, f1 = (*after)[0];
                // Points (10, 0) and (30, 1) moved by 15 give f0 = -5 and f1 = 15, so v = 5 / 20 =
                // 0.25. The divisor is above zero because f0 is negative and, with no point at 0,
                // f1 is positive.
                v = (*before)[1] + ((*after)[1] - (*before)[1]) * (0 - f0) / (f1 - f0);
            }
            // With no point kept, v is the last dropped value, held. The insert may reallocate
            // out, so after must not be read past here.
            out.insert(out.begin(), Point{0.0, v});
        }
    }
    return out;
}

Keyframes rebasedKeys(const Keyframes& keys, std::int64_t frames) {
    if (frames == 0) return keys;
    std::vector<Keyframe> out;
    const Keyframe* before = nullptr;
    for (const auto& k : keys.keys()) {
        const std::int64_t f = k.frame - frames;
        if (f < 0) {
            // The last key seen wins, which relies on keys() being in ascending frame order.
            before = &k;
            continue;
        }
        Keyframe moved = k;
        moved.frame = static_cast<std::int32_t>(f);
        out.push_back(moved);
    }
    if (before && (out.empty() || out.front().frame != 0)) {
        Keyframe zero;
        zero.frame = 0;
        // Sampled from the keys before the shift, so the frame asked for is the cut itself.
        zero.value = keys.valueAt(frames);
        // The segment that crossed 0 goes on with its shape where a key can carry it alone.
        zero.interp = before->interp == KeyInterp::bezier ? KeyInterp::linear : before->interp;
        out.insert(out.begin(), zero);
    }
    return Keyframes(std::move(out));
}

namespace {

// The pieces asked for; the one not asked for stays empty. Each piece depends on the clip alone,
// so a head or a tail costs one copy of the record.
ClipPieces cutPieces(const TimelineClip& c, double offset, const TimeGrid& grid, bool wantLeft, bool wantRight) {
    ClipPieces pieces{wantLeft ? c : TimelineClip{}, wantRight ? c : TimelineClip{}};
    TimelineClip& left = pieces.left;
    TimelineClip& right = pieces.right;
    // The cut as a fraction of the duration, which is what the ramp helpers take; a clip without
    // length uses 0.
    const double f = c.duration > 0 ? offset / c.duration : 0.0;

    // The source each piece plays.
    const double speed = std::abs(c.speed);
    if (!c.speedRamp.empty()) {
        auto [l, r] = splitSpeedRamp(c.speedRamp, f);
        if (wantRight) right.sourceStart = c.sourceStart + speedRampSourceConsumed(c.speedRamp, c.duration, f);
        left.speedRamp = std::move(l);
        right.speedRamp = std::move(r);
    } else if (c.speed < 0) {
        // A reversed clip plays its source from the far end, so the left piece gets the later
        // part. With speed -2, duration 10, offset 4 and source start 5, the left piece starts at
        // 5 + 2 * 6 = 17 and the right one stays at 5.
        if (wantLeft) left.sourceStart = c.sourceStart + speed * (c.duration - offset);
    } else {
        if (wantRight) right.sourceStart = c.sourceStart + speed * offset;
    }

    left.duration = offset;
    right.start = c.start + offset;
    right.duration = c.duration - offset;

    left.markers.clear();
    right.markers.clear();
    for (const auto& m : c.markers) {
        // A marker exactly on the cut belongs to the left piece alone, so none is doubled.
        if (m.position <= offset) {
            if (wantLeft) left.markers.push_back(m);
        } else if (wantRight) {
            right.markers.push_back(m.copyWith({.position = m.position - offset}));
        }
    }

    // An offset that rounds to frame 0 leaves the right piece's curves as copied.
    const std::int64_t frames = wantRight ? grid.frameAt(offset, Rounding::nearest) : 0;
    if (frames != 0) {
        const double df = static_cast<double>(frames);
        right.gainEnv = rebasedPoints(c.gainEnv, df);
        right.panEnv = rebasedPoints(c.panEnv, df);
        BandEnvelopes bands;
        for (const auto& [band, points] : c.eqEnv) {
            Points moved = rebasedPoints(points, df);
            // rebasedPoints returns nothing only for an empty input, so this drops just the bands
            // that had no points.
            if (!moved.empty()) bands.set(band, std::move(moved));
        }
        right.eqEnv = std::move(bands);
        for (auto& e : right.effects) {
            OrderedMap<Keyframes> params;
            for (const auto& [id, keys] : e.params) params.set(id, keys.isStatic() ? keys : rebasedKeys(keys, frames));
            e.params = std::move(params);
        }
    }
    return pieces;
}

}  // namespace

ClipPieces cutClip(const TimelineClip& c, double offset, const TimeGrid& grid) {
    return cutPieces(c, offset, grid, true, true);
}

TimelineClip tailOf(const TimelineClip& clip, double offset, const TimeGrid& grid) {
    return std::move(cutPieces(clip, offset, grid, false, true).right);
}

TimelineClip headOf(const TimelineClip& clip, double offset, const TimeGrid& grid) {
    return std::move(cutPieces(clip, offset, grid, true, false).left);
}

}  // namespace talvo::bloc::editor::timeline
