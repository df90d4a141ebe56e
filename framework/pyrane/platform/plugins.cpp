/*
 * Holds the process's one set of plugins and gives out three of them by reference, throwing
 * MissingPlugin while the slot is null.
 */
#include "pyrane/platform/plugins.hpp"

namespace pyrane::platform {

Plugins& plugins() {
    static Plugins p;
    return p;
}

WindowManager& windowManager() {
    if (!plugins().windowManager) throw MissingPlugin("window management");
    return *plugins().windowManager;
}

WindowSizing& windowSizing() {
    if (!plugins().windowSizing) throw MissingPlugin("window sizing");
    return *plugins().windowSizing;
}

FilePicker& filePicker() {
    if (!plugins().filePicker) throw MissingPlugin("file picker");
    return *plugins().filePicker;
}

}  // namespace pyrane::platform
