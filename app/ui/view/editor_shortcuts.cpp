/*
 * Turns key events on the editor's window into shortcut actions. A press is first marked as new or
 * repeated from the set of keys still down, then offered to the focused view, and only then
 * converted to a KeyPress and sent through the route. The shortcut row answers there by running
 * the table against the editor's holders and hooks. Releases only update the set of held keys and
 * never reach the route.
 */
#include "ui/view/editor_shortcuts.hpp"

#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/text_focus.hpp"
#include "ui/view/editor_shortcuts_model.hpp"

namespace talvo::ui::view {

KeyPress keyPressOf(const GdkEventKey* e, bool repeat, bool typing) {
    KeyPress k;
    // Shift+S arrives as S and becomes s, so Shift is told only by the flag below.
    k.keyval = gdk_keyval_to_lower(e->keyval);
    k.modifiers = e->state;
    k.ctrl = ctrlHeld(e->state);
    k.shift = e->state & GDK_SHIFT_MASK;
    k.repeat = repeat;
    k.typing = typing;
    k.release = e->type == GDK_KEY_RELEASE;
    return k;
}

KeyRoute::Row shortcutRow(support::EditorContext& context, std::function<void()> save) {
    // The row keeps a reference to the context, which must outlive it. Targets are rebuilt for
    // each key, so a hook set later still counts.
    return [&context, save = std::move(save)](const KeyPress& k) -> std::optional<KeyResult> {
        auto& h = context.holders;
        ShortcutTargets targets{h.playback(), h.timeline(), h.source(), h.multicam(), {}, save, {}};
        if (context.hooks.openFeatureSearch)
            targets.openFeatureSearch = [&context] { context.hooks.openFeatureSearch(context); };
        if (context.hooks.addComposition)
            targets.addComposition = [&context](const std::string& id) { context.hooks.addComposition(context, id); };
        const KeyInput input{.keyval = k.keyval, .modifiers = k.modifiers, .repeat = k.repeat, .typing = k.typing,
                             .release = k.release};
        if (runShortcut(input, targets).handled) return KeyResult::handled;
        // No answer lets the route try its next row.
        return std::nullopt;
    };
}

EditorShortcuts::EditorShortcuts(Gtk::Window& window, const KeyRoute& route) : window_(window), route_(route) {
    window.add_events(Gdk::KEY_PRESS_MASK | Gdk::KEY_RELEASE_MASK | Gdk::FOCUS_CHANGE_MASK);
    press_ = window.signal_key_press_event().connect(sigc::mem_fun(*this, &EditorShortcuts::onPress), false);
    release_ = window.signal_key_release_event().connect(sigc::mem_fun(*this, &EditorShortcuts::onRelease), false);
    // Keys released while another window had the focus never report their release.
    focusOut_ = window.signal_focus_out_event().connect(
        [this](GdkEventFocus*) {
            held_.clear();
            return false;
        },
        false);
}

// The handlers hold a plain pointer to this object, so they must go before it does.
EditorShortcuts::~EditorShortcuts() {
    press_.disconnect();
    release_.disconnect();
    focusOut_.disconnect();
}

bool EditorShortcuts::onPress(GdkEventKey* e) {
    // Inserting fails when the code is already present: the first press gives false, the next
    // without a release gives true. This runs before any early return, so keys taken by the
    // focused view are tracked too.
    const bool repeat = !held_.insert(e->hardware_keycode).second;
    // A focused view that edits by keys (the transcript document's Delete) answers first.
    if (offerKeyFirst(window_.gobj(), e->keyval, repeat)) return true;
    const KeyPress k = keyPressOf(e, repeat, isTypingInTextField(window_.gobj()));
    return route_.route(k) == KeyResult::handled;
}

bool EditorShortcuts::onRelease(GdkEventKey* e) {
    // The hardware code stays the same if Shift changes between press and release, whereas the
    // keyval may not.
    held_.erase(e->hardware_keycode);
    return false;
}

}  // namespace talvo::ui::view
