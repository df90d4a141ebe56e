#pragma once
// What the framework asks of the desktop plugins the program registers. The program's embedding
// installs the implementations; a plugin that was not registered is null here, and asking it fails
// with MissingPlugin.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pyrane/core/task.hpp"

namespace Gtk {
class Widget;
class Window;
}  // namespace Gtk

namespace pyrane::platform {

class MissingPlugin : public std::runtime_error {
public:
    explicit MissingPlugin(const std::string& name) : std::runtime_error("no plugin registered for " + name) {}
};

enum class TitleBarStyle { normal, hidden };

class WindowManager {
public:
    virtual ~WindowManager() = default;
    virtual core::Task<void> ensureInitialized() = 0;
    virtual core::Task<bool> isFullScreen() = 0;
    virtual core::Task<void> setFullScreen(bool fullScreen) = 0;
    // While on, the window's close button is routed to onCloseRequested instead of closing.
    virtual core::Task<void> setPreventClose(bool preventClose) = 0;
    virtual core::Task<void> setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) = 0;
    virtual core::Task<void> setTitle(std::string title) = 0;
    virtual core::Task<void> close() = 0;
    std::function<void()> onCloseRequested;
};

class WindowSizing {
public:
    virtual ~WindowSizing() = default;
    // Minimum size of the window in logical pixels (clamped to the monitor's work area).
    virtual core::Task<void> setWindowMinSize(int width, int height) = 0;
};

struct ScreenInfo {
    double width = 0;
    double height = 0;
    double scale = 1;
};

class ScreenInformation {
public:
    virtual ~ScreenInformation() = default;
    virtual ScreenInfo current() = 0;
};

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual core::Task<bool> canLaunch(std::string url) = 0;
    virtual core::Task<bool> launch(std::string url) = 0;
};

class SecureStorage {
public:
    virtual ~SecureStorage() = default;
    virtual core::Task<std::optional<std::string>> read(std::string key) = 0;
    virtual core::Task<void> write(std::string key, std::string value) = 0;
    virtual core::Task<void> remove(std::string key) = 0;
};

class FileDrop {
public:
    virtual ~FileDrop() = default;
    // Files dropped on the window, as local paths; replaces the previous handler.
    virtual void setHandler(std::function<void(std::vector<std::string> paths, double x, double y)> handler) = 0;
};

// The desktop's open-file dialog for several files.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // The chosen paths, in the dialog's order; empty when it was cancelled. With `extensions`
    // (without dots) only those files are offered; none or an empty list offer every file (the
    // page checks each chosen file's type itself).
    virtual core::Task<std::vector<std::string>> pickFiles(std::string title,
                                                           std::optional<std::vector<std::string>> extensions) = 0;
};

// The UI binding: where the root view goes, and the window it lives in.
class Binding {
public:
    virtual ~Binding() = default;
    virtual void attachRootView(Gtk::Widget& root) = 0;
    virtual Gtk::Window* window() = 0;
};

struct Plugins {
    std::shared_ptr<Binding> binding;
    std::shared_ptr<FileDrop> fileDrop;
    std::shared_ptr<WindowSizing> windowSizing;
    std::shared_ptr<SecureStorage> secureStorage;
    std::shared_ptr<ScreenInformation> screenInformation;
    std::shared_ptr<UrlLauncher> urlLauncher;
    std::shared_ptr<WindowManager> windowManager;
    std::shared_ptr<FilePicker> filePicker;
};

// The plugins of this process, filled by the embedding as the program registers them.
Plugins& plugins();

// The registered plugin or MissingPlugin.
WindowManager& windowManager();
WindowSizing& windowSizing();
FilePicker& filePicker();

}  // namespace pyrane::platform
