/*
 * Builds the editor's provisional top bar and wires it to the project and the window. Menu items
 * call the actions given by the owner, while the render queue, window moves and closing go through
 * the editor context, which therefore has to outlive the bar. The title follows the active project
 * through a subscription held as a member.
 */
#include "ui/view/interim_top_bar.hpp"

#include "bloc/editor/active_project_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/theme.hpp"
#include "ui/support/window_manager.hpp"
#include "ui/view/editor_scaffold_model.hpp"

namespace talvo::ui::view {

using pyrane::platform::tr;
namespace theme = support::theme;

namespace {

// The outer parentheses are needed: the dirty mark has to follow the untitled text as well as a
// real name.
std::string titleOf(const bloc::editor::ActiveProject& project) {
    const auto name = project.name();
    return (name ? displayName(*name) : tr("project_untitled")) + (project.dirty ? " •" : "");
}

}  // namespace

InterimTopBar::InterimTopBar(support::EditorContext& context, TopBarActions actions)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), context_(context), actions_(std::move(actions)) {
    set_name("interim-top-bar");
    set_size_request(-1, 40);
    // A static initialiser runs once per process, so further bars do not add the same screen-wide
    // rules again. The rules select by the widget name set above.
    static const bool styled = [] {
        auto css = Gtk::CssProvider::create();
        css->load_from_data("#interim-top-bar { background-color: " + theme::css(theme::panel) +
                        "; border-bottom: 1px solid " + theme::css(theme::border) +
                        "; padding: 0 6px; }\n"
                        "#interim-top-bar label { color: " + theme::css(theme::lightGrey) + "; }\n"
                        "#interim-top-bar button { min-height: 28px; }");
        Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return true;
    }();
    (void)styled;

    file_.set_name("top-bar-file");
    file_.set_label(tr("nav_file"));
    file_.set_relief(Gtk::RELIEF_NONE);
    open_.set_label(tr("project_open"));
    open_.set_name("menu-open");
    save_.set_label(tr("project_save"));
    save_.set_name("menu-save");
    saveAs_.set_label(tr("project_save_as"));
    saveAs_.set_name("menu-save-as");
    for (auto* item : {&open_, &save_, &saveAs_}) menu_.append(*item);
    // Until the top bar has its own button, the render queue opens from here.
    if (context_.hooks.showRenderQueueDialog) {
        queue_.set_label(tr("queue_title"));
        queue_.set_name("menu-render-queue");
        menu_.append(queue_);
        queue_.signal_activate().connect([this] { auto showing = context_.hooks.showRenderQueueDialog(context_); });
    }
    // The menu is a popup and not a child in the bar's box, so the show_all() at the end does not
    // reach its items.
    menu_.show_all();
    // The test comes at activation because calling an empty std::function throws.
    open_.signal_activate().connect([this] { if (actions_.open) actions_.open(); });
    save_.signal_activate().connect([this] { if (actions_.save) actions_.save(); });
    saveAs_.signal_activate().connect([this] { if (actions_.saveAs) actions_.saveAs(); });
    file_.set_popup(menu_);
    pack_start(file_, false, false);

    title_.set_name("top-bar-title");
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    title_.set_xalign(0);
    // Caps the natural width, so a long project name is cut with an ellipsis and does not widen
    // the window.
    title_.set_max_width_chars(60);

    // The free width moves the window; a press there is handed to the window manager.
    move_.set_name("top-bar-move");
    // Without a visible window the event box still receives presses but paints nothing over the
    // bar's background.
    move_.set_visible_window(false);
    move_.add(title_);
    move_.add_events(Gdk::BUTTON_PRESS_MASK);
    move_.signal_button_press_event().connect([this](GdkEventButton* e) {
        // GDK sends a separate event type for the second press of a double click, and the type
        // test keeps that from starting another drag. The drag takes root coordinates, as it
        // concerns the whole screen.
        if (e->button == 1 && e->type == GDK_BUTTON_PRESS)
            context_.windowManager.beginMoveDrag(1, int(e->x_root), int(e->y_root), e->time);
        return false;
    });
    pack_start(move_, true, true);

    close_.set_name("top-bar-close");
    close_.set_label("✕");
    close_.set_relief(Gtk::RELIEF_NONE);
    close_.set_tooltip_text(tr("dialog_close"));
    close_.signal_clicked().connect([this] { context_.windowManager.requestClose(); });
    pack_end(close_, false, false);

    // The first title is set by hand from the current state, so it does not depend on a change
    // arriving; the listener handles later ones.
    auto& active = context_.holders.activeProject();
    title_.set_text(titleOf(active.state()));
    project_ = active.listen([this](const bloc::editor::ActiveProject& p) { title_.set_text(titleOf(p)); });
    show_all();
}

}  // namespace talvo::ui::view
