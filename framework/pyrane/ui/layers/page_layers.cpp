#include "pyrane/ui/layers/page_layers.hpp"

#include <gtkmm.h>

#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/widget/decorations.hpp"

namespace pyrane::ui::layers {

struct PageLayer::State {
    LayerStack* stack = nullptr;
    LayerId id = 0;
    std::unique_ptr<Gtk::EventBox> frame;
    core::TimerHandle timer;

    // The frame goes after the event that closed it has been handled.
    void release() {
        timer.cancel();
        if (!frame) return;
        std::shared_ptr<Gtk::EventBox> gone(frame.release());
        Glib::signal_idle().connect_once([gone] {});
    }
};

void PageLayer::close() {
    if (!state_ || !state_->frame) return;
    if (state_->stack) state_->stack->close(state_->id);
    state_->release();
}

bool PageLayer::isOpen() const { return state_ && state_->frame && state_->stack && state_->stack->isOpen(state_->id); }

Gtk::Widget* PageLayer::frame() const { return state_ ? state_->frame.get() : nullptr; }

LayerStack* stackOf(const core::Context& context) { return context.find<LayerStack>(); }

namespace {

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
    state->frame->show_all();
    // The stack keeps the state while the layer is open.
    state->id = stack->push(*state->frame, options, [state, onDismissed = std::move(onDismissed)] {
        state->release();
        if (onDismissed) onDismissed();
    });
    return state;
}

}  // namespace

PageLayer showMessage(const core::Context& context, const std::string& text, MessageKind kind, core::Duration duration) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    if (kind == MessageKind::success) row->pack_start(*Gtk::manage(new IconView(Icon::check, 20, 0xFFFFFFFF)), false, false);
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(kind == MessageKind::error ? "Error: " + text : text);  // plain text
    label->set_line_wrap(true);
    label->set_max_width_chars(80);
    row->pack_start(*label, false, false);
    LayerOptions options;
    options.dismissible = false;
    options.escapeCloses = false;
    options.barrier = false;
    options.takesKeys = false;
    options.placement = Placement::bottomStrip;
    options.level = level::message;
    auto state = open(context, row, options, "pyrane-message");
    if (!state) return {};
    state->frame->get_style_context()->add_class(kind == MessageKind::error ? "pyrane-message-error"
                                                                            : "pyrane-message-success");
    std::weak_ptr<PageLayer::State> weak = state;
    state->timer = core::loop().postDelayed(duration, [weak] {
        if (auto s = weak.lock()) PageLayer(s).close();
    });
    return PageLayer(state);
}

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
    std::vector<Gtk::Button*> made;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        auto* button = Gtk::manage(new Gtk::Button(actions[i]));
        buttons->add(*button);
        made.push_back(button);
    }
    LayerOptions options;  // a dismissible, Escape-closing barrier in the middle
    auto state = open(context, card, options, "pyrane-question", [answer] { answer.complete(std::nullopt); });
    if (!state) {
        answer.complete(std::nullopt);
        return answer.task();
    }
    std::weak_ptr<PageLayer::State> weak = state;
    for (std::size_t i = 0; i < made.size(); ++i)
        made[i]->signal_clicked().connect([weak, answer, i] {
            answer.complete(static_cast<int>(i));
            if (auto s = weak.lock()) PageLayer(s).close();
        });
    return answer.task();
}

PageLayer openSheet(const core::Context& context, Gtk::Widget* view) {
    LayerOptions options;
    options.placement = Placement::bottom;
    return PageLayer(open(context, view, options, "pyrane-sheet"));
}

PageLayer openFullWindow(const core::Context& context, Gtk::Widget* view) {
    LayerOptions options;
    options.placement = Placement::fill;
    options.dismissible = false;
    return PageLayer(open(context, view, options, "pyrane-full-window"));
}

}  // namespace pyrane::ui::layers
