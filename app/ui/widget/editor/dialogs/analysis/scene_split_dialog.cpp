// The scene split tool's dialog over the analysis frame.
#include <gtkmm.h>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_tools.hpp"
#include "ui/widget/editor/dialogs/analysis/scene_split_dialog_model.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;

// Shows the scene split tool and waits until its dialog ends. The builder closure makes a fresh
// dialog description from the shared model's phase and values, so what it shows is the model's
// state at the time of the call. Config leads through detection to either the result view, with
// its mark and split actions, or the empty view; both actions end in the done view. The file
// picker is captured by reference and has to outlive the dialog.
pyrane::core::Task<> showSceneSplitDialog(support::EditorContext& context) {
    auto& timeline = context.holders.timeline();
    auto m = std::make_shared<SceneSplitModel>(timeline, context.services.analysis,
                                               defaultSource(*timeline.current().clips));
    auto& files = context.files;
    auto showing = showAnalysisTool(context, m, [m, &files](std::function<void()>) {
        // The detection task is not awaited by the button; its outcome reaches the dialog through
        // the model's phase.
        auto d = detectingDialog(tr("scene_title"), 440, m->phase, m->canRun(), [m] { auto detecting = m->detect(); });
        d.configView = [m, &files] {
            auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
            box->set_name("scene-config");
            box->pack_start(*aiSourceRow(m, *m, files), false, false);
            auto* slider = aiSlider(tr("scene_sensitivity"), m->sensitivity, 0.1, 0.9, &SceneSplitModel::sensitivityText);
            slider->set_margin_top(4);
            box->pack_start(*slider, false, false);
            box->pack_start(*aiNote(tr("scene_note")), false, false);
            return box;
        };
        d.resultView = [m] { return aiMessage(tr("scene_result", {std::to_string(m->cuts.size())})); };
        d.onBack = [m] { m->back(); };
        d.resultActions = [m] {
            // Detection enters the result phase only with at least one cut, so the empty functions
            // are a second guard beside the checks in mark and split.
            const bool any = !m->cuts.empty();
            auto* mark = aiAction(tr("scene_mark"), any ? std::function<void()>([m] { m->mark(tr("scene_marker")); })
                                                        : std::function<void()>{});
            mark->set_name("scene-mark");
            auto* split = aiFilled(tr("scene_split"), any ? std::function<void()>([m] { m->split(); })
                                                          : std::function<void()>{});
            split->set_name("scene-split");
            return std::vector<Gtk::Widget*>{mark, split};
        };
        d.doneView = [] { return aiMessage(tr("scene_done")); };
        // Covers both a file without detected scene changes and one whose changes fall on no part
        // of the timeline, since the model decides by the mapped cuts.
        d.emptyView = [] { return aiWaiting(tr("scene_none")); };
        return d;
    });
    co_await showing;
}

}  // namespace talvo::ui::editor
