/*
 * Picks frames that represent the timeline and gives each its timeline time. sampleTimelineFrames
 * first follows the backend's sampling policy: it splits the frame limit among the sources,
 * chooses times by scene scores or evenly, and maps the extracted frames back through the clips.
 * If that yields no frames, it asks for a list of timeline times and extracts those. The extracted
 * files are recorded in ExtractedFrames, which deletes them through dispose or, failing that, its
 * destructor.
 */
#include "bloc/editor/ai_plan_frames.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "pyrane/core/errors.hpp"
#include "service/media/frame_scores.hpp"

namespace talvo::bloc::editor {

using pyrane::core::Task;

ExtractedFrames::ExtractedFrames(ExtractedFrames&& other) noexcept
    : probe_(std::move(other.probe_)), frames_(std::move(other.frames_)) {
    // An empty list tells the other object's destructor that it has nothing to delete; otherwise
    // both would delete the same files.
    other.frames_.clear();
}

ExtractedFrames& ExtractedFrames::operator=(ExtractedFrames&& other) noexcept {
    if (this != &other) {
        // The frames held so far are deleted first, because their list is about to be overwritten.
        if (!frames_.empty() && probe_) (void)probe_->disposeFrames(frames_);
        probe_ = std::move(other.probe_);
        frames_ = std::move(other.frames_);
        other.frames_.clear();
    }
    return *this;
}

ExtractedFrames::~ExtractedFrames() {
    // Paths that end here (a cancel, an exception, a run that outlived its panel) still clean up;
    // the deletion carries on without anyone awaiting it.
    if (!frames_.empty() && probe_) {
        // An exception leaving a destructor would end the program, so it is reported here instead.
        try {
            (void)probe_->disposeFrames(frames_);
        } catch (...) {
            pyrane::core::reportUncaught(std::current_exception());
        }
    }
}

void ExtractedFrames::append(const std::vector<media::Frame>& frames) {
    frames_.insert(frames_.end(), frames.begin(), frames.end());
}

Task<void> ExtractedFrames::dispose() {
    // The list is taken out before the wait, so a second dispose or the destructor finds nothing
    // left to delete.
    auto frames = std::move(frames_);
    frames_.clear();
    if (frames.empty() || !probe_) co_return;
    auto disposing = probe_->disposeFrames(frames);
    co_await disposing;
}

namespace {

// Zero, negative and NaN speeds count as 1, which keeps the division in placeOnTimeline valid.
double speedOf(const TimelineClip& clip) { return clip.speed > 0 ? clip.speed : 1; }

double millis(double t) { return std::round(t * 1000) / 1000; }

}  // namespace

namespace detail {
// Durations are timeline time, so speed scales them: a clip of 4 seconds at speed 2 from source
// time 10 uses 10 to 18. The spans come in clip order and may overlap.
std::vector<SourceSpan> usedSpans(const std::vector<timeline::Ptr<TimelineClip>>& clips) {
    std::vector<SourceSpan> spans;
    for (const auto& c : clips) {
        const double end = c->sourceStart + c->duration * speedOf(*c);
        if (std::isfinite(c->sourceStart) && std::isfinite(end) && end > c->sourceStart)
            spans.push_back({c->sourceStart, end});
    }
    return spans;
}

std::optional<int> policyFrameCap(const service::ai::FrameSamplingPolicy& p) {
    if (p.maxFrames < 1 || !std::isfinite(p.maxGapS) || !std::isfinite(p.minGapS) || !std::isfinite(p.sceneThreshold))
        return std::nullopt;
    return std::min(p.maxFrames, kMaxSampleFrames);
}

// Shares the limit by used time, rounded up and at least 1, since evenSampleTimes divides by it.
// With 50 and 10 seconds used and a limit of 20, the shares are 17 and 4; the sum of 21 is over
// the limit, so the caller thins the result.
std::vector<int> frameBudgets(const std::vector<double>& used, int maxFrames) {
    double total = 0;
    for (double u : used) total += u;
    std::vector<int> budgets;
    for (double u : used)
        budgets.push_back(total > 0 ? std::clamp(static_cast<int>(std::ceil(maxFrames * u / total)), 1, maxFrames)
                                    : maxFrames);
    return budgets;
}

std::vector<double> evenSampleTimes(const std::vector<SourceSpan>& spans, double used, int budget) {
    // Sixty used seconds and a budget of 20 give a step of 3, with samples at 1.5, 4.5 and so on.
    // The bounds keep short sources from being sampled more densely than every 0.25 seconds.
    const double step = std::clamp(used / budget, 0.25, 4.0);
    std::vector<double> times;
    for (const auto& span : spans)
        for (double t = span.start + step / 2; t < span.end; t += step) times.push_back(millis(t));
    // A long source gets at most four times its budget, thinned evenly.
    return thinEvenly(std::move(times), static_cast<std::size_t>(4) * static_cast<std::size_t>(budget));
}

void placeOnTimeline(const std::vector<media::Frame>& frames, const std::vector<timeline::Ptr<TimelineClip>>& clips,
                     std::map<long long, media::Frame>& table) {
    for (const auto& f : frames)
        for (const auto& c : clips) {
            // A frame is placed in each clip that shows its source time, so reused footage appears
            // more than once. For a clip at 5 with source start 10 and speed 2, the frame at 14
            // lands at 5 + 4 / 2 = 7, under key 7000. A later frame with the same millisecond
            // replaces the earlier one.
            const double s = speedOf(*c);
            if (c->sourceStart <= f.time && f.time < c->sourceStart + c->duration * s) {
                const double tl = c->start + (f.time - c->sourceStart) / s;
                const double key = std::round(tl * 1000);
                // Converting a double that does not fit into long long is undefined, so such a
                // time is skipped.
                if (!std::isfinite(key) || std::abs(key) > 9e15) continue;
                table[static_cast<long long>(key)] = {f.path, tl};
            }
        }
}

// Footage used by two clips counts once: spans 0 to 10 and 5 to 15 give 15, not 20.
double unionDuration(const std::vector<timeline::Ptr<TimelineClip>>& clips) {
    double sum = 0;
    for (const auto& s : mergeRanges(usedSpans(clips))) sum += s.end - s.start;
    return sum;
}
}  // namespace detail

std::vector<SampleTime> mapSampleTimesToClips(const std::vector<double>& times,
                                              const std::vector<timeline::Ptr<TimelineClip>>& clips) {
    std::vector<SampleTime> out;
    for (double t : times) {
        if (!std::isfinite(t)) continue;
        // The first media clip in list order that covers the time gets it; a time that no media
        // clip covers gives no entry.
        for (const auto& c : clips) {
            if (!isMediaClip(*c)) continue;
            if (c->start <= t && t < c->start + c->duration) {
                out.push_back({*c->path, c->sourceStart + (t - c->start), t});
                break;
            }
        }
    }
    return out;
}

Task<FrameSample> sampleTimelineFrames(std::shared_ptr<TimelineCubit> timeline, AiPlanServices services,
                                       service::ai::AiCancelToken token, std::function<void(double)> onProgress) {
    FrameSample result{std::make_shared<ExtractedFrames>(services.probe), {}, services.probe};
    auto& probe = *services.probe;
    std::vector<timeline::Ptr<TimelineClip>> media;
    for (const auto& c : *timeline->current().clips)
        if (isMediaClip(*c)) media.push_back(c);
    if (media.empty() || token.isCancelled()) co_return result;
    auto isCancelled = [token] { return token.isCancelled(); };
    auto asking = services.samplePolicy();
    const auto policy = co_await asking;
    // A missing policy and a refused one both leave cap empty and lead to the second way further
    // down.
    const auto cap = policy ? detail::policyFrameCap(*policy) : std::nullopt;
    if (policy && !cap) std::printf("[ai] frame sample policy refused: maxFrames %d\n", policy->maxFrames);
    if (cap) {
        const int maxFrames = *cap;
        std::vector<std::string> paths;
        std::map<std::string, std::vector<timeline::Ptr<TimelineClip>>> bySource;
        for (const auto& c : media) {
            auto& group = bySource[*c->path];
            if (group.empty()) paths.push_back(*c->path);
            group.push_back(c);
        }
        std::vector<double> used;
        for (const auto& p : paths) used.push_back(detail::unionDuration(bySource[p]));
        const auto budgets = detail::frameBudgets(used, maxFrames);
        const auto count = static_cast<double>(paths.size());
        std::map<long long, media::Frame> table;
        for (std::size_t k = 0; k < paths.size(); ++k) {
            if (token.isCancelled()) break;
            const double kk = static_cast<double>(k);
            if (onProgress) onProgress(kk / count);
            const auto& group = bySource[paths[k]];
            const auto spans = detail::usedSpans(group);
            const int budget = budgets[k];
            auto scoring = probe.scores(paths[k], isCancelled);
            const auto scores = co_await scoring;
            if (token.isCancelled()) break;
            // Sorted and apart, so each score finds its span by search, not by a walk over the clips.
            const auto merged = mergeRanges(spans);
            // Scores from parts of the source that no clip shows are left out, so they cannot use
            // up the budget.
            std::vector<media::Score> inside;
            if (scores)
                for (const auto& s : *scores) {
                    auto it = std::upper_bound(merged.begin(), merged.end(), s.time,
                                               [](double t, const detail::SourceSpan& span) { return t < span.start; });
                    if (it != merged.begin() && s.time < std::prev(it)->end) inside.push_back(s);
                }
            std::vector<double> times;
            if (!inside.empty()) {
                times = media::sampleFrameTimes(inside, {.changeThreshold = policy->sceneThreshold,
                                                         .maxFrames = budget,
                                                         .maxGapSec = policy->maxGapS,
                                                         .minGapSec = policy->minGapS});
            } else {
                // Used when there are no scores, or none within the used spans.
                times = detail::evenSampleTimes(spans, used[k], budget);
            }
            if (onProgress) onProgress((kk + 0.5) / count);
            // Extraction fills the second half of each source's share: halfway through the second
            // of two sources gives (1 + 0.5 + 0.25) / 2 = 0.875.
            media::ExtractOptions options{
                .isCancelled = isCancelled,
                .onProgress = [&onProgress, kk, count](double p) {
                    if (onProgress) onProgress((kk + 0.5 + 0.5 * p) / count);
                }};
            auto grabbing = probe.extractFrames(paths[k], times, std::move(options));
            auto frames = co_await grabbing;
            // Every extracted file is recorded before placing and thinning, so those that do not
            // make the final list are deleted too.
            result.extracted->append(frames);
            detail::placeOnTimeline(frames, group, table);
        }
        std::vector<media::Frame> frames;
        for (auto& [key, f] : table) frames.push_back(f);  // the map's order is time ascending
        frames = detail::thinEvenly(std::move(frames), static_cast<std::size_t>(maxFrames));
        if (!frames.empty()) {
            result.frames = std::move(frames);
            co_return result;
        }
    }
    if (token.isCancelled()) co_return result;
    double duration = 0;
    for (const auto& c : media) duration = std::max(duration, c->start + c->duration);
    auto planning = services.samplePlan(duration);
    const auto plan = co_await planning;
    if (!plan || plan->empty()) co_return result;
    std::vector<double> times;
    for (double t : *plan)
        if (std::isfinite(t) && t >= 0 && times.size() < kMaxSampleFrames) times.push_back(t);
    // Uses the clips as they are now, not the list taken at the start, because the timeline may
    // have changed during the waits.
    const auto mapped = mapSampleTimesToClips(times, *timeline->current().clips);
    std::vector<std::string> paths;
    std::map<std::string, std::vector<SampleTime>> byPath;
    for (const auto& m : mapped) {
        auto& group = byPath[m.path];
        if (group.empty()) paths.push_back(m.path);
        group.push_back(m);
    }
    std::vector<media::Frame> frames;
    for (const auto& path : paths) {
        if (token.isCancelled()) break;
        const auto& requests = byPath[path];
        std::vector<double> sourceTimes;
        for (const auto& r : requests) sourceTimes.push_back(r.sourceTime);
        media::ExtractOptions options{.isCancelled = isCancelled};
        auto grabbing = probe.extractFrames(path, sourceTimes, std::move(options));
        auto got = co_await grabbing;
        result.extracted->append(got);
        // Each frame goes to the request of its own source time, each request used once, in order.
        std::vector<bool> taken(requests.size(), false);
        // Frames are matched by time, not by position, so a missing frame does not shift the
        // others. Marking requests as taken lets two clips that show the same source moment each
        // get a frame.
        for (const auto& f : got)
            for (std::size_t i = 0; i < requests.size(); ++i)
                if (!taken[i] && std::abs(requests[i].sourceTime - f.time) < 1e-6) {
                    taken[i] = true;
                    frames.push_back({f.path, requests[i].timelineTime});
                    break;
                }
    }
    // Frames were gathered source by source; sorting puts them in timeline order.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const media::Frame& a, const media::Frame& b) { return a.time < b.time; });
    result.frames = std::move(frames);
    co_return result;
}

}  // namespace talvo::bloc::editor
