/*
 * Turns editor data into JSON request bodies and the answers back into records. A run method wraps
 * its body in a builder, hands it to the job client with a path and a parser, and awaits an
 * optional record; the two sampling queries send a plain JSON request instead. Parsers answer none
 * when the expected container is missing, while the list parsers for jobs skip single malformed
 * entries. TranscribeService chains upload and transcription, and transcriptToCues cuts segments
 * of the same type into subtitle cues.
 */
#include "service/ai/ai_job_apis.hpp"

#include <glib.h>

#include <unordered_map>

#include "bloc/editor/editor_text.hpp"
#include "pyrane/util/log.hpp"
#include "service/ai/frame_analysis_service.hpp"
#include "service/ai/media_upload_api.hpp"

namespace talvo::service::ai {

using bloc::editor::ReviewCategory;
using bloc::editor::ReviewHit;
using bloc::editor::ReviewLine;
using bloc::editor::ReviewStrength;
using bloc::editor::SubtitleCue;
using bloc::editor::TranscriptWord;
using pyrane::core::Task;
namespace js = talvo::json;

namespace {

// The payload object and one of its lists, or none when either is missing or of another type.
const Json* payloadList(const std::optional<Json>& payload, const char* key) {
    // The pointer leads into the payload and must not outlive it. A non-null answer also proves
    // that the payload is present and an object, which is why the parsers may dereference it
    // afterwards without another check.
    if (!payload || !payload->is_object()) return nullptr;
    auto it = payload->find(key);
    if (it == payload->end() || !it->is_array()) return nullptr;
    return &*it;
}

Json linesJson(const std::vector<TranscriptLine>& lines) {
    Json out = Json::array();
    for (const auto& l : lines)
        out.push_back(Json{{"index", l.index}, {"text", l.text}, {"start", js::finite(l.start)}, {"end", js::finite(l.end)}});
    return out;
}

// Frames that reached the backend through a frame session are not sent again.
AiJobClient::BodyBuilder framesBody(Json head, const std::optional<std::string>& sessionId,
                                    std::vector<SampledFrame> frames) {
    if (sessionId) frames.clear();
    // The lambda owns the head and the frames, so the body can be built after this function has
    // returned. Calling it leaves both unchanged, so it can be called again.
    return [head = std::move(head), frames = std::move(frames)]() { return encodeBodyWithFrames(head, frames); };
}

// Wraps text that is already complete in the same builder type framesBody returns, so the client
// takes both kinds of body alike.
AiJobClient::BodyBuilder fixedBody(std::string text) {
    return [text = std::move(text)] { return Task<std::string>::fromValue(text); };
}

}  // namespace

// ---- transcription ----

std::string TranscribeApi::body(const std::string& videoId, const std::string& language, bool diarize, bool best) {
    return Json{{"video_id", videoId}, {"language", language}, {"diarize", diarize}, {"best", best}}.dump();
}

std::optional<TranscriptionResult> TranscribeApi::parseResult(const std::optional<Json>& payload) {
    const Json* segments = payloadList(payload, "segments");
    if (!segments) return std::nullopt;
    TranscriptionResult r;
    r.language = js::optText(*payload, "language", js::kRoot, "unknown");
    r.model = js::optText(*payload, "model", js::kRoot);
    // The label uses the position in the payload, not in the result. If entry 0 is not an object
    // and is skipped, the next one is still read as "segments[1]".
    for (std::size_t i = 0; i < segments->size(); ++i)
        if ((*segments)[i].is_object())
            r.segments.push_back(TranscriptSegment::fromJson((*segments)[i], "segments[" + std::to_string(i) + "]"));
    return r;
}

Task<std::optional<TranscriptionResult>> TranscribeApi::run(std::string videoId, bool best,
                                                            std::optional<AiCancelToken> cancel, bool diarize,
                                                            std::string language, FractionFn progress) {
    // The client reports a fraction and a text, but this caller wants the fraction alone. The
    // adapter drops the text and also copes with an empty progress function.
    auto running = client_->run<TranscriptionResult>(
        fixedBody(body(videoId, language, diarize, best)), std::move(cancel), kPath,
        [progress](double p, const std::string&) {
            if (progress) progress(p);
        },
        &TranscribeApi::parseResult, 6000, "data");
    co_return co_await running;
}

// ---- silence ----

std::string SilenceApi::body(const std::string& videoId, double speedFactor, std::optional<SilenceAction> forced,
                             std::optional<double> threshold) {
    Json b{{"video_id", videoId}, {"speed_factor", js::finite(speedFactor)}};
    // An option that is not set leaves its key out of the body; it is not sent as null.
    if (forced) b["force_action"] = std::string(bloc::editor::silenceActionName(*forced));
    if (threshold) b["threshold"] = js::finite(*threshold);
    return b.dump();
}

std::optional<std::vector<SilenceRange>> SilenceApi::parseRanges(const std::optional<Json>& payload) {
    const Json* ranges = payloadList(payload, "ranges");
    if (!ranges) return std::nullopt;
    std::vector<SilenceRange> out;
    js::Path root = js::kRoot.child("ranges");
    for (std::size_t i = 0; i < ranges->size(); ++i) {
        const Json& e = (*ranges)[i];
        if (!e.is_object()) continue;
        js::Path at = root.item(i);
        auto start = js::maybeNumber(e, "start", at);
        auto end = js::maybeNumber(e, "end", at);
        auto actionName = js::maybeText(e, "action", at);
        double speed = js::optNumber(e, "speed", at, 1);
        // A missing or unknown action leaves this empty and the entry is skipped below. It must
        // not fall back to the record's default, which is cut. A missing speed, in contrast,
        // simply becomes 1.
        auto action = actionName ? bloc::editor::silenceActionFromName(*actionName) : std::nullopt;
        if (!start || !end || !action) continue;
        // The fields are filled by position, and the record declares end before start. Both are
        // doubles, so swapping them would compile without a word.
        out.push_back({*action, *end, speed, *start});
    }
    return out;
}

Task<std::optional<std::vector<SilenceRange>>> SilenceApi::run(std::string videoId, std::optional<AiCancelToken> cancel,
                                                               std::optional<SilenceAction> forced, ProgressFn progress,
                                                               std::optional<double> threshold, double speedFactor) {
    auto running = client_->run<std::vector<SilenceRange>>(fixedBody(body(videoId, speedFactor, forced, threshold)),
                                                           std::move(cancel), "/ai/silence", std::move(progress),
                                                           &SilenceApi::parseRanges, 3000, "data");
    co_return co_await running;
}

// ---- highlights ----

Json HighlightsApi::bodyHead(const std::vector<TranscriptLine>& lines, const std::optional<std::string>& sessionId) {
    Json b{{"segments", linesJson(lines)}};
    if (sessionId) b["frame_session_id"] = *sessionId;
    return b;
}

std::optional<std::vector<HighlightMoment>> HighlightsApi::parseMoments(const std::optional<Json>& payload) {
    const Json* moments = payloadList(payload, "moments");
    if (!moments) return std::nullopt;
    std::vector<HighlightMoment> out;
    js::Path root = js::kRoot.child("moments");
    for (std::size_t i = 0; i < moments->size(); ++i) {
        const Json& e = (*moments)[i];
        if (!e.is_object()) continue;
        js::Path at = root.item(i);
        auto start = js::maybeNumber(e, "start", at);
        auto end = js::maybeNumber(e, "end", at);
        double score = js::optNumber(e, "score", at, 0.5);
        std::string reason = js::optText(e, "reason", at);
        // Written as a negated "less than" so that empty and reversed moments both go, and a NaN
        // bound too, since it compares false. A moment from 5 to 5 is dropped.
        if (!start || !end || !(*start < *end)) continue;
        // Positional again: end comes first and start last, as the record declares them.
        out.push_back({*end, std::move(reason), score, *start});
    }
    return out;
}

Task<std::optional<std::vector<HighlightMoment>>> HighlightsApi::run(std::vector<TranscriptLine> lines,
                                                                     std::optional<AiCancelToken> cancel,
                                                                     std::optional<std::string> sessionId,
                                                                     std::vector<SampledFrame> frames,
                                                                     ProgressFn progress) {
    auto running = client_->run<std::vector<HighlightMoment>>(
        framesBody(bodyHead(lines, sessionId), sessionId, std::move(frames)), std::move(cancel), "/ai/highlights",
        std::move(progress), &HighlightsApi::parseMoments, 6000, "data");
    co_return co_await running;
}

// ---- cut plan ----

Json MontageApi::bodyHead(const std::vector<TranscriptLine>& lines, const std::vector<ClipSpan>& clips,
                          const std::optional<std::string>& sessionId) {
    Json b{{"segments", linesJson(lines)}};
    if (sessionId) b["frame_session_id"] = *sessionId;
    Json list = Json::array();
    for (const auto& c : clips) list.push_back(Json{{"id", c.id}, {"start", js::finite(c.start)}, {"end", js::finite(c.end)}});
    b["clips"] = std::move(list);
    b["aggressiveness"] = "moderate";
    return b;
}

namespace {

// A missing key, a value of another type and an empty list all give an empty result. The cut plan
// thus stands or falls with "decisions" alone, and these lists are optional extras.
std::vector<std::string> textList(const Json& object, const char* key) {
    std::vector<std::string> out;
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return out;
    for (const auto& e : *it)
        if (e.is_string() && !e.get_ref<const std::string&>().empty()) out.push_back(e.get<std::string>());
    return out;
}

}  // namespace

std::optional<CutPlanOutcome> MontageApi::parseOutcome(const std::optional<Json>& payload) {
    const Json* decisions = payloadList(payload, "decisions");
    if (!decisions) return std::nullopt;
    CutPlanOutcome out;
    js::Path root = js::kRoot.child("decisions");
    for (std::size_t i = 0; i < decisions->size(); ++i) {
        const Json& e = (*decisions)[i];
        if (!e.is_object()) continue;
        auto index = js::maybeNumber(e, "index", root.item(i));
        auto keep = e.find("keep");
        // Only a real JSON boolean counts for "keep"; an entry with 1 or "true" is skipped, not
        // converted.
        if (!index || keep == e.end() || !keep->is_boolean()) continue;
        // Converting a double outside the range of int is undefined behaviour, so the value is cut
        // toward zero and limited first: 3.9 becomes 3, and 1e12 becomes 2000000000.
        out.decisions.push_back({int(std::clamp(std::trunc(*index), -2e9, 2e9)), keep->get<bool>()});
    }
    out.dropClips = textList(*payload, "drop_clips");
    out.clipOrder = textList(*payload, "clip_order");
    return out;
}

std::optional<FrameSamplingPolicy> MontageApi::parsePolicy(const std::optional<Json>& answer) {
    if (!answer || !answer->is_object()) return std::nullopt;
    auto num = [&](const char* key) -> std::optional<double> {
        auto it = answer->find(key);
        if (it == answer->end() || !it->is_number()) return std::nullopt;
        double v = it->get<double>();
        return std::isfinite(v) ? std::optional(v) : std::nullopt;
    };
    auto maxFrames = num("max_frames"), probeFps = num("probe_fps"), scene = num("scene_threshold"),
         minGap = num("min_gap_s"), maxGap = num("max_gap_s");
    // A policy is all or nothing. One missing, non-numeric or non-finite field rejects the whole
    // answer, so no zero default from the record slips in as a setting.
    if (!maxFrames || !probeFps || !scene || !minGap || !maxGap) return std::nullopt;
    auto whole = [](double v) { return int(std::clamp(std::trunc(v), -2e9, 2e9)); };
    // Order matters here: maxGap stands before minGap and both are doubles, so the compiler would
    // not notice a swap.
    return FrameSamplingPolicy{whole(*maxFrames), *maxGap, *minGap, whole(*probeFps), *scene};
}

std::optional<std::vector<double>> MontageApi::parsePlan(const std::optional<Json>& answer) {
    if (!answer || !answer->is_object()) return std::nullopt;
    auto it = answer->find("times");
    if (it == answer->end() || !it->is_array()) return std::nullopt;
    std::vector<double> times;
    for (const auto& e : *it) {
        // Stricter than the list parsers for jobs: one entry that is not a number voids the whole
        // plan. [1, "x"] gives none, while [] gives a plan without times.
        if (!e.is_number()) return std::nullopt;
        times.push_back(e.get<double>());
    }
    return times;
}

Task<std::optional<CutPlanOutcome>> MontageApi::run(std::vector<TranscriptLine> lines, std::optional<AiCancelToken> cancel,
                                                    std::vector<ClipSpan> clips, std::optional<std::string> sessionId,
                                                    std::vector<SampledFrame> frames, ProgressFn progress) {
    // The last argument is "result" here, where the other run methods pass "data"; keep the
    // difference when copying one call from another.
    auto running = client_->run<CutPlanOutcome>(framesBody(bodyHead(lines, clips, sessionId), sessionId, std::move(frames)),
                                                std::move(cancel), "/ai/cut-plan", std::move(progress),
                                                &MontageApi::parseOutcome, 6000, "result");
    co_return co_await running;
}

// Goes through the client's static request and not through run, so it needs no instance and takes
// neither a cancel token nor a progress function.
Task<std::optional<FrameSamplingPolicy>> MontageApi::samplePolicy() {
    auto asking = AiJobClient::requestJson("/ai/frames/sample-policy");
    auto answer = co_await asking;
    co_return parsePolicy(answer);
}

Task<std::optional<std::vector<double>>> MontageApi::samplePlan(double durationSeconds) {
    auto asking = AiJobClient::requestJson("/ai/frames/sample-plan", Json{{"duration", js::finite(durationSeconds)}});
    auto answer = co_await asking;
    co_return parsePlan(answer);
}

// ---- transcript review ----

std::string TranscriptReviewApi::body(const std::vector<ReviewLine>& lines, const std::vector<ReviewCategory>& categories,
                                      ReviewStrength strength) {
    Json segments = Json::array();
    for (const auto& l : lines) {
        Json words = Json::array();
        for (const auto& w : l.words) words.push_back(Json{{"i", w.i}, {"t", w.t}});
        segments.push_back(Json{{"index", l.index}, {"text", l.text}, {"start", js::finite(l.start)},
                                {"end", js::finite(l.end)}, {"words", std::move(words)}});
    }
    Json names = Json::array();
    for (auto c : categories) names.push_back(std::string(bloc::editor::reviewCategoryName(c)));
    return Json{{"segments", std::move(segments)}, {"categories", std::move(names)},
                {"strength", std::string(bloc::editor::reviewStrengthName(strength))}}
        .dump();
}

Task<std::optional<std::vector<ReviewHit>>> TranscriptReviewApi::run(std::vector<ReviewLine> lines,
                                                                     std::optional<AiCancelToken> cancel,
                                                                     std::vector<ReviewCategory> categories,
                                                                     ProgressFn progress, ReviewStrength strength) {
    if (lines.empty() || categories.empty()) co_return std::nullopt;
    auto client = client_;  // the job runs on it to its end, even if this client object goes first
    auto running = client->run<std::vector<ReviewHit>>(
        fixedBody(body(lines, categories, strength)), std::move(cancel), "/ai/transcript/review", std::move(progress),
        [](const std::optional<Json>& payload) { return std::optional(bloc::editor::parseReviewHits(payload)); }, 6000,
        "data");
    co_return co_await running;
}

// ---- transcription service ----

Task<std::optional<TranscribeService::Result>> TranscribeService::transcribe(std::string path, FractionFn progress,
                                                                             std::string language, bool diarize,
                                                                             bool best,
                                                                             std::optional<AiCancelToken> cancel) {
    // Both fields describe the latest call only and stay empty after a success. Overlapping calls
    // on one service would overwrite each other's reason.
    lastFailure.reset();
    lastDetail.reset();
    MediaUploadApi upload;
    auto uploading = upload.ensureUploaded(path);
    std::optional<std::string> videoId = co_await uploading;
    std::optional<Result> result;
    if (!videoId) {
        std::string error = upload.lastError.value_or("failed");
        // Two upload errors get a name of their own; any other, including the "failed" fallback,
        // is reported as plain "upload".
        lastFailure = error == "too_large" ? "upload_too_large" : error == "offline" ? "upload_offline" : "upload";
        lastDetail = "upload to backend failed for " + path + " (" + error + ")";
    } else {
        TranscribeApi api;
        auto running = api.run(*videoId, best, std::move(cancel), diarize, language, [progress](double p) {
            // NaN needs its own test because clamp would hand it through, as its comparisons are
            // all false. Otherwise 1.2 is reported as 1 and -0.1 as 0.
            if (progress) progress(std::isnan(p) ? 0.0 : std::clamp(p, 0.0, 1.0));
        });
        auto answer = co_await running;
        if (answer) {
            result = Result{answer->language, std::move(answer->segments)};
        } else {
            // The job's own error is passed on as it stands, unlike upload errors, which are
            // mapped to fixed names. "backend" is used only when the client left no error.
            lastFailure = api.client().lastError.value_or("backend");
            lastDetail = "backend transcription job failed (" + api.client().lastError.value_or("unreachable") + ")";
        }
    }
    // Each branch that leaves the result empty has set lastDetail, which makes this dereference
    // valid. A new failure path must set it as well.
    if (!result) pyrane::util::debugLog("[transcribe] " + *lastDetail);
    co_return result;
}

namespace {

// Looks for one letter, digit or underscore in any script, stopping at the first. The replacement
// character U+FFFD never counts, so text made only of undecodable bytes or of signs such as "♪ ♪"
// holds none. The loop relies on nextCodePoint to move the position forward.
bool holdsWordCharacter(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t c = bloc::editor::nextCodePoint(text, at);
        if (c == U'_' || (c != 0xFFFD && g_unichar_isalnum(gunichar(c)))) return true;
    }
    return false;
}

}  // namespace

// Works in two passes because the total must be known before the first copy can be judged. Copies
// are counted over the whole transcript, not just in unbroken runs: a text found five times loses
// all five segments, one found three times keeps all three.
std::vector<TranscriptSegment> TranscribeService::removeHallucinationLoops(const std::vector<TranscriptSegment>& segments) {
    std::unordered_map<std::string, int> counts;
    std::vector<std::string> keys;
    keys.reserve(segments.size());
    for (const auto& s : segments) {
        // Case and outer blanks do not matter for the comparison, so "OK " and "ok" share a count.
        // A key is stored for blank text too, which keeps keys[i] in step with segments[i].
        keys.push_back(bloc::editor::lowerText(bloc::editor::trimText(s.text)));
        if (!keys.back().empty()) ++counts[keys.back()];
    }
    std::vector<TranscriptSegment> kept;
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (holdsWordCharacter(segments[i].text) && counts[keys[i]] < 4) kept.push_back(segments[i]);
    return kept;
}

// ---- cues ----

namespace {

// Counts code points, not bytes, so the cue limit treats scripts alike: "é" as a single code point
// is two bytes in UTF-8 but counts as 1.
std::size_t characters(std::string_view text) {
    std::size_t n = 0, at = 0;
    while (at < text.size()) {
        // An ASCII byte is one character; only the rest needs decoding.
        if (static_cast<unsigned char>(text[at]) < 0x80) ++at;
        else bloc::editor::nextCodePoint(text, at);
        ++n;
    }
    return n;
}

SubtitleCue cue(double start, double end, std::string text) {
    SubtitleCue c;
    c.start = start;
    c.end = end;
    c.text = std::move(text);
    return c;
}

// Fills cues greedily from timed words. The group points into the segment's words, which must stay
// in place during the call, and count is the length of the joined text including the spaces
// between words.
void splitByWords(const TranscriptSegment& s, std::vector<SubtitleCue>& out) {
    std::vector<std::pair<const TranscriptWord*, std::string>> group;
    std::size_t count = 0;
    auto close = [&] {
        if (group.empty()) return;
        std::string text;
        for (std::size_t k = 0; k < group.size(); ++k) text += (k ? " " : "") + group[k].second;
        // Times come from the first and last word of the group, so a pause between two groups is
        // covered by neither cue.
        out.push_back(cue(group.front().first->start, group.back().first->end, std::move(text)));
        group.clear();
        count = 0;
    };
    for (const auto& w : s.words) {
        std::string text = bloc::editor::trimText(w.text);
        if (text.empty()) continue;
        std::size_t length = characters(text);
        // The 1 is the joining space. With 80 characters held, a word of 3 makes 84 and fits,
        // while a word of 4 makes 85 and starts a new cue. The time runs from the group's first
        // word to the end of this one. An empty group takes any word, so one that breaks a limit
        // alone still becomes a cue, uncut.
        if (!group.empty() && (count + 1 + length > kCueMaxChars || w.end - group.front().first->start > kCueMaxSeconds))
            close();
        count += (group.empty() ? 0 : 1) + length;
        group.emplace_back(&w, std::move(text));
    }
    // The last group is still open when the words run out.
    close();
}

// Used when no word timings exist: the text is wrapped into lines, and the segment's time is
// shared out by line length. Only the character limit is applied, so 30 characters spoken over 12
// seconds stay one cue of 12 seconds.
void splitByText(const TranscriptSegment& s, const std::string& trimmed, std::vector<SubtitleCue>& out) {
    std::vector<std::string> lines;
    std::vector<std::size_t> lengths;
    for (auto& word : bloc::editor::splitWords(trimmed)) {
        std::size_t length = characters(word);
        // The lengths run parallel to the lines and save recounting. A word longer than the limit
        // gets a line to itself and is not broken.
        if (!lines.empty() && lengths.back() + 1 + length <= kCueMaxChars) {
            lines.back() += " " + word;
            lengths.back() += 1 + length;
        } else {
            lines.push_back(std::move(word));
            lengths.push_back(length);
        }
    }
    std::size_t total = 0;
    for (auto n : lengths) total += n;
    double at = s.start, duration = s.end - s.start;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // For a segment from 10 to 20 with lines of 80 and 20 characters, the first cue ends at 10
        // + 10 * 80 / 100 = 18 and the second runs from 18 to 20. The last line takes the
        // segment's end directly, so rounding cannot shift it, and a single line never reaches the
        // division.
        double end = k + 1 == lines.size() ? s.end : at + duration * double(lengths[k]) / double(total);
        out.push_back(cue(at, end, std::move(lines[k])));
        at = end;
    }
}

}  // namespace

std::vector<SubtitleCue> transcriptToCues(const std::vector<TranscriptSegment>& segments) {
    std::vector<SubtitleCue> out;
    out.reserve(segments.size());
    for (const auto& s : segments) {
        std::string text = bloc::editor::trimText(s.text);
        if (text.empty()) continue;
        // Both limits are inclusive: 84 characters over exactly 7 seconds stay whole with the
        // segment's own times. Beyond either limit, real word timings are preferred, and estimated
        // ones serve only when the segment has no words.
        if (characters(text) <= kCueMaxChars && s.end - s.start <= kCueMaxSeconds) out.push_back(cue(s.start, s.end, text));
        else if (!s.words.empty()) splitByWords(s, out);
        else splitByText(s, text, out);
    }
    return out;
}

}  // namespace talvo::service::ai
