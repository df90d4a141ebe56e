/*
 * Turns the five editor paths into page builders and nests them in a single shell route. Building
 * is deferred: editorRoutes stores closures, and widgets come into being when the router calls
 * them with its context. A page needs the EditorContext found in that context, without which a
 * placeholder takes its place. The shell gets a newly filled set of hooks when it is built, moved
 * into its options.
 */
#include "routing/editor/editor_routes.hpp"

#include <gtkmm.h>

#include "ui/view/editor_shell.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/view/placeholder_page.hpp"
#include "ui/widget/editor/pages/deliver_page.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"
#include "ui/widget/editor/pages/media_page.hpp"
#include "ui/widget/editor/pages/audio_page.hpp"
#include "ui/widget/editor/pages/transcript_page.hpp"
#include "ui/widget/editor/assistant/ai_assistant.hpp"
#include "ui/widget/editor/audio/audio_mixer.hpp"
#include "ui/widget/editor/dialogs/account/account_dialogs.hpp"
#include "ui/widget/editor/dialogs/canvas/canvas_dialogs.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_tools.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_dialog.hpp"
#include "ui/widget/editor/dialogs/export/export_dialog.hpp"
#include "ui/widget/editor/dialogs/export/project_settings_dialog.hpp"
#include "ui/widget/editor/dialogs/titles/title_dialogs.hpp"
#include "ui/widget/editor/bin/asset_browser.hpp"
#include "ui/widget/editor/bin/bin_organise.hpp"
#include "ui/widget/editor/inspector/effects_panel.hpp"
#include "ui/widget/editor/shell/project_actions.hpp"
#include "ui/widget/editor/monitor/scopes_panel.hpp"
#include "ui/widget/dialogs/crash_report_dialog.hpp"
#include "ui/widget/editor/timeline/clip_menus.hpp"
#include "ui/widget/editor/timeline/composition_bar.hpp"
#include "ui/widget/editor/timeline/marker_guide_dialogs.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel.hpp"
#include "ui/widget/editor/feature_search/feature_search_bar.hpp"

namespace talvo::routing::editor {

namespace pr = pyrane::routing;

namespace {

// The editor's pages by path.
Gtk::Widget* editorPage(std::string_view path, ui::support::EditorContext& editor) {
    // These texts must match the paths listed in editorRoutes exactly: a path known there but not
    // here falls through to nullptr, and section then shows a placeholder. Gtk::manage leaves
    // deleting the page to the container it is put in, so the caller must not delete the raw
    // pointer.
    if (path == "/editor/edit") return Gtk::manage(new ui::editor::EditPage(editor));
    if (path == "/editor/media") return Gtk::manage(new ui::editor::MediaPage(editor));
    if (path == "/editor/transcript") return Gtk::manage(new ui::editor::TranscriptPage(editor));
    if (path == "/editor/audio") return Gtk::manage(new ui::editor::AudioPage(editor));
    if (path == "/editor/deliver") return Gtk::manage(new ui::editor::DeliverPage(editor));
    return nullptr;
}

// The closure keeps the pointer, not a copy of the text, so the path must outlive the route; the
// string literals in editorRoutes do.
pr::PageBuilder section(const char* path) {
    return [path](const pyrane::core::Context& ctx, const pr::RouteState&) -> Gtk::Widget* {
        // The context is searched on each build, not when the route is created, so an
        // EditorContext that appears in between is still found.
        if (auto* editor = ctx.find<ui::support::EditorContext>())
            if (auto* page = editorPage(path, *editor)) return page;
        return Gtk::manage(new ui::view::PlaceholderPage(ctx, path));
    };
}

}  // namespace

ui::support::EditorHooks programHooks() {
    // One object goes by reference through the installers in turn and is returned by value, so
    // each call starts from a default one.
    ui::support::EditorHooks hooks;
    ui::editor::installExportHooks(hooks);
    ui::editor::installProjectSettingsHook(hooks);
    ui::editor::installMediaBinHook(hooks);
    ui::editor::installBinOrganiseHooks(hooks);
    ui::editor::installInspectorHooks(hooks);
    ui::editor::installMixerHooks(hooks);
    ui::editor::installProjectThumbHook(hooks);
    ui::editor::installScopesHooks(hooks);
    ui::editor::installAssistantHooks(hooks);
    ui::dialogs::installCrashReportHook(hooks);
    ui::editor::timeline::installClipMenuHook(hooks);
    ui::editor::timeline::installCompositionHook(hooks);
    ui::editor::timeline::installGuideDialogHook(hooks);
    ui::editor::installEffectStackHooks(hooks);
    ui::editor::installCanvasDialogHooks(hooks);
    ui::editor::installTitleDialogHooks(hooks);
    ui::editor::installAccountDialogHooks(hooks);
    ui::widget::editor::feature_search::installFeatureSearchHook(hooks);
    ui::editor::installAnalysisToolHooks(hooks);
    ui::editor::installTranscriptDialogHooks(hooks);
    return hooks;
}

pr::Routes editorRoutes() {
    pr::Routes pages;
    for (const char* path : {"/editor/media", "/editor/edit", "/editor/transcript", "/editor/audio", "/editor/deliver"})
        pages.push_back(std::make_shared<pr::GoRoute>(path, section(path)));
    // The page routes become the shell route's children, which leaves a list with this one route
    // at the top.
    return {std::make_shared<pr::ShellRoute>(
        [](const pyrane::core::Context& ctx, const pr::RouteState&) -> std::unique_ptr<pr::ShellView> {
            // Runs once per shell built, so two shells do not share one hooks object.
            ui::view::EditorShellOptions options;
            options.hooks = programHooks();
            return std::make_unique<ui::view::EditorShell>(ctx, std::move(options));
        },
        std::move(pages))};
}

}  // namespace talvo::routing::editor
