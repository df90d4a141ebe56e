/*
 * Answers from GTK's focus widget whether a key belongs to text entry or to a view that wants keys
 * first.
 */
#include "ui/text_focus.hpp"

#include <gtk/gtk.h>

namespace talvo::ui {

bool isTextField(GtkWidget* widget) {
    for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
        // The nearest entry or text view decides: a read-only one gives false, whatever surrounds
        // it.
        if (GTK_IS_EDITABLE(w)) return gtk_editable_get_editable(GTK_EDITABLE(w));
        if (GTK_IS_TEXT_VIEW(w)) return gtk_text_view_get_editable(GTK_TEXT_VIEW(w));
    }
    return false;
}

bool isTypingInTextField(GtkWindow* window) { return window && isTextField(gtk_window_get_focus(window)); }

namespace {
constexpr const char* kKeyFirst = "talvo-key-first";
}

void setKeyFirst(GtkWidget* widget, KeyFirstAnswer answer) {
    g_object_set_data(G_OBJECT(widget), kKeyFirst, reinterpret_cast<gpointer>(answer));
}

bool offerKeyFirst(GtkWindow* window, unsigned keyval, bool repeat) {
    GtkWidget* focus = window ? gtk_window_get_focus(window) : nullptr;
    // A focus widget that is hidden or unmapped is not offered the key.
    if (!focus || !gtk_widget_is_drawable(focus)) return false;
    auto answer = reinterpret_cast<KeyFirstAnswer>(g_object_get_data(G_OBJECT(focus), kKeyFirst));
    return answer && answer(focus, keyval, repeat);
}

}  // namespace talvo::ui
