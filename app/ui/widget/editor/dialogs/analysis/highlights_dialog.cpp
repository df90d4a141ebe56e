// The highlights tool's dialog over the analysis frame.
#include <gtkmm.h>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/format_model.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_tools.hpp"
#include "ui/widget/editor/dialogs/analysis/highlights_dialog_model.hpp"
#include "ui/widget/editor/dialogs/dialog_texts_model.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;

// Shows the highlights tool as a timeline detector dialog and waits until it ends. One shared
// model is captured by value in the view closures, so it lives as long as any of them does. The
// settings view is handed the model's count and length and switches its visual flag, which
// detection later reads. The result view and its two actions are built from the highlights found
// at the moment they are called, so they must run after detection has filled the model.
pyrane::core::Task<> showHighlightsDialog(support::EditorContext& context) {
    auto& timeline = context.holders.timeline();
    auto m = std::make_shared<HighlightsModel>(timeline, context.services.analysis,
                                               defaultSource(*timeline.current().clips),
                                               SignalNames{tr("highlights_sig_motion"), tr("highlights_sig_faces")});
    DetectorViews views;
    views.title = tr("highlights_title");
    views.name = "highlights";
    views.note = tr("highlights_note");
    views.settings = [m](Gtk::Box& box) {
        // The count is kept as a double but shown without decimals; detectOptions rounds it too,
        // so a slider at 4.6 reads 5 and asks for 5 highlights.
        box.pack_start(*aiSlider(tr("highlights_count"), m->count, 1, 10, [](double v) { return support::fixed(v, 0); }, 9),
                       false, false);
        box.pack_start(*aiSlider(tr("highlights_length"), m->length, 1, 10,
                                 [](double v) { return support::fixed(v, 0) + " s"; }, 9),
                       false, false);
        auto* visual = aiCheckTile(tr("highlights_visual"), std::nullopt, m->visual, [m](bool on) { m->visual = on; });
        visual->set_name("highlights-visual");
        box.pack_start(*visual, false, false);
    };
    views.results = [m](AnalysisDialog& d) {
        d.resultView = [m] {
            auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
            box->set_name("highlights-result");
            box->pack_start(*aiMessage(countText("highlights_result", m->highlights.size())), false, false);
            // No line comes back when only the sound was used, so the note appears only after a
            // visual signal took part.
            if (auto line = m->signalsLine()) {
                auto* signals = aiNote(tr("highlights_signals", {*line}));
                signals->set_name("highlights-signals");
                box->pack_start(*signals, false, false);
            }
            box->pack_start(*aiNote(tr("highlights_preview_hint")), false, false);
            return box;
        };
        d.resultActions = [m] {
            // Detection reaches the result phase even with no highlights. Both buttons then get an
            // empty function, in step with mark and keepOnly, which return early on an empty list.
            const bool any = !m->highlights.empty();
            auto* mark = aiAction(tr("highlights_mark"), any ? std::function<void()>([m] { m->mark(tr("highlights_marker")); })
                                                             : std::function<void()>{});
            mark->set_name("highlights-mark");
            auto* keep = aiFilled(tr("highlights_keep"),
                                  any ? std::function<void()>([m] { m->keepOnly(); }) : std::function<void()>{});
            keep->set_name("highlights-keep");
            return std::vector<Gtk::Widget*>{mark, keep};
        };
        d.doneView = [] { return aiMessage(tr("highlights_done")); };
    };
    co_await showTimelineDetector(context, TimelineDetector::of(m), std::move(views));
}

}  // namespace talvo::ui::editor
