#pragma once
// The transcribe tool's state and run: one file's speech as the project's working transcript (the
// subtitle cues, the timeline transcript and the file's stored transcript), reusing a stored
// transcript when the options allow it.
#include <memory>
#include <string>
#include <vector>

#include "ui/support/analysis_services.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog_model.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
class SubtitlesCubit;
class TranscriptCubit;
class MediaTranscriptsCubit;
}  // namespace talvo::bloc::editor

namespace talvo::ui::editor {

struct TranscribeHolders {
    bloc::editor::SubtitlesCubit& subtitles;
    bloc::editor::TimelineCubit& timeline;
    bloc::editor::TranscriptCubit& transcript;
    bloc::editor::MediaTranscriptsCubit& mediaTranscripts;
};

struct LanguageChoice {
    std::string code;
    std::string label;  // a translation key for "auto", the language's own name otherwise
};
const std::vector<LanguageChoice>& transcribeLanguages();

// Stores a transcription's result as the file's transcript, made now by `model` ("best" or "standard").
void storeMediaTranscript(bloc::editor::MediaTranscriptsCubit& store, const std::string& path,
                          service::ai::TranscribeService::Result result, const std::string& model);

class TranscribeModel : public AnalysisTool, public SourcePicker {
public:
    TranscribeModel(TranscribeHolders holders, support::AnalysisServices services, std::optional<std::string> source);

    std::string language = "auto";
    bool diarize = false;
    bool best = true;
    std::optional<double> progress = 0.0;  // none: the job reported something that is not a number
    std::size_t cueCount = 0;
    std::string detectedLanguage;

    bool canRun() const { return source.has_value(); }
    std::string modelName() const { return best ? "best" : "standard"; }
    pyrane::core::Task<> run();

    // The failure's message key (it takes the file name).
    std::string failureKey() const;
    // The detected language when it is worth a line; none for "" and "unknown".
    std::optional<std::string> languageLine() const;

private:
    TranscribeHolders holders_;
    support::AnalysisServices services_;
    std::shared_ptr<service::ai::TranscribeService> service_;
};

}  // namespace talvo::ui::editor
