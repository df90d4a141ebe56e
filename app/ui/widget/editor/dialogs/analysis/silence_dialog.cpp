// The silence tool's dialog over the analysis frame.
#include <gtkmm.h>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_tools.hpp"
#include "ui/widget/editor/dialogs/analysis/silence_dialog_model.hpp"
#include "ui/widget/editor/dialogs/dialog_texts_model.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;

// Shows the silence tool as a timeline detector dialog and waits until it ends. The shared model
// carries the three detection settings into detection and the found ranges back out to the result
// and done views. Those views are closures, built from the ranges at the time they are called. The
// lift choice is made on the result page, after detection, because it only affects how the ranges
// are removed.
pyrane::core::Task<> showSilenceDialog(support::EditorContext& context) {
    auto& timeline = context.holders.timeline();
    auto m = std::make_shared<SilenceModel>(timeline, context.services.analysis, defaultSource(*timeline.current().clips));
    DetectorViews views;
    views.title = tr("silence_title");
    views.name = "silence";
    views.note = tr("silence_note");
    views.settings = [m](Gtk::Box& box) {
        // The threshold is a fraction but is labelled as a percentage, so the range 0.01 to 0.2
        // reads 1% to 20%.
        box.pack_start(*aiSlider(tr("silence_sensitivity"), m->threshold, 0.01, 0.2, &SilenceModel::thresholdText),
                       false, false);
        box.pack_start(*aiSlider(tr("silence_min"), m->minSilence, 0.2, 3, &SilenceModel::minText), false, false);
        box.pack_start(*aiSlider(tr("silence_padding"), m->padding, 0, 0.5, &SilenceModel::paddingText), false, false);
    };
    views.results = [m](AnalysisDialog& d) {
        d.resultView = [m] {
            auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
            box->set_name("silence-result");
            box->pack_start(*aiMessage(countText("silence_result", m->ranges.size(), {m->totalText()})),
                            false, false);
            auto* hint = aiNote(tr("silence_preview_hint"));
            hint->set_margin_top(4);
            box->pack_start(*hint, false, false);
            box->pack_start(*aiCheckTile(tr("silence_lift"), tr("silence_lift_hint"), m->lift,
                                         [m](bool on) { m->lift = on; }),
                            false, false);
            return box;
        };
        d.resultActions = [m] {
            // The result phase is reached even when no silence was found; the button then gets an
            // empty function, matching the early return in remove.
            auto* remove = aiFilled(tr("silence_remove"), m->ranges.empty() ? std::function<void()>{}
                                                                            : [m] { m->remove(); });
            remove->set_name("silence-remove");
            return std::vector<Gtk::Widget*>{remove};
        };
        // The count is still right after the removal, because remove leaves the model's ranges in
        // place.
        d.doneView = [m] { return aiMessage(countText("silence_done", m->ranges.size())); };
    };
    co_await showTimelineDetector(context, TimelineDetector::of(m), std::move(views));
}

}  // namespace talvo::ui::editor
