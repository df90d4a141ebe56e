#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

MyApplication* my_application_new(void);

/* The list handed to the application's entry point (owned by the application). */
gchar** my_application_get_entrypoint_arguments(MyApplication* self);

/* Whether the window gets a header bar: on a display that is not X11, and under GNOME Shell on X11. */
gboolean use_header_bar(gboolean is_x11, const gchar* wm_name);

/* The resize zone at a point of a w x h window while zones are active. */
gboolean edge_zone_in(int w, int h, double x, double y, GdkWindowEdge* zone);
gboolean edge_zone_at(GtkWidget* window, double x, double y, GdkWindowEdge* zone);
const gchar* edge_cursor_name(int zone);

/* The four strips (left, right, top, bottom); null until installed. */
GdkWindow* edge_strip(int index);
gboolean edge_zones_active(void);

G_END_DECLS
