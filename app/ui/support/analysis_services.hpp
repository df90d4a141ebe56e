/*
 * Gathers analysis work behind replaceable std::function members whose defaults forward to the
 * media and AI services. Transcription, translation and scene detection need an instance: it comes
 * from a factory and is passed to the matching call, so the state kept on it stays with its owner.
 * The other calls take plain values and can be made directly. Frames from extractFrames are what
 * analyzeFrames and disposeFrames take.
 */
#pragma once
// The analysis calls the editor's tools make, as one port: each entry defaults to the media or
// backend service that does the work, and a test swaps a single entry to control when it answers.
// The services a dialog owns for its lifetime (they keep per-run state such as the last failure)
// come from the factories; the calls through them take the dialog's instance.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/auto_chapters.hpp"
#include "pyrane/core/task.hpp"
#include "service/ai/ai_job_apis.hpp"
#include "service/ai/frame_analysis_service.hpp"
#include "service/ai/translate_service.hpp"
#include "service/media/frame_probe_service.hpp"
#include "service/media/waveform_service.hpp"

namespace talvo::ui::support {

// A default-constructed value has every entry filled. An entry replaced by an empty function
// throws std::bad_function_call when called.
struct AnalysisServices {
    template <class T>
    using Task = pyrane::core::Task<T>;
    using Progress = std::function<void(double)>;

    std::function<Task<media::Envelope>(const std::string& path)> peaks =
        [](const std::string& path) { return media::WaveformService::peaks(path); };
    std::function<Task<media::Envelope>(const std::string& path)> rms =
        [](const std::string& path) { return media::WaveformService::rms(path); };

    // An empty optional and an empty list are different answers, so check the optional before
    // reading the scores.
    std::function<Task<std::optional<std::vector<media::Score>>>(const std::string& path)> scores =
        [](const std::string& path) { return media::FrameProbeService().scores(path); };
    std::function<Task<std::vector<media::Frame>>(const std::string& path, std::vector<double> times)>
        extractFrames = [](const std::string& path, std::vector<double> times) {
            // times is this lambda's own copy, so moving it on does not touch the caller's list.
            return media::FrameProbeService().extractFrames(path, std::move(times));
        };
    std::function<Task<void>(const std::vector<media::Frame>& frames)> disposeFrames =
        [](const std::vector<media::Frame>& frames) { return media::FrameProbeService().disposeFrames(frames); };
    // The list is taken by value and moved on. A caller that still has to give the same frames to
    // disposeFrames must pass a copy in and keep its own list.
    std::function<Task<std::optional<std::vector<service::ai::FrameMetrics>>>(std::vector<media::Frame> frames)>
        analyzeFrames = [](std::vector<media::Frame> frames) {
            return service::ai::FrameAnalysisService::analyze(std::move(frames));
        };
    // The service is taken by reference, so the caller must keep the pointer from makeSceneDetect
    // while the task runs.
    std::function<Task<std::optional<std::vector<double>>>(media::SceneDetectService&, const std::string& path,
                                                           double threshold)>
        detectScenes = [](media::SceneDetectService& s, const std::string& path, double threshold) {
            return s.detect(path, threshold);
        };
    // Defined with the chapter embedding, whose header is heavier than this one should be.
    std::function<Task<bool>(const std::string& path, std::vector<bloc::editor::Chapter> chapters, double total)>
        embedChapters = defaultEmbedChapters();

    // diarize and best are neighbouring bools, so a call that swaps them still compiles.
    std::function<Task<std::optional<service::ai::TranscribeService::Result>>(
        service::ai::TranscribeService&, const std::string& path, Progress progress, const std::string& language,
        bool diarize, bool best)>
        transcribe = [](service::ai::TranscribeService& s, const std::string& path, Progress progress,
                        const std::string& language, bool diarize, bool best) {
            return s.transcribe(path, std::move(progress), language, diarize, best);
        };
    // from and to share a type, so only their order tells them apart.
    std::function<Task<std::optional<std::vector<bloc::editor::SubtitleCue>>>(
        service::ai::TranslateService&, std::vector<bloc::editor::SubtitleCue> cues, service::ai::TranslateEngine,
        const std::string& from, const std::string& to, Progress progress)>
        translateCues = [](service::ai::TranslateService& s, std::vector<bloc::editor::SubtitleCue> cues,
                           service::ai::TranslateEngine engine, const std::string& from, const std::string& to,
                           Progress progress) {
            return s.translateCues(std::move(cues), engine, from, to, std::move(progress));
        };

    // Each call makes a new instance, so per-run state is shared only by those who share the
    // pointer.
    std::function<std::shared_ptr<service::ai::TranscribeService>()> makeTranscribe = [] {
        return std::make_shared<service::ai::TranscribeService>();
    };
    std::function<std::shared_ptr<service::ai::TranslateService>()> makeTranslate = [] {
        return std::make_shared<service::ai::TranslateService>();
    };
    std::function<std::shared_ptr<media::SceneDetectService>()> makeSceneDetect = [] {
        return std::make_shared<media::SceneDetectService>();
    };

    // Static because it runs as the default initializer of embedChapters, while the object is
    // still being built.
    static std::function<Task<bool>(const std::string&, std::vector<bloc::editor::Chapter>, double)>
    defaultEmbedChapters();
};

}  // namespace talvo::ui::support
