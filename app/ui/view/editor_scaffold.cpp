/*
 * Builds the editor's window content as a vertical box and connects it to the session model and
 * the close model. The constructor fills both models' ports with callbacks into the shared
 * context, then starts the session once everything those callbacks reach exists. Steps that finish
 * later hold a weak reference to shown_ and are dropped once the destructor has expired it.
 * Loading and saving use afterNextFrame, through the guarded function from frames(), to wait until
 * a frame is drawn. The context is held by reference, so it must outlive this widget.
 */
#include "ui/view/editor_scaffold.hpp"

#include <chrono>
#include <cstdlib>

#include "service/diagnostics/crash_reports.hpp"
#include "service/engine/editor_engine.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/window_manager.hpp"
#include "ui/view/window_close.hpp"
#include "ui/widget/branding/about_box.hpp"
#include "ui/widget/branding/app_logo.hpp"
#include "ui/widget/editor/bin/asset_browser_model.hpp"
#include "ui/widget/editor/dialogs/shortcuts_dialog.hpp"
#include "ui/widget/editor/feature_search/feature_search_bar.hpp"
#include "ui/widget/editor/shell/project_actions.hpp"

namespace talvo::ui::view {

namespace {

// One waiting callback, allocated on the heap and freed by its own signal handler after a single
// run. It keeps the handler id because the handler has to disconnect itself, and the clock because
// the handler gives back the reference taken on it.
struct AfterPaint {
    std::function<void()> callback;
    GdkFrameClock* clock = nullptr;
    gulong handler = 0;
};

}  // namespace

EditorScaffold::EditorScaffold(support::EditorContext& context, ScaffoldOptions options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context),
      page_(Gtk::ORIENTATION_VERTICAL) {
    set_name("editor-scaffold");
    // Runs before model_ and close_ exist, so the actions may only capture this or the context
    // here and must not use either model while they are being built.
    bar_ = std::make_unique<widget::editor::TopBar>(context, topBarActions());
    // Managed widgets belong to the container they are packed in, while bar_, page_ and nav_ stay
    // owned by this class.
    bar_->logoSlot().pack_start(*Gtk::manage(new widget::branding::AppLogo(widget::branding::kLogoIcon, 20, 20)));
    bar_->searchSlot().pack_start(*Gtk::manage(new widget::editor::feature_search::FeatureSearchBar(context)), false, false);
    pack_start(*bar_, false, false);
    pack_start(page_, true, true);
    // The page navigation bar under the routed page; its animations follow this frame's drawing.
    frames_ = std::make_unique<support::WidgetFrameClock>(*this);
    nav_ = std::make_unique<widget::editor::EditorBottomBar>(context, *frames_);
    // EXTERNAL lets the bar be narrower than its content without showing a scrollbar; NEVER keeps
    // its full height.
    navClip_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
    navClip_.set_shadow_type(Gtk::SHADOW_NONE);
    navClip_.set_propagate_natural_width(true);
    navClip_.set_propagate_natural_height(true);
    navClip_.add(*nav_);
    pack_start(navClip_, false, false);
    page_.set_name("editor-page");

    ScaffoldPorts ports{context.holders, context.preferences, context.timers};
    ports.window = &context.windowManager;
    ports.afterNextFrame = frames();
    ports.showMessage = [bar = &context.messages](const std::string& text) { bar->show(text); };
    ports.openEngine = options.openEngine ? options.openEngine : service::engine::openEditorEngine;
    // Both crash report ports are set together, since the model skips that step unless it has the
    // two of them.
    if (context.hooks.crashReports) {
        ports.crashReports = [&context](std::vector<service::diagnostics::CrashReport> reports) {
            return context.hooks.crashReports(context, std::move(reports));
        };
        ports.pendingReports = [] { return service::diagnostics::CrashReportService::instance().pending(); };
    }
    // An unset variable gives nullopt and a variable set to nothing gives an empty string; the
    // model's debug clip treats both as absent.
    ports.environment = options.environment ? options.environment : [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    // Microseconds since the epoch. The model masks this into a project seed when the preferences
    // hold no usable one.
    ports.clock = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    model_ = std::make_unique<EditorScaffoldModel>(std::move(ports));

    // Needs model_ to exist already, because the close model takes the model's liveness token.
    CloseDeps close{context.holders.activeProject(), context.timers, model_->liveness()};
    close.askUnsaved = [&context] { return askUnsavedChanges(context); };
    close.saveProject = [this] { return editor::saveProject(editor::projectActionPorts(context_, shown_, frames())); };
    close.writeAutosave = [this] { return model_->writeAutosave(); };
    close.hideWindow = [&context] { return context.windowManager.hide(); };
    // Assigned only when given, so an unset option leaves in place what CloseDeps already holds.
    if (options.startWatchdog) close.startWatchdog = options.startWatchdog;
    if (options.exitProcess) close.exitProcess = options.exitProcess;
    close_ = std::make_unique<WindowCloseModel>(std::move(close));
    context.windowManager.setCloseHandler([this] { auto closing = close_->onWindowClose(); });

    // Keys that no focused view took; none while a dialog or sheet holds the keyboard.
    model_->keys().setBlocked([&context] { return context.modals.capturesKeys(); });
    model_->keys().add(shortcutRow(context, [this] { save(false); }));
    if (context.window) {
        shortcuts_ = std::make_unique<EditorShortcuts>(*context.window, model_->keys());
    } else {
        // No window to listen on: the keys no focused view took.
        add_events(Gdk::KEY_PRESS_MASK | Gdk::KEY_RELEASE_MASK);
        // The false argument runs this ahead of the box's own default handler, and returning true
        // stops the key from travelling further up.
        keys_ = signal_key_press_event().connect([this](GdkEventKey* e) {
            return model_->onKey(keyPressOf(e, false, false)) == KeyResult::handled;
        }, false);
    }
    show_all();
    // Comes last: start() subscribes to the holders, sets the title and begins the load, all
    // through the ports filled above.
    model_->start();
}

EditorScaffold::~EditorScaffold() {
    life_.end();
    keys_.disconnect();
    // Built on the model's key route, so it goes while the model is still whole.
    shortcuts_.reset();
    // The handler captures this and would otherwise be called on a destroyed frame.
    context_.windowManager.setCloseHandler({});
    // Expires every weak copy before teardown, so callbacks already queued find the frame gone.
    // teardown() then writes the last recovery copy, unless the session never got past waiting for
    // its own.
    shown_.reset();
    model_->teardown();
}

void EditorScaffold::setPage(Gtk::Widget* page) {
    // get_children() returns a separate vector, so removing while looping is sound. A null page
    // just leaves the area empty.
    for (auto* child : page_.get_children()) page_.remove(*child);
    if (page) {
        page_.pack_start(*page, true, true);
        // The constructor's show_all() ran before this page was added, so it has to be shown here.
        page->show();
    }
}

void EditorScaffold::afterNextFrame(std::function<void()> callback) {
    std::weak_ptr<bool> shown = shown_;
    auto& timers = context_.timers;
    // A widget has a frame clock only once it is realized; asking earlier gives null.
    GdkFrameClock* clock = get_realized() ? gtk_widget_get_frame_clock(GTK_WIDGET(gobj())) : nullptr;
    if (!clock || !get_mapped()) {
        // Nothing is drawn yet: the frame that will be is about a refresh away.
        timers.postDelayed(std::chrono::milliseconds(16), [shown, callback] {
            if (!shown.expired()) callback();
        });
        return;
    }
    // The paint handler only posts the callback, so it runs from the timers and not inside the
    // drawing of the frame. shown is tested when the posted step runs, as the frame may go away in
    // between. Nothing here captures this.
    auto* data = new AfterPaint{[&timers, shown, callback] {
                                    timers.post([shown, callback] {
                                        if (!shown.expired()) callback();
                                    });
                                },
                                clock, 0};
    // Keeps the clock alive until the handler has run, even if the widget is unrealized first.
    g_object_ref(clock);
    data->handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer p) {
                                         auto* d = static_cast<AfterPaint*>(p);
                                         // Disconnected first, so a callback runs for one frame
                                         // only and later paints never see the freed data.
                                         g_signal_handler_disconnect(c, d->handler);
                                         d->callback();
                                         g_object_unref(d->clock);
                                         delete d;
                                     }),
                                     data);
    // Without a request an idle window might not paint, and the callback would wait for some
    // unrelated redraw.
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
}

std::function<void(std::function<void()>)> EditorScaffold::frames() {
    std::weak_ptr<bool> shown = shown_;
    // this is touched only after the check, so the function may be kept longer than the frame; a
    // step arriving too late is dropped without being run.
    return [this, shown](std::function<void()> f) {
        if (!shown.expired()) afterNextFrame(std::move(f));
    };
}

// Every action of the top bar's menus and account button that is not a holder's operation. An
// action left unset here keeps its menu item disabled (the account button's do nothing).
widget::editor::TopBarActions EditorScaffold::topBarActions() {
    // Lambdas that capture this reference reach the context directly and do not depend on the
    // frame still existing.
    auto& context = context_;
    auto& hooks = context.hooks;
    widget::editor::TopBarActions a;
    a.openProject = [this] { openProjectFile(); };
    a.saveProject = [this] { save(false); };
    a.saveProjectAs = [this] { save(true); };
    a.addMedia = [this] { auto adding = editor::addMedia(context_, false, life_.watch()); };
    // Hooks are tested once, while the bar is being built; one installed later does not enable its
    // item.
    if (hooks.showExportDialog) a.exportMedia = [&context] { auto showing = context.hooks.showExportDialog(context); };
    if (hooks.showRenderQueueDialog)
        a.renderQueue = [&context] { auto showing = context.hooks.showRenderQueueDialog(context); };
    if (hooks.showProjectSettingsDialog)
        a.projectSettings = [&context] { auto showing = context.hooks.showProjectSettingsDialog(context); };
    if (hooks.openDialog) {
        a.openTool = [&context](std::string_view dialog) { context.hooks.openDialog(context, dialog); };
        // Asked anew for each dialog name, unlike sign_in and account below, which are settled
        // here.
        a.hasTool = [&context](std::string_view dialog) { return support::dialogAvailable(context.hooks, dialog); };
        if (support::dialogAvailable(hooks, "sign_in"))
            a.showSignIn = [&context] { context.hooks.openDialog(context, "sign_in"); };
        if (support::dialogAvailable(hooks, "account"))
            a.showAccount = [&context] { context.hooks.openDialog(context, "account"); };
    }
    // Weak on purpose: a strong copy held by an action would keep the token alive after the
    // destructor resets shown_.
    const std::weak_ptr<bool> shown = shown_;
    a.newProject = [&context, shown] { auto making = editor::newProject(context, shown); };
    a.openRecent = [&context, shown] { auto opening = editor::openRecent(context, shown); };
    a.importSrt = [&context, shown] { auto importing = editor::importSrt(context, shown); };
    a.exportSrt = [&context, shown] { auto exporting = editor::exportSrt(context, shown); };
    a.showShortcuts = [&context] { auto showing = editor::showShortcutsDialog(context); };
    a.showAbout = [&context] { widget::branding::showAboutBox(context); };
    return a;
}

void EditorScaffold::openProjectFile() {
    auto opening = editor::openProject(editor::projectActionPorts(context_, shown_, frames()));
}

void EditorScaffold::save(bool asNew) {
    // The same ports serve both ways of saving, and they carry the weak token and the guarded
    // frame wait, so a save may still be running when this frame goes.
    auto ports = editor::projectActionPorts(context_, shown_, frames());
    auto saving = asNew ? editor::saveProjectAs(std::move(ports)) : editor::saveProject(std::move(ports));
}

}  // namespace talvo::ui::view
