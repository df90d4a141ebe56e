#pragma once
// The editor's AI tasks as backend jobs: each client builds its job's body (keys in the order the
// backend documents), names the path and poll limit, and reads the payload into plain records.
// Every client answers none on failure and never throws.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/silence_detect.hpp"
#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/transcript_records.hpp"
#include "bloc/editor/transcript_review.hpp"
#include "pyrane/core/task.hpp"
#include "service/ai/ai_job_client.hpp"
#include "service/media/frame_probe_service.hpp"

namespace talvo::service::ai {

using bloc::editor::SilenceAction;
using bloc::editor::TranscriptSegment;
using FractionFn = std::function<void(double progress)>;
using ProgressFn = AiJobClient::ProgressFn;

struct TranscriptionResult {
    std::string language;
    std::string model;
    std::vector<TranscriptSegment> segments;
};

struct SilenceRange {
    SilenceAction action = SilenceAction::cut;
    double end = 0;
    double speed = 1;
    double start = 0;
    bool operator==(const SilenceRange&) const = default;
};

struct HighlightMoment {
    double end = 0;
    std::string reason;
    double score = 0.5;
    double start = 0;
    bool operator==(const HighlightMoment&) const = default;
};

struct CutDecision {
    int index = 0;
    bool keep = false;
    bool operator==(const CutDecision&) const = default;
};

struct CutPlanOutcome {
    std::vector<std::string> clipOrder;
    std::vector<CutDecision> decisions;
    std::vector<std::string> dropClips;
};

struct FrameSamplingPolicy {
    int maxFrames = 0;
    double maxGapS = 0;
    double minGapS = 0;
    int probeFps = 0;
    double sceneThreshold = 0;
};

// One line of the transcript as the highlight and cut-plan jobs read it.
struct TranscriptLine {
    int index = 0;
    std::string text;
    double start = 0;
    double end = 0;
};

struct ClipSpan {
    std::string id;
    double start = 0;
    double end = 0;
};

using SampledFrame = media::Frame;

// Adds "frames" to a body: an empty list when a frame session carried them, otherwise every frame
// as base64 JPEG. Runs on a background worker; answers the JSON text.
using FramesEncoder = std::function<pyrane::core::Task<std::string>(Json body, std::vector<SampledFrame> frames)>;
// The encoder the highlight and cut-plan jobs use; replaceable by the frame stream's own.
FramesEncoder& framesEncoder();

class TranscribeApi {
public:
    explicit TranscribeApi(std::shared_ptr<AiJobClient> client = std::make_shared<AiJobClient>())
        : client_(std::move(client)) {}
    static constexpr const char* kPath = "/ai/transcribe";
    static std::string body(const std::string& videoId, const std::string& language, bool diarize, bool best);
    static std::optional<TranscriptionResult> parseResult(const std::optional<Json>& payload);
    pyrane::core::Task<std::optional<TranscriptionResult>> run(std::string videoId, bool best,
                                                               std::optional<AiCancelToken> cancel, bool diarize,
                                                               std::string language, FractionFn progress);
    AiJobClient& client() { return *client_; }

private:
    std::shared_ptr<AiJobClient> client_;
};

class SilenceApi {
public:
    explicit SilenceApi(std::shared_ptr<AiJobClient> client = std::make_shared<AiJobClient>())
        : client_(std::move(client)) {}
    static std::string body(const std::string& videoId, double speedFactor, std::optional<SilenceAction> forced,
                            std::optional<double> threshold);
    static std::optional<std::vector<SilenceRange>> parseRanges(const std::optional<Json>& payload);
    pyrane::core::Task<std::optional<std::vector<SilenceRange>>> run(std::string videoId,
                                                                     std::optional<AiCancelToken> cancel,
                                                                     std::optional<SilenceAction> forced,
                                                                     ProgressFn progress,
                                                                     std::optional<double> threshold,
                                                                     double speedFactor);

private:
    std::shared_ptr<AiJobClient> client_;
};

class HighlightsApi {
public:
    explicit HighlightsApi(std::shared_ptr<AiJobClient> client = std::make_shared<AiJobClient>())
        : client_(std::move(client)) {}
    // The body without "frames"; the frames encoder adds them last.
    static Json bodyHead(const std::vector<TranscriptLine>& lines, const std::optional<std::string>& sessionId);
    static std::optional<std::vector<HighlightMoment>> parseMoments(const std::optional<Json>& payload);
    pyrane::core::Task<std::optional<std::vector<HighlightMoment>>> run(std::vector<TranscriptLine> lines,
                                                                        std::optional<AiCancelToken> cancel,
                                                                        std::optional<std::string> sessionId,
                                                                        std::vector<SampledFrame> frames,
                                                                        ProgressFn progress);

private:
    std::shared_ptr<AiJobClient> client_;
};

class MontageApi {
public:
    explicit MontageApi(std::shared_ptr<AiJobClient> client = std::make_shared<AiJobClient>())
        : client_(std::move(client)) {}
    static Json bodyHead(const std::vector<TranscriptLine>& lines, const std::vector<ClipSpan>& clips,
                         const std::optional<std::string>& sessionId);
    static std::optional<CutPlanOutcome> parseOutcome(const std::optional<Json>& payload);
    static std::optional<FrameSamplingPolicy> parsePolicy(const std::optional<Json>& answer);
    static std::optional<std::vector<double>> parsePlan(const std::optional<Json>& answer);
    pyrane::core::Task<std::optional<CutPlanOutcome>> run(std::vector<TranscriptLine> lines,
                                                          std::optional<AiCancelToken> cancel,
                                                          std::vector<ClipSpan> clips,
                                                          std::optional<std::string> sessionId,
                                                          std::vector<SampledFrame> frames, ProgressFn progress);
    static pyrane::core::Task<std::optional<FrameSamplingPolicy>> samplePolicy();
    static pyrane::core::Task<std::optional<std::vector<double>>> samplePlan(double durationSeconds);

private:
    std::shared_ptr<AiJobClient> client_;
};

class TranscriptReviewApi {
public:
    explicit TranscriptReviewApi(std::shared_ptr<AiJobClient> client = std::make_shared<AiJobClient>())
        : client_(std::move(client)) {}
    static std::string body(const std::vector<bloc::editor::ReviewLine>& lines,
                            const std::vector<bloc::editor::ReviewCategory>& categories,
                            bloc::editor::ReviewStrength strength);
    // None at once, without a request, for no lines or no categories.
    pyrane::core::Task<std::optional<std::vector<bloc::editor::ReviewHit>>> run(
        std::vector<bloc::editor::ReviewLine> lines, std::optional<AiCancelToken> cancel,
        std::vector<bloc::editor::ReviewCategory> categories, ProgressFn progress,
        bloc::editor::ReviewStrength strength);

private:
    std::shared_ptr<AiJobClient> client_;
};

// Uploads the media, then runs its transcription; keeps why the last one failed.
class TranscribeService {
public:
    struct Result {
        std::string language;
        std::vector<TranscriptSegment> segments;
    };
    std::optional<std::string> lastFailure;
    std::optional<std::string> lastDetail;

    pyrane::core::Task<std::optional<Result>> transcribe(std::string path, FractionFn progress,
                                                         std::string language = "auto", bool diarize = false,
                                                         bool best = false,
                                                         std::optional<AiCancelToken> cancel = std::nullopt);
    // Drops segments without any letter or digit and every copy of a text said four times or more.
    static std::vector<TranscriptSegment> removeHallucinationLoops(const std::vector<TranscriptSegment>& segments);
};

inline constexpr std::size_t kCueMaxChars = 84;
inline constexpr double kCueMaxSeconds = 7;

// Transcript segments as subtitle cues of at most 84 characters and 7 seconds where words allow.
std::vector<bloc::editor::SubtitleCue> transcriptToCues(const std::vector<TranscriptSegment>& segments);

}  // namespace talvo::service::ai
