// The speed-ramp dialog's widgets: the hint, the ramp canvas, the pieces slider and the pitch box.
#include "ui/widget/editor/dialogs/canvas/speed_ramp_dialog.hpp"

#include <cmath>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/bin/bin_drag_model.hpp"
#include "ui/widget/editor/dialogs/dialog_controls.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/canvas/speed_ramp_dialog_paint.hpp"
#include "ui/widget/editor/dialogs/canvas/speed_ramp_dialog_parts.hpp"

namespace talvo::ui::editor {

using pyrane::core::Task;
using pyrane::platform::tr;

namespace detail {

// The canvas works on its own copy of the points. The gestures only collect positions; state_
// decides what each one means and returns a new list, or none, which emit takes over.
RampCurveEditor::RampCurveEditor(const RampPoints& points, std::function<void(RampPoints)> onChange)
    : points_(points), onChange_(std::move(onChange)) {
    set_name("ramp-curve");
    // The width of -1 sets no minimum and leaves it to the parent; only the height is fixed.
    set_size_request(-1, static_cast<int>(kRampCurveHeight));
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
    drag_ = Gtk::GestureDrag::create(*this);
    drag_->set_button(GDK_BUTTON_PRIMARY);
    drag_->signal_drag_begin().connect([this](double x, double y) {
        startX_ = x;
        startY_ = y;
        // A press away from every point holds nothing, and the updates that follow then return
        // none and change nothing.
        state_.dragStart(points_, x, y, get_allocated_width(), get_allocated_height());
        queue_draw();
    });
    drag_->signal_drag_update().connect([this](double dx, double dy) {
        // The signal gives offsets from the press, not positions: a press at x = 40 with dx = 15
        // means x = 55.
        emit(state_.dragMove(points_, startX_ + dx, startY_ + dy, get_allocated_width(), get_allocated_height()));
    });
    drag_->signal_drag_end().connect([this](double, double) {
        state_.dragEnd();
        // The picture depends on the held point, so letting go needs a redraw even when no point
        // moved.
        queue_draw();
    });
    press_ = Gtk::GestureMultiPress::create(*this);
    // Button 0 listens to every button, because this one gesture serves both the secondary press
    // and the primary double press. The handler sorts them out.
    press_->set_button(0);
    press_->signal_pressed().connect([this](int n, double x, double y) {
        const auto button = press_->get_current_button();
        const double w = get_allocated_width(), h = get_allocated_height();
        if (button == GDK_BUTTON_SECONDARY) {
            emit(state_.secondaryPress(points_, x, y, w, h));
        } else if (button == GDK_BUTTON_PRIMARY && n == 2) {
            emit(state_.doubleTap(points_, x, y, w, h));
        }
    });
}

// None means the gesture changed nothing, so there is neither a redraw nor a callback. Otherwise
// the copy into points_ has to come before the move into the callback, which may leave the list
// empty.
void RampCurveEditor::emit(std::optional<RampPoints> next) {
    if (!next) return;
    points_ = *next;
    queue_draw();
    if (onChange_) onChange_(std::move(*next));
}

// Does not call onChange_, so points set from outside are not reported back to their sender.
void RampCurveEditor::setPoints(const RampPoints& points) {
    points_ = points;
    queue_draw();
}

bool RampCurveEditor::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintRampCurve(cr, get_allocated_width(), get_allocated_height(), points_, state_.dragged());
    return true;
}

}  // namespace detail

namespace {

// The state is taken by value as a shared pointer, so the coroutine's frame keeps it alive across
// the wait. The timeline is only referenced and must outlive the probe.
Task<> learnSourceLength(std::shared_ptr<detail::SpeedRampDialogState> state, bloc::editor::TimelineCubit& timeline,
                         std::string path) {
    auto probing = probeMedia(timeline, std::move(path));
    const auto probe = co_await probing;
    // A failed probe, a still image or a length of zero leaves sourceLength as it was.
    if (probe && !probe->still && probe->duration > 0) state->sourceLength = probe->duration;
}

}  // namespace

// Copies the clip's ramp into a shared state, starts the length probe, shows the dialog and waits
// for its answer. The widgets edit only that state. Removing and baking write to the timeline
// after the answer, while a live ramp is written by its button beforehand because it may be
// refused.
Task<> showSpeedRampDialog(support::EditorContext& context, std::string clipId) {
    auto& timeline = context.holders.timeline();
    auto opened = detail::SpeedRampDialogState::open(timeline.current(), clipId);
    if (!opened) co_return;
    // The edited copy lives as long as the dialog's widgets and its answer.
    auto state = std::make_shared<detail::SpeedRampDialogState>(std::move(*opened));
    // The file's length bounds what a live ramp may read; the engine answers while the dialog opens.
    std::optional<Task<>> learning;
    // The task is held in a local of this coroutine, so it exists for as long as the dialog is
    // awaited. A clip without a path has nothing to probe.
    if (auto clip = timeline.clip(clipId); clip && clip->path) learning = learnSourceLength(state, timeline, *clip->path);
    enum class Action { remove, bake, live };
    auto showing = context.modals.show<Action>([&](support::Modal<Action> modal) {
        auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
        body->set_name("speed-ramp-dialog");
        auto* hint = Gtk::manage(new Gtk::Label());
        hint->set_text(tr("speed_ramp_live_hint"));
        hint->set_xalign(0);
        hint->set_line_wrap(true);
        // Together with wrapping, this keeps a long translation from asking for its full width and
        // stretching the dialog.
        hint->set_max_width_chars(1);
        hint->get_style_context()->add_class("dim-label");
        body->pack_start(*hint, false, false);
        // The callback holds its own share of the state, since it runs long after this builder has
        // returned. It copies each edit back, because baking and applying read the state and not
        // the canvas.
        auto* curve = Gtk::manage(new detail::RampCurveEditor(state->points, [state](RampPoints p) {
            state->points = std::move(p);
        }));
        body->pack_start(*curve, false, false);
        auto* segmentsRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        auto* segmentsLabel = Gtk::manage(new Gtk::Label());
        segmentsLabel->set_text(tr("speed_ramp_segments"));
        auto* segmentsValue = Gtk::manage(new Gtk::Label());
        segmentsValue->set_name("speed-ramp-segments-value");
        segmentsValue->set_width_chars(3);
        segmentsValue->set_text(std::to_string(std::lround(state->segments)));
        auto* segments = Gtk::manage(new Gtk::Scale(Gtk::ORIENTATION_HORIZONTAL));
        segments->set_name("speed-ramp-segments");
        wheelScrollsBody(*segments);
        // The last argument, the page size, must be 0: a scale stops at its upper limit less the
        // page size, so the highest count would be out of reach.
        segments->set_adjustment(Gtk::Adjustment::create(state->segments, kRampMinSegments, kRampMaxSegments, 1, 1, 0));
        segments->set_digits(0);
        segments->set_round_digits(0);
        segments->set_draw_value(false);
        segments->set_hexpand(true);
        segments->signal_value_changed().connect([state, segments, segmentsValue] {
            // Rounded here so that the stored count and the label agree: 7.4 is kept as 7.
            state->segments = std::round(segments->get_value());
            segmentsValue->set_text(std::to_string(std::lround(state->segments)));
        });
        segmentsRow->pack_start(*segmentsLabel, false, false);
        segmentsRow->pack_start(*segmentsValue, false, false);
        segmentsRow->pack_start(*segments, true, true);
        body->pack_start(*segmentsRow, false, false);
        auto* pitch = Gtk::manage(new Gtk::CheckButton());
        pitch->set_name("speed-ramp-pitch");
        pitch->set_label(tr("clip_pitch_lock"));
        // An underscore in the translated text is shown as it is and does not mark a shortcut key.
        pitch->set_use_underline(false);
        pitch->set_active(state->preservePitch);
        pitch->signal_toggled().connect([state, pitch] { state->preservePitch = pitch->get_active(); });
        body->pack_start(*pitch, false, false);
        auto* refusal = Gtk::manage(new Gtk::Label());
        refusal->set_name("speed-ramp-refusal");
        refusal->set_xalign(0);
        refusal->set_line_wrap(true);
        refusal->set_max_width_chars(1);
        // Keeps a show_all on the dialog from revealing the empty line; it appears only once a
        // refusal calls show.
        refusal->set_no_show_all(true);
        body->pack_start(*refusal, false, false);

        std::vector<Gtk::Widget*> actions;
        // Makes one click handler per action. Each copies the modal handle, as the handlers
        // outlive this builder.
        auto answer = [modal](Action a) { return [modal, a] { modal.answer(a); }; };
        // Depends on whether the clip had a ramp when the dialog opened, not on the points drawn
        // since.
        if (state->hadRamp)
            actions.push_back(dialogButton("speed-ramp-remove", tr("speed_ramp_remove"), answer(Action::remove)));
        actions.push_back(dialogButton("speed-ramp-cancel", tr("dialog_cancel"), [modal] { modal.cancel(); }));
        actions.push_back(dialogButton("speed-ramp-bake", tr("speed_ramp_bake"), answer(Action::bake)));
        // Applied before the dialog closes: a ramp that cannot be applied keeps it open, saying why.
        actions.push_back(dialogButton(
            "speed-ramp-apply", tr("speed_ramp_apply_live"),
            [modal, state, refusal, &timeline] {
                // The result is a translation key for the reason, or none on success, and only
                // success goes on to close the dialog.
                if (auto why = state->applyLive(timeline)) {
                    refusal->set_text(tr(*why));
                    refusal->show();
                    return;
                }
                modal.answer(Action::live);
            },
            true));
        return recordDialogFrame(tr("speed_ramp_title"), "", kRampDialogWidth, body, actions);
    });
    const auto action = co_await showing;
    // Closing without an action leaves nothing more to write.
    if (!action) co_return;
    switch (*action) {
        case Action::remove: state->remove(timeline); break;
        case Action::bake: state->bake(timeline); break;
        case Action::live: break;  // applied by its button
    }
}

}  // namespace talvo::ui::editor
