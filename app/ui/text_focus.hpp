#pragma once
// Whether typing goes to a text field: the window's keyboard focus lies in an editable entry or
// text view (the search field and the transcript document are such views). Free of gtkmm.
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace talvo::ui {

// True for an editable entry or text view, or a widget inside one.
bool isTextField(GtkWidget* widget);
// The focus widget of `window` is a text field; false without a window or a focus.
bool isTypingInTextField(GtkWindow* window);

}  // namespace talvo::ui
