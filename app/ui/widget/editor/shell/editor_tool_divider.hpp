#pragma once
// The thin line between groups of toolbar buttons.
#include <gtkmm/drawingarea.h>

namespace talvo::ui::widget::editor {

class EditorToolDivider : public Gtk::DrawingArea {
public:
    EditorToolDivider();
    static constexpr int kWidth = 1;
    static constexpr int kHeight = 20;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

}  // namespace talvo::ui::widget::editor
