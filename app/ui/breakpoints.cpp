/*
 * Classes a view by the allocated size of the window it sits in.
 */
#include "ui/breakpoints.hpp"

#include <gtkmm/container.h>
#include <gtkmm/widget.h>

namespace talvo::ui {

EditorSize Breakpoints::of(const Gtk::Widget& view) {
    auto* top = const_cast<Gtk::Widget&>(view).get_toplevel();
    // get_toplevel returns the topmost ancestor, or the widget itself, even when that is no
    // window.
    if (!top || !top->get_is_toplevel()) return EditorSize::regular;
    return sizeFor(top->get_allocated_width(), top->get_allocated_height());
}

}  // namespace talvo::ui
