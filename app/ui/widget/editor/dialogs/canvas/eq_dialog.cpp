// The EQ dialog's widgets: the curve canvas (drag a handle for a band's gain and frequency, the
// wheel for the mid Q) and the slider rows, all redrawn from each new timeline state.
#include "ui/widget/editor/dialogs/canvas/eq_dialog.hpp"

#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/canvas/eq_dialog_paint.hpp"
#include "ui/widget/editor/dialogs/canvas/eq_dialog_parts.hpp"
#include "ui/widget/editor/dialogs/dialog_controls.hpp"
#include "ui/widget/editor/dialogs/dialog_texts_model.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
using be::EqBand;
using pyrane::core::Task;
using pyrane::platform::tr;

namespace detail {

namespace {

// This order is the shared index for the keys, the widget arrays and the record's envelopePoints;
// reordering one means reordering all.
constexpr std::array<EqBand, 3> kBands{EqBand::low, EqBand::mid, EqBand::high};
constexpr std::array<const char*, 3> kBandKeys{"eq_low", "eq_mid", "eq_high"};

double gainOf(const EqValues& v, EqBand b) { return b == EqBand::low ? v.low : b == EqBand::mid ? v.mid : v.high; }
double freqOf(const EqValues& v, EqBand b) {
    return b == EqBand::low ? v.lowFreq : b == EqBand::mid ? v.midFreq : v.highFreq;
}

Gtk::Label* caption(const std::string& text) {
    auto* l = Gtk::manage(new Gtk::Label());
    l->set_text(text);
    l->set_xalign(0);
    return l;
}

}  // namespace

// A press picks a handle through state_, and drag updates write that band's gain and frequency to
// the writer. The new values come back through setValues, so the canvas draws what the timeline
// holds and not the raw pointer position.
EqCurveEditor::EqCurveEditor(EqWriter& writer) : writer_(writer) {
    set_name("eq-curve");
    set_size_request(-1, static_cast<int>(kEqCurveHeight));
    // A drawing area does not receive these events unless asked. Both scroll masks are set because
    // on_scroll_event handles smooth and stepped wheels.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::SCROLL_MASK |
               Gdk::SMOOTH_SCROLL_MASK);
    drag_ = Gtk::GestureDrag::create(*this);
    drag_->set_button(GDK_BUTTON_PRIMARY);
    drag_->signal_drag_begin().connect([this](double x, double y) {
        // Drag updates arrive as offsets from the press, so its position is kept: a press at (100,
        // 40) with offset (5, -10) means (105, 30).
        startX_ = x;
        startY_ = y;
        // The gesture opens only when state_ accepts the press, so a press elsewhere on the canvas
        // starts no edit.
        if (state_.begin(values_, x, y, get_allocated_width(), get_allocated_height())) writer_.beginGesture();
        queue_draw();
    });
    drag_->signal_drag_update().connect([this](double dx, double dy) {
        auto move = state_.moveTo(startX_ + dx, startY_ + dy, get_allocated_width(), get_allocated_height());
        if (!move) return;
        // Both writes are live and fall inside the gesture opened on the press.
        writer_.setGain(move->band, move->gain, true);
        writer_.setFreq(move->band, move->frequency, true);
    });
    drag_->signal_drag_end().connect([this](double, double) {
        // Ends the gesture only when state_ reports a drag, which pairs this with the conditional
        // begin above.
        if (state_.end()) writer_.endGesture();
        queue_draw();
    });
}

// Closes a gesture left open when the widget goes away in mid-drag. writer_ is a reference, so its
// owner must keep the writer alive until this has run.
EqCurveEditor::~EqCurveEditor() {
    if (state_.end()) writer_.endGesture();
}

void EqCurveEditor::setValues(const EqValues& values) {
    values_ = values;
    queue_draw();
}

bool EqCurveEditor::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintEqCurve(cr, get_allocated_width(), get_allocated_height(), values_, state_.dragged());
    return true;
}

bool EqCurveEditor::on_scroll_event(GdkEventScroll* event) {
    Gtk::DrawingArea::on_scroll_event(event);
    int notches = 0;
    // Smooth events carry their movement in delta_y, stepped ones only a direction. Horizontal
    // steps match neither branch and leave notches at 0.
    if (event->direction == GDK_SCROLL_SMOOTH) {
        notches = wheel_.smooth(event->delta_y);
    } else if (event->direction == GDK_SCROLL_DOWN || event->direction == GDK_SCROLL_UP) {
        notches = wheel_.discrete(event->direction == GDK_SCROLL_DOWN);
    }
    // The event counts as handled even without a full notch, so it does not travel on to a parent
    // widget.
    if (notches == 0) return true;
    const double q = eqQAfterNotches(values_.midQ, notches);
    // A step that leaves Q unchanged writes nothing, which avoids an edit without effect.
    if (q != values_.midQ) writer_.setShape(std::nullopt, std::nullopt, q, std::nullopt);
    return true;
}

// Builds the curve, the gain rows and the shape rows from one read of the record, then subscribes.
// The curve and the sliders write through the same writer_, and refresh sets them all from the
// resulting state.
EqDialog::EqDialog(be::TimelineCubit& timeline, be::PlaybackCubit& playback, bool clip, std::string id,
                   std::function<void()> close)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), playback_(playback), writer_(timeline, clip, std::move(id)),
      close_(std::move(close)) {
    set_name("eq-dialog");
    const auto record = eqRecord(timeline.current(), clip, writer_.id());
    // Must be set before the rows, which take their starting values from it. With no record the
    // defaults stand in until the final refresh closes the dialog.
    shown_ = record ? record->values : EqValues{};
    curve_.setValues(shown_);
    pack_start(curve_, false, false);
    auto begin = [this] { writer_.beginGesture(); };
    auto end = [this] { writer_.endGesture(); };
    for (std::size_t i = 0; i < kBands.size(); ++i) {
        const EqBand band = kBands[i];
        gains_[i] = gestureSlider(
            {tr(kBandKeys[i]), -kEqGainRange, kEqGainRange, 48,
             [this, band](double v, bool live) { writer_.setGain(band, v, live); }, begin, end},
            gainOf(shown_, band), eqGainText(gainOf(shown_, band)));
        gains_[i]->set_name(std::string("eq-gain-") + std::string(be::eqBandKey(band)));
        pack_start(*gains_[i], false, false);
        // Only tracks get the automation row. For a clip the automation widgets are not created,
        // which is why refresh tests autoStatus_ before using them.
        if (clip) continue;
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
        row->set_name(std::string("eq-auto-") + std::string(be::eqBandKey(band)));
        auto* add = autoAdd_[i] = Gtk::manage(new Gtk::Button());
        add->set_name("eq-auto-add");
        add->set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
        add->set_tooltip_text(tr("eq_auto_key"));
        add->signal_clicked().connect([this, band] {
            // Reads the record at the moment of the click, so the point gets the band's current
            // gain at the current playback position. The false is right because this button exists
            // only for tracks.
            const auto rec = eqRecord(writer_.timeline().current(), false, writer_.id());
            if (rec) writer_.addPoint(band, playback_.state().position, gainOf(rec->values, band));
        });
        autoStatus_[i] = Gtk::manage(new Gtk::Label());
        autoStatus_[i]->set_name("eq-auto-status");
        autoStatus_[i]->set_xalign(0);
        autoClear_[i] = Gtk::manage(new Gtk::Button());
        autoClear_[i]->set_name("eq-auto-clear");
        autoClear_[i]->set_image_from_icon_name("edit-clear-symbolic", Gtk::ICON_SIZE_BUTTON);
        autoClear_[i]->set_tooltip_text(tr("eq_auto_clear"));
        // Keeps a show_all on the dialog from revealing the button; its visibility belongs to
        // refresh, which shows it only when the band has points.
        autoClear_[i]->set_no_show_all(true);
        autoClear_[i]->signal_clicked().connect([this, band] { writer_.clearPoints(band); });
        row->pack_start(*add, false, false);
        row->pack_start(*autoStatus_[i], true, true);
        row->pack_start(*autoClear_[i], false, false);
        pack_start(*row, false, false);
    }
    pack_start(*Gtk::manage(new Gtk::Separator()), false, false, 4);
    pack_start(*caption(tr("eq_shape")), false, false);
    for (std::size_t i = 0; i < kBands.size(); ++i) {
        const EqBand band = kBands[i];
        const auto range = eqBandRange(band);
        // The slider runs over 0..1 and the band's range maps it to a frequency. The write uses
        // unitToFreq and the display freqToUnit, and both need the same range for the thumb to
        // stay where it was dropped.
        freqs_[i] = gestureSlider({tr(kBandKeys[i]), 0, 1, std::nullopt,
                                   [this, band, range](double u, bool live) {
                                       writer_.setFreq(band, be::unitToFreq(u, range.min, range.max), live);
                                   },
                                   begin, end},
                                  be::freqToUnit(freqOf(shown_, band), range.min, range.max),
                                  eqFreqText(freqOf(shown_, band)));
        freqs_[i]->set_name(std::string("eq-freq-") + std::string(be::eqBandKey(band)));
        // Q belongs to the mid band. Packing it here, ahead of the high slider, gives the order
        // low, mid, Q, high.
        if (band == EqBand::high) {
            q_ = gestureSlider({tr("eq_q"), kEqMinQ, kEqMaxQ, 97,
                                [this](double q, bool live) {
                                    writer_.setShape(std::nullopt, std::nullopt, q, std::nullopt, live);
                                },
                                begin, end},
                               shown_.midQ, eqQText(shown_.midQ));
            q_->set_name("eq-q");
            pack_start(*q_, false, false);
        }
        pack_start(*freqs_[i], false, false);
    }
    subscription_ = timeline.listen([this](const be::timeline::StatePtr& state) { refresh(*state); });
    // Runs last because it dereferences every slider, q_ included.
    refresh(timeline.current());
}

// Copies one state into shown_, the curve and all rows. It runs on construction and again for each
// state the listener delivers.
void EqDialog::refresh(const be::timeline::TimelineState& state) {
    const auto record = eqRecord(state, writer_.clip(), writer_.id());
    if (!record) {
        // The record is gone: close rather than show another one's values.
        subscription_.cancel();
        if (close_) close_();
        return;
    }
    shown_ = record->values;
    curve_.setValues(shown_);
    for (std::size_t i = 0; i < kBands.size(); ++i) {
        const EqBand band = kBands[i];
        const auto range = eqBandRange(band);
        setLabelledSlider(*gains_[i], gainOf(shown_, band), eqGainText(gainOf(shown_, band)));
        setLabelledSlider(*freqs_[i], be::freqToUnit(freqOf(shown_, band), range.min, range.max),
                          eqFreqText(freqOf(shown_, band)));
        if (!autoStatus_[i]) continue;
        const auto points = record->envelopePoints[i];
        autoStatus_[i]->set_text(points == 0 ? tr("eq_auto_off") : countText("eq_auto_pts", points));
        // Read before the visibility changes, since hiding the button takes its focus away.
        const bool hadFocus = autoClear_[i]->is_focus();
        autoClear_[i]->set_visible(points > 0);
        // A hidden focused button leaves the window without a focus, and Escape would no longer
        // reach the dialog.
        if (hadFocus && points == 0) autoAdd_[i]->grab_focus();
    }
    setLabelledSlider(*q_, shown_.midQ, eqQText(shown_.midQ));
}

}  // namespace detail

namespace {

// Shared by clips and tracks, with clip telling which kind the id names. An id without a record
// returns before any modal opens.
Task<> showEqDialog(support::EditorContext& context, bool clip, std::string id) {
    auto& timeline = context.holders.timeline();
    const auto record = eqRecord(timeline.current(), clip, id);
    if (!record) co_return;
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        // The view and both buttons hold copies of the modal handle and the id, as they outlive
        // this builder.
        auto* view = Gtk::manage(new detail::EqDialog(timeline, context.holders.playback(), clip, id,
                                                      [modal] { modal.cancel(); }));
        auto* reset = dialogButton("eq-reset", tr("eq_reset"), [&timeline, clip, id] { EqWriter(timeline, clip, id).reset(); });
        auto* close = dialogButton("eq-close", tr("dialog_close"), [modal] { modal.cancel(); }, true);
        return recordDialogFrame(tr("eq_title"), record->label, kEqDialogWidth, view, {reset, close}, true);
    });
    // Suspends until the modal closes, which keeps the coroutine's own id and record alive for
    // that time.
    co_await showing;
}

}  // namespace

// Not a coroutine itself: it moves the id into showEqDialog's parameter and hands back that task.
Task<> showClipEqDialog(support::EditorContext& context, std::string clipId) {
    return showEqDialog(context, true, std::move(clipId));
}

Task<> showTrackEqDialog(support::EditorContext& context, std::string trackId) {
    return showEqDialog(context, false, std::move(trackId));
}

}  // namespace talvo::ui::editor
