/*
 * Picks the highest-scoring windows of an envelope, weights an envelope by scene changes and
 * faces, and lists the uncovered parts of a timeline. The three functions are independent and keep
 * no state; a boosted envelope has the same length and time step as its input, so it can be given
 * to detectHighlights in place of the original. Positions inside detectHighlights are envelope
 * indices, turned into seconds by kWindowSec only on output.
 */
#include "bloc/editor/highlights_detect.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/analysis_constants.hpp"

namespace talvo::bloc::editor {

std::vector<Highlight> detectHighlights(const Envelope& envelope, const HighlightOptions& options) {
    std::vector<Highlight> out;
    if (envelope.empty() || !(options.windowSec > 0) || options.maxCount < 1 || !std::isfinite(options.windowSec) ||
        !std::isfinite(options.minGapSec))
        return out;
    const auto n = static_cast<std::int64_t>(envelope.size());
    // A window longer than the envelope shrinks to its full length, which leaves exactly one
    // candidate.
    const std::int64_t w = std::clamp<std::int64_t>(roundToInt(options.windowSec / kWindowSec), 1, n);
    const std::int64_t g = std::max<std::int64_t>(roundToInt(options.minGapSec / kWindowSec), 0);
    // At least 1, because a window of one value would otherwise give a hop of 0 and a division by
    // zero in the count below.
    const std::int64_t hop = std::max<std::int64_t>(w / 2, 1);

    // The window sums are differences of the running sum P (P[0] = 0, P[k+1] = P[k] + value k);
    // only P at the windows' starts and ends is kept, which spares an array as long as the
    // envelope while giving the very same sums.
    const auto count = static_cast<std::size_t>((n - w) / hop + 1);
    // With n = 10, w = 4 and hop = 2 there are 4 windows, starting at 0, 2, 4 and 6. With n = 11
    // there are still 4, and the last value belongs to none.
    std::vector<double> atStart(count), atEnd(count);
    double running = 0;
    std::size_t nextStart = 0, nextEnd = 0;
    // The loop runs to n inclusive because the last window may end there. The sums are stored
    // before value i is added, so running equals P[i] at that moment.
    for (std::int64_t i = 0; i <= n; ++i) {
        if (nextStart < count && static_cast<std::int64_t>(nextStart) * hop == i) atStart[nextStart++] = running;
        if (nextEnd < count && static_cast<std::int64_t>(nextEnd) * hop + w == i) atEnd[nextEnd++] = running;
        if (i < n) running += envelope[static_cast<std::size_t>(i)];
    }

    struct Candidate {
        std::int64_t start;
        double score;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        candidates.push_back({static_cast<std::int64_t>(k) * hop, (atEnd[k] - atStart[k]) / static_cast<double>(w)});
    // Candidates were built in time order, so a stable sort is what keeps the earlier of two equal
    // scores in front.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

    std::vector<Candidate> chosen;
    for (const auto& c : candidates) {
        if (static_cast<std::int64_t>(chosen.size()) >= options.maxCount) break;
        // The gap is measured from the end of one window to the start of the other. With w = 4 and
        // g = 2, a chosen window 6..10 admits only windows starting at 12 or later, or ending at 4
        // or earlier.
        const bool apart = std::all_of(chosen.begin(), chosen.end(), [&](const Candidate& p) {
            return c.start - (p.start + w) >= g || p.start - (c.start + w) >= g;
        });
        if (apart) chosen.push_back(c);
    }
    // The windows were chosen by score, so time order has to be restored.
    std::sort(chosen.begin(), chosen.end(), [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
    for (const auto& c : chosen)
        out.push_back({kWindowSec * static_cast<double>(c.start), kWindowSec * static_cast<double>(c.start + w), c.score});
    return out;
}

Envelope applyVisualBoost(const Envelope& envelope, const std::vector<double>& faceTimes,
                          const std::vector<VisualCue>& cues) {
    if (envelope.empty() || (faceTimes.empty() && cues.empty())) return envelope;
    auto sortedCues = cues;
    std::stable_sort(sortedCues.begin(), sortedCues.end(),
                     [](const VisualCue& a, const VisualCue& b) { return a.time < b.time; });
    auto faces = faceTimes;
    std::sort(faces.begin(), faces.end());
    // A term counts only if its kind of input is present. With both, the divisor is 2.1: a value
    // under a full-score cue and near a face keeps its size, and one with neither drops to about
    // 0.476 of it.
    const double norm = 1.0 + (sortedCues.empty() ? 0.0 : 0.6) + (faces.empty() ? 0.0 : 0.5);

    Envelope out;
    out.reserve(envelope.size());
    // Both indices only move forward as t grows, which is why the cues and faces had to be sorted
    // first.
    std::size_t cue = 0;   // cues at or before t
    std::size_t face = 0;  // first face not before t - 2
    for (std::size_t i = 0; i < envelope.size(); ++i) {
        const double t = kWindowSec * static_cast<double>(i);
        while (cue < sortedCues.size() && sortedCues[cue].time <= t) ++cue;
        // The latest cue holds until the next one. Its score is limited to 0..1 because a larger
        // one could push the factor above norm.
        const double visual = cue == 0 ? 0.0 : std::clamp(sortedCues[cue - 1].score, 0.0, 1.0);
        while (face < faces.size() && faces[face] < t - 2.0) ++face;
        // The first face not before t - 2 is the nearest one that can qualify, so testing it alone
        // covers the span of 2 seconds on either side.
        const double bonus = face < faces.size() && faces[face] <= t + 2.0 ? 0.5 : 0.0;
        out.push_back(envelope[i] * (1.0 + 0.6 * visual + bonus) / norm);
    }
    return out;
}

// Clips the kept ranges to the timeline, merges them and walks a cursor over what is left between
// them. Keeping 2..4 and 3..6 of 10 gives 0..2 and 6..10.
std::vector<Range> gapsBetween(const std::vector<Range>& keep, double total) {
    std::vector<Range> out;
    if (!(total > 0)) return out;
    std::vector<Range> inside;
    for (const auto& r : keep)
        if (r.end > 0 && r.start < total) inside.push_back({std::max(r.start, 0.0), std::min(r.end, total)});
    std::stable_sort(inside.begin(), inside.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    std::vector<Range> merged;
    for (const auto& r : inside) {
        if (!merged.empty() && r.start <= merged.back().end) merged.back().end = std::max(merged.back().end, r.end);
        else merged.push_back(r);
    }
    double cursor = 0;
    for (const auto& r : merged) {
        // Merged ranges neither touch nor overlap, so this test fails only for a first range that
        // begins at 0.
        if (r.start > cursor) out.push_back({cursor, r.start});
        cursor = r.end;
    }
    if (total > cursor) out.push_back({cursor, total});
    return out;
}

}  // namespace talvo::bloc::editor
