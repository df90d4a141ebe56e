#pragma once
// The clip transcript dialog's state: what one timeline clip says, read from its media file's stored
// transcript and timed on the timeline, and the making of that stored transcript when there is none.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/transcript_records.hpp"
#include "ui/support/analysis_services.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog_model.hpp"

namespace talvo::bloc::editor {
class MediaTranscriptsCubit;
}

namespace talvo::ui::editor {

// The clip the dialog opens on: the first clip with the id, when it plays a media file (title and
// generated clips have none); none otherwise, and then no dialog opens.
std::optional<bloc::editor::timeline::TimelineClip> clipForTranscript(
    const std::vector<bloc::editor::timeline::Ptr<bloc::editor::timeline::TimelineClip>>& clips, std::string_view id);

class ClipTranscriptModel : public AnalysisTool {
public:
    ClipTranscriptModel(bloc::editor::MediaTranscriptsCubit& transcripts, support::AnalysisServices services,
                        bloc::editor::timeline::TimelineClip clip);

    std::string language = "auto";
    bool diarize = false;
    bool best = true;
    std::optional<double> progress = 0.0;  // none: the job reported something that is not a number

    const bloc::editor::timeline::TimelineClip& clip() const { return clip_; }
    const std::string& path() const { return *clip_.path; }
    // The file's stored transcript; null when there is none yet.
    bloc::editor::MediaTranscriptPtr stored() const;
    // The stored transcript's segments this clip plays, on the timeline; empty without one.
    std::vector<bloc::editor::TranscriptSegment> slice() const;
    std::string modelName() const { return best ? "best" : "standard"; }

    // Makes the file's transcript and stores it with the file only; back to `config` on success,
    // `failed` otherwise. Nothing happens after the dialog closed.
    pyrane::core::Task<> generate();
    // From `failed` back to the form, the options as they were.
    void retry();
    // The failure's message key (it takes the file name).
    std::string failureKey() const;

private:
    bloc::editor::MediaTranscriptsCubit& transcripts_;
    support::AnalysisServices services_;
    std::shared_ptr<service::ai::TranscribeService> service_;
    bloc::editor::timeline::TimelineClip clip_;
};

}  // namespace talvo::ui::editor
