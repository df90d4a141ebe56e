#pragma once
// The two size classes every page chooses its layout by. Kept free of gtkmm: the widget side only
// needs a forward declaration.
namespace Gtk {
class Widget;
}

namespace talvo::ui {

enum class EditorSize { compact, regular };

struct Breakpoints {
    // Compact when the window is narrower than 720 or lower than 480 logical pixels.
    static EditorSize sizeFor(double width, double height);
    // The class of the window `view` is in, from its toplevel's allocation; pages ask again on every
    // size change. A view in no window counts as regular.
    static EditorSize of(const Gtk::Widget& view);
    static bool isCompact(const Gtk::Widget& view) { return of(view) == EditorSize::compact; }

    static constexpr double kCompactBelowWidth = 720;
    static constexpr double kCompactBelowHeight = 480;
};

}  // namespace talvo::ui
