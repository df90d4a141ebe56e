// The transcribe tool's dialog over the analysis frame.
#include <gtkmm.h>

#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_tools.hpp"
#include "ui/widget/editor/dialogs/analysis/transcribe_dialog_model.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;

// Shows the transcribe tool and waits until its dialog ends. The model is given the subtitle,
// timeline and transcript holders along with the analysis services, and is shared by the view
// closures. The builder copies phase, progress and the ability to run into a new dialog
// description, so it has to be called again for a change in the model to show. This tool sets up
// config, done and failed views but no result page, as there is nothing to confirm after the run.
pyrane::core::Task<> showTranscribeDialog(support::EditorContext& context) {
    auto& h = context.holders;
    auto m = std::make_shared<TranscribeModel>(
        TranscribeHolders{h.subtitles(), h.timeline(), h.transcript(), h.mediaTranscripts()}, context.services.analysis,
        defaultSource(*h.timeline().current().clips));
    // Captured by reference in the builder and in the config view, so the picker has to outlive
    // the dialog.
    auto& files = context.files;
    auto showing = showAnalysisTool(context, m, [m, &files](std::function<void()>) {
        AnalysisDialog d;
        d.title = tr("transcribe_title");
        d.phase = m->phase;
        d.width = 420;
        d.runLabel = tr("transcribe_run");
        // The button does not await the task; progress and outcome are read from the model when
        // the dialog is built again.
        d.onRun = [m] { auto running = m->run(); };
        d.canRun = m->canRun();
        d.waitLabel = tr("transcribe_wait");
        d.progressLabel = tr("transcribe_running");
        d.progress = m->progress;
        d.configView = [m, &files] {
            auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
            box->set_name("transcribe-config");
            box->pack_start(*aiFieldLabel(tr("transcribe_source")), false, false);
            box->pack_start(*aiSourceRow(m, *m, files), false, false);
            // The options receive the current values together with setters that write back to the
            // model, so the choices survive a rebuild of the config page.
            aiTranscribeOptions(*box, "transcribe",
                                {m->language, m->best, m->diarize, [m](std::string l) { m->language = std::move(l); },
                                 [m](bool on) { m->best = on; }, [m](bool on) { m->diarize = on; }});
            box->pack_start(*aiNote(tr("transcribe_replace_note")), false, false);
            return box;
        };
        d.doneView = [m] {
            auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
            box->set_name("transcribe-done");
            box->pack_start(*aiMessage(tr("transcribe_done", {std::to_string(m->cueCount)})), false, false);
            // The language note is added only when the model has a language to name.
            if (auto language = m->languageLine()) {
                auto* line = aiNote(tr("transcribe_done_lang", {*language}), 12);
                line->set_name("transcribe-language-line");
                box->pack_start(*line, false, false);
            }
            box->pack_start(*aiNote(tr("transcribe_saved_note")), false, false);
            return box;
        };
        d.failedView = [m] {
            // The model supplies a translation key and not a finished text; the source's file name
            // is passed as the argument for the translated message.
            auto* error = aiError(tr(m->failureKey(), {fileNameOf(m->source)}));
            error->set_name("transcribe-error");
            return error;
        };
        return d;
    });
    co_await showing;
}

}  // namespace talvo::ui::editor
