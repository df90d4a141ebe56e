/* The desktop embedding of the application: the project description, the view the application
 * runs in (with its "first-frame" signal), and the plugin registry the program fills. */
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define TV_TYPE_PROJECT (tv_project_get_type())
G_DECLARE_FINAL_TYPE(TvProject, tv_project, TV, PROJECT, GObject)

/* The compiled application at the embedding's default locations (assets beside the program). */
TvProject* tv_project_new(void);
/* Copies the NULL-terminated list handed to the application's entry point. */
void tv_project_set_entrypoint_arguments(TvProject* project, char** arguments);
/* The list (owned by the project; never NULL). */
gchar** tv_project_get_entrypoint_arguments(TvProject* project);
const gchar* tv_project_get_assets_path(TvProject* project);

#define TV_TYPE_VIEW (tv_view_get_type())
G_DECLARE_FINAL_TYPE(TvView, tv_view, TV, VIEW, GtkBox)

/* A view that starts the project's application once it is realised and the main loop runs. */
TvView* tv_view_new(TvProject* project);
void tv_view_set_background_color(TvView* view, const GdkRGBA* color);
TvProject* tv_view_get_project(TvView* view);
/* TRUE once "first-frame" has been emitted. */
gboolean tv_view_first_frame_emitted(TvView* view);

#define TV_TYPE_PLUGIN_REGISTRAR (tv_plugin_registrar_get_type())
G_DECLARE_FINAL_TYPE(TvPluginRegistrar, tv_plugin_registrar, TV, PLUGIN_REGISTRAR, GObject)

/* The view is the plugin registry: one registrar per plugin name (a new reference). */
TvPluginRegistrar* tv_plugin_registry_get_registrar_for_plugin(TvView* registry, const gchar* name);
TvView* tv_plugin_registrar_get_view(TvPluginRegistrar* registrar);
const gchar* tv_plugin_registrar_get_name(TvPluginRegistrar* registrar);

/* The seven desktop plugins. */
void file_drop_plugin_register_with_registrar(TvPluginRegistrar* registrar);
void window_size_plugin_register_with_registrar(TvPluginRegistrar* registrar);
void secure_storage_plugin_register_with_registrar(TvPluginRegistrar* registrar);
void screen_info_plugin_register_with_registrar(TvPluginRegistrar* registrar);
void url_launcher_plugin_register_with_registrar(TvPluginRegistrar* registrar);
void window_manager_plugin_register_with_registrar(TvPluginRegistrar* registrar);
void file_picker_plugin_register_with_registrar(TvPluginRegistrar* registrar);

/* The application's entry point, started by the view with the project's arguments. Replaceable
 * (tests run the window without the application); NULL restores the application's own. */
typedef void (*TvEntryPoint)(TvView* view, gchar** arguments);
void tv_set_entry_point(TvEntryPoint entry);

/* Attaches the application's root widget to the view; "first-frame" follows once it is laid out. */
void tv_view_attach_root(TvView* view, GtkWidget* root);

G_END_DECLS
