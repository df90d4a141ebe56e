/*
 * Runs a GTK application whose window hosts a Talvo view, and adds its own resize bands along the
 * window's edges. The command-line handler stores the arguments, registers and activates;
 * activation builds and realizes the window, which stays hidden until the view reports its first
 * frame. Four input-only strips lie over the edges. Their pointer events are translated to window
 * coordinates, classified by edge_zone_in, and turned into a cursor or a resize drag. Window state
 * changes switch the zones through g_zone_active, and configure events keep the strips aligned.
 */
#include "my_application.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include "generated_plugin_registrant.h"
#include "talvo_embedding.h"

namespace {

constexpr const char* kApplicationId = "app.talvo.editor";
constexpr const char* kTitle = "talvo";
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;
constexpr int kMinWidth = 800;
constexpr int kMinHeight = 500;
constexpr const char* kViewBackground = "#1A1A1A";
// Same grey as kViewBackground, as an X pixel value; change both together.
constexpr unsigned long kXBackground = 0x1A1A1A;

constexpr int kBand = 6;     // strip thickness and edge band
constexpr int kCorner = 24;  // corner square
// In any of these states the resize zones are switched off and the strips hidden.
constexpr int kZoneOffStates = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED;
constexpr int kWindowEvents = GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_LEAVE_NOTIFY_MASK;
constexpr int kStripEvents = GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                             GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK;

// One window per process, so the strips are process-wide.
int g_zone_active = 0;
GdkWindow* g_edge_strip[4] = {nullptr, nullptr, nullptr, nullptr};  // left, right, top, bottom

bool is_strip(GdkWindow* w) {
    for (GdkWindow* s : g_edge_strip)
        if (s && s == w) return true;
    return false;
}

// Translates an event point to the top-level window's coordinates; false for foreign windows.
bool translate(GtkWidget* window, GdkWindow* event_window, double& x, double& y) {
    GdkWindow* top = gtk_widget_get_window(window);
    if (event_window == top) return true;
    if (!is_strip(event_window)) return false;
    // Strip events are relative to the strip, so its position is added. In a window 1280 wide the
    // right strip starts at 1274, and an event at x = 2 becomes 1276.
    int sx = 0, sy = 0;
    gdk_window_get_position(event_window, &sx, &sy);
    x += sx;
    y += sy;
    return true;
}

// Fits the strips to the current window size; at 1280x720 the right one starts at x = 1274 and the
// bottom one at y = 714. They overlap in the corners, which does no harm because zones are
// computed from window coordinates, not from the strip that was hit. Does nothing until the strips
// exist.
void position_edge_strips(GtkWidget* window) {
    if (!g_edge_strip[0]) return;
    GdkWindow* top = gtk_widget_get_window(window);
    int w = gdk_window_get_width(top), h = gdk_window_get_height(top);
    gdk_window_move_resize(g_edge_strip[0], 0, 0, kBand, h);
    gdk_window_move_resize(g_edge_strip[1], w - kBand, 0, kBand, h);
    gdk_window_move_resize(g_edge_strip[2], 0, 0, w, kBand);
    gdk_window_move_resize(g_edge_strip[3], 0, h - kBand, w, kBand);
    // Child windows stacked above a strip would take its pointer events.
    for (GdkWindow* s : g_edge_strip) gdk_window_raise(s);
}

gboolean on_strip_motion(GtkWidget* window, GdkEventMotion* event, gpointer) {
    double x = event->x, y = event->y;
    if (!translate(window, event->window, x, y)) return FALSE;
    GdkWindowEdge zone;
    if (edge_zone_at(window, x, y, &zone)) {
        // The cursor is set on the window that got the event, as that is the one under the
        // pointer. GDK holds its own reference, so ours is released; a null cursor makes the
        // window use its parent's.
        GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(window), edge_cursor_name(zone));
        gdk_window_set_cursor(event->window, cursor);
        if (cursor) g_object_unref(cursor);
    } else {
        gdk_window_set_cursor(event->window, nullptr);
    }
    return FALSE;
}

// Starts a resize on a single left press inside a zone. GDK reports double clicks as extra events
// of another type, which the first test drops. TRUE stops further handling of a press that began a
// drag; other presses pass on.
gboolean on_window_button_press(GtkWidget* window, GdkEventButton* event, gpointer) {
    if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
    double x = event->x, y = event->y;
    if (!translate(window, event->window, x, y)) return FALSE;
    GdkWindowEdge zone;
    if (!edge_zone_at(window, x, y, &zone)) return FALSE;
    GdkWindow* top = gtk_widget_get_window(window);
    // On X11 this asks the server for its current time; elsewhere 0 means GDK_CURRENT_TIME.
    guint32 time = GDK_IS_X11_WINDOW(top) ? gdk_x11_get_server_time(top) : 0;
    gtk_window_begin_resize_drag(GTK_WINDOW(window), zone, 1, static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), time);
    return TRUE;
}

gboolean on_window_leave(GtkWidget* window, GdkEventCrossing* event, gpointer) {
    if (event->window == gtk_widget_get_window(window) || is_strip(event->window))
        gdk_window_set_cursor(event->window, nullptr);
    return FALSE;
}

// Any state without a kZoneOffStates bit turns the zones back on, so this branch also runs for
// unrelated changes such as focus. Repeating it is harmless, and repositioning picks up a size
// that changed while the strips were hidden.
gboolean on_window_state(GtkWidget* window, GdkEventWindowState* event, gpointer) {
    if (event->new_window_state & kZoneOffStates) {
        g_zone_active = 0;
        for (GdkWindow* s : g_edge_strip)
            if (s) gdk_window_hide(s);
    } else {
        g_zone_active = 1;
        for (GdkWindow* s : g_edge_strip)
            if (s) gdk_window_show(s);
        position_edge_strips(window);
    }
    return FALSE;
}

gboolean on_window_configure(GtkWidget* window, GdkEventConfigure*, gpointer) {
    position_edge_strips(window);
    return FALSE;
}

// The window must already be realized, because its GdkWindow becomes the parent of the strips.
// Call it once: the strips live in a process-wide array that a second call would overwrite.
void install_edge_strips(GtkWidget* window) {
    gtk_widget_add_events(window, kWindowEvents);
    g_signal_connect(window, "motion-notify-event", G_CALLBACK(on_strip_motion), nullptr);
    g_signal_connect(window, "button-press-event", G_CALLBACK(on_window_button_press), nullptr);
    g_signal_connect(window, "leave-notify-event", G_CALLBACK(on_window_leave), nullptr);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_window_configure), nullptr);
    g_zone_active = 1;
    GdkWindow* parent = gtk_widget_get_window(window);
    for (GdkWindow*& strip : g_edge_strip) {
        GdkWindowAttr attributes{};
        attributes.wclass = GDK_INPUT_ONLY;
        attributes.window_type = GDK_WINDOW_CHILD;
        attributes.event_mask = kStripEvents;
        attributes.x = 0;
        attributes.y = 0;
        // Placeholder size; position_edge_strips sets the real geometry once all four exist.
        attributes.width = 1;
        attributes.height = 1;
        strip = gdk_window_new(parent, &attributes, GDK_WA_X | GDK_WA_Y);
        // A real X input-only window, so it takes the pointer above every other child window.
        gdk_window_ensure_native(strip);
        // GTK hands the strip's events to the window widget's handlers.
        gdk_window_set_user_data(strip, window);
        gdk_window_show(strip);
    }
    position_edge_strips(window);
}

// The X server paints exposed areas with this pixel by itself, before the client has drawn. Null
// windows and other backends are skipped.
void set_x_background(GdkWindow* window) {
    if (!window || !GDK_IS_X11_WINDOW(window)) return;
    XSetWindowBackground(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), kXBackground);
}

// Connected with swapped arguments, so the application comes first and the emitting view second.
// Showing the top-level only now avoids an empty window while the view starts up.
void first_frame_cb(MyApplication*, TvView* view) { gtk_widget_show(gtk_widget_get_toplevel(GTK_WIDGET(view))); }

}  // namespace

struct _MyApplication {
    GtkApplication parent_instance;
    // Owned, null-terminated copy of the arguments without the program name; freed in dispose.
    char** entrypoint_arguments;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

gboolean use_header_bar(gboolean is_x11, const gchar* wm_name) {
    // Off X11 the header bar is always used. On X11 it needs an exact window manager name;
    // g_strcmp0 accepts null, which gives FALSE.
    if (!is_x11) return TRUE;
    return g_strcmp0(wm_name, "GNOME Shell") == 0;
}

// A point must lie within kBand of an edge to count; kCorner then stretches the corners along the
// edges. At 1280x720, (2, 20) is north-west, (2, 30) is west, (1260, 3) is north-east, and (20,
// 20) is in no zone. Corners are tested before plain edges, which would otherwise claim those
// points. On FALSE, *zone is left untouched.
gboolean edge_zone_in(int w, int h, double x, double y, GdkWindowEdge* zone) {
    if (!g_zone_active) return FALSE;
    bool left = x < kBand, top = y < kBand, right = x >= w - kBand, bottom = y >= h - kBand;
    if (!left && !top && !right && !bottom) return FALSE;
    GdkWindowEdge z;
    if (x < kCorner && y < kCorner && (left || top))
        z = GDK_WINDOW_EDGE_NORTH_WEST;
    else if (y < kCorner && x >= w - kCorner && (right || top))
        z = GDK_WINDOW_EDGE_NORTH_EAST;
    else if (x < kCorner && y >= h - kCorner && (left || bottom))
        z = GDK_WINDOW_EDGE_SOUTH_WEST;
    else if (x >= w - kCorner && y >= h - kCorner && (right || bottom))
        z = GDK_WINDOW_EDGE_SOUTH_EAST;
    else if (left)
        z = GDK_WINDOW_EDGE_WEST;
    else if (right)
        z = GDK_WINDOW_EDGE_EAST;
    else if (top)
        z = GDK_WINDOW_EDGE_NORTH;
    else
        z = GDK_WINDOW_EDGE_SOUTH;
    *zone = z;
    return TRUE;
}

// Reports no zone until the window is realized.
gboolean edge_zone_at(GtkWidget* window, double x, double y, GdkWindowEdge* zone) {
    GdkWindow* top = gtk_widget_get_window(window);
    if (!top) return FALSE;
    return edge_zone_in(gdk_window_get_width(top), gdk_window_get_height(top), x, y, zone);
}

const gchar* edge_cursor_name(int zone) {
    switch (zone) {
        case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH: return "n-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_WINDOW_EDGE_WEST: return "w-resize";
        case GDK_WINDOW_EDGE_EAST: return "e-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
        default: return "default";
    }
}

GdkWindow* edge_strip(int index) { return index >= 0 && index < 4 ? g_edge_strip[index] : nullptr; }
gboolean edge_zones_active(void) { return g_zone_active; }

// The application keeps ownership, so callers must not free the result.
gchar** my_application_get_entrypoint_arguments(MyApplication* self) { return self->entrypoint_arguments; }

static void my_application_activate(GApplication* application) {
    MyApplication* self = MY_APPLICATION(application);
    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

    GdkScreen* screen = gtk_window_get_screen(window);
    gboolean x11 = screen && GDK_IS_X11_SCREEN(screen);
    const gchar* wm_name = x11 ? gdk_x11_screen_get_window_manager_name(screen) : nullptr;
    // Without a screen the header bar is chosen too.
    if (screen && use_header_bar(x11, wm_name) == FALSE) {
        gtk_window_set_title(window, kTitle);
    } else {
        GtkHeaderBar* header_bar = GTK_HEADER_BAR(gtk_header_bar_new());
        gtk_widget_show(GTK_WIDGET(header_bar));
        gtk_header_bar_set_title(header_bar, kTitle);
        gtk_header_bar_set_show_close_button(header_bar, TRUE);
        gtk_window_set_titlebar(window, GTK_WIDGET(header_bar));
    }

    gtk_window_set_default_icon_name(kApplicationId);
    gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
    GdkGeometry geometry{};
    geometry.min_width = kMinWidth;
    geometry.min_height = kMinHeight;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);

    TvProject* project = tv_project_new();
    tv_project_set_entrypoint_arguments(project, self->entrypoint_arguments);
    TvView* view = tv_view_new(project);

    GdkRGBA background;
    gdk_rgba_parse(&background, kViewBackground);
    tv_view_set_background_color(view, &background);

    gtk_widget_show(GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Connected before the view is realized, so an early first frame is not missed.
    g_signal_connect_swapped(view, "first-frame", G_CALLBACK(first_frame_cb), self);
    // Realizing the view also realizes its parents, so it must already be in the window. The
    // strips and both background calls below need the resulting GdkWindows, although nothing is
    // visible yet.
    gtk_widget_realize(GTK_WIDGET(view));

    fl_register_plugins(view);
    install_edge_strips(GTK_WIDGET(window));

    set_x_background(gtk_widget_get_window(GTK_WIDGET(window)));
    set_x_background(gtk_widget_get_window(GTK_WIDGET(view)));

    gtk_widget_grab_focus(GTK_WIDGET(view));
    g_object_unref(project);
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments, int* exit_status) {
    MyApplication* self = MY_APPLICATION(application);
    // Skips the program name: {"app", "a", "b"} is stored as {"a", "b"}, and a bare launch gives
    // an empty vector, not null.
    self->entrypoint_arguments = g_strdupv(*arguments + 1);

    g_autoptr(GError) error = nullptr;
    // Registration runs startup, so it has to succeed before activation. On failure the exit
    // status is 1 and no window is built. Returning TRUE on both paths tells GApplication that the
    // command line is fully handled.
    if (!g_application_register(application, nullptr, &error)) {
        g_warning("Failed to register: %s", error->message);
        *exit_status = 1;
        return TRUE;
    }
    g_application_activate(application);
    *exit_status = 0;
    return TRUE;
}

static void my_application_startup(GApplication* application) {
    // GApplication requires chaining up here; the GTK parent class initialises GTK in this step.
    G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

static void my_application_shutdown(GApplication* application) {
    G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
    MyApplication* self = MY_APPLICATION(object);
    // Dispose can run more than once; clearing the pointer makes a repeat harmless.
    g_clear_pointer(&self->entrypoint_arguments, g_strfreev);
    G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
    G_APPLICATION_CLASS(klass)->startup = my_application_startup;
    G_APPLICATION_CLASS(klass)->activate = my_application_activate;
    G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
    G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
}

// GObject zeroes instance memory, so entrypoint_arguments starts as null.
static void my_application_init(MyApplication*) {}

MyApplication* my_application_new() {
    // Set before GTK starts, since GDK derives the default window class from the program name. The
    // non-unique flag below gives each launch its own process and window, which the process-wide
    // strips rely on.
    g_set_prgname(kApplicationId);
    return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", kApplicationId, "flags",
                                       G_APPLICATION_NON_UNIQUE, nullptr));
}
