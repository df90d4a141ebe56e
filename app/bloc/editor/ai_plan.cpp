/*
 * Carries out the chosen goals and turns their results into cuts, subtitles, markers and guides.
 * run gives each step an equal share of the progress range through _stepBase and _stepSpan, then
 * step hands control to the coroutine for that goal. Speech goes from _fetchTranscript, in source
 * time, to _transcribeAll, which maps it to timeline time and publishes it for highlights,
 * chapters and montage to build on. The timeline may be edited during a co_await, so clips are
 * read again afterwards, and a cut plan is applied only while the media clips match those it was
 * made for.
 */
#include "bloc/editor/ai_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <tuple>
#include <unordered_set>

#include "bloc/editor/ai_plan_frames.hpp"
#include "bloc/editor/auto_chapters.hpp"
#include "bloc/editor/highlights_detect.hpp"
#include "bloc/editor/keep_cut.hpp"
#include "bloc/editor/source_mapping.hpp"
#include "pyrane/core/errors.hpp"
#include "service/diagnostics/error_log.hpp"

namespace talvo::bloc::editor {

namespace ai = service::ai;
using pyrane::core::Task;

const char* goalKey(AiTask task) {
    switch (task) {
        case AiTask::montage: return "ai_goal_montage";
        case AiTask::silence: return "ai_goal_silence";
        case AiTask::transcribe: return "ai_goal_transcribe";
        case AiTask::highlights: return "ai_goal_highlights";
        case AiTask::chapters: return "ai_goal_chapters";
    }
    // The switch has no default, so a compiler can warn about a new AiTask without a case; a value
    // outside the enum gives an empty key.
    return "";
}

bool isMediaClip(const TimelineClip& clip) { return clip.path && !clip.title; }

std::vector<std::string> distinctSourcePaths(const std::vector<timeline::Ptr<TimelineClip>>& clips) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& clip : clips)
        if (isMediaClip(*clip) && seen.insert(*clip->path).second) out.push_back(*clip->path);
    return out;
}

namespace detail {
std::string basename(const std::string& path) {
    const auto at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}
}  // namespace detail

namespace {

// Control characters of backend text as \xNN, so a diagnostic line stays one line.
std::string escapeControls(const std::string& text) {
    std::string out;
    // Read as unsigned: where char is signed, the bytes of non-ASCII UTF-8 text would be negative,
    // pass the test for below 0x20 and be escaped too.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Secrets are masked in the text as it came, before escaping adds characters to it.
std::string safeText(const std::optional<std::string>& text) {
    return escapeControls(service::diagnostics::maskSecretText(text.value_or("")));
}

// A line's number is its place in the vector. The cut plan answers with these numbers and
// applyCutPlan uses them as indexes, so it must be given the same segments in the same order.
std::vector<ai::TranscriptLine> numbered(const std::vector<TranscriptSegment>& segments) {
    std::vector<ai::TranscriptLine> lines;
    lines.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i)
        lines.push_back({static_cast<int>(i), segments[i].text, segments[i].start, segments[i].end});
    return lines;
}

bool finiteRange(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// What a cut plan is checked against: the media clips as they were when it was asked for.
auto keyOf(const TimelineClip& c) { return std::tie(c.id, c.trackId, *c.path, c.start, c.duration, c.sourceStart, c.speed); }
using ClipKey = std::tuple<std::string, std::string, std::string, double, double, double, double>;
// The keys own copies of the values, so a list taken before a co_await can still be compared after
// it. Title clips are left out, so editing one does not void a cut plan.
std::vector<ClipKey> mediaKeys(const std::vector<timeline::Ptr<TimelineClip>>& clips) {
    std::vector<ClipKey> keys;
    for (const auto& c : clips)
        if (isMediaClip(*c)) keys.emplace_back(keyOf(*c));
    return keys;
}

// mediaKeys(a) == mediaKeys(b), without copying the keys out: it mostly fails at the first clip.
bool sameMediaClips(const std::vector<timeline::Ptr<TimelineClip>>& a, const std::vector<timeline::Ptr<TimelineClip>>& b) {
    auto i = a.begin(), j = b.begin();
    for (;; ++i, ++j) {
        while (i != a.end() && !isMediaClip(**i)) ++i;
        while (j != b.end() && !isMediaClip(**j)) ++j;
        if (i == a.end() || j == b.end()) return i == a.end() && j == b.end();
        if (keyOf(**i) != keyOf(**j)) return false;
    }
}

// Each kept segment (and its words) moved earlier by the removed time before its start.
std::vector<TranscriptSegment> rippleByRanges(const std::vector<TranscriptSegment>& segments,
                                              const std::vector<bool>& keep, const std::vector<Range>& merged) {
    std::vector<double> ends;  // prefix sums of the merged lengths
    double sum = 0;
    for (const auto& r : merged) ends.push_back(sum += r.end - r.start);
    auto removedBefore = [&](double t) {
        // The ranges are sorted and apart: whole ones before t, plus the part of one that holds t.
        auto it = std::upper_bound(merged.begin(), merged.end(), t,
                                   [](double v, const Range& r) { return v < r.start; });
        if (it == merged.begin()) return 0.0;
        const auto i = static_cast<std::size_t>(it - merged.begin()) - 1;
        const double before = i > 0 ? ends[i - 1] : 0;
        // With ranges 2 to 5 and 10 to 12, t = 20 gives 3 + 2 = 5, and t = 11, inside the second
        // range, gives 3 + 1 = 4.
        return before + std::max(0.0, std::min(merged[i].end, t) - merged[i].start);
    };
    std::vector<TranscriptSegment> out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i >= keep.size() || !keep[i]) continue;
        const auto& s = segments[i];
        // One shift, taken at the segment's start, serves its end and its words too, so the
        // segment keeps its length and its words keep their places in it.
        const double shift = removedBefore(s.start);
        std::vector<TranscriptWord> words = s.words;
        for (auto& w : words) {
            w.start -= shift;
            w.end -= shift;
        }
        out.push_back(s.copyWith(s.start - shift, s.end - shift, std::move(words)));
    }
    return out;
}

}  // namespace

AiPlanRunner::AiPlanRunner(AiPlanHolders holders, ai::AiCancelToken token, LogFn log, ProgressFn progress,
                           AiPlanServices services)
    : holders_(std::move(holders)), token_(std::move(token)), log_(std::move(log)), onProgress_(std::move(progress)),
      services_(std::move(services)) {}

// Copies the list of pointers as it is at this moment; two calls with a co_await between them can
// give different clips.
std::vector<timeline::Ptr<TimelineClip>> AiPlanRunner::clips() const { return *holders_.timeline->current().clips; }

void AiPlanRunner::_emit(const std::string& key, double x) {
    // Maps a step's own 0 to 1 onto its share of the run: halfway through the second of four steps
    // gives 0.25 + 0.25 * 0.5 = 0.375.
    onProgress_(std::clamp(_stepBase + _stepSpan * x, 0.0, 1.0), key);
}

std::vector<TimelineClip> AiPlanRunner::clipValues() const {
    std::vector<TimelineClip> values;
    for (const auto& c : clips()) values.push_back(*c);
    return values;
}

// First in list order, not by start time. This is the one source that the silence step and the
// peak fallback of the highlights step work on; transcription goes through every source.
std::optional<std::string> AiPlanRunner::_firstSource() const {
    for (const auto& clip : clips())
        if (isMediaClip(*clip)) return *clip->path;
    return std::nullopt;
}

// source and plan refer to locals of run, which stays suspended until the step ends. Only the
// transcribe goal passes true, so the other steps transcribe without writing subtitles.
Task<void> AiPlanRunner::step(AiTask task, const std::string& source, const AiPlan& plan) {
    switch (task) {
        case AiTask::transcribe: (void)co_await _transcribeAll(true); break;
        case AiTask::silence: co_await _silence(source, plan); break;
        case AiTask::highlights: co_await _highlights(source); break;
        case AiTask::chapters: co_await _chapters(); break;
        case AiTask::montage: co_await _montage(); break;
    }
}

Task<void> AiPlanRunner::run(AiPlan plan) {
    const auto source = _firstSource();
    if (!source) {
        log_("ai_no_video", false, {});
        onProgress_(1.0, "");
        co_return;
    }
    // The order comes from the list below, not from the set, which would put montage first because
    // it sorts by enum value. Transcription leads, so later steps can reuse its text, and montage
    // comes last.
    std::vector<AiTask> steps;
    for (AiTask t : {AiTask::transcribe, AiTask::silence, AiTask::highlights, AiTask::chapters, AiTask::montage})
        if (plan.has(t)) steps.push_back(t);
    const auto n = static_cast<double>(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (token_.isCancelled()) {
            log_("ai_cancelled", false, {});
            onProgress_(1.0, "");
            co_return;
        }
        _stepBase = static_cast<double>(i) / n;
        _stepSpan = 1 / n;
        onProgress_(_stepBase, goalKey(steps[i]));
        // An unexpected fault of one step is reported; the run goes on so the panel never hangs.
        std::exception_ptr fault;
        try {
            co_await step(steps[i], *source, plan);
        } catch (...) {
            fault = std::current_exception();
        }
        if (fault) pyrane::core::reportUncaught(fault);
    }
    // Catches a cancel during the last step, which the check at the top of the loop no longer
    // sees.
    if (token_.isCancelled()) log_("ai_cancelled", false, {});
    onProgress_(1.0, "");
}

// Gives nullopt when there is no media clip, on a cancel, or when no source could be transcribed.
// A source that fails is skipped and the others still count. An empty list is a different answer:
// some source was transcribed, but none of its speech falls on the timeline.
Task<std::optional<std::vector<TranscriptSegment>>> AiPlanRunner::_transcribeAll(bool asSubtitles) {
    const auto sources = distinctSourcePaths(clips());
    if (sources.empty()) {
        log_("ai_no_video", false, {});
        co_return std::nullopt;
    }
    std::vector<TranscriptSegment> result;
    bool any = false;
    const auto m = static_cast<double>(sources.size());
    for (std::size_t j = 0; j < sources.size(); ++j) {
        if (token_.isCancelled()) co_return std::nullopt;
        const double jj = static_cast<double>(j);
        onProgress_(std::clamp(_stepBase + _stepSpan * jj / m, 0.0, 1.0), "ai_step_transcribe_running");
        std::function<void(double)> report = [this, jj, m](double f) {
            _emit("ai_step_transcribe_running", (jj + f) / m);
        };
        auto fetching = _fetchTranscript(sources[j], std::move(report));
        auto segments = co_await fetching;
        if (!segments) continue;
        any = true;
        // Segments arrive in source time. The clips are read again here because the list used for
        // sources may be out of date after the wait.
        auto mapped = mapSegmentsToTimeline(*segments, clips(), sources[j]);
        result.insert(result.end(), mapped.begin(), mapped.end());
    }
    if (!any || token_.isCancelled()) co_return std::nullopt;
    // The results were gathered source by source, while clips of different sources can alternate
    // on the timeline. The sort restores time order, and being stable it keeps segments with equal
    // starts in source order.
    std::stable_sort(result.begin(), result.end(),
                     [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.start < b.start; });
    if (asSubtitles) holders_.subtitles->setCues(ai::transcriptToCues(result));
    holders_.transcript->setSegments(result);
    co_return result;
}

Task<std::optional<std::vector<TranscriptSegment>>> AiPlanRunner::_fetchTranscript(
    std::string path, std::function<void(double)> onProgress) {
    const auto held = holders_.mediaTranscripts->state();
    // An entry is reused only if it has segments and came from the "standard" model; otherwise the
    // source is transcribed again. Cached text passes through the loop filter on each use, while
    // the stored entry stays as it is.
    if (auto it = held->find(path); it != held->end() && it->second && !it->second->segments.empty() &&
                                    it->second->model == "standard") {
        log_("ai_step_transcribe_cached", true, {});
        co_return ai::TranscribeService::removeHallucinationLoops(it->second->segments);
    }
    log_("ai_step_transcribe_running", true, {});
    auto& service = *services_.transcribe;
    auto transcribing = service.transcribe(path, std::move(onProgress), "auto", false, false, token_);
    auto result = co_await transcribing;
    if (!result) {
        log_(ai::transcribeFailureKey(service.lastFailure), false, {detail::basename(path)});
        std::printf("[ai] transcript failed for %s: %s \xE2\x80\x94 %s\n", escapeControls(path).c_str(),
                    safeText(service.lastFailure).c_str(), safeText(service.lastDetail).c_str());
        std::fflush(stdout);
        co_return std::nullopt;
    }
    auto stored = std::make_shared<MediaTranscript>();
    stored->path = path;
    stored->language = result->language;
    stored->createdAt = nowDateTime();
    stored->segments = result->segments;
    // Must match the name the cache check above looks for, or the entry would not be reused.
    stored->model = "standard";
    holders_.mediaTranscripts->put(stored);
    log_("ai_step_transcribe_done", true, {});
    co_return std::move(result->segments);
}

// Tries the backend first: upload, then a silence job whose ranges are mapped to the timeline. If
// the upload or the job gives nothing, the peaks of the same source are searched locally with the
// plan's own settings. An empty list from the job is a valid answer, logged as none found, and
// does not start the local search.
Task<void> AiPlanRunner::_silence(std::string path, AiPlan plan) {
    auto& upload = *services_.upload;
    auto uploading = upload.ensureUploaded(path);
    const auto videoId = co_await uploading;
    if (!videoId) {
        const std::string name = upload.lastFileName.value_or(detail::basename(path));
        const std::string code = upload.lastError.value_or("failed");
        const char* key = code == "too_large" ? "ai_upload_too_large"
                          : code == "offline" ? "ai_upload_offline"
                                              : "ai_upload_failed";
        log_(key, false, {name});
    } else {
        // Both stay empty for an adaptive plan, so the job gets no fixed action or threshold;
        // otherwise the plan's values are passed on.
        std::optional<SilenceAction> forced;
        std::optional<double> threshold;
        if (!plan.adaptive) {
            forced = plan.action;
            threshold = plan.threshold;
        }
        ai::ProgressFn report = [this](double f, const std::string& stage) {
            _emit(stage.empty() ? "ai_step_silence_running" : stage, f);
        };
        auto job = services_.silence->run(*videoId, token_, forced, std::move(report), threshold, plan.speedFactor);
        auto ranges = co_await job;
        if (ranges) {
            std::vector<AdaptiveSilenceRange> adaptive;
            for (const auto& r : *ranges)
                if (finiteRange(r.start, r.end) && std::isfinite(r.speed))
                    adaptive.push_back({r.start, r.end, r.action, r.speed});
            auto mapped = mapAdaptiveSilencesToTimeline(adaptive, clipValues(), path);
            if (!mapped.empty()) {
                holders_.timeline->applyAdaptiveSilence(std::move(mapped));
                log_("ai_step_silence_done", true, {});
            } else {
                log_("ai_step_silence_none", true, {});
            }
            co_return;
        }
    }
    // Without this check a cancelled job would go on to the local search and could still cut the
    // timeline.
    if (token_.isCancelled()) co_return;
    auto reading = services_.peaks(path);
    const auto peaks = co_await reading;
    if (peaks.empty()) {
        log_("ai_step_silence_failed", false, {});
        co_return;
    }
    auto silences = detectSilences(peaks, plan.minSilenceSec, plan.paddingSec, plan.threshold);
    auto mapped = mapSilencesToTimeline(silences, clipValues(), path);
    if (!mapped.empty()) {
        holders_.timeline->applySilenceRanges(std::move(mapped), plan.action, plan.speedFactor);
        log_("ai_step_silence_done", true, {});
    } else {
        log_("ai_step_silence_none", true, {});
    }
}

// The backend is asked only when there is speech to send. No transcript, or no answer from the
// job, leads to the peak fallback, while an answer without usable moments ends the step as none
// found. Existing range markers are replaced only when there are new ones to set.
Task<void> AiPlanRunner::_highlights(std::string path) {
    auto segments = co_await _transcribeAll(false);
    if (segments && !segments->empty()) {
        auto picking = framesFor("ai_stage_analyzing", 0, 0.4, 0.4, 0.2);
        // Named members, not a structured binding: the coroutine frame keeps plain locals reliably.
        auto sampled = co_await picking;
        auto& sample = sampled.sample;
        const auto& session = sampled.session;
        ai::ProgressFn report = [this](double f, const std::string& stage) {
            _emit(stage.empty() ? "ai_step_highlights_running" : stage, 0.6 + 0.4 * f);
        };
        // When the frames were streamed, the session id stands for them and an empty list is sent;
        // without a session the frames go with the request itself.
        auto job = services_.highlights->run(numbered(*segments), token_, session,
                                             session ? std::vector<media::Frame>{} : sample.frames, std::move(report));
        auto moments = co_await job;
        // Only after the job is done, because the request may still need the frame files. If the
        // job throws, the destructor of ExtractedFrames starts the deletion instead.
        co_await sample.extracted->dispose();
        if (moments) {
            std::vector<timeline::RangeMarker> markers;
            for (const auto& m : *moments)
                if (finiteRange(m.start, m.end) && m.end > m.start)
                    markers.push_back({m.start, m.end, m.reason, "highlight"});
            if (markers.empty()) {
                log_("ai_step_highlights_none", true, {});
            } else {
                holders_.timeline->setRangeMarkers(std::move(markers));
                log_("ai_step_highlights_done", true, {});
            }
            co_return;
        }
    }
    if (token_.isCancelled()) co_return;
    auto reading = services_.peaks(path);
    const auto peaks = co_await reading;
    if (peaks.empty()) {
        log_("ai_step_highlights_failed", false, {});
        co_return;
    }
    auto mapped = mapHighlightsToTimeline(detectHighlights(peaks), clipValues(), path);
    if (mapped.empty()) {
        log_("ai_step_highlights_none", true, {});
        co_return;
    }
    std::vector<timeline::RangeMarker> markers;
    for (const auto& h : mapped) markers.push_back({h.start, h.end, "", "highlight"});
    holders_.timeline->setRangeMarkers(std::move(markers));
    log_("ai_step_highlights_done", true, {});
}

// Sampling and streaming each get their own start and length within the step's progress. With
// 0.45, 0.15, 0.6 and 0.2, sampling covers 0.45 to 0.60 and streaming 0.60 to 0.80. The session
// stays empty when there are no frames or the stream gives no id.
Task<AiPlanRunner::SampledFrames> AiPlanRunner::framesFor(std::string key, double sampleAt, double sampleSpan,
                                                          double streamAt, double streamSpan) {
    std::function<void(double)> sampling = [this, key, sampleAt, sampleSpan](double p) {
        _emit(key, sampleAt + sampleSpan * p);
    };
    auto picking = sampleTimelineFrames(holders_.timeline, services_, token_, std::move(sampling));
    SampledFrames out;
    out.sample = co_await picking;
    if (!out.sample.frames.empty()) {
        std::function<void(double)> streaming = [this, key, streamAt, streamSpan](double p) {
            _emit(key, streamAt + streamSpan * p);
        };
        auto sending = services_.streamFrames(out.sample.frames, token_, std::move(streaming));
        out.session = co_await sending;
    }
    co_return out;
}

Task<void> AiPlanRunner::_chapters() {
    // A transcript already held is used as it is; one is made only when the holder is empty. If
    // that also yields nothing, the step ends without a log line of its own.
    if (holders_.transcript->state()->empty()) (void)co_await _transcribeAll(false);
    const auto segments = *holders_.transcript->state();
    if (segments.empty()) co_return;
    for (const auto& chapter : buildChapters(segments)) holders_.timeline->addGuide(chapter.start, chapter.title);
    log_("ai_step_chapters_done", true, {});
}

Task<void> AiPlanRunner::_montage() {
    const double base = _stepBase, span = _stepSpan;
    // Transcription reports over the whole of _stepSpan, so the span is shrunk to the first 45
    // percent of this step while it runs and then restored. Frame sampling, streaming and the cut
    // plan job share the rest.
    _stepSpan *= 0.45;
    auto transcribed = co_await _transcribeAll(false);
    _stepBase = base;
    _stepSpan = span;
    if (!transcribed || transcribed->empty()) {
        if (!token_.isCancelled()) log_("ai_montage_nothing", true, {});
        co_return;
    }
    const auto segments = std::move(*transcribed);
    // The cut plan is for the clips as they are now, after transcription mapped the segments.
    const auto planned = mediaKeys(clips());
    // Declared outside the block so that it outlives the sampled frames, which are released before
    // the plan is applied.
    std::optional<ai::CutPlanOutcome> plan;
    {
        auto picking = framesFor("ai_stage_preparing", 0.45, 0.15, 0.6, 0.2);
        // Named members, not a structured binding: the coroutine frame keeps plain locals reliably.
        auto sampled = co_await picking;
        auto& sample = sampled.sample;
        const auto& session = sampled.session;
        std::vector<ai::ClipSpan> spans;
        for (const auto& c : clips())
            if (isMediaClip(*c)) spans.push_back({c->id, c->start, c->start + c->duration});
        log_("ai_step_montage_backend", true, {});
        _emit("ai_step_montage_backend", 0.8);
        ai::ProgressFn report = [this](double f, const std::string& stage) {
            _emit(stage.empty() ? "ai_step_montage_backend" : stage, 0.8 + 0.2 * f);
        };
        auto job = services_.montage->run(numbered(segments), token_, spans, session,
                                          session ? std::vector<media::Frame>{} : sample.frames, std::move(report));
        plan = co_await job;
        co_await sample.extracted->dispose();
    }
    if (!plan) {
        if (!token_.isCancelled()) log_("ai_montage_offline", false, {});
        co_return;
    }
    // Start, duration, source start, speed, track, path and order all count. A plan made for other
    // positions would cut the wrong places, so it is dropped whole instead of being adjusted.
    if (mediaKeys(clips()) != planned) {
        log_("ai_montage_offline", false, {});
        std::printf("[ai] cut plan not applied: the timeline changed while it was made\n");
        std::fflush(stdout);
        co_return;
    }
    detail::applyCutPlan(holders_, segments, *plan, log_);
}

namespace detail {
// Joins two kinds of cuts: segments the plan rejects and clips it drops whole. Both become time
// ranges that are merged and removed from the timeline in one call, after which transcript and
// subtitles are moved to match. The checks before that call return with the holders untouched.
void applyCutPlan(const AiPlanHolders& holders, const std::vector<TranscriptSegment>& segments,
                  const ai::CutPlanOutcome& plan, const AiPlanRunner::LogFn& log) {
    // Holds on to the old list, so it can be compared with the new one after the removal.
    const auto before = holders.timeline->current().clips;
    const auto& now = *before;
    const std::size_t n = segments.size();
    // A segment the plan does not mention is kept, an index out of range is ignored, and for a
    // repeated index the last decision counts.
    std::vector<bool> keep(n, true);
    for (const auto& d : plan.decisions)
        if (d.index >= 0 && static_cast<std::size_t>(d.index) < n) keep[static_cast<std::size_t>(d.index)] = d.keep;
    std::vector<Range> clipRanges;
    if (!plan.dropClips.empty()) {
        const std::unordered_set<std::string> drop(plan.dropClips.begin(), plan.dropClips.end());
        // The segments by midpoint, so each dropped clip finds its own by search, not by a walk.
        std::vector<std::pair<double, std::size_t>> mids;
        mids.reserve(n);
        for (std::size_t i = 0; i < n; ++i) mids.emplace_back((segments[i].start + segments[i].end) / 2, i);
        // NaN has no place in an ordering, and sorting with one present is undefined behaviour.
        std::erase_if(mids, [](const auto& m) { return std::isnan(m.first); });
        std::sort(mids.begin(), mids.end());
        for (const auto& c : now) {
            if (!drop.contains(c->id)) continue;
            // A segment goes with the clip that holds its midpoint, start included and end not.
            // For a clip from 10 to 20, a segment from 17 to 22 has its midpoint at 19.5 and is
            // dropped, while one from 18 to 24 has 21 and stays unless the plan rejects it.
            const double lo = c->start, hi = c->start + c->duration;
            clipRanges.push_back({lo, hi});
            auto it = std::lower_bound(mids.begin(), mids.end(), lo, [](const auto& m, double v) { return m.first < v; });
            for (; it != mids.end() && it->first < hi; ++it) keep[it->second] = false;
        }
    }
    const auto dropped = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), false));
    if (dropped == 0 && clipRanges.empty()) {
        log("ai_montage_nothing", true, {});
        return;
    }
    std::vector<Range> ranges = clipRanges;
    for (std::size_t i = 0; i < n; ++i)
        if (!keep[i] && finiteRange(segments[i].start, segments[i].end))
            ranges.push_back({segments[i].start, segments[i].end});
    // A dropped clip and the segments inside it cover the same time. Merging first makes that time
    // count once, both in the total below and in the shift of later segments.
    const auto merged = mergeRanges(ranges);
    double extent = 0;
    for (const auto& c : now)
        if (isMediaClip(*c)) extent = std::max(extent, c->start + c->duration);
    double removed = 0;
    for (const auto& r : merged) removed += r.end - r.start;
    // Refuses a plan that would remove more than nine tenths of the time up to the end of the last
    // media clip: with an extent of 100 seconds, 95 is too much and 80 passes. An extent of 0
    // skips the test.
    if (extent > 0 && removed > 0.9 * extent) {
        log("ai_montage_too_much", false, {});
        return;
    }
    holders.timeline->removeRanges(merged, true);
    // A refusal is recognised by its effect: there were ranges to remove, yet the media clips are
    // unchanged. Going on would shift the transcript against a timeline that never moved.
    if (!merged.empty() && sameMediaClips(*holders.timeline->current().clips, *before)) {
        log("ai_montage_offline", false, {});
        std::printf("[ai] cut plan not applied: the timeline refused the cuts\n");
        std::fflush(stdout);
        return;
    }
    // A dropped clip can take away time that no segment covers, so the shift must then come from
    // the merged ranges and not from the segments alone.
    auto kept = clipRanges.empty() ? rippleAfterCuts(segments, keep) : rippleByRanges(segments, keep, merged);
    // Counted now, since kept is moved away before the final log line needs the number.
    const std::size_t keptCount = kept.size();
    // Listeners hear of a change from the loop, so the cues can be made before the segments are
    // handed over, and the segments moved when nothing reads them after.
    const bool leadMove = !plan.clipOrder.empty();
    // Subtitles are rebuilt only if there were some before, so a cut plan does not create them for
    // a project without any.
    const bool hadCues = !holders.subtitles->cues().empty();
    auto cues = hadCues ? ai::transcriptToCues(kept) : std::vector<SubtitleCue>{};
    if (leadMove) holders.transcript->setSegments(kept);
    else holders.transcript->setSegments(std::move(kept));
    if (hadCues) holders.subtitles->setCues(std::move(cues));
    if (leadMove) {
        // Only the first id of clipOrder is used. When the timeline reports a move, the segments,
        // already closed up after the cuts, are shifted once more to follow it; otherwise they
        // stay as set above.
        if (auto lead = holders.timeline->leadClipToFront(plan.clipOrder.front())) {
            kept = shiftSegmentsForLead(std::move(kept), lead->leadStart, lead->leadEnd);
            const bool withCues = !holders.subtitles->cues().empty();
            auto shifted = withCues ? ai::transcriptToCues(kept) : std::vector<SubtitleCue>{};
            holders.transcript->setSegments(std::move(kept));
            if (withCues) holders.subtitles->setCues(std::move(shifted));
        }
    }
    log("ai_montage_applied", true,
         {std::to_string(dropped), std::to_string(static_cast<long long>(std::round(removed))),
          std::to_string(keptCount)});
}

}  // namespace detail

}  // namespace talvo::bloc::editor
