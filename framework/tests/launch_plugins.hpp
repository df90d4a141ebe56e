#pragma once
// The platform plugins of a test launch: a window manager and a sizing that do nothing, and a
// binding that puts the root view into a plain toplevel the test owns.
#include <gtkmm.h>

#include <string>

#include "pyrane/core/task.hpp"
#include "pyrane/platform/plugins.hpp"

namespace framework_tests {

struct QuietWindowManager final : pyrane::platform::WindowManager {
    pyrane::core::Task<void> ensureInitialized() override { co_return; }
    pyrane::core::Task<bool> isFullScreen() override { co_return false; }
    pyrane::core::Task<void> setFullScreen(bool) override { co_return; }
    pyrane::core::Task<void> setPreventClose(bool) override { co_return; }
    pyrane::core::Task<void> setTitleBarStyle(pyrane::platform::TitleBarStyle, bool) override { co_return; }
    pyrane::core::Task<void> setTitle(std::string) override { co_return; }
    pyrane::core::Task<void> close() override { co_return; }
};

struct QuietSizing final : pyrane::platform::WindowSizing {
    pyrane::core::Task<void> setWindowMinSize(int, int) override { co_return; }
};

struct WindowBinding final : pyrane::platform::Binding {
    Gtk::Window win;
    void attachRootView(Gtk::Widget& root) override {
        win.add(root);
        win.show_all();
    }
    Gtk::Window* window() override { return &win; }
};

}  // namespace framework_tests
