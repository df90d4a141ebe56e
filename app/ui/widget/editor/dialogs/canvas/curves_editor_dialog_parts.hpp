#pragma once
// The colour-curves editor's widgets, for tests that drive them.
#include <gtkmm.h>

#include <array>

#include "ui/widget/editor/dialogs/canvas/curves_editor_dialog_model.hpp"

namespace talvo::ui::editor::detail {

// The square canvas: a tap on release, or a drag once the pointer has moved past a small slop.
class CurvesCanvas : public Gtk::DrawingArea {
public:
    explicit CurvesCanvas(CurvesEditorDialogState& state);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

private:
    UnitPoint unit(double x, double y) const;
    CurvesEditorDialogState& state_;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    double startX_ = 0, startY_ = 0;
    bool panning_ = false;
};

class CurvesEditorView : public Gtk::Box {
public:
    explicit CurvesEditorView(const CurveMap& input);
    CurvesEditorDialogState& state() { return state_; }
    CurvesCanvas& canvas() { return canvas_; }
    Gtk::Widget& tab(std::size_t i) { return *tabs_[i]; }
    void reset();

private:
    void select(std::size_t channel);
    CurvesEditorDialogState state_;
    Gtk::Box tabRow_{Gtk::ORIENTATION_HORIZONTAL, 6};
    std::array<Gtk::DrawingArea*, 4> tabs_{};
    std::array<Glib::RefPtr<Gtk::GestureMultiPress>, 4> taps_;
    CurvesCanvas canvas_{state_};
    Gtk::Label hint_;
};

}  // namespace talvo::ui::editor::detail
