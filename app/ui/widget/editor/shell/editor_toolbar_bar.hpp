#pragma once
// The page toolbar: leading items in a scrolling row and, when there are any, trailing items
// capped in width; in the compact layout one scrolling row holds both.
#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <vector>

#include "ui/breakpoints.hpp"
#include "ui/support/life_token.hpp"

namespace talvo::ui::widget::editor {

namespace detail {
// Asks for no more width than its cap, so the items inside shrink to share it.
class WidthCap : public Gtk::Box {
public:
    WidthCap() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0) {}
    void setCap(int cap);
    int cap() const { return cap_; }

protected:
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;

private:
    int cap_ = 0;
};
}  // namespace detail

class EditorToolbarBar : public Gtk::Box {
public:
    // The items are managed widgets; the bar takes them.
    EditorToolbarBar(std::vector<Gtk::Widget*> leading, std::vector<Gtk::Widget*> trailing);

    EditorSize layout() const { return layout_; }
    // The width the trailing row may take now (regular layout).
    int trailingCap() const { return trailingCap_.cap(); }

protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    void arrange(EditorSize size);

    std::vector<Gtk::Widget*> leading_, trailing_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box leadingRow_{Gtk::ORIENTATION_HORIZONTAL, 2};
    Gtk::Box trailingRow_{Gtk::ORIENTATION_HORIZONTAL, 2};
    Gtk::Box gap_;  // between the leading and the trailing items of the compact row
    detail::WidthCap trailingCap_;
    EditorSize layout_ = EditorSize::regular;
    support::LifeToken life_;
};

}  // namespace talvo::ui::widget::editor
