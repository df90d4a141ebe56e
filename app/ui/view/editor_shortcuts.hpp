#pragma once
// The editor's shortcuts on its window: a key handler that runs before the toolkit's own handling
// (so a focused button never eats Space), telling repeats by the hardware keys still held, and
// handing each key to the frame's key route, which runs the shortcut table.
#include <gtkmm/window.h>

#include <cstdint>
#include <functional>
#include <set>

#include "ui/view/editor_scaffold_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::view {

// The key as the route sees it: lower-case letters, the raw modifiers, and whether it repeats a
// held key or goes to a text field.
KeyPress keyPressOf(const GdkEventKey* event, bool repeat, bool typing);

// The table as a row of the route, over the context's holders and hooks; `save` saves the project.
KeyRoute::Row shortcutRow(support::EditorContext& context, std::function<void()> save);

class EditorShortcuts {
public:
    // Listens on `window` until destroyed; keys go to `route`.
    EditorShortcuts(Gtk::Window& window, const KeyRoute& route);
    ~EditorShortcuts();
    EditorShortcuts(const EditorShortcuts&) = delete;
    EditorShortcuts& operator=(const EditorShortcuts&) = delete;

    std::size_t held() const { return held_.size(); }

private:
    bool onPress(GdkEventKey* event);
    bool onRelease(GdkEventKey* event);

    Gtk::Window& window_;
    const KeyRoute& route_;
    // GTK 3 key events carry no repeat flag: a press of a key already down is a repeat.
    std::set<std::uint16_t> held_;
    sigc::connection press_, release_, focusOut_;
};

}  // namespace talvo::ui::view
