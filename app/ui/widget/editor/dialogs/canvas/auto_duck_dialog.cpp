// The auto-duck dialog's widgets, rebuilt when the candidates or the selection change, and its
// apply button, which shows progress while the loudness analysis runs.
#include "ui/widget/editor/dialogs/canvas/auto_duck_dialog.hpp"

#include <gtkmm.h>

#include <cmath>

#include <fmt/format.h>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/life_token.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/canvas/auto_duck_dialog_model.hpp"
#include "ui/widget/editor/dialogs/dialog_controls.hpp"
#include "ui/widget/editor/dialogs/dialog_texts_model.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
using pyrane::core::Task;
using pyrane::platform::tr;

namespace detail {

// The dialog's body. Settings live in the shared state, not in the widgets, so the widgets can be
// thrown away and made again from it. Timeline changes arrive through refresh(), which rebuilds
// only when something shown here differs, and run() hands the state to the analysis.
class AutoDuckDialog : public Gtk::Box {
public:
    AutoDuckDialog(support::EditorContext& context, std::string trackId, Gtk::Button& apply,
                   std::function<void()> close)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), context_(context), apply_(apply), close_(std::move(close)),
          state_(std::make_shared<AutoDuckDialogState>()) {
        set_name("auto-duck-dialog");
        // Must be set before the first refresh(), which closes the dialog when it finds no track
        // with this id.
        state_->targetId = std::move(trackId);
        applyLabel_.set_text(tr("duck_apply"));
        applyRow_.pack_start(applyLabel_, true, true);
        applyRow_.pack_start(spinner_, false, false);
        apply_.add(applyRow_);
        applyRow_.show();
        // Keeps a show_all() from revealing the spinner; updateApply() shows it only while busy.
        spinner_.set_no_show_all(true);
        apply_.signal_clicked().connect([this] { run(); });
        subscription_ = context_.holders.timeline().listen([this](const be::timeline::StatePtr& s) { refresh(*s); });
        refresh(context_.holders.timeline().current());
    }

private:
    void refresh(const be::timeline::TimelineState& state) {
        if (!state.trackById(state_->targetId)) {
            // The ducked track is gone: close and write nothing.
            subscription_.cancel();
            // An analysis still in progress sees its watch end, returns false and leaves the
            // timeline alone.
            token_.end();
            if (close_) close_();
            return;
        }
        // Comes before the rebuild so that the preselected trigger is already ticked when its box
        // is made.
        state_->build(state);
        const auto candidates = duckCandidates(state, state_->targetId);
        const auto selected = selectedTargetClips(state, state_->targetId).size();
        // The key holds what decides which widgets exist. Two selected clips, loudness on and one
        // track a1 called Voice give "2+", a newline, "a1", a tab and "Voice". Slider values are
        // left out, and an unrelated timeline edit yields the same key, so a slider being dragged
        // is not replaced.
        std::string key = std::to_string(selected) + (state_->useRms ? "+" : "-");
        for (const auto& c : candidates) key += "\n" + c.id + "\t" + c.label;
        if (key != shownKey_) {
            shownKey_ = key;
            rebuild(candidates, selected);
        }
        // Without a candidate there is nothing to duck under, so the button is hidden rather than
        // greyed out.
        apply_.set_visible(!candidates.empty());
        updateApply();
    }

    void rebuild(const std::vector<DuckCandidate>& candidates, std::size_t selected) {
        // get_children() returns a list of its own, so removing a child does not disturb the loop.
        for (auto* child : get_children()) remove(*child);
        if (candidates.empty()) {
            auto* none = Gtk::manage(new Gtk::Label());
            none->set_name("duck-no-trigger");
            none->set_text(tr("duck_no_trigger"));
            none->set_xalign(0);
            none->set_line_wrap(true);
            pack_start(*none, false, false);
            show_all();
            return;
        }
        auto* caption = Gtk::manage(new Gtk::Label());
        caption->set_text(tr("duck_trigger"));
        caption->set_xalign(0);
        caption->get_style_context()->add_class("dim-label");
        pack_start(*caption, false, false);
        for (const auto& c : candidates) {
            // The tick comes from the state, so the user's choices survive a rebuild.
            auto* box = check("duck-trigger-" + c.id, c.label, state_->triggers.contains(c.id));
            // The id is copied because `c` refers to a list that ends with the refresh.
            box->signal_toggled().connect([this, box, id = c.id] {
                if (box->get_active()) {
                    state_->triggers.insert(id);
                } else {
                    state_->triggers.erase(id);
                }
                updateApply();
            });
        }
        auto* rms = check("duck-rms", tr("duck_rms"), state_->useRms);
        rms->signal_toggled().connect([this, rms] {
            // Flipping this changes the sign in the key, so the refresh below rebuilds the widgets
            // with or without the threshold slider.
            state_->useRms = rms->get_active();
            // Rebuilt after this handler: the box is not removed while it emits.
            Glib::signal_idle().connect_once([this, watch = token_.watch()] {
                if (watch) refresh(context_.holders.timeline().current());
            });
        });
        // The range of 50 dB in 50 divisions gives steps of 1 dB.
        if (state_->useRms)
            slider("duck-threshold", tr("duck_threshold"), &AutoDuckDialogState::threshold, -60, -10, 50, wholeDbText);
        // The box exists only while target clips are selected. The setting keeps its value when
        // the box goes, but applyAutoDuck ignores it when nothing is selected.
        if (selected > 0) {
            auto* only = check("duck-selected-only", tr("duck_selected_only", {std::to_string(selected)}),
                               state_->selectedOnly);
            only->signal_toggled().connect([this, only] { state_->selectedOnly = only->get_active(); });
        }
        slider("duck-depth", tr("duck_depth"), &AutoDuckDialogState::depth, -40, 0, 40, wholeDbText);
        // The range is 0.95 s in 19 divisions, so one step is 0.05 s.
        slider("duck-ramp", tr("duck_ramp"), &AutoDuckDialogState::ramp, 0.05, 1.0, 19,
               [](double s) { return fmt::format("{:.2f} s", s); });
        show_all();
    }

    // Appends a check box to the dialog. Its value is set before the caller connects a handler, so
    // creating it does not count as a toggle.
    Gtk::CheckButton* check(const std::string& name, const std::string& text, bool on) {
        auto* box = Gtk::manage(new Gtk::CheckButton());
        box->set_name(name);
        box->set_label(text);
        // A track name such as my_track must show its underscore instead of turning it into a
        // shortcut mark.
        box->set_use_underline(false);
        box->set_active(on);
        pack_start(*box, false, false);
        return box;
    }

    // Appends a slider bound to one number of the state, named by a member pointer, with `text`
    // formatting the shown value.
    void slider(const char* name, const std::string& label, double AutoDuckDialogState::*field, double min,
                double max, int divisions, std::function<std::string(double)> text) {
        // The callback needs the row that labelledSlider is only about to return, so it looks it
        // up through this holder. Until the holder is filled, a call stores the value and leaves
        // the row alone.
        auto holder = std::make_shared<Gtk::Widget*>(nullptr);
        auto* row = labelledSlider(
            label, text(state_.get()->*field),
            [this, holder, field, text](double v) {
                state_.get()->*field = v;
                if (*holder) setLabelledSlider(**holder, v, text(v));
            },
            state_.get()->*field, min, max, divisions);
        *holder = row;
        row->set_name(name);
        pack_start(*row, false, false);
    }

    // Brings the button in line with the state: disabled while busy or without a trigger, with the
    // spinner taking the label's place during the analysis. Call it after a change to the triggers
    // or to busy.
    void updateApply() {
        apply_.set_sensitive(state_->canApply());
        applyLabel_.set_visible(!state_->busy);
        spinner_.set_visible(state_->busy);
        if (state_->busy) {
            spinner_.start();
        } else {
            spinner_.stop();
        }
    }

    // Starts the apply run with the playback rate of this moment. The state is shared with the
    // run, so it stays valid if the dialog closes first.
    void run() {
        if (!state_->canApply()) return;
        auto watch = token_.watch();
        detail::AutoDuckRun r{context_.holders.timeline(), context_.holders.playback().state().rate,
                              context_.services.analysis.rms, [watch] { return watch.alive(); },
                              [this, watch] {
                                  // The run may report after the dialog has gone, so the watch is
                                  // tested before `this` is used.
                                  if (watch) updateApply();
                              }};
        auto running = applyAutoDuck(state_, std::move(r));
        // Copied so that the completion handler does not have to reach into the dialog for it.
        auto close = close_;
        // The handler holds the task itself, which keeps it until it completes. Only a run that
        // wrote closes the dialog; a failed one leaves it open.
        running.onComplete([running, watch, close] {
            if (!running.failed() && running.result() && watch && close) close();
        });
    }

    support::EditorContext& context_;
    // Sits in the frame's button row beside this box, not inside it.
    Gtk::Button& apply_;
    std::function<void()> close_;
    std::shared_ptr<AutoDuckDialogState> state_;
    Gtk::Box applyRow_{Gtk::ORIENTATION_HORIZONTAL, 0};
    Gtk::Label applyLabel_;
    Gtk::Spinner spinner_;
    // The key of the widgets now shown; empty before the first rebuild.
    std::string shownKey_;
    // Its watches tell idle callbacks and the analysis whether the dialog is still there.
    support::LifeToken token_;
    pyrane::core::Subscription subscription_;
};

}  // namespace detail

Task<> showAutoDuckDialog(support::EditorContext& context, std::string trackId) {
    const auto track = context.holders.timeline().current().trackById(trackId);
    if (!track) co_return;
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        auto* close = dialogButton("duck-close", tr("dialog_close"), [modal] { modal.cancel(); });
        auto* apply = dialogButton("duck-apply", "", nullptr, true);
        // A button holds a single child, so any label is taken out to make room for the row the
        // dialog adds.
        apply->remove();
        // Otherwise a show_all() on the frame would reveal a button that refresh() had hidden.
        apply->set_no_show_all(true);
        // Closing after a successful apply also goes through cancel(), so the modal's answer says
        // nothing about whether ducking was written.
        auto* view = Gtk::manage(new detail::AutoDuckDialog(context, trackId, *apply, [modal] { modal.cancel(); }));
        return recordDialogFrame(tr("duck_title"), track->label, kDuckDialogWidth, view, {close, apply});
    });
    co_await showing;
}

}  // namespace talvo::ui::editor
