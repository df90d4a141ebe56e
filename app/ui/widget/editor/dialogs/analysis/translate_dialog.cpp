// The translate tool's dialog over the analysis frame.
#include <gtkmm.h>

#include "bloc/editor/subtitles.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_tools.hpp"
#include "ui/widget/editor/dialogs/analysis/translate_dialog_model.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;

namespace {

// Builds a caption over a drop-down that writes the chosen code straight into `value`. The handler
// keeps `value` by reference, so it must be a member of `*m`, which the captured pointer keeps
// alive.
Gtk::Widget* languageColumn(const std::string& caption, const std::string& name, std::string& value,
                            std::shared_ptr<TranslateModel> m) {
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
    column->pack_start(*aiFieldLabel(caption), false, false);
    auto* combo = Gtk::manage(new Gtk::ComboBoxText());
    combo->set_name(name);
    for (const auto& l : translateLanguages()) combo->append(l.code, l.label);
    // Set before the handler is connected, so the initial choice does not trigger a rebuild.
    combo->set_active_id(value);
    // The run button follows whether the two languages differ.
    combo->signal_changed().connect([combo, &value, m] {
        const auto id = combo->get_active_id();
        // An empty id means that no row is active. An unchanged one needs no rebuild.
        if (id.empty() || id == value) return;
        value = id;
        // The rebuild replaces this drop-down: not from inside its own signal.
        Glib::signal_idle().connect_once([m] { m->changed(); });
    });
    column->pack_start(*combo, false, false);
    return column;
}

}  // namespace

// The model is shared by the frame and by each view closure. The builder copies the phase,
// progress and canRun() into a new description, so a change in the model shows only once the
// builder runs again.
pyrane::core::Task<> showTranslateDialog(support::EditorContext& context) {
    auto m = std::make_shared<TranslateModel>(context.holders.subtitles(), context.services.analysis);
    auto showing = showAnalysisTool(context, m, [m](std::function<void()>) {
        AnalysisDialog d;
        d.title = tr("translate_title");
        d.phase = m->phase;
        d.width = 420;
        d.runLabel = tr("translate_run");
        d.onRun = [m] { auto starting = m->start(); };
        d.canRun = m->canRun();
        d.waitLabel = tr("translate_wait");
        d.progressLabel = tr("translate_running");
        d.progress = m->progress;
        d.configView = [m] {
            auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
            box->set_name("translate-config");
            auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
            row->set_homogeneous(true);
            row->pack_start(*languageColumn(tr("translate_from"), "translate-from", m->from, m), true, true);
            row->pack_start(*languageColumn(tr("translate_to"), "translate-to", m->to, m), true, true);
            box->pack_start(*row, false, false);
            box->pack_start(*aiFieldLabel(tr("translate_engine")), false, false);
            auto* engine = Gtk::manage(new Gtk::ComboBoxText());
            engine->set_name("translate-engine");
            const auto engines = service::ai::TranslateService::availableEngines();
            // Rows are appended in list order, so row 1 stands for engines[1], and the handler
            // below relies on that to turn a row number back into an engine.
            for (std::size_t i = 0; i < engines.size(); ++i) {
                engine->append(tr(engineLabel(engines[i])));
                if (engines[i] == m->engine) engine->set_active(static_cast<int>(i));
            }
            // The handler holds its own copy of the list the rows were made from. It does not call
            // changed(), unlike the language columns, because canRun() does not depend on the
            // engine.
            engine->signal_changed().connect([engine, m, engines] {
                const int i = engine->get_active_row_number();
                // The row number is -1 when nothing is active, which must not be used as an index.
                if (i >= 0) m->engine = engines[static_cast<std::size_t>(i)];
            });
            box->pack_start(*engine, false, false);
            auto* note = aiNote(tr("translate_replace_note"));
            note->set_margin_top(12);
            box->pack_start(*note, false, false);
            return box;
        };
        // The count is read when the view is made; start() sets it before it moves to the done
        // phase.
        d.doneView = [m] { return aiMessage(tr("translate_done", {std::to_string(m->translatedCount)})); };
        d.failedView = [] { return aiError(tr("translate_failed")); };
        // The blocked view is set only while there are no cues. start() makes the same check again
        // when it is pressed.
        if (m->blocked()) d.blockedView = [] { return aiWaiting(tr("translate_no_cues")); };
        return d;
    });
    co_await showing;
}

}  // namespace talvo::ui::editor
