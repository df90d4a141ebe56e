/*
 * Shows analysis tools in a modal frame and supplies the labels, buttons and inputs their screens
 * are made of. The frame keeps no copy of a tool's state: whenever the tool reports a change, it
 * asks a describe function for a fresh AnalysisDialog, lets layoutFor pick the body and the
 * actions, and replaces its whole content. Progress takes a shorter path that only updates the
 * existing bar. Both signals travel through an AnalysisFrameHandle, which the tool's callbacks may
 * keep after the frame is gone. showTimelineDetector builds on showAnalysisTool for tools that
 * mark ranges on the timeline.
 */
#include "ui/widget/editor/dialogs/analysis/analysis_dialog.hpp"

#include <gtkmm.h>

#include <chrono>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/analysis/transcribe_dialog_model.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;
namespace theme = support::theme;

namespace {

// Ten steps a second for a bar with no known progress.
constexpr auto kPulse = std::chrono::milliseconds(100);

// Adds the style classes to the screen once per process. With no screen yet it returns without
// setting the flag, so a later call tries again. The helpers that build styled widgets call it
// first, and no set-up call is needed elsewhere.
void installStyle() {
    static bool installed = false;
    auto screen = Gdk::Screen::get_default();
    if (installed || !screen) return;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".talvo-ai-primary { color: " + theme::css(ai_colour::primary) + "; }\n"
        ".talvo-ai-secondary { color: " + theme::css(ai_colour::secondary) + "; }\n"
        ".talvo-ai-warning { color: " + theme::css(ai_colour::warning) + "; }\n"
        ".talvo-ai-field { font-size: 11px; color: " + theme::css(ai_colour::secondary) + "; }\n"
        ".talvo-ai-source { font-size: 13px; color: " + theme::css(ai_colour::primary) + "; }\n"
        ".talvo-ai-percent { font-size: 11px; color: " + theme::css(ai_colour::secondary) + "; }\n"
        ".talvo-ai-flat { background: none; border: none; box-shadow: none; }\n"
        ".talvo-ai-px-10 { font-size: 10px; }\n.talvo-ai-px-11 { font-size: 11px; }\n"
        ".talvo-ai-px-12 { font-size: 12px; }\n.talvo-ai-px-13 { font-size: 13px; }\n.talvo-ai-mono { font-family: monospace; }\n");
    Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed = true;
}

Gtk::Label* text(const std::string& value, const std::string& cls) {
    installStyle();
    auto* l = Gtk::manage(new Gtk::Label());
    l->set_text(value);
    l->set_xalign(0);
    l->set_line_wrap(true);
    // Together with wrapping, this keeps the label's natural width tiny: a long message breaks
    // into lines at the width it is given instead of widening the dialog.
    l->set_max_width_chars(1);
    l->get_style_context()->add_class(cls);
    return l;
}

// Works only for a button whose child is a plain label, as one made from text has; with any other
// child it does nothing.
void colourLabel(Gtk::Button& button, std::uint32_t colour) {
    if (auto* label = dynamic_cast<Gtk::Label*>(button.get_child())) {
        const auto c = theme::rgba(colour);
        Gdk::RGBA rgba;
        rgba.set_rgba(c.red, c.green, c.blue, c.alpha);
        label->override_color(rgba);
    }
}

// A missing action gives a disabled button, so callers can pass an empty function to mean "not
// available now". Flat buttons are text only; the others get the theme's suggested look.
Gtk::Button* button(const std::string& label, std::function<void()> action, bool flat) {
    installStyle();
    auto* b = Gtk::manage(new Gtk::Button(label));
    if (flat) b->get_style_context()->add_class("talvo-ai-flat");
    else b->get_style_context()->add_class("suggested-action");
    b->set_sensitive(static_cast<bool>(action));
    if (action) b->signal_clicked().connect([action = std::move(action)] { action(); });
    return b;
}

}  // namespace

Gtk::Widget* aiFieldLabel(const std::string& value) {
    auto* l = text(value, "talvo-ai-field");
    l->set_margin_top(12);
    l->set_margin_bottom(4);
    return l;
}
Gtk::Widget* aiMessage(const std::string& value) { return text(value, "talvo-ai-primary"); }
Gtk::Widget* aiWaiting(const std::string& value) { return text(value, "talvo-ai-secondary"); }
Gtk::Widget* aiError(const std::string& value) { return text(value, "talvo-ai-warning"); }

// The size is picked by class name, and installStyle defines 10 to 13 pixels only. Another number,
// such as 14, matches no rule and leaves the theme's size.
Gtk::Widget* aiNote(const std::string& value, int px) {
    auto* l = text(value, "talvo-ai-secondary");
    l->get_style_context()->add_class("talvo-ai-px-" + std::to_string(px));
    return l;
}

// Without a colour of its own the text takes the accent colour. The secondary colour marks the
// quieter actions, such as cancel and back.
Gtk::Button* aiAction(const std::string& label, std::function<void()> action, std::optional<std::uint32_t> colour) {
    auto* b = button(label, std::move(action), true);
    colourLabel(*b, colour.value_or(ai_colour::accent));
    return b;
}

Gtk::Button* aiFilled(const std::string& label, std::function<void()> action) {
    return button(label, std::move(action), false);
}

Gtk::Button* aiClose(std::function<void()> close) {
    auto* b = aiAction(tr("dialog_close"), std::move(close));
    b->set_name("ai-close");
    return b;
}

Gtk::Button* aiCancel(std::function<void()> close) {
    auto* b = aiAction(tr("dialog_cancel"), std::move(close), ai_colour::secondary);
    b->set_name("ai-cancel");
    return b;
}

Gtk::Button* aiBack(std::function<void()> action) {
    auto* b = aiAction(tr("dialog_back"), std::move(action), ai_colour::secondary);
    b->set_name("ai-back");
    return b;
}

// With a label, the column is label, bar and percentage; without one it is the bar alone, so there
// is no percentage for the frame to find later. The two widget names matter to tests or lookups by
// name: findPercent depends on "ai-progress-percent".
Gtk::Widget* aiProgress(const std::optional<std::string>& label, std::optional<double> progress) {
    installStyle();
    const auto look = progressLook(label, progress);
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
    column->set_name("ai-progress");
    auto* bar = Gtk::manage(new Gtk::ProgressBar());
    bar->set_name("ai-progress-bar");
    // An unknown progress leaves the bar at its initial 0, which schedulePulse reads as the sign
    // to pulse.
    if (!look.indeterminate) bar->set_fraction(look.fraction);
    if (label) {
        column->pack_start(*text(*label, "talvo-ai-primary"), false, false);
        bar->set_margin_top(12);
        column->pack_start(*bar, false, false);
        auto* percent = text(look.percent.value_or("0%"), "talvo-ai-percent");
        percent->set_name("ai-progress-percent");
        percent->set_margin_top(6);
        column->pack_start(*percent, false, false);
    } else {
        bar->set_margin_top(12);
        bar->set_margin_bottom(12);
        column->pack_start(*bar, false, false);
    }
    return column;
}

// Builds a snapshot of the row: a newly picked file appears only when the row is built again. An
// empty onPick gives a disabled pick button.
Gtk::Widget* SourceFileRow::build() const {
    installStyle();
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    row->set_name("ai-source-row");
    auto* name = Gtk::manage(new Gtk::Label());
    name->set_name("ai-source-name");
    name->set_xalign(0);
    name->set_hexpand(true);
    // Ellipsis and the tiny natural width belong together: the name fills the space the pick
    // button leaves, and a long one is cut at its end instead of pushing the dialog wider.
    name->set_ellipsize(Pango::ELLIPSIZE_END);
    name->set_max_width_chars(1);
    if (path) {
        name->set_text(fileNameOf(path));
        name->get_style_context()->add_class("talvo-ai-source");
    } else {
        name->set_text(tr("transcribe_no_source"));
        name->get_style_context()->add_class("talvo-ai-secondary");
    }
    row->pack_start(*name, true, true);
    auto* pick = aiAction(tr("transcribe_pick"), onPick);
    pick->set_name("ai-source-pick");
    row->pack_start(*pick, false, false);
    return row;
}

namespace {
// The coroutine holds the tool by shared pointer for as long as the file choice is open, while the
// picker is a bare pointer and has to outlive it. Only a true answer announces a change; a false
// one leaves the screen as it was.
pyrane::core::Task<> pickInto(std::shared_ptr<AnalysisTool> tool, SourcePicker* picker, support::FilePicker& files) {
    auto picking = picker->pickSource(files, tool->watch());
    if (co_await picking) tool->changed();
}
}  // namespace

// The click handler keeps the picker and files by address, so both must outlive the row and a file
// choice started from it.
Gtk::Widget* aiSourceRow(std::shared_ptr<AnalysisTool> tool, SourcePicker& picker, support::FilePicker& files) {
    SourceFileRow row{picker.source, [tool, picker = &picker, &files] { auto picking = pickInto(tool, picker, files); }};
    return row.build();
}

// The content of the modal. It owns one built tree at a time in shown_ and swaps it on each
// rebuild, so widgets from an earlier build must not be kept by anyone.
class AnalysisFrame : public Gtk::Box {
public:
    AnalysisFrame(std::function<AnalysisDialog()> describe, std::function<void()> close,
                  pyrane::core::EventLoop& timers, std::shared_ptr<AnalysisFrameHandle> handle)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL), describe_(std::move(describe)), close_(std::move(close)),
          timers_(timers), handle_(std::move(handle)) {
        set_name("analysis-dialog");
        // A plain box takes no focus by default; rebuild() needs to be able to put it here when
        // the focused control has gone.
        set_can_focus(true);
        handle_->frame = this;
        rebuild();
    }
    ~AnalysisFrame() override {
        // The handle may outlive the frame, so it is emptied here; later changes and progress then
        // go nowhere.
        handle_->frame = nullptr;
        alive_.reset();
        pulse_.cancel();
    }

    // Replaces the body and the actions with what describe_ says now. State that lives only in a
    // widget is lost here, so a tool has to store its choices itself.
    void rebuild() {
        // The timer and both pointers refer to widgets of the old tree, so they are cleared before
        // that tree is destroyed.
        pulse_.cancel();
        bar_ = nullptr;
        percent_ = nullptr;
        if (shown_) {
            remove(*shown_);
            shown_.reset();
        }
        const AnalysisDialog d = describe_();
        progressLabel_ = d.progressLabel;
        const auto layout = layoutFor(d);
        Gtk::Widget* body = nullptr;
        switch (layout.body) {
            // blockedView is called unchecked, unlike the views below: this relies on layoutFor
            // choosing blocked only when it is set. The configActions and failedActions
            // dereferenced further down rely on the same function.
            case BodyKind::blocked: body = d.blockedView(); break;
            case BodyKind::config: body = d.configView ? d.configView() : nullptr; break;
            case BodyKind::progress: body = aiProgress(d.progressLabel, d.progress); break;
            case BodyKind::result: body = d.resultView ? d.resultView() : nullptr; break;
            case BodyKind::done: body = d.doneView ? d.doneView() : nullptr; break;
            case BodyKind::empty: body = d.emptyView ? d.emptyView() : nullptr; break;
            case BodyKind::failed: body = d.failedView ? d.failedView() : nullptr; break;
        }
        // A phase without a view still needs a widget to measure and pack, so an empty box stands
        // in.
        if (!body) body = Gtk::manage(new Gtk::Box());
        EditorDialog frame;
        frame.title = d.title;
        frame.content = dialogWidth(DialogWidth{d.width}, body);
        frame.scrollable = false;
        // Back and a tool's results' actions together may be wider than the tool's content.
        frame.actionsInOneRow = true;
        auto add = [&](Gtk::Widget* w) { frame.actions.push_back(w); };
        auto addAll = [&](const ControlsFactory& f) {
            if (f)
                for (auto* w : f()) add(w);
        };
        for (auto slot : layout.actions) {
            switch (slot) {
                case ActionSlot::close: add(aiClose(close_)); break;
                case ActionSlot::cancel: add(aiCancel(close_)); break;
                case ActionSlot::run: {
                    auto* run = aiFilled(d.runLabel, d.onRun);
                    run->set_name("ai-run");
                    // button() has already disabled a run without an action, but this call
                    // overrides that. The action has to be tested again, or canRun alone would
                    // enable a button that does nothing.
                    run->set_sensitive(d.canRun && static_cast<bool>(d.onRun));
                    add(run);
                    break;
                }
                case ActionSlot::spinner: {
                    auto* spinner = Gtk::manage(new Gtk::Spinner());
                    spinner->set_name("ai-busy");
                    spinner->set_size_request(18, 18);
                    spinner->start();
                    add(spinner);
                    break;
                }
                case ActionSlot::wait: {
                    auto* wait = text(d.waitLabel, "talvo-ai-secondary");
                    wait->set_name("ai-wait");
                    // text() makes labels that wrap and ask for hardly any width; among the
                    // actions the words have to stay on one line.
                    wait->set_line_wrap(false);
                    add(wait);
                    break;
                }
                case ActionSlot::back: add(aiBack(d.onBack)); break;
                case ActionSlot::configControls: addAll(*d.configActions); break;
                case ActionSlot::resultControls: addAll(d.resultActions); break;
                case ActionSlot::failedControls: addAll(*d.failedActions); break;
            }
        }
        // shown_ owns the new tree and the box merely holds it, which is why the old one is first
        // removed and then reset above.
        shown_ = frame.build();
        pack_start(*shown_, true, true);
        if (layout.body == BodyKind::progress) {
            // The body came back as a plain widget, so the bar and the percentage are searched for
            // in the finished tree.
            bar_ = findBar(*shown_);
            percent_ = findPercent(*shown_);
            schedulePulse();
        }
        shown_->show_all();
        // The focused control may have gone with the old body: the focus stays inside the layer,
        // so Escape still reaches it.
        auto* top = dynamic_cast<Gtk::Window*>(get_toplevel());
        // During construction the frame is not in a window yet, so the first build takes no focus.
        // Focus already inside the frame is left alone.
        if (top && top->get_is_toplevel()) {
            auto* focus = top->get_focus();
            if (!focus || (focus != this && !focus->is_ancestor(*this))) grab_focus();
        }
    }

    // Updates the bar in place, so frequent reports neither recreate widgets nor move the focus.
    // Outside the progress body there is no bar and the report is dropped.
    void setProgress(std::optional<double> progress) {
        if (!bar_) return;
        const auto look = progressLook(progressLabel_, progress);
        if (!look.indeterminate) bar_->set_fraction(look.fraction);
        if (percent_ && look.percent) percent_->set_text(*look.percent);
        indeterminate_ = look.indeterminate;
    }

private:
    // Searches depth first and returns the first bar found, or null.
    static Gtk::ProgressBar* findBar(Gtk::Widget& w) {
        if (auto* bar = dynamic_cast<Gtk::ProgressBar*>(&w)) return bar;
        if (auto* c = dynamic_cast<Gtk::Container*>(&w))
            for (auto* child : c->get_children())
                if (auto* bar = findBar(*child)) return bar;
        return nullptr;
    }
    // Matches by the name aiProgress sets. Null is a normal result: a bar without a label has no
    // percentage.
    static Gtk::Label* findPercent(Gtk::Widget& w) {
        if (w.get_name() == "ai-progress-percent") return dynamic_cast<Gtk::Label*>(&w);
        if (auto* c = dynamic_cast<Gtk::Container*>(&w))
            for (auto* child : c->get_children())
                if (auto* l = findPercent(*child)) return l;
        return nullptr;
    }
    // Arms a single shot that arms itself again, so it runs until rebuild() or the destructor
    // cancels it. A bar at 0 counts as having no known progress and pulses; at 0.25 the timer goes
    // on but leaves the bar still.
    void schedulePulse() {
        indeterminate_ = bar_ && bar_->get_fraction() == 0;
        std::weak_ptr<bool> alive = alive_;
        pulse_ = timers_.postDelayed(kPulse, [this, alive] {
            // The weak pointer has to be tested first: bar_ is a member, and reading it after the
            // frame is gone would already be an error.
            if (alive.expired() || !bar_) return;
            if (indeterminate_) bar_->pulse();
            schedulePulse();
        });
    }

    // Called anew on each rebuild, so what it captures must stay valid as long as the frame.
    std::function<AnalysisDialog()> describe_;
    std::function<void()> close_;
    pyrane::core::EventLoop& timers_;
    std::unique_ptr<Gtk::Widget> shown_;
    // This and percent_ point into shown_ without owning anything, and are null outside the
    // progress body.
    Gtk::ProgressBar* bar_ = nullptr;
    Gtk::Label* percent_ = nullptr;
    // Kept from the last description, so that setProgress computes its look with the same label
    // the bar was built with.
    std::optional<std::string> progressLabel_;
    bool indeterminate_ = true;
    pyrane::core::TimerHandle pulse_;
    std::shared_ptr<AnalysisFrameHandle> handle_;
    // Its value is never read; only its lifetime counts, as the timer's sign that the frame still
    // exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Does nothing while no frame is attached, both before one is built and after it is destroyed.
void AnalysisFrameHandle::rebuild() const {
    if (frame) frame->rebuild();
}
void AnalysisFrameHandle::setProgress(std::optional<double> progress) const {
    if (frame) frame->setProgress(progress);
}

// The handle must not be null, since the constructor registers the frame in it. The first
// description is asked for during this call.
std::unique_ptr<Gtk::Widget> buildAnalysisFrame(std::function<AnalysisDialog()> describe, std::function<void()> close,
                                                pyrane::core::EventLoop& timers,
                                                std::shared_ptr<AnalysisFrameHandle> handle) {
    return std::make_unique<AnalysisFrame>(std::move(describe), std::move(close), timers, std::move(handle));
}

// Runs a tool's dialog from opening to closing. The same close function goes to the frame's own
// buttons and to describe, so a tool's controls can end the dialog too.
pyrane::core::Task<> showAnalysisTool(support::EditorContext& context, std::shared_ptr<AnalysisTool> tool,
                                      std::function<AnalysisDialog(std::function<void()> close)> describe,
                                      support::ModalOptions options) {
    auto handle = std::make_shared<AnalysisFrameHandle>();
    auto showing = context.modals.show<bool>(
        [&](support::Modal<bool> modal) {
            std::function<void()> close = [modal] { modal.cancel(); };
            // The callbacks hold the handle, not the frame, so the tool may call them after the
            // dialog's widgets are destroyed. They are set before the frame is built and replace
            // whatever the tool had there.
            tool->onChange = [handle] { handle->rebuild(); };
            tool->onProgress = [handle](std::optional<double> p) { handle->setProgress(p); };
            return buildAnalysisFrame([describe, close] { return describe(close); }, close, context.timers, handle);
        },
        options);
    co_await showing;
    // Reached however the modal ended, so the tool is told in one place and the buttons need not
    // do it.
    tool->close();
}

// The part that detecting dialogs share. Views, results and the back action are left empty for the
// caller to fill in.
AnalysisDialog detectingDialog(const std::string& title, double width, AiPhase phase, bool canRun,
                               std::function<void()> onRun) {
    AnalysisDialog d;
    d.title = title;
    d.phase = phase;
    d.width = width;
    d.runLabel = tr("silence_detect");
    d.onRun = std::move(onRun);
    d.canRun = canRun;
    d.waitLabel = tr("silence_detecting");
    return d;
}

support::ModalOptions previewBarrier() {
    support::ModalOptions o;
    o.barrierColour = 0x42000000;
    return o;
}

// The closures copy detector and views, because they run on each rebuild and later clicks; the
// context is held by reference and must outlive the dialog.
pyrane::core::Task<> showTimelineDetector(support::EditorContext& context, TimelineDetector detector,
                                          DetectorViews views) {
    auto& files = context.files;
    auto showing = showAnalysisTool(
        context, detector.tool,
        [detector, views, &files](std::function<void()>) {
            // Evaluated on every rebuild, so the phase and canRun() follow the tool: after a file
            // is picked, for instance, the run button is judged afresh.
            auto d = detectingDialog(views.title, 440, detector.tool->phase, detector.canRun(), detector.detect);
            d.configView = [detector, views, &files] {
                auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
                box->set_name(views.name + "-config");
                box->pack_start(*aiSourceRow(detector.tool, *detector.picker, files), false, false);
                // The detector adds its own controls here, between the source row and the note.
                views.settings(*box);
                auto* note = aiNote(views.note);
                note->set_margin_top(8);
                box->pack_start(*note, false, false);
                return box;
            };
            d.onBack = detector.back;
            d.emptyView = [] { return aiWaiting(tr("silence_no_audio")); };
            // Called last, so the detector can replace what was set above, such as the empty view,
            // as well as add its results.
            views.results(d);
            return d;
        },
        previewBarrier());
    co_await showing;
    // Runs after the tool has been closed, whichever way the dialog went, so no preview ranges
    // stay behind on the timeline.
    context.holders.timeline().clearPreviewRanges();
}

// Writes straight into the caller's value on each move, so that variable must outlive the slider.
Gtk::Widget* aiSlider(const std::string& label, double& value, double min, double max,
                      std::function<std::string(double)> textOf, std::optional<int> divisions) {
    // The callback needs the widget that labelledSlider has yet to return, so it gets a shared
    // cell that is filled afterwards. Until then the cell is null and a call stores the value
    // without touching the text. The cell holds a bare pointer, so the slider does not keep itself
    // alive.
    auto row = std::make_shared<Gtk::Widget*>(nullptr);
    auto* w = labelledSlider(
        label, textOf(value),
        [&value, row, textOf](double v) {
            value = v;
            if (*row) setLabelledSlider(**row, v, textOf(v));
        },
        value, min, max, divisions);
    *row = w;
    return w;
}

// onChange is called unchecked on each toggle and must not be empty.
Gtk::Widget* aiCheckTile(const std::string& title, const std::optional<std::string>& subtitle, bool value,
                         std::function<void(bool)> onChange) {
    installStyle();
    auto* check = Gtk::manage(new Gtk::CheckButton());
    // Set before the handler is connected, so the starting value is not reported as a user's
    // change. The combo boxes below follow the same order.
    check->set_active(value);
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    auto* t = text(title, "talvo-ai-primary");
    t->get_style_context()->add_class("talvo-ai-px-12");
    column->pack_start(*t, false, false);
    if (subtitle) column->pack_start(*aiNote(*subtitle, 10), false, false);
    check->add(*column);
    check->signal_toggled().connect([check, onChange = std::move(onChange)] { onChange(check->get_active()); });
    return check;
}

// Appends the language, model and diarize inputs to the box. The prefix keeps widget names apart
// between dialogs: "x" gives "x-language", "x-model" and "x-diarize". choices is a copy, so its
// callbacks can be moved into the handlers.
void aiTranscribeOptions(Gtk::Box& box, const std::string& prefix, TranscribeChoices choices) {
    box.pack_start(*aiFieldLabel(tr("transcribe_language")), false, false);
    auto* language = Gtk::manage(new Gtk::ComboBoxText());
    language->set_name(prefix + "-language");
    // Only the label of "auto" is a translation key; the other languages are shown as the list
    // spells them.
    for (const auto& l : transcribeLanguages()) language->append(l.code, l.code == "auto" ? tr(l.label) : l.label);
    language->set_active_id(choices.language);
    language->signal_changed().connect([language, on = std::move(choices.onLanguage)] {
        const auto id = language->get_active_id();
        // No selection gives an empty id, which is reported as "auto" so the tool always receives
        // a usable code.
        on(id.empty() ? std::string("auto") : std::string(id));
    });
    box.pack_start(*language, false, false);
    box.pack_start(*aiFieldLabel(tr("transcribe_model")), false, false);
    auto* model = Gtk::manage(new Gtk::ComboBoxText());
    model->set_name(prefix + "-model");
    model->append("best", tr("transcribe_model_best"));
    model->append("fast", tr("transcribe_model_fast"));
    model->set_active_id(choices.best ? "best" : "fast");
    // Everything except "fast" counts as best, including no selection.
    model->signal_changed().connect([model, on = std::move(choices.onBest)] { on(model->get_active_id() != "fast"); });
    box.pack_start(*model, false, false);
    auto* diarize = aiCheckTile(tr("transcribe_diarize"), std::nullopt, choices.diarize, std::move(choices.onDiarize));
    diarize->set_name(prefix + "-diarize");
    diarize->set_margin_top(8);
    box.pack_start(*diarize, false, false);
}

}  // namespace talvo::ui::editor
