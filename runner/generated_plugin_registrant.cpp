/*
 * Hands each bundled plugin a registrar obtained from the view's registry. A static table pairs
 * the lookup name with the plugin's registration function, and one loop runs through it in table
 * order.
 */
#include "generated_plugin_registrant.h"

void fl_register_plugins(TvView* registry) {
    struct Plugin {
        const gchar* registrar;
        void (*registerWith)(TvPluginRegistrar*);
    };
    static const Plugin plugins[] = {
        {"FileDropPlugin", file_drop_plugin_register_with_registrar},
        {"WindowSizePlugin", window_size_plugin_register_with_registrar},
        {"SecureStoragePlugin", secure_storage_plugin_register_with_registrar},
        {"ScreenInfoPlugin", screen_info_plugin_register_with_registrar},
        {"UrlLauncherPlugin", url_launcher_plugin_register_with_registrar},
        {"WindowManagerPlugin", window_manager_plugin_register_with_registrar},
        {"FilePickerPlugin", file_picker_plugin_register_with_registrar},
    };
    for (const Plugin& p : plugins) {
        TvPluginRegistrar* registrar = tv_plugin_registry_get_registrar_for_plugin(registry, p.registrar);
        p.registerWith(registrar);
        // Drops the loop's reference; a plugin that needs the registrar later must hold its own.
        g_object_unref(registrar);
    }
}
