// The colour-curves editor's widgets: the channel tabs, the square canvas and the hint.
#include "ui/widget/editor/dialogs/canvas/curves_editor_dialog.hpp"

#include <cmath>

#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/layers/layer_stack.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/canvas/curves_editor_dialog_paint.hpp"
#include "ui/widget/editor/dialogs/canvas/curves_editor_dialog_parts.hpp"
#include "ui/widget/editor/dialogs/dialog_controls.hpp"

namespace talvo::ui::editor {

using pyrane::core::Task;
using pyrane::platform::tr;

namespace detail {

// Splits one drag gesture into taps and pans: a press that never moves beyond the slop is a tap on
// release, and any other moves a curve point. The state is only referenced and must outlive the
// canvas.
CurvesCanvas::CurvesCanvas(CurvesEditorDialogState& state) : state_(state) {
    set_name("curves-canvas");
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
    // Held as a member because GTK 3 does not keep a widget's gesture alive by itself.
    drag_ = Gtk::GestureDrag::create(*this);
    drag_->set_button(GDK_BUTTON_PRIMARY);
    drag_->signal_drag_begin().connect([this](double x, double y) {
        startX_ = x;
        startY_ = y;
        panning_ = false;
    });
    drag_->signal_drag_update().connect([this](double dx, double dy) {
        if (!panning_) {
            // The offsets count from the press, so this is the distance from the press point. Once
            // it has been exceeded, moving back close to the start does not turn the pan into a
            // tap.
            if (std::hypot(dx, dy) < kCurveTapSlop) return;
            panning_ = true;
            // Starts from the press point, not from where the pointer is after crossing the slop,
            // so the pan begins where the user aimed.
            state_.panStart(unit(startX_, startY_));
        }
        // Drag updates report offsets, so the start is added back to get a position in the canvas.
        state_.panUpdate(unit(startX_ + dx, startY_ + dy));
        queue_draw();
    });
    drag_->signal_drag_end().connect([this](double dx, double dy) {
        if (panning_) {
            state_.panEnd();
        } else {
            state_.tap(unit(startX_ + dx, startY_ + dy));
        }
        panning_ = false;
        queue_draw();
    });
}

// Uses the present size, so positions stay right after the canvas has been resized.
UnitPoint CurvesCanvas::unit(double x, double y) const {
    return curveToUnit(x, y, get_allocated_width(), get_allocated_height());
}

bool CurvesCanvas::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintCurve(cr, get_allocated_width(), get_allocated_height(), state_.points(),
               kCurveChannels[state_.active()].colour);
    return true;
}

void CurvesCanvas::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
    // Asks for as much height as width, which makes the canvas square.
    minimum = natural = width;
}

// Builds the tabs, the canvas and the hint over one shared state. A tab's index is also its
// channel's index in kCurveChannels, so the two lists must match in length and order.
CurvesEditorView::CurvesEditorView(const CurveMap& input) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), state_(input) {
    set_name("curves-editor");
    tabRow_.set_homogeneous(true);
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        auto* tab = Gtk::manage(new Gtk::DrawingArea());
        tab->set_name(std::string("curves-tab-") + std::string(kCurveChannels[i].key));
        tab->set_size_request(-1, 28);
        tab->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
        // Compares with the active channel at each drawing, so a redraw is enough to move the
        // highlight.
        tab->signal_draw().connect([this, i, tab](const Cairo::RefPtr<Cairo::Context>& cr) {
            paintCurveTab(cr, tab->get_allocated_width(), tab->get_allocated_height(),
                          std::string(kCurveChannels[i].label), kCurveChannels[i].colour, state_.active() == i);
            return true;
        });
        // Kept in taps_ for the same reason as the canvas's drag gesture.
        taps_[i] = Gtk::GestureMultiPress::create(*tab);
        taps_[i]->set_button(GDK_BUTTON_PRIMARY);
        taps_[i]->signal_released().connect([this, i](int, double, double) { select(i); });
        tabs_[i] = tab;
        tabRow_.pack_start(*tab, true, true);
    }
    pack_start(tabRow_, false, false);
    canvas_.set_margin_top(12);
    pack_start(canvas_, false, false);
    hint_.set_name("curves-hint");
    hint_.set_text(tr("curves_hint"));
    hint_.set_xalign(0);
    hint_.set_line_wrap(true);
    hint_.set_margin_top(6);
    hint_.get_style_context()->add_class("dim-label");
    auto attrs = Pango::AttrList();
    auto size = Pango::Attribute::create_attr_scale(0.85);
    attrs.insert(size);
    hint_.set_attributes(attrs);
    pack_start(hint_, false, false);
}

// All tabs are redrawn because the one that was active has to lose its highlight too.
void CurvesEditorView::select(std::size_t channel) {
    state_.setActive(channel);
    for (auto* tab : tabs_) tab->queue_draw();
    canvas_.queue_draw();
}

void CurvesEditorView::reset() {
    state_.reset();
    // Tabs do not draw the curve's points, so only the canvas is redrawn.
    canvas_.queue_draw();
}

}  // namespace detail

// Gives the edited curves after Apply and nothing after Cancel, so the caller can tell the two
// apart.
Task<std::optional<CurveMap>> CurvesEditorDialog::show(support::EditorContext& context, CurveMap curves) {
    auto showing = context.modals.show<CurveMap>([&](support::Modal<CurveMap> modal) {
        auto* view = Gtk::manage(new detail::CurvesEditorView(curves));
        auto* reset = dialogButton("curves-reset", tr("curves_reset"), [view] { view->reset(); });
        auto* cancel = dialogButton("curves-cancel", tr("curves_cancel"), [modal] { modal.cancel(); });
        // The result is taken from the view at the press, so it holds the edits made up to then.
        auto* apply = dialogButton("curves-apply", tr("curves_apply"),
                                   [modal, view] { modal.answer(view->state().result()); }, true);
        // Reset comes first in the tab order: the focus starts on the main action.
        pyrane::ui::layers::focusOnOpen(*apply);
        return recordDialogFrame(tr("curves_title"), "", kCurvesWidth, view, {reset, cancel, apply});
    });
    co_return co_await showing;
}

}  // namespace talvo::ui::editor
