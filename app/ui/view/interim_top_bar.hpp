#pragma once
// The top bar until the full one exists: a File menu with Open…, Save project and Save project
// as…, the project's title, an area that moves the window, and a close button.
#include <gtkmm.h>

#include <functional>

#include "pyrane/core/cubit.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::view {

struct TopBarActions {
    std::function<void()> open;
    std::function<void()> save;
    std::function<void()> saveAs;
};

class InterimTopBar : public Gtk::Box {
public:
    InterimTopBar(support::EditorContext& context, TopBarActions actions);

    Gtk::Label& title() { return title_; }
    Gtk::MenuButton& fileButton() { return file_; }
    Gtk::Menu& fileMenu() { return menu_; }
    Gtk::Button& closeButton() { return close_; }

private:
    support::EditorContext& context_;
    TopBarActions actions_;
    Gtk::MenuButton file_;
    Gtk::Menu menu_;
    Gtk::MenuItem open_, save_, saveAs_, queue_;
    Gtk::Label title_;
    Gtk::EventBox move_;
    Gtk::Button close_;
    pyrane::core::Subscription project_;
};

}  // namespace talvo::ui::view
