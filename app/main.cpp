// The application's entry: the editor's routes handed to the framework's launch.
#include <gtkmm.h>

#include "di/editor_dependencies.hpp"
#include "embedding/plugins.hpp"
#include "l10n/codegen_loader.hpp"
#include "pyrane/core/errors.hpp"
#include "pyrane/launch/launcher.hpp"
#include "pyrane/platform/plugins.hpp"
#include "routing/editor/editor_routes.hpp"
#include "talvo_embedding.h"
#include "ui/support/brand_fonts.hpp"
#include "ui/widget/branding/licenses.hpp"

namespace talvo {

namespace {

pyrane::core::Task<void> run(TvView* view) {
    pyrane::launch::LaunchOptions options;
    options.routes = routing::editor::editorRoutes();
    options.registerAppDependencies = [] { return di::registerEditorDependencies(); };
    options.catalogue = std::make_shared<l10n::CodegenLoader>();
    // The editor's surfaces are dark by design: the toolkit's widgets on them stay dark in every mode.
    options.darkToolkitAlways = true;
    try {
        auto launching = pyrane::launch::launch(std::move(options));
        co_await launching;
    } catch (...) {
        // No root view exists yet: say why in the window and in the log, and show the window.
        std::string why = pyrane::core::describe(std::current_exception());
        g_critical("The application could not start: %s", why.c_str());
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_label_set_text(GTK_LABEL(label), ("The application could not start: " + why).c_str());
        tv_view_attach_root(view, label);
    }
}

}  // namespace
}  // namespace talvo

// The command-line arguments are handed over but not used by the editor.
extern "C" void talvo_app_main(TvView* view, gchar** /*arguments*/) {
    Gtk::Main::init_gtkmm_internals();
    // The brand typeface must be known before the first text is laid out.
    if (const gchar* assets = tv_project_get_assets_path(tv_view_get_project(view))) {
        talvo::ui::widget::branding::setAssetsFolder(assets);
        talvo::ui::support::loadAppFonts(std::string(assets) + "/fonts");
    }
    pyrane::platform::plugins().binding = talvo::embedding::makeBinding(view);
    talvo::run(view);
}
