#pragma once
// The assistant's plan: the ticked goals carried out over the open timeline, one step after
// another on the UI thread, through the backend jobs with local fallbacks on the peak envelope.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bloc/editor/silence_detect.hpp"
#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "pyrane/core/task.hpp"
#include "service/ai/ai_job_apis.hpp"
#include "service/ai/frame_stream_api.hpp"
#include "service/ai/media_upload_api.hpp"
#include "service/media/frame_probe_service.hpp"
#include "service/media/waveform_service.hpp"

namespace talvo::bloc::editor {

enum class AiTask { montage, silence, transcribe, highlights, chapters };

// The progress text of the step that carries the goal out.
const char* goalKey(AiTask task);

struct AiPlan {
    std::set<AiTask> tasks;
    bool adaptive = false;
    SilenceAction action = SilenceAction::cut;
    double speedFactor = 2;
    double threshold = 0.03;
    double minSilenceSec = 0.5;
    double paddingSec = 0.1;
    bool has(AiTask task) const { return tasks.contains(task); }
};

struct AiPlanHolders {
    std::shared_ptr<TimelineCubit> timeline;
    std::shared_ptr<SubtitlesCubit> subtitles;
    std::shared_ptr<TranscriptCubit> transcript;
    std::shared_ptr<MediaTranscriptsCubit> mediaTranscripts;
};

// The clients and media tools a run uses; the defaults are the real ones.
struct AiPlanServices {
    std::shared_ptr<service::ai::TranscribeService> transcribe = std::make_shared<service::ai::TranscribeService>();
    std::shared_ptr<service::ai::MediaUploadApi> upload = std::make_shared<service::ai::MediaUploadApi>();
    std::shared_ptr<service::ai::SilenceApi> silence = std::make_shared<service::ai::SilenceApi>();
    std::shared_ptr<service::ai::HighlightsApi> highlights = std::make_shared<service::ai::HighlightsApi>();
    std::shared_ptr<service::ai::MontageApi> montage = std::make_shared<service::ai::MontageApi>();
    std::function<pyrane::core::Task<media::Envelope>(const std::string&)> peaks = [](const std::string& path) {
        return media::WaveformService::peaks(path);
    };
    std::function<pyrane::core::Task<std::optional<service::ai::FrameSamplingPolicy>>()> samplePolicy = [] {
        return service::ai::MontageApi::samplePolicy();
    };
    std::function<pyrane::core::Task<std::optional<std::vector<double>>>(double)> samplePlan = [](double d) {
        return service::ai::MontageApi::samplePlan(d);
    };
    std::function<pyrane::core::Task<std::optional<std::string>>(std::vector<media::Frame>, service::ai::AiCancelToken,
                                                                 std::function<void(double)>)>
        streamFrames = [](std::vector<media::Frame> frames, service::ai::AiCancelToken token,
                          std::function<void(double)> progress) {
            return service::ai::FrameStreamApi::stream(std::move(frames), std::move(token), std::move(progress));
        };
    std::shared_ptr<media::FrameProbeService> probe = std::make_shared<media::FrameProbeService>();
};

// The paths of the media clips (not titles) in order of first appearance, each once.
std::vector<std::string> distinctSourcePaths(const std::vector<timeline::Ptr<TimelineClip>>& clips);
bool isMediaClip(const TimelineClip& clip);

namespace detail {
// The text after the last "/" or "\"; for display only.
std::string basename(const std::string& path);
}  // namespace detail

class AiPlanRunner {
public:
    using LogFn = std::function<void(const std::string& key, bool ok, const std::vector<std::string>& args)>;
    using ProgressFn = std::function<void(double fraction, const std::string& key)>;

    AiPlanRunner(AiPlanHolders holders, service::ai::AiCancelToken token, LogFn log, ProgressFn progress,
                 AiPlanServices services = {});

    // Never throws for backend or tool failures: they become log lines. Ends with (1.0, "") once.
    pyrane::core::Task<void> run(AiPlan plan);

private:
    void _emit(const std::string& key, double x);
    std::optional<std::string> _firstSource() const;
    std::vector<timeline::Ptr<TimelineClip>> clips() const;
    std::vector<TimelineClip> clipValues() const;
    struct SampledFrames;
    // Frames picked and, when there are any, streamed for a session id; progress under `key`.
    pyrane::core::Task<SampledFrames> framesFor(std::string key, double sampleAt, double sampleSpan, double streamAt,
                                                double streamSpan);
    pyrane::core::Task<std::optional<std::vector<TranscriptSegment>>> _transcribeAll(bool asSubtitles = true);
    pyrane::core::Task<std::optional<std::vector<TranscriptSegment>>> _fetchTranscript(
        std::string path, std::function<void(double)> onProgress);
    pyrane::core::Task<void> _silence(std::string path, AiPlan plan);
    pyrane::core::Task<void> _highlights(std::string path);
    pyrane::core::Task<void> _chapters();
    pyrane::core::Task<void> _montage();
    pyrane::core::Task<void> step(AiTask task, const std::string& source, const AiPlan& plan);

    AiPlanHolders holders_;
    service::ai::AiCancelToken token_;
    LogFn log_;
    ProgressFn onProgress_;
    AiPlanServices services_;
    double _stepBase = 0;
    double _stepSpan = 1;
};

namespace detail {
// A cut plan applied to the timeline it was made for, over the segments it was made from; the
// outcome is logged ("ai_montage_applied", "_nothing", "_too_much" or "_offline").
void applyCutPlan(const AiPlanHolders& holders, const std::vector<TranscriptSegment>& segments,
                  const service::ai::CutPlanOutcome& plan, const AiPlanRunner::LogFn& log);
}  // namespace detail

}  // namespace talvo::bloc::editor
