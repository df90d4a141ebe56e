/*
 * Declares the curve canvas and the dialog box around it. The dialog owns the writer and lends it
 * to the canvas by reference, so both send their edits along one path. New values reach the canvas
 * through setValues.
 */
#pragma once
// The EQ dialog's widgets, for tests that drive them.
#include <gtkmm.h>

#include <array>
#include <functional>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/cubit.hpp"
#include "ui/widget/editor/dialogs/canvas/eq_dialog_model.hpp"

namespace talvo::ui::editor::detail {

class EqCurveEditor : public Gtk::DrawingArea {
public:
    explicit EqCurveEditor(EqWriter& writer);
    ~EqCurveEditor() override;
    void setValues(const EqValues& values);
    std::optional<bloc::editor::EqBand> dragged() const { return state_.dragged(); }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_scroll_event(GdkEventScroll* event) override;

private:
    EqWriter& writer_;
    EqValues values_;
    EqCurveEditorState state_;
    EqWheel wheel_;
    // Drag updates report offsets from the press, so its position is kept to work out where the
    // pointer is.
    double startX_ = 0, startY_ = 0;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
};

class EqDialog : public Gtk::Box {
public:
    EqDialog(bloc::editor::TimelineCubit& timeline, bloc::editor::PlaybackCubit& playback, bool clip, std::string id,
             std::function<void()> close);
    EqCurveEditor& curve() { return curve_; }

private:
    void refresh(const bloc::editor::timeline::TimelineState& state);

    bloc::editor::PlaybackCubit& playback_;
    // Must stay declared before curve_, which is built with a reference to it; members are
    // constructed in declaration order.
    EqWriter writer_;
    std::function<void()> close_;
    EqCurveEditor curve_{writer_};
    EqValues shown_;
    std::array<Gtk::Widget*, 3> gains_{};
    std::array<Gtk::Widget*, 3> freqs_{};
    Gtk::Widget* q_ = nullptr;
    std::array<Gtk::Label*, 3> autoStatus_{};
    std::array<Gtk::Button*, 3> autoAdd_{};
    std::array<Gtk::Button*, 3> autoClear_{};
    // Declared last, so it is destroyed before every other member.
    pyrane::core::Subscription subscription_;
};

}  // namespace talvo::ui::editor::detail
