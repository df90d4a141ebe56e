#pragma once
// Named entry points that later parts of the editor fill in. Unset, each does nothing, or its
// view shows a labelled placeholder, so the shell works before they exist.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/effect.hpp"
#include "bloc/editor/timeline/title_spec.hpp"
#include "pyrane/core/task.hpp"
#include "service/diagnostics/crash_reports.hpp"
#include "service/engine/engine_boundary.hpp"

namespace Gtk {
class Widget;
}

namespace talvo::ui::support {

struct EditorContext;

struct EditorHooks {
    // The consent dialog over the pending crash reports; unset, the reports stay on disk.
    std::function<pyrane::core::Task<>(EditorContext&, std::vector<service::diagnostics::CrashReport>)> crashReports;
    // Stores a small picture of the still as the project's thumbnail; unset, nothing is stored.
    std::function<pyrane::core::Task<>(std::string path, service::engine::Picture still)> saveThumbnail;
    // Opens an editing or assistant dialog by its name; unset, nothing opens.
    std::function<void(EditorContext&, std::string_view dialog)> openDialog;
    // Whether `openDialog` opens the named dialog; unset, every name counts as available.
    std::function<bool(std::string_view dialog)> hasDialog;
    // The content of a menu or a panel by its name; unset (or null), a labelled placeholder.
    std::function<Gtk::Widget*(EditorContext&, std::string_view menu)> menu;
    std::function<Gtk::Widget*(EditorContext&, std::string_view panel)> panelView;
    // A dialog over one clip or track by its name ("speed_ramp", "auto_duck"); unset, nothing opens.
    std::function<void(EditorContext&, std::string_view dialog, const std::string& id)> openDialogFor;
    // The title editor over a title: the edited one, or none when dismissed; unset, nothing opens.
    std::function<pyrane::core::Task<std::optional<bloc::editor::timeline::TitleSpec>>(EditorContext&,
                                                                                      bloc::editor::timeline::TitleSpec)>
        editTitle;
    // The clip's context menu at a point of the widget given; unset, no menu.
    std::function<void(EditorContext&, const std::string& clipId, Gtk::Widget& at, double x, double y)> clipMenu;
    // A bin tile's menu at a point of the widget given; unset, no menu.
    std::function<void(EditorContext&, const std::string& itemId, Gtk::Widget& at, double x, double y)> binItemMenu;
    // The export dialog (completes when it closes) and the Deliver page's export panel (managed);
    // unset, nothing opens and the page shows a placeholder.
    std::function<pyrane::core::Task<>(EditorContext&)> showExportDialog;
    std::function<Gtk::Widget*(EditorContext&)> exportPanel;
    // The Edit page's media bin (managed); unset, a labelled placeholder.
    std::function<Gtk::Widget*(EditorContext&)> mediaBin;
    // The render queue dialog (completes when it closes); unset, nothing opens.
    std::function<pyrane::core::Task<>(EditorContext&)> showRenderQueueDialog;
    // The feature search (Ctrl+K); unset, nothing opens.
    std::function<void(EditorContext&)> openFeatureSearch;
    // A composition on the clip, with the message bar's feedback; unset, the timeline's own
    // operation without it.
    std::function<void(EditorContext&, const std::string& clipId)> addComposition;
    // The project settings dialog; unset, nothing opens.
    std::function<pyrane::core::Task<>(EditorContext&)> showProjectSettingsDialog;
    // The colour-curves editor over a curves map: the edited map, or none when dismissed; unset,
    // nothing opens.
    std::function<pyrane::core::Task<std::optional<bloc::editor::OrderedMap<std::vector<bloc::editor::CurvePoint>>>>(
        EditorContext&, bloc::editor::OrderedMap<std::vector<bloc::editor::CurvePoint>>)>
        editCurves;
};

// Makes `openDialog` open the named dialogs with `open` and `hasDialog` report them, keeping the
// dialogs hooked before.
void addDialogs(EditorHooks& hooks, std::vector<std::string> names,
                std::function<void(EditorContext&, std::string_view dialog)> open);
// Whether the hooks open the named dialog.
bool dialogAvailable(const EditorHooks& hooks, std::string_view dialog);

// The hooked menu or panel, or (unset, or when it gives none) a plain label naming it. Managed.
Gtk::Widget* menuOrPlaceholder(EditorContext& context, std::string_view menu);
Gtk::Widget* panelOrPlaceholder(EditorContext& context, std::string_view panel);

}  // namespace talvo::ui::support
