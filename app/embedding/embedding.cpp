/*
 * Hosts the application inside a GTK box and starts it from the main loop. A project carries the
 * argument list and the assets path; the view holds a reference to it and, when first realised,
 * queues the entry point, which receives the view and those arguments. Attaching a root widget to
 * the view then queues an idle callback that emits the one-time "first-frame" signal. Registrars
 * give plugins a weak link back to the view.
 */
#include "talvo_embedding.h"

#include <string>

// The application's own entry (app/main.cpp).
extern "C" void talvo_app_main(TvView* view, gchar** arguments);

namespace {
// Null selects talvo_app_main. The choice is made when the queued start runs, so an entry set
// later has no effect on a view already started.
TvEntryPoint g_entry = nullptr;
}

extern "C" void tv_set_entry_point(TvEntryPoint entry) { g_entry = entry; }

struct _TvProject {
    GObject parent_instance;
    gchar** arguments;
    gchar* assets;
};

G_DEFINE_TYPE(TvProject, tv_project, G_TYPE_OBJECT)

static void tv_project_finalize(GObject* object) {
    TvProject* self = TV_PROJECT(object);
    g_strfreev(self->arguments);
    g_free(self->assets);
    G_OBJECT_CLASS(tv_project_parent_class)->finalize(object);
}

static void tv_project_class_init(TvProjectClass* klass) { G_OBJECT_CLASS(klass)->finalize = tv_project_finalize; }

static void tv_project_init(TvProject* self) {
    // An empty list is still an array of one element, the terminator, which keeps the getter's
    // result non-null before any arguments are set.
    self->arguments = g_new0(gchar*, 1);
    // Assets live in "data" beside the program, the embedding's default place.
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    // A program at /opt/talvo/bin gives the folder /opt/talvo and the path /opt/talvo/data/assets.
    // If the link cannot be read, the path becomes ./data/assets, relative to the working
    // directory.
    gchar* dir = exe ? g_path_get_dirname(exe) : g_strdup(".");
    self->assets = g_build_filename(dir, "data", "assets", nullptr);
    g_free(dir);
    g_free(exe);
}

TvProject* tv_project_new(void) { return TV_PROJECT(g_object_new(TV_TYPE_PROJECT, nullptr)); }

void tv_project_set_entrypoint_arguments(TvProject* project, char** arguments) {
    g_return_if_fail(TV_IS_PROJECT(project));
    // The old list is freed here, so a pointer taken earlier from the getter dangles after this
    // call.
    g_strfreev(project->arguments);
    project->arguments = arguments ? g_strdupv(arguments) : g_new0(gchar*, 1);
}

gchar** tv_project_get_entrypoint_arguments(TvProject* project) { return project->arguments; }
const gchar* tv_project_get_assets_path(TvProject* project) { return project->assets; }

struct _TvView {
    GtkBox parent_instance;
    TvProject* project;
    GdkRGBA background;
    gboolean started;
    gboolean first_frame;
    guint first_frame_source;
};

G_DEFINE_TYPE(TvView, tv_view, GTK_TYPE_BOX)

enum { SIGNAL_FIRST_FRAME, SIGNAL_COUNT };
static guint g_signals[SIGNAL_COUNT];

static gboolean start_application(gpointer data) {
    TvView* self = TV_VIEW(data);
    TvEntryPoint entry = g_entry ? g_entry : talvo_app_main;
    entry(self, self->project->arguments);
    g_object_unref(self);
    return G_SOURCE_REMOVE;
}

static void tv_view_realize(GtkWidget* widget) {
    GTK_WIDGET_CLASS(tv_view_parent_class)->realize(widget);
    TvView* self = TV_VIEW(widget);
    // A widget can be realised again after being unrealised; the flag keeps the application from
    // starting twice. The queued call holds its own reference to the view, which start_application
    // drops.
    if (!self->started) {
        self->started = TRUE;
        // Started from the main loop, after the program has registered its plugins.
        g_idle_add_full(G_PRIORITY_DEFAULT, start_application, g_object_ref(self), nullptr);
    }
}

static gboolean tv_view_draw(GtkWidget* widget, cairo_t* cr) {
    TvView* self = TV_VIEW(widget);
    gdk_cairo_set_source_rgba(cr, &self->background);
    cairo_paint(cr);
    return GTK_WIDGET_CLASS(tv_view_parent_class)->draw(widget, cr);
}

static void tv_view_dispose(GObject* object) {
    TvView* self = TV_VIEW(object);
    // The idle source holds a plain pointer to the view, so it must go before the view does.
    // GObject may run dispose more than once, hence the zeroed id and the cleared project.
    if (self->first_frame_source) {
        g_source_remove(self->first_frame_source);
        self->first_frame_source = 0;
    }
    g_clear_object(&self->project);
    G_OBJECT_CLASS(tv_view_parent_class)->dispose(object);
}

static void tv_view_class_init(TvViewClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = tv_view_dispose;
    GTK_WIDGET_CLASS(klass)->realize = tv_view_realize;
    GTK_WIDGET_CLASS(klass)->draw = tv_view_draw;
    g_signals[SIGNAL_FIRST_FRAME] =
        g_signal_new("first-frame", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr,
                     G_TYPE_NONE, 0);
}

static void tv_view_init(TvView* self) {
    gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_VERTICAL);
    gtk_widget_set_can_focus(GTK_WIDGET(self), TRUE);
    gtk_widget_set_app_paintable(GTK_WIDGET(self), TRUE);
    gdk_rgba_parse(&self->background, "#000000");
}

TvView* tv_view_new(TvProject* project) {
    TvView* view = TV_VIEW(g_object_new(TV_TYPE_VIEW, nullptr));
    view->project = TV_PROJECT(g_object_ref(project));
    return view;
}

void tv_view_set_background_color(TvView* view, const GdkRGBA* color) {
    view->background = *color;
    gtk_widget_queue_draw(GTK_WIDGET(view));
}

TvProject* tv_view_get_project(TvView* view) { return view->project; }
gboolean tv_view_first_frame_emitted(TvView* view) { return view->first_frame; }

static gboolean emit_first_frame(gpointer data) {
    TvView* self = TV_VIEW(data);
    // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first and dispose won't
    // try to remove it. The flag is set before the signal, so a handler that asks already gets
    // TRUE.
    self->first_frame_source = 0;
    if (!self->first_frame) {
        self->first_frame = TRUE;
        g_signal_emit(self, g_signals[SIGNAL_FIRST_FRAME], 0);
    }
    return G_SOURCE_REMOVE;
}

void tv_view_attach_root(TvView* view, GtkWidget* root) {
    gtk_box_pack_start(GTK_BOX(view), root, TRUE, TRUE, 0);
    gtk_widget_show_all(root);
    // A further root is still packed and shown, but the signal is neither queued twice nor sent
    // again.
    if (view->first_frame || view->first_frame_source) return;
    // GTK lays out and draws nothing of an unmapped window, so the first frame is the widget tree
    // attached and its size requested; the window is then shown and drawn at once.
    GtkRequisition minimum, natural;
    gtk_widget_get_preferred_size(GTK_WIDGET(view), &minimum, &natural);
    view->first_frame_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, emit_first_frame, view, nullptr);
}

struct _TvPluginRegistrar {
    GObject parent_instance;
    TvView* view;  // weak: the view outlives its plugins' registration
    gchar* name;
};

G_DEFINE_TYPE(TvPluginRegistrar, tv_plugin_registrar, G_TYPE_OBJECT)

static void tv_plugin_registrar_finalize(GObject* object) {
    TvPluginRegistrar* self = TV_PLUGIN_REGISTRAR(object);
    // While the view lives, GObject keeps the address of this field and would write null into it
    // later; unregistering prevents a write into freed memory.
    if (self->view) g_object_remove_weak_pointer(G_OBJECT(self->view), reinterpret_cast<gpointer*>(&self->view));
    g_free(self->name);
    G_OBJECT_CLASS(tv_plugin_registrar_parent_class)->finalize(object);
}

static void tv_plugin_registrar_class_init(TvPluginRegistrarClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tv_plugin_registrar_finalize;
}
static void tv_plugin_registrar_init(TvPluginRegistrar*) {}

// Each call builds a new registrar, even for a name used before, and the caller owns it.
TvPluginRegistrar* tv_plugin_registry_get_registrar_for_plugin(TvView* registry, const gchar* name) {
    auto* r = TV_PLUGIN_REGISTRAR(g_object_new(TV_TYPE_PLUGIN_REGISTRAR, nullptr));
    r->view = registry;
    g_object_add_weak_pointer(G_OBJECT(registry), reinterpret_cast<gpointer*>(&r->view));
    r->name = g_strdup(name);
    return r;
}

TvView* tv_plugin_registrar_get_view(TvPluginRegistrar* registrar) { return registrar->view; }
const gchar* tv_plugin_registrar_get_name(TvPluginRegistrar* registrar) { return registrar->name; }
