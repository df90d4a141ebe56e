/*
 * Builds message bars, questions, sheets and full-window views as layers on the LayerStack found
 * in the context. The open helper wraps the given view in a frame, pushes it on the stack and
 * returns a shared state with the frame, layer id and timer. The stack's dismissal callback also
 * holds that state, so it lives while the layer is open. A layer ends either through
 * PageLayer::close or through the stack's own dismissal, and both lead to State::release. Without
 * a stack nothing is shown and the view is freed.
 */
#include "pyrane/ui/layers/page_layers.hpp"

#include <gtkmm.h>

#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/widget/decorations.hpp"

namespace pyrane::ui::layers {

// The frame doubles as the open flag: it is null once release has run. The stack is borrowed, not
// owned.
struct PageLayer::State {
    LayerStack* stack = nullptr;
    LayerId id = 0;
    std::unique_ptr<Gtk::EventBox> frame;
    core::TimerHandle timer;

    // The frame goes after the event that closed it has been handled.
    void release() {
        timer.cancel();
        if (!frame) return;
        // Emptying the member first makes a second release or close do nothing. The idle slot then
        // holds the last reference, so a button inside the frame outlives its own click handler. A
        // shared pointer is used because the slot must be copyable.
        std::shared_ptr<Gtk::EventBox> gone(frame.release());
        Glib::signal_idle().connect_once([gone] {});
    }
};

void PageLayer::close() {
    if (!state_ || !state_->frame) return;
    // The stack does not run the dismissal callback for this call, so release has to follow. It
    // comes second because the stack must take the frame out of its holder before the frame is
    // freed.
    if (state_->stack) state_->stack->close(state_->id);
    state_->release();
}

bool PageLayer::isOpen() const { return state_ && state_->frame && state_->stack && state_->stack->isOpen(state_->id); }

// Null once closed; a pointer obtained earlier dies at the next idle run after closing, so don't
// keep it.
Gtk::Widget* PageLayer::frame() const { return state_ ? state_->frame.get() : nullptr; }

LayerStack* stackOf(const core::Context& context) { return context.find<LayerStack>(); }

namespace {

// The room a message bar keeps from the window's edges.
constexpr int kMessageGap = 12;

// Takes over `view`, which must have no parent yet. `onDismissed` runs only when the stack itself
// ends the layer, not after PageLayer::close.
std::shared_ptr<PageLayer::State> open(const core::Context& context, Gtk::Widget* view, const LayerOptions& options,
                                       const char* style, std::function<void()> onDismissed = {}) {
    LayerStack* stack = stackOf(context);
    if (!stack || !view) {
        if (view && !view->get_parent()) delete view;  // a managed widget nobody took
        return nullptr;
    }
    installControlStyle();
    auto state = std::make_shared<PageLayer::State>();
    state->stack = stack;
    state->frame = std::make_unique<Gtk::EventBox>();
    state->frame->get_style_context()->add_class(style);
    state->frame->add(*view);
    // The stack shows only the frame itself, so the view's children have to be made visible here.
    state->frame->show_all();
    // The stack keeps the state while the layer is open.
    state->id = stack->push(*state->frame, options, [state, onDismissed = std::move(onDismissed)] {
        // Released first, so the caller's callback already finds the layer closed.
        state->release();
        if (onDismissed) onDismissed();
    });
    return state;
}

}  // namespace

namespace {

// A floating bar along the bottom: the text wraps inside it, and with `closable` a close icon
// ends it before its time.
PageLayer messageBar(const core::Context& context, const std::string& text, bool success, bool closable,
                     core::Duration duration) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    if (success) row->pack_start(*Gtk::manage(new IconView(Icon::check, 20, 0xFFFFFFFF)), false, false);
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(text);  // plain text
    label->set_line_wrap(true);
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);  // a long word breaks inside the bar
    label->set_max_width_chars(80);
    label->set_xalign(0);
    row->pack_start(*label, true, true);
    Gtk::Button* close = nullptr;
    if (closable) {
        close = Gtk::manage(new Gtk::Button());
        close->set_image_from_icon_name("window-close-symbolic");
        close->set_relief(Gtk::RELIEF_NONE);
        close->set_valign(Gtk::ALIGN_CENTER);
        close->set_name("message-close");
        row->pack_end(*close, false, false);
    }
    // The frame is an event box, which takes no padding or margin from the style: the bar floats
    // by its own margins, and the row keeps its text off the bar's edges.
    row->set_margin_start(16);
    row->set_margin_end(closable ? 4 : 16);
    row->set_margin_top(closable ? 2 : 10);
    row->set_margin_bottom(closable ? 2 : 10);
    LayerOptions options;
    // With these options the stack's press handling passes over the bar and the focus stays where
    // it was. Neither Escape nor a press beside it ends the bar, so no dismissal callback is
    // needed.
    options.dismissible = false;
    options.escapeCloses = false;
    options.barrier = false;
    options.takesKeys = false;
    options.placement = Placement::bottomStrip;
    // Below the modal level: a bar shown while a dialog is open goes under it.
    options.level = level::message;
    auto state = open(context, row, options, "pyrane-message");
    // The row and its close button are already deleted here, so `close` must not be touched.
    if (!state) return {};
    state->frame->get_style_context()->add_class(success ? "pyrane-message-success" : "pyrane-message-error");
    state->frame->set_margin_start(kMessageGap);
    state->frame->set_margin_end(kMessageGap);
    state->frame->set_margin_bottom(kMessageGap);
    // The close button sits in the frame the state owns; a strong reference in its handler would
    // form a cycle.
    std::weak_ptr<PageLayer::State> weak = state;
    state->timer = core::loop().postDelayed(duration, [weak] {
        if (auto s = weak.lock()) PageLayer(s).close();
    });
    if (close)
        close->signal_clicked().connect([weak] {
            if (auto s = weak.lock()) PageLayer(s).close();
        });
    return PageLayer(state);
}

}  // namespace

PageLayer showMessage(const core::Context& context, const std::string& text, MessageKind kind, core::Duration duration) {
    return messageBar(context, kind == MessageKind::error ? "Error: " + text : text, kind == MessageKind::success,
                      false, duration);
}

PageLayer showOutcome(const core::Context& context, const std::string& text, bool success, core::Duration duration) {
    return messageBar(context, text, success, true, duration);
}

// Gives the index of the pressed action, or none when dismissed: with "Delete" and "Keep",
// pressing "Keep" gives 1. This is no coroutine, so the question opens at the call, not when the
// task is awaited.
core::Task<std::optional<int>> ask(const core::Context& context, const std::string& title, const std::string& text,
                                   const std::vector<std::string>& actions) {
    core::Completer<std::optional<int>> answer;
    auto* card = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
    auto* titleLabel = Gtk::manage(new Gtk::Label());
    auto* content = Gtk::manage(new Gtk::Label());
    auto* buttons = Gtk::manage(new Gtk::ButtonBox(Gtk::ORIENTATION_HORIZONTAL));
    buttons->set_layout(Gtk::BUTTONBOX_END);
    buttons->set_spacing(8);
    layoutQuestion(*card, *titleLabel, *content, *buttons, title, text);
    // The click handlers need the state, which exists only after open, so the buttons are kept
    // until then.
    std::vector<Gtk::Button*> made;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        auto* button = Gtk::manage(new Gtk::Button(actions[i]));
        buttons->add(*button);
        made.push_back(button);
    }
    auto state = open(context, card, questionLayer(), "pyrane-question", [answer] { answer.complete(std::nullopt); });
    if (!state) {
        // Completed even without a stack, so an awaiting caller goes on as if the question had
        // been dismissed.
        answer.complete(std::nullopt);
        return answer.task();
    }
    std::weak_ptr<PageLayer::State> weak = state;
    for (std::size_t i = 0; i < made.size(); ++i)
        made[i]->signal_clicked().connect([weak, answer, i] {
            // Closing this way skips the dismissal callback, so the index is not followed by an
            // empty answer.
            answer.complete(static_cast<int>(i));
            if (auto s = weak.lock()) PageLayer(s).close();
        });
    return answer.task();
}

// The default options apply otherwise: a barrier, the keyboard focus, and closing by Escape or a
// press beside the sheet.
PageLayer openSheet(const core::Context& context, Gtk::Widget* view) {
    LayerOptions options;
    options.placement = Placement::bottom;
    return PageLayer(open(context, view, options, "pyrane-sheet"));
}

PageLayer openFullWindow(const core::Context& context, Gtk::Widget* view) {
    LayerOptions options;
    options.placement = Placement::fill;
    // The view covers the window, leaving no outside to press; Escape still closes it.
    options.dismissible = false;
    return PageLayer(open(context, view, options, "pyrane-full-window"));
}

}  // namespace pyrane::ui::layers
