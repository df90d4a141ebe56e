/*
 * Implements the framework's platform interfaces with GTK, acting on the view or on the window
 * that contains it. Each register function builds one plugin object and stores it in the shared
 * pp::plugins() table, where a second registration replaces the first. Plugins that need the view
 * hold it weakly and look up its window on each call, so requests made after the view is gone do
 * nothing or return a default. Most tasks finish within the call; the file picker's is completed
 * later by the dialog's response.
 */
#include "plugins.hpp"

#include "pyrane/platform/secret_store.hpp"
#include "ui/support/file_picker.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <map>

namespace talvo::embedding {

namespace pp = pyrane::platform;
using pyrane::core::Task;

namespace {

// GTK returns the topmost ancestor, which is the view itself or a plain container while it is not
// yet in a window. The type check turns that case into null.
GtkWindow* windowOf(TvView* view) {
    if (!view) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Holds a weak reference to the view, so a plugin never touches a destroyed window.
class ViewRef {
public:
    // GObject writes null into view_ when the view is destroyed, so the address of this field must
    // stay fixed while it is registered.
    explicit ViewRef(TvView* view) : view_(view) {
        if (view_) g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    ~ViewRef() {
        if (view_) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    // A copy would hold the pointer without being registered, and would keep it after the view had
    // died.
    ViewRef(const ViewRef&) = delete;
    ViewRef& operator=(const ViewRef&) = delete;
    TvView* view() const { return view_; }
    GtkWindow* window() const { return windowOf(view_); }

private:
    TvView* view_;
};

class ViewBinding final : public pp::Binding {
public:
    explicit ViewBinding(TvView* view) : ref_(view) {}
    void attachRootView(Gtk::Widget& root) override {
        if (ref_.view()) tv_view_attach_root(ref_.view(), root.gobj());
    }
    Gtk::Window* window() override {
        GtkWindow* w = ref_.window();
        return w ? Glib::wrap(w) : nullptr;
    }

private:
    ViewRef ref_;
};

class WindowManagerPlugin final : public pp::WindowManager {
public:
    explicit WindowManagerPlugin(TvView* view) : ref_(view) {
        // The handler is connected only here, so the view must already be inside its window when
        // the plugin is built. Otherwise handler_ stays 0 and setPreventClose has no effect on
        // closing.
        if (GtkWindow* w = ref_.window())
            handler_ = g_signal_connect(w, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                                            auto* p = static_cast<WindowManagerPlugin*>(self);
                                            // FALSE lets GTK go on and destroy the window. TRUE
                                            // keeps it open, and closing is then up to whoever
                                            // receives onCloseRequested, which can end with a call
                                            // to close().
                                            if (!p->preventClose_) return FALSE;
                                            if (p->onCloseRequested) p->onCloseRequested();
                                            return TRUE;
                                        }),
                                        this);
    }
    ~WindowManagerPlugin() override {
        if (GtkWindow* w = ref_.window(); w && handler_) g_signal_handler_disconnect(w, handler_);
    }
    Task<void> ensureInitialized() override { co_return; }
    Task<bool> isFullScreen() override {
        // The state lives on the GDK window, which exists only once the widget is realised; before
        // that the answer is false. The window system applies changes in its own time, so a query
        // right after setFullScreen may still give the old state.
        GtkWindow* w = ref_.window();
        GdkWindow* g = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
        co_return g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_FULLSCREEN);
    }
    Task<void> setFullScreen(bool on) override {
        if (GtkWindow* w = ref_.window()) on ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w);
        co_return;
    }
    Task<void> setPreventClose(bool on) override {
        preventClose_ = on;
        co_return;
    }
    Task<void> setTitleBarStyle(pp::TitleBarStyle style, bool buttons) override {
        GtkWindow* w = ref_.window();
        if (!w) co_return;
        GtkWidget* bar = gtk_window_get_titlebar(w);
        bool hidden = style == pp::TitleBarStyle::hidden;
        // A custom title bar is a widget of the program's own and is hidden directly. Without one,
        // the window manager's decorations are switched off instead, and the buttons argument has
        // no effect.
        if (bar) {
            gtk_widget_set_visible(bar, !hidden);
            if (GTK_IS_HEADER_BAR(bar)) gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), buttons);
        } else {
            gtk_window_set_decorated(w, !hidden);
        }
        co_return;
    }
    Task<void> setTitle(std::string title) override {
        if (GtkWindow* w = ref_.window()) {
            gtk_window_set_title(w, title.c_str());
            // A header bar shows its own title when it has one, so it is updated along with the
            // window's.
            if (GtkWidget* bar = gtk_window_get_titlebar(w); bar && GTK_IS_HEADER_BAR(bar))
                gtk_header_bar_set_title(GTK_HEADER_BAR(bar), title.c_str());
        }
        co_return;
    }
    Task<void> close() override {
        // gtk_window_close goes through "delete-event" like a click on the close button. The flag
        // is cleared first, or this plugin's own handler would refuse the request.
        preventClose_ = false;
        if (GtkWindow* w = ref_.window()) gtk_window_close(w);
        co_return;
    }

private:
    ViewRef ref_;
    bool preventClose_ = false;
    gulong handler_ = 0;
};

// The desktop's own dialog (a portal where there is one), modal to the view's window; it never
// runs a nested main loop.
class FilePickerPlugin final : public pp::FilePicker {
public:
    explicit FilePickerPlugin(TvView* view) : ref_(view) {}
    Task<std::vector<std::string>> pickFiles(std::string title,
                                             std::optional<std::vector<std::string>> extensions) override {
        auto chooser = Gtk::FileChooserNative::create(title, Gtk::FILE_CHOOSER_ACTION_OPEN);
        if (GtkWindow* w = ref_.window()) chooser->set_transient_for(*Glib::wrap(w));
        chooser->set_modal(true);
        chooser->set_select_multiple(true);
        // No list and an empty list both mean that no filter is added and files of every kind are
        // offered.
        if (extensions && !extensions->empty()) {
            auto filter = Gtk::FileFilter::create();
            std::string name;
            // Builds only the label the user sees: "mp4" and "mov" give "*.mp4, *.mov". The
            // matching itself uses the patterns added below.
            for (const auto& e : *extensions) name += (name.empty() ? "*." : ", *.") + e;
            filter->set_name(name);
            for (const auto& p : talvo::ui::support::filterPatterns(*extensions)) filter->add_pattern(p);
            chooser->add_filter(filter);
        }
        pyrane::core::Completer<std::vector<std::string>> answer;
        auto done = answer.task();
        // The response handler holds the dialog alive after this function returns. That makes a
        // cycle, since the dialog owns the handler and the handler owns the dialog; resetting the
        // shared reference breaks it. Any response other than accept completes the task with an
        // empty list.
        auto keep = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
        chooser->signal_response().connect([answer, keep](int response) {
            std::vector<std::string> paths;
            if (response == Gtk::RESPONSE_ACCEPT)
                for (const auto& f : (*keep)->get_filenames())
                    if (!f.empty()) paths.push_back(f);
            answer.complete(std::move(paths));
            Glib::signal_idle().connect_once([keep] { keep->reset(); });  // after the signal returned
        });
        chooser->show();
        return done;
    }

private:
    ViewRef ref_;
};

class WindowSizingPlugin final : public pp::WindowSizing {
public:
    explicit WindowSizingPlugin(TvView* view) : ref_(view) {}
    Task<void> setWindowMinSize(int width, int height) override {
        GtkWindow* w = ref_.window();
        if (!w) co_return;
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
        // An unrealised window is on no monitor yet, so the primary one stands in. Some displays
        // name no primary, and then the first monitor is taken.
        GdkMonitor* monitor = gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        GdkRectangle area{};
        if (monitor) gdk_monitor_get_workarea(monitor, &area);
        Size s = clampToWorkArea({width, height}, monitor ? &area : nullptr);
        GdkGeometry geometry{};
        geometry.min_width = s.width;
        geometry.min_height = s.height;
        // The flag tells GTK to read only the minimum fields; the other zeros in the structure are
        // ignored.
        gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        co_return;
    }

private:
    ViewRef ref_;
};

class ScreenInfoPlugin final : public pp::ScreenInformation {
public:
    explicit ScreenInfoPlugin(TvView* view) : ref_(view) {}
    pp::ScreenInfo current() override {
        GdkDisplay* display = gdk_display_get_default();
        GtkWindow* w = ref_.window();
        GdkWindow* gw = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
        GdkMonitor* monitor = display && gw ? gdk_display_get_monitor_at_window(display, gw) : nullptr;
        if (!monitor && display) monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) return {};
        GdkRectangle g;
        // This is the whole monitor, panels included, unlike the work area used for the minimum
        // size. Sizes are in application pixels, with the scale factor given separately.
        gdk_monitor_get_geometry(monitor, &g);
        return {double(g.width), double(g.height), double(gdk_monitor_get_scale_factor(monitor))};
    }

private:
    ViewRef ref_;
};

class UrlLauncherPlugin final : public pp::UrlLauncher {
public:
    Task<bool> canLaunch(std::string url) override {
        // Only the scheme is looked at, not whether the target exists. A text without one, such as
        // "readme.txt", gives false, as does a scheme with no default application.
        gchar* scheme = g_uri_parse_scheme(url.c_str());
        if (!scheme) co_return false;
        GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme);
        g_free(scheme);
        bool ok = info != nullptr;
        if (info) g_object_unref(info);
        co_return ok;
    }
    Task<bool> launch(std::string url) override {
        GError* error = nullptr;
        bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
        if (error) {
            g_message("Could not open %s: %s", url.c_str(), error->message);
            g_error_free(error);
        }
        co_return ok;
    }
};

class FileDropPlugin final : public pp::FileDrop {
public:
    explicit FileDropPlugin(TvView* view) : ref_(view) {
        GtkWidget* w = GTK_WIDGET(view);
        static GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
        // With the default flags GTK itself checks the target type, requests the data and finishes
        // the drag, so the handler below only has to read what arrived.
        gtk_drag_dest_set(w, GTK_DEST_DEFAULT_ALL, targets, 1, GDK_ACTION_COPY);
        handler_ = g_signal_connect(w, "drag-data-received", G_CALLBACK(&FileDropPlugin::received), this);
    }
    ~FileDropPlugin() override {
        // A destroyed view has already dropped its handlers, so there is nothing to disconnect.
        if (ref_.view()) g_signal_handler_disconnect(ref_.view(), handler_);
    }
    void setHandler(std::function<void(std::vector<std::string>, double, double)> handler) override {
        handler_fn_ = std::move(handler);
    }

private:
    static void received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint, guint,
                         gpointer self) {
        auto* p = static_cast<FileDropPlugin*>(self);
        gchar** uris = gtk_selection_data_get_uris(data);
        std::vector<std::string> paths;
        for (gchar** u = uris; u && *u; ++u) {
            // Converts an escaped URI to a local path, so "%20" becomes a space. URIs that are not
            // local files give null and are skipped; if none is left, the handler is not called.
            if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
                paths.emplace_back(path);
                g_free(path);
            }
        }
        g_strfreev(uris);
        if (p->handler_fn_ && !paths.empty()) p->handler_fn_(std::move(paths), x, y);
    }
    ViewRef ref_;
    gulong handler_ = 0;
    std::function<void(std::vector<std::string>, double, double)> handler_fn_;
};

TvView* viewOf(TvPluginRegistrar* registrar) { return tv_plugin_registrar_get_view(registrar); }

}  // namespace

std::shared_ptr<pp::Binding> makeBinding(TvView* view) { return std::make_shared<ViewBinding>(view); }

// Each side is limited on its own: a request of 1280 by 600 on an area of 1024 by 700 gives 1024
// by 600. A missing or empty area leaves the request as it is, rather than shrinking the minimum
// to zero.
Size clampToWorkArea(Size wanted, const GdkRectangle* area) {
    if (!area || area->width <= 0 || area->height <= 0) return wanted;
    return {std::min(wanted.width, area->width), std::min(wanted.height, area->height)};
}

}  // namespace talvo::embedding

using namespace talvo::embedding;

extern "C" void file_drop_plugin_register_with_registrar(TvPluginRegistrar* r) {
    pp::plugins().fileDrop = std::make_shared<FileDropPlugin>(viewOf(r));
}
extern "C" void window_size_plugin_register_with_registrar(TvPluginRegistrar* r) {
    pp::plugins().windowSizing = std::make_shared<WindowSizingPlugin>(viewOf(r));
}
extern "C" void secure_storage_plugin_register_with_registrar(TvPluginRegistrar*) {
    // The desktop keyring; without one the secrets stay in memory for the run, never in a file.
    pp::plugins().secureStorage = std::make_shared<pp::KeyringSecureStorage>();
}
extern "C" void screen_info_plugin_register_with_registrar(TvPluginRegistrar* r) {
    pp::plugins().screenInformation = std::make_shared<ScreenInfoPlugin>(viewOf(r));
}
extern "C" void url_launcher_plugin_register_with_registrar(TvPluginRegistrar*) {
    pp::plugins().urlLauncher = std::make_shared<UrlLauncherPlugin>();
}
extern "C" void file_picker_plugin_register_with_registrar(TvPluginRegistrar* r) {
    pp::plugins().filePicker = std::make_shared<FilePickerPlugin>(viewOf(r));
}
// Register this after the view has been packed into its window, because the constructor connects
// the close handler to the window it finds then.
extern "C" void window_manager_plugin_register_with_registrar(TvPluginRegistrar* r) {
    pp::plugins().windowManager = std::make_shared<WindowManagerPlugin>(viewOf(r));
}
