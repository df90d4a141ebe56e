#include "ui/text_focus.hpp"

#include <gtk/gtk.h>

namespace talvo::ui {

bool isTextField(GtkWidget* widget) {
    for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
        if (GTK_IS_EDITABLE(w)) return gtk_editable_get_editable(GTK_EDITABLE(w));
        if (GTK_IS_TEXT_VIEW(w)) return gtk_text_view_get_editable(GTK_TEXT_VIEW(w));
    }
    return false;
}

bool isTypingInTextField(GtkWindow* window) { return window && isTextField(gtk_window_get_focus(window)); }

}  // namespace talvo::ui
