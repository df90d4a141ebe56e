/*
 * Checks the GTK embedding from the outside: the project's argument storage, the clamping of a
 * minimum size, and two plugins running in real windows. The plugin tests share one path: a view
 * is put into a window, a registrar is fetched for it, the plugin registers, and the call then
 * goes through the process-wide pyrane::platform accessors. Results are read back from the X
 * server or from the dialog's own widgets. GTK events do not run by themselves here, so a test has
 * to pump them before it looks, and it clears the shared plugins before it destroys its window.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
// Xlib after the test framework: its macros clash with it.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <functional>
#include <string>
#include <vector>

#include "embedding/plugins.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/platform/plugins.hpp"
#include "talvo_embedding.h"

using talvo::embedding::clampToWorkArea;

TEST(Embedding, ProjectKeepsItsOwnCopyOfTheArguments) {
    TvProject* project = tv_project_new();
    // With nothing set the getter still returns an array, holding just the terminating null, so
    // callers can walk it without a check.
    EXPECT_EQ(tv_project_get_entrypoint_arguments(project)[0], nullptr);
    char a[] = "a", b[] = "b";
    char* args[] = {a, b, nullptr};
    tv_project_set_entrypoint_arguments(project, args);
    // Changing the caller's buffer after the call shows that the strings were copied and not
    // merely the array of pointers.
    a[0] = 'x';
    gchar** kept = tv_project_get_entrypoint_arguments(project);
    EXPECT_STREQ(kept[0], "a");
    EXPECT_STREQ(kept[1], "b");
    EXPECT_EQ(kept[2], nullptr);
    g_object_unref(project);
}

TEST(Embedding, MinimumSizeIsClampedToTheWorkArea) {
    struct Case {
        talvo::embedding::Size wanted;
        GdkRectangle area;
        bool known;
        int width, height;
    };
    // Width and height are limited separately: 400x800 in a 1280x720 area becomes 400x720, and in
    // 320x240 both shrink. When the area is unknown a null pointer is passed and the wish stays as
    // it is.
    for (const Case& c : std::vector<Case>{{{400, 800}, {0, 0, 1920, 1080}, true, 400, 800},
                                           {{400, 800}, {0, 0, 1280, 720}, true, 400, 720},
                                           {{400, 800}, {0, 0, 320, 240}, true, 320, 240},
                                           {{400, 800}, {}, false, 400, 800}}) {
        auto s = clampToWorkArea(c.wanted, c.known ? &c.area : nullptr);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
    }
}

TEST(Embedding, WindowSizingPluginSetsTheClampedHint) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    TvProject* project = tv_project_new();
    TvView* view = tv_view_new(project);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Realizing creates the underlying GdkWindow before the window is shown, so the size is set on
    // a window that exists but is not yet mapped.
    gtk_widget_realize(window);
    TvPluginRegistrar* registrar = tv_plugin_registry_get_registrar_for_plugin(view, "WindowSizePlugin");
    window_size_plugin_register_with_registrar(registrar);
    g_object_unref(registrar);
    // 5000 is meant to exceed the height of the work area, so the hint has to come out clamped.
    // The task is done on return, with no loop run in between.
    auto setting = pyrane::platform::windowSizing().setWindowMinSize(400, 5000);
    ASSERT_TRUE(setting.done());
    gtk_widget_show_all(window);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    GdkWindow* gw = gtk_widget_get_window(window);
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(gw), gw), &area);
    XSizeHints hints{};
    long supplied = 0;
    // Asks the X server for the stored hints, and so tests what a window manager would see and not
    // what GTK remembers.
    ASSERT_TRUE(XGetWMNormalHints(GDK_WINDOW_XDISPLAY(gw), GDK_WINDOW_XID(gw), &hints, &supplied));
    EXPECT_GE(hints.min_width, 400);  // GTK raises it to the window's own minimum width
    EXPECT_EQ(hints.min_height, area.height) << "work area " << area.width << "x" << area.height;
    pyrane::platform::plugins() = {};
    gtk_widget_destroy(window);
    g_object_unref(project);
}

// The desktop's dialog through the plugin: several files may be chosen, only the offered extensions.
TEST(Embedding, FilePickerPluginOffersSeveralFilesOfTheExtensions) {
    g_unsetenv("GTK_USE_PORTAL");  // the toolkit's own dialog, in this process
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    TvProject* project = tv_project_new();
    TvView* view = tv_view_new(project);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    TvPluginRegistrar* registrar = tv_plugin_registry_get_registrar_for_plugin(view, "FilePickerPlugin");
    file_picker_plugin_register_with_registrar(registrar);
    g_object_unref(registrar);
    // The call returns while the dialog is still open; the answer arrives through events that the
    // helper below pumps.
    auto picking = pyrane::platform::filePicker().pickFiles("Pick", std::vector<std::string>{"txt"});
    auto until = [](const std::function<bool()>& done) {
        // Drains the pending events and then sleeps 2 ms, for up to 4000 rounds, so a dialog that
        // never appears fails after roughly 8 s instead of hanging. The condition is tested once
        // more at the end, so success in the last round counts.
        for (int round = 0; round < 4000 && !done(); ++round) {
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
            g_usleep(2000);
        }
        return done();
    };
    GtkFileChooser* chooser = nullptr;
    ASSERT_TRUE(until([&] {
        // The dialog is created inside the plugin, so it has to be found among the toplevels, and
        // it counts once it is mapped. The list belongs to the caller, but its widgets do not,
        // hence the plain g_list_free.
        GList* tops = gtk_window_list_toplevels();
        for (GList* l = tops; l; l = l->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
                chooser = GTK_FILE_CHOOSER(l->data);
        g_list_free(tops);
        return chooser != nullptr;
    }));
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    ASSERT_EQ(g_slist_length(filters), 1u);
    EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "*.txt");
    g_slist_free(filters);
    // Cancelled: nothing chosen, and the answer comes without a nested main loop.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(until([&] { return picking.done(); }));
    // Cancelling is an ordinary answer with an empty list, not an error.
    EXPECT_TRUE(picking.result().empty());
    pyrane::platform::plugins() = {};
    gtk_widget_destroy(window);
    g_object_unref(project);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // GTK has to be initialised before the first widget is made, and gtk_init ends the program if
    // it cannot open a display. GoogleTest goes first and takes its own flags out of argv.
    gtk_init(&argc, &argv);
    return RUN_ALL_TESTS();
}
