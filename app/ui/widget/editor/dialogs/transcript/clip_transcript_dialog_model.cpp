/*
 * Looks up the stored transcript of a clip's media file, cuts it to what the clip plays, and runs
 * the job that makes a new one. The phase goes from config to running, then back to config or to
 * failed, which retry() leaves again. stored() and slice() read the shared cubit on each call and
 * keep no copy here.
 */
#include "ui/widget/editor/dialogs/transcript/clip_transcript_dialog_model.hpp"

#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "service/ai/ai_job_client.hpp"
#include "ui/widget/editor/dialogs/analysis/transcribe_dialog_model.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;

std::optional<be::timeline::TimelineClip> clipForTranscript(
    const std::vector<be::timeline::Ptr<be::timeline::TimelineClip>>& clips, std::string_view id) {
    const auto clip = be::byId(clips, id);
    // path() dereferences the optional without a check, so the model relies on this filter.
    if (!clip || !clip->path || clip->path->empty() || clip->title) return std::nullopt;
    return *clip;
}

// service_ is made from the member services_, as the parameter is already moved from; services_
// must therefore stay declared before it.
ClipTranscriptModel::ClipTranscriptModel(be::MediaTranscriptsCubit& transcripts, support::AnalysisServices services,
                                         be::timeline::TimelineClip clip)
    : transcripts_(transcripts), services_(std::move(services)), service_(services_.makeTranscribe()),
      clip_(std::move(clip)) {}

be::MediaTranscriptPtr ClipTranscriptModel::stored() const {
    const auto& all = transcripts_.state();
    if (!all) return nullptr;
    const auto it = all->find(path());
    return it == all->end() ? nullptr : it->second;
}

std::vector<be::TranscriptSegment> ClipTranscriptModel::slice() const {
    const auto transcript = stored();
    return transcript ? be::transcriptSliceForClip(*transcript, clip_) : std::vector<be::TranscriptSegment>{};
}

pyrane::core::Task<> ClipTranscriptModel::generate() {
    // Also keeps a second run from starting while one is under way.
    if (phase != AiPhase::config) co_return;
    const auto alive = watch();
    // Copies taken before the wait: the result is stored under the model chosen at the start, even
    // if best changes meanwhile.
    const std::string file = path();
    const std::string model = modelName();
    const auto service = service_;
    phase = AiPhase::running;
    progress = 0.0;
    changed();
    // Never a stored transcript and never a cancel token: the user asked for a new one, and a
    // started job runs to its end; only its result is dropped after a close.
    auto transcribing = services_.transcribe(
        *service, file,
        [this, alive](double p) {
            if (!alive) return;
            progress = sanitizedProgress(p);
            progressed(progress);
        },
        language, diarize, best);
    auto result = co_await transcribing;
    // Has to come before any member is touched, since the model may be gone once the wait ends.
    if (!alive) co_return;
    if (!result) {
        phase = AiPhase::failed;
        changed();
        co_return;
    }
    storeMediaTranscript(transcripts_, file, std::move(*result), model);
    phase = AiPhase::config;
    changed();
}

void ClipTranscriptModel::retry() {
    if (phase != AiPhase::failed) return;
    phase = AiPhase::config;
    changed();
}

std::string ClipTranscriptModel::failureKey() const { return service::ai::transcribeFailureKey(service_->lastFailure); }

}  // namespace talvo::ui::editor
