/*
 * Puts modal content on the layer stack and keeps each open modal in a map under its id. A modal
 * ends in one of two ways: finish() takes the layer down itself, or the stack dismisses the layer
 * and calls back into the host. Both take the entry out of the map before any `dismissed` callback
 * runs, so whichever comes second finds nothing and returns.
 */
#include "ui/support/modal_host.hpp"

#include <gtkmm.h>

#include <map>
#include <vector>

#include "pyrane/ui/layers/layer_stack.hpp"

namespace talvo::ui::support {

namespace layers = pyrane::ui::layers;

struct LayerModalHost::Impl {
    struct Entry {
        layers::LayerId layer = 0;
        std::unique_ptr<Gtk::Widget> content;
        std::function<void()> dismissed;
    };
    explicit Impl(layers::LayerStack& s) : stack(s) {}
    layers::LayerStack& stack;
    std::map<ModalId, Entry> open;
    // Contents whose layer closed, possibly from inside one of their own handlers; freed at the
    // next open or with the host.
    std::vector<std::unique_ptr<Gtk::Widget>> retired;
    ModalId nextId = 1;

    void finish(ModalId id, bool runDismissed) {
        auto it = open.find(id);
        if (it == open.end()) return;
        // The entry leaves the map before the layer closes, so a callback arriving during
        // stack.close() finds no entry. `dismissed` comes last, when the layer is already down.
        Entry entry = std::move(it->second);
        open.erase(it);
        stack.close(entry.layer);
        retired.push_back(std::move(entry.content));
        if (runDismissed && entry.dismissed) entry.dismissed();
    }
};

LayerModalHost::LayerModalHost(layers::LayerStack& layers) : impl_(std::make_unique<Impl>(layers)) {}

LayerModalHost::~LayerModalHost() {
    while (!impl_->open.empty()) impl_->finish(impl_->open.rbegin()->first, true);
}

bool LayerModalHost::capturesKeys() const { return impl_->stack.capturesKeys(); }

std::size_t LayerModalHost::depth() const { return impl_->open.size(); }

ModalId LayerModalHost::open(std::unique_ptr<Gtk::Widget> content, const ModalOptions& options,
                             std::function<void()> dismissed) {
    impl_->retired.clear();
    ModalId id = impl_->nextId++;
    layers::LayerOptions layer;
    layer.dismissible = options.dismissible;
    layer.escapeCloses = options.escapeCloses;
    layer.barrier = options.barrier;
    layer.barrierColour = options.barrierColour;
    layer.takesKeys = true;
    layer.level = layers::level::modal;
    layer.placement = options.kind == ModalKind::sheet ? layers::Placement::bottom : layers::Placement::centre;
    if (options.kind == ModalKind::sheet) content->get_style_context()->add_class("talvo-sheet");
    content->show_all();
    // Taken before the move below: ownership passes to the entry, but the widget stays at the same
    // address.
    Gtk::Widget& shown = *content;
    auto& entry = impl_->open[id];
    entry.content = std::move(content);
    entry.dismissed = std::move(dismissed);
    // A dismissal by the stack has closed the layer already; only the bookkeeping is left.
    entry.layer = impl_->stack.push(shown, layer, [this, id] {
        auto it = impl_->open.find(id);
        if (it == impl_->open.end()) return;
        Impl::Entry gone = std::move(it->second);
        impl_->open.erase(it);
        impl_->retired.push_back(std::move(gone.content));
        if (gone.dismissed) gone.dismissed();
    });
    return id;
}

void LayerModalHost::close(ModalId id) { impl_->finish(id, false); }

}  // namespace talvo::ui::support
