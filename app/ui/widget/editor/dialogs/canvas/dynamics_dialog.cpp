// The dynamics dialog's widgets: two sections of slider rows redrawn from each timeline state.
#include "ui/widget/editor/dialogs/canvas/dynamics_dialog.hpp"

#include <gtkmm.h>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/canvas/dynamics_dialog_model.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/dialog_controls.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
using pyrane::core::Task;
using pyrane::platform::tr;

namespace detail {

namespace {

Gtk::Label* caption(const std::string& text) {
    auto* l = Gtk::manage(new Gtk::Label());
    l->set_text(text);
    l->set_xalign(0);
    l->get_style_context()->add_class("dim-label");
    return l;
}

}  // namespace

// Slider moves go through writer_ to the timeline, and the listener brings the resulting state
// back to refresh, which sets the rows. The sliders thus follow the timeline, including changes
// made outside this view such as the reset button's.
class DynamicsDialog : public Gtk::Box {
public:
    DynamicsDialog(be::TimelineCubit& timeline, std::string clipId, std::function<void()> close)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), writer_(timeline, std::move(clipId)), close_(std::move(close)) {
        set_name("dynamics-dialog");
        // A missing clip falls back to default values so the rows can still be built; the refresh
        // that ends the constructor then closes the dialog.
        const auto v = dynamicsRecord(timeline.current(), writer_.clipId()).value_or(DynamicsRecord{}).values;
        // The same pair serves all three rows, so a drag on any of them is bracketed as one
        // gesture on the writer.
        auto begin = [this] { writer_.beginGesture(); };
        auto end = [this] { writer_.endGesture(); };
        pack_start(*caption(tr("dyn_compressor")), false, false);
        threshold_ = row("dyn-threshold",
                         {tr("dyn_threshold"), -60, 0, 60, [this](double x, bool live) { writer_.threshold(x, live); },
                          begin, end},
                         v.threshold, dynThresholdText(v.threshold));
        ratio_ = row("dyn-ratio",
                     {tr("dyn_ratio"), 1, 20, 38, [this](double x, bool live) { writer_.ratio(x, live); }, begin, end},
                     v.ratio, dynRatioText(v.ratio));
        auto* reverb = caption(tr("dyn_reverb"));
        reverb->set_margin_top(12);
        pack_start(*reverb, false, false);
        reverb_ = row("dyn-amount",
                      {tr("dyn_amount"), 0, 100, 100, [this](double x, bool live) { writer_.reverb(x, live); }, begin,
                       end},
                      v.reverb, dynReverbText(v.reverb));
        // Listening starts only after the rows exist, because refresh dereferences all three row
        // pointers.
        subscription_ = timeline.listen([this](const be::timeline::StatePtr& state) { refresh(*state); });
        refresh(timeline.current());
    }

private:
    // Builds a slider, names it and packs it at the end, so the call order is the order on screen.
    // The returned pointer is what refresh updates later.
    Gtk::Widget* row(const char* name, GestureSliderSpec spec, double value, const std::string& text) {
        auto* w = gestureSlider(std::move(spec), value, text);
        w->set_name(name);
        pack_start(*w, false, false);
        return w;
    }
    void refresh(const be::timeline::TimelineState& state) {
        const auto record = dynamicsRecord(state, writer_.clipId());
        if (!record) {
            // The clip is gone: close rather than show another one's values.
            subscription_.cancel();
            // The subscription is cancelled before this call, so a state sent while the dialog
            // closes does not enter refresh again.
            if (close_) close_();
            return;
        }
        const auto& v = record->values;
        setLabelledSlider(*threshold_, v.threshold, dynThresholdText(v.threshold));
        setLabelledSlider(*ratio_, v.ratio, dynRatioText(v.ratio));
        setLabelledSlider(*reverb_, v.reverb, dynReverbText(v.reverb));
    }

    DynamicsWriter writer_;
    std::function<void()> close_;
    Gtk::Widget* threshold_ = nullptr;
    Gtk::Widget* ratio_ = nullptr;
    Gtk::Widget* reverb_ = nullptr;
    // Declared last and so destroyed first, ahead of the writer and the close callback that the
    // listener uses.
    pyrane::core::Subscription subscription_;
};

}  // namespace detail

// The id is taken by value, so the coroutine keeps its own copy while it is suspended on the open
// dialog.
Task<> showClipDynamicsDialog(support::EditorContext& context, std::string clipId) {
    auto& timeline = context.holders.timeline();
    const auto record = dynamicsRecord(timeline.current(), clipId);
    // This one read decides whether anything opens and also supplies the label in the frame.
    // refresh updates only the sliders, so the label stays as it was on opening.
    if (!record) co_return;
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        // The modal handle is captured by value because the close callbacks run after this builder
        // has returned.
        auto* view = Gtk::manage(new detail::DynamicsDialog(timeline, clipId, [modal] { modal.cancel(); }));
        // Uses a short-lived writer of its own, so the button holds just the timeline reference
        // and a copy of the id, not the view.
        auto* reset = dialogButton("dyn-reset", tr("dyn_reset"), [&timeline, clipId] { DynamicsWriter(timeline, clipId).reset(); });
        auto* close = dialogButton("dyn-close", tr("dialog_close"), [modal] { modal.cancel(); }, true);
        return recordDialogFrame(tr("dyn_title"), record->label, kDynamicsWidth, view, {reset, close});
    });
    // Both ways out shown here cancel the modal, so its bool result carries nothing and is
    // dropped.
    co_await showing;
}

}  // namespace talvo::ui::editor
