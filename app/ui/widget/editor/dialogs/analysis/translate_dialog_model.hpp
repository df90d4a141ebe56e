#pragma once
// The translate tool's state and run: every subtitle cue's text from one language into another,
// put in place of the cues it read as one undo step.
#include <memory>
#include <string>
#include <vector>

#include "ui/support/analysis_services.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog_model.hpp"
#include "ui/widget/editor/dialogs/analysis/transcribe_dialog_model.hpp"

namespace talvo::bloc::editor {
class SubtitlesCubit;
}

namespace talvo::ui::editor {

const std::vector<LanguageChoice>& translateLanguages();
// "engine_argos" or "engine_llm".
std::string engineLabel(service::ai::TranslateEngine engine);

class TranslateModel : public AnalysisTool {
public:
    TranslateModel(bloc::editor::SubtitlesCubit& subtitles, support::AnalysisServices services);

    std::string from = "en";
    std::string to = "pl";
    service::ai::TranslateEngine engine;
    std::optional<double> progress = 0.0;
    std::size_t translatedCount = 0;

    // The holder's cues are read when needed, not followed.
    bool blocked() const;
    bool canRun() const { return from != to; }
    pyrane::core::Task<> start();

private:
    bloc::editor::SubtitlesCubit& subtitles_;
    support::AnalysisServices services_;
    std::shared_ptr<service::ai::TranslateService> service_;
};

}  // namespace talvo::ui::editor
