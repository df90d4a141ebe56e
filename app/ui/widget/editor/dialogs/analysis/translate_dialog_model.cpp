/*
 * Translates the subtitle cues and puts the result in their place. The cues are read at the start
 * of a run and replaced only when the whole translation has arrived, so a failed run or one whose
 * dialog has closed leaves them as they were.
 */
#include "ui/widget/editor/dialogs/analysis/translate_dialog_model.hpp"

#include "bloc/editor/subtitles.hpp"

namespace talvo::ui::editor {

const std::vector<LanguageChoice>& translateLanguages() {
    static const std::vector<LanguageChoice> choices{
        {"en", "English"},  {"pl", "Polski"},   {"de", "Deutsch"},    {"es", "Español"},
        {"fr", "Français"}, {"it", "Italiano"}, {"uk", "Українська"}, {"ru", "Русский"}};
    return choices;
}

std::string engineLabel(service::ai::TranslateEngine engine) {
    return engine == service::ai::TranslateEngine::argos ? "engine_argos" : "engine_llm";
}

// The first available engine is preselected, so that list must hold at least one entry.
TranslateModel::TranslateModel(bloc::editor::SubtitlesCubit& subtitles, support::AnalysisServices services)
    : engine(service::ai::TranslateService::availableEngines().front()), subtitles_(subtitles),
      services_(std::move(services)), service_(services_.makeTranslate()) {}

bool TranslateModel::blocked() const { return subtitles_.cues().empty(); }

pyrane::core::Task<> TranslateModel::start() {
    if (blocked() || !canRun() || phase != AiPhase::config) co_return;
    const auto alive = watch();
    // Keeps the service alive while the job runs, even if the model goes away first.
    const auto service = service_;
    phase = AiPhase::running;
    progress = 0.0;
    changed();
    auto translating = services_.translateCues(*service, subtitles_.cues(), engine, from, to, [this, alive](double p) {
        if (!alive) return;
        progress = sanitizedProgress(p);
        progressed(progress);
    });
    auto cues = co_await translating;
    if (!alive) co_return;
    if (!cues) {
        phase = AiPhase::failed;
        changed();
        co_return;
    }
    // Counted before the next line moves the cues out.
    translatedCount = cues->size();
    subtitles_.setCues(std::move(*cues));
    phase = AiPhase::done;
    changed();
}

}  // namespace talvo::ui::editor
