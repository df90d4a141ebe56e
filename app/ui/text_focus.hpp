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

// A view that answers some keys itself, before the editor's shortcuts, while it holds the focus.
// `answer` returns true for a key it took.
using KeyFirstAnswer = bool (*)(GtkWidget* widget, unsigned keyval, bool repeat);
void setKeyFirst(GtkWidget* widget, KeyFirstAnswer answer);
// Offers the key to the window's focus widget when it asked for keys first.
bool offerKeyFirst(GtkWindow* window, unsigned keyval, bool repeat);

}  // namespace talvo::ui
