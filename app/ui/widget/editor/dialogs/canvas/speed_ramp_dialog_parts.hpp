#pragma once
// The speed-ramp dialog's canvas, for tests that drive it.
#include <gtkmm.h>

#include <functional>

#include "ui/widget/editor/dialogs/canvas/speed_ramp_dialog_model.hpp"

namespace talvo::ui::editor::detail {

// Drags with the primary button; a double press adds a point, a secondary press removes one.
class RampCurveEditor : public Gtk::DrawingArea {
public:
    RampCurveEditor(const RampPoints& points, std::function<void(RampPoints)> onChange);
    void setPoints(const RampPoints& points);
    std::optional<std::size_t> dragged() const { return state_.dragged(); }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    void emit(std::optional<RampPoints> next);
    RampPoints points_;
    std::function<void(RampPoints)> onChange_;
    RampCurveEditorState state_;
    double startX_ = 0, startY_ = 0;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    Glib::RefPtr<Gtk::GestureMultiPress> press_;
};

}  // namespace talvo::ui::editor::detail
