/*
 * Turns the speech of one media file into subtitle cues, timeline transcript segments and a stored
 * transcript. A run either takes over the file's stored transcript or awaits a transcription job,
 * and both paths then feed the same steps: map to the timeline, make cues, store. The phase moves
 * from config to running and ends in done or failed, with changed() called after each move. After
 * the await nothing in the model may be touched until the alive watch has been checked.
 */
#include "ui/widget/editor/dialogs/analysis/transcribe_dialog_model.hpp"

#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "service/ai/ai_job_client.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;

const std::vector<LanguageChoice>& transcribeLanguages() {
    static const std::vector<LanguageChoice> choices{
        {"auto", "transcribe_lang_auto"}, {"pl", "Polski"}, {"en", "English"}, {"de", "Deutsch"}};
    return choices;
}

// Takes the result by value so that its language and segments can be moved out of it. The
// transcript is put in the store as a shared const object, so nobody changes it afterwards through
// that pointer.
void storeMediaTranscript(be::MediaTranscriptsCubit& store, const std::string& path,
                          service::ai::TranscribeService::Result result, const std::string& model) {
    be::MediaTranscript transcript;
    transcript.path = path;
    transcript.language = std::move(result.language);
    transcript.createdAt = be::nowDateTime();
    transcript.segments = std::move(result.segments);
    transcript.model = model;
    store.put(std::make_shared<const be::MediaTranscript>(std::move(transcript)));
}

// The holders are references and must outlive the model. The source is set in the body because it
// belongs to a base class and cannot stand in this initialiser list.
TranscribeModel::TranscribeModel(TranscribeHolders holders, support::AnalysisServices services,
                                 std::optional<std::string> source_)
    : holders_(holders), services_(std::move(services)), service_(services_.makeTranscribe()) {
    source = std::move(source_);
}

pyrane::core::Task<> TranscribeModel::run() {
    // Only the config phase may start a run, so a second press while one is running does nothing.
    if (!source || phase != AiPhase::config) co_return;
    const auto alive = watch();
    const std::string path = *source;
    const std::string model = modelName();
    // This copy keeps the service alive through the await even if the model is destroyed
    // meanwhile.
    const auto service = service_;
    phase = AiPhase::running;
    progress = 0.0;
    changed();

    std::optional<service::ai::TranscribeService::Result> result;
    const auto& stored = *holders_.mediaTranscripts.state();
    const auto it = stored.find(path);
    // A stored transcript without a model name cannot say which model made it, so it is never reused.
    if (it != stored.end() && language == "auto" && !diarize && it->second->model == model) {
        result = service::ai::TranscribeService::Result{it->second->language, it->second->segments};
    } else {
        // No cancel token: a started job runs to its end; only its result is dropped after a close.
        auto transcribing = services_.transcribe(
            *service, path,
            [this, alive](double p) {
                if (!alive) return;
                progress = sanitizedProgress(p);
                progressed(progress);
            },
            language, diarize, best);
        result = co_await transcribing;
        if (!alive) co_return;
    }
    if (!result) {
        phase = AiPhase::failed;
        changed();
        co_return;
    }
    // The clips are read after the await, so the segments land on the timeline as it is now, not
    // as it was at the start.
    auto mapped = be::mapSegmentsToTimeline(result->segments, *holders_.timeline.current().clips, path);
    auto cues = service::ai::transcriptToCues(mapped);
    // The order matters from here on: cues are made before the segments are moved away, counted
    // before they are moved, and the language is copied before the result goes to the store.
    cueCount = cues.size();
    holders_.subtitles.setCues(std::move(cues));
    holders_.transcript.setSegments(std::move(mapped));
    detectedLanguage = result->language;
    storeMediaTranscript(holders_.mediaTranscripts, path, std::move(*result), model);
    phase = AiPhase::done;
    changed();
}

std::string TranscribeModel::failureKey() const { return service::ai::transcribeFailureKey(service_->lastFailure); }

std::optional<std::string> TranscribeModel::languageLine() const {
    if (detectedLanguage.empty() || detectedLanguage == "unknown") return std::nullopt;
    return detectedLanguage;
}

}  // namespace talvo::ui::editor
