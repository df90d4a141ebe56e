#include "pyrane/ui/layers/layer_stack.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pyrane::ui::layers {

namespace {

// The dimming of a barrier; installed once per screen.
void installBarrierStyle() {
    static bool installed = false;
    if (installed) return;
    auto screen = Gdk::Screen::get_default();
    if (!screen) return;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(".pyrane-layer-barrier { background-color: rgba(0, 0, 0, 0.54); }\n");
    Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed = true;
}

constexpr const char* kFocusOnOpen = "pyrane-focus-on-open";

// The marked control under `root` that can take the focus.
Gtk::Widget* markedControl(Gtk::Widget& root) {
    if (g_object_get_data(G_OBJECT(root.gobj()), kFocusOnOpen))
        return root.get_visible() && root.is_sensitive() && root.get_can_focus() ? &root : nullptr;
    auto* box = dynamic_cast<Gtk::Container*>(&root);
    if (!box) return nullptr;
    for (auto* child : box->get_children())
        if (auto* marked = markedControl(*child)) return marked;
    return nullptr;
}

bool inside(Gtk::Widget& widget, Gtk::Widget& relativeTo, double x, double y) {
    int left = 0, top = 0;
    if (!widget.get_realized() || !widget.translate_coordinates(relativeTo, 0, 0, left, top)) return false;
    return x >= left && y >= top && x < left + widget.get_allocated_width() && y < top + widget.get_allocated_height();
}

}  // namespace

struct LayerStack::Impl {
    struct Layer {
        LayerId id = 0;
        LayerOptions options;
        Gtk::Widget* content = nullptr;
        std::unique_ptr<Gtk::EventBox> root;
        std::unique_ptr<Gtk::Box> holder;
        std::function<void()> onDismissed;
        GtkWidget* savedFocus = nullptr;  // a weak pointer: cleared when that widget goes
        GtkWidget* contentAlive = nullptr;  // the content, weakly: a caller that lets it go early is no crash

        void watchFocus(GtkWidget* widget) {
            unwatchFocus();
            savedFocus = widget;
            if (savedFocus) g_object_add_weak_pointer(G_OBJECT(savedFocus), reinterpret_cast<gpointer*>(&savedFocus));
        }
        void watchContent() {
            contentAlive = GTK_WIDGET(content->gobj());
            g_object_add_weak_pointer(G_OBJECT(contentAlive), reinterpret_cast<gpointer*>(&contentAlive));
        }
        void unwatchContent() {
            if (contentAlive)
                g_object_remove_weak_pointer(G_OBJECT(contentAlive), reinterpret_cast<gpointer*>(&contentAlive));
            contentAlive = nullptr;
        }
        void unwatchFocus() {
            if (savedFocus) g_object_remove_weak_pointer(G_OBJECT(savedFocus), reinterpret_cast<gpointer*>(&savedFocus));
            savedFocus = nullptr;
        }
        sigc::connection mapped;
        bool passive() const { return !options.takesKeys && !options.barrier && !options.dismissible; }
    };

    explicit Impl(Gtk::Overlay& h) : host(h) {
        installBarrierStyle();
        press = Gtk::GestureMultiPress::create(host);
        press->set_button(0);
        press->set_propagation_phase(Gtk::PHASE_CAPTURE);
        press->signal_pressed().connect([this](int, double x, double y) { onPress(x, y); });
    }

    ~Impl() {
        focusWatch.disconnect();
        refocus.disconnect();
        for (auto& layer : layers) detach(*layer);
    }

    Gtk::Overlay& host;
    Glib::RefPtr<Gtk::GestureMultiPress> press;
    std::vector<std::unique_ptr<Layer>> layers;  // bottom to top
    // Roots taken out during their own event handlers; freed at the next push or with the stack.
    std::vector<std::unique_ptr<Gtk::EventBox>> retired;
    std::vector<std::unique_ptr<Gtk::Box>> retiredHolders;
    LayerId nextId = 1;
    Gtk::Window* watchedWindow = nullptr;
    sigc::connection focusWatch;
    sigc::connection refocus;

    Layer* find(LayerId id) const {
        for (auto& l : layers)
            if (l->id == id) return l.get();
        return nullptr;
    }

    Layer* topKeyLayer() const {
        for (auto it = layers.rbegin(); it != layers.rend(); ++it)
            if ((*it)->options.takesKeys) return it->get();
        return nullptr;
    }

    GtkWidget* currentFocus() {
        auto* top = host.get_toplevel();
        if (!top || !top->get_is_toplevel()) return nullptr;
        auto* window = dynamic_cast<Gtk::Window*>(top);
        if (!window) return nullptr;
        auto* focus = window->get_focus();
        return focus ? focus->gobj() : nullptr;
    }

    LayerId push(Gtk::Widget& content, const LayerOptions& options, std::function<void()> onDismissed) {
        retired.clear();
        retiredHolders.clear();
        auto layer = std::make_unique<Layer>();
        layer->id = nextId++;
        layer->options = options;
        layer->content = &content;
        layer->watchContent();
        layer->onDismissed = std::move(onDismissed);
        layer->root = std::make_unique<Gtk::EventBox>();
        layer->holder = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
        auto& root = *layer->root;
        auto& holder = *layer->holder;
        Gtk::Align h = Gtk::ALIGN_CENTER, v = Gtk::ALIGN_CENTER;
        switch (options.placement) {
            case Placement::centre: break;
            case Placement::bottom: h = Gtk::ALIGN_FILL, v = Gtk::ALIGN_END; break;
            case Placement::bottomStrip: v = Gtk::ALIGN_END; break;
            case Placement::fill: h = Gtk::ALIGN_FILL, v = Gtk::ALIGN_FILL; break;
        }
        holder.set_halign(h);
        holder.set_valign(v);
        holder.pack_start(content, true, true);
        root.add(holder);
        if (options.barrier) {
            root.get_style_context()->add_class("pyrane-layer-barrier");
            if (options.barrierColour) {
                const std::uint32_t c = *options.barrierColour;
                auto css = Gtk::CssProvider::create();
                // Thousandths written by hand: the user's locale may use a decimal comma.
                const unsigned alpha = (((c >> 24) & 0xFF) * 1000 + 127) / 255;
                css->load_from_data("* { background-color: rgba(" + std::to_string((c >> 16) & 0xFF) + ", " +
                                    std::to_string((c >> 8) & 0xFF) + ", " + std::to_string(c & 0xFF) + ", " +
                                    (alpha >= 1000 ? std::string("1") : "0." + std::to_string(1000 + alpha).substr(1)) +
                                    "); }\n");
                root.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
            }
            root.set_halign(Gtk::ALIGN_FILL);
            root.set_valign(Gtk::ALIGN_FILL);
        } else {
            // Only the content's own area takes the pointer; the rest of the window stays usable.
            root.set_visible_window(false);
            root.set_halign(h);
            root.set_valign(v);
        }
        root.add_events(Gdk::KEY_PRESS_MASK | Gdk::BUTTON_PRESS_MASK);
        LayerId id = layer->id;
        root.signal_key_press_event().connect([this, id](GdkEventKey* event) { return onKey(id, *event); }, false);
        content.show();
        holder.show();
        root.show();

        if (options.takesKeys) {
            // A lower layer that takes keys hands its saved focus on when this one opens above it.
            layer->watchFocus(currentFocus());
        }
        // Keep the order by level: after the last layer of the same or a lower level.
        auto at = std::find_if(layers.begin(), layers.end(),
                               [&](const auto& l) { return l->options.level > options.level; });
        at = layers.insert(at, std::move(layer));
        host.add_overlay(root);
        for (auto it = at + 1; it != layers.end(); ++it) host.reorder_overlay(*(*it)->root, -1);

        Layer& added = **at;
        if (added.options.takesKeys) watchWindowFocus();
        if (added.options.takesKeys && topKeyLayer() == &added) {
            // The layer holds the focus at once, so no key reaches the page; its first control
            // takes it once the content is on screen (the toolkit moves focus only among shown
            // widgets).
            root.set_can_focus(true);
            root.grab_focus();
            if (content.get_mapped()) {
                focusFirst(added);
            } else {
                added.mapped = content.signal_map().connect([this, id] {
                    Layer* layer = find(id);
                    if (!layer) return;
                    layer->mapped.disconnect();
                    if (topKeyLayer() == layer && layer->root->is_focus()) focusFirst(*layer);
                });
            }
        }
        return id;
    }

    // While a layer takes keys the focus stays inside it: a press that passes through a layer
    // without a barrier may focus a control of the page, and its keys would reach the page.
    void watchWindowFocus() {
        auto* window = dynamic_cast<Gtk::Window*>(host.get_toplevel());
        if (!window || window == watchedWindow) return;
        focusWatch.disconnect();
        watchedWindow = window;
        focusWatch = window->signal_set_focus().connect(
            [this](Gtk::Widget* focus) {
                Layer* top = topKeyLayer();
                if (top && !focus) return refocusSoon(top->id);
                if (!top || !focus || focus == top->root.get() || focus->is_ancestor(*top->root)) return;
                // A popover opened from a control of the layer is part of it, though the window holds it.
                GtkWidget* layer = GTK_WIDGET(top->root->gobj());
                if (GtkWidget* popover = gtk_widget_get_ancestor(focus->gobj(), GTK_TYPE_POPOVER))
                    if (GtkWidget* from = gtk_popover_get_relative_to(GTK_POPOVER(popover)))
                        if (from == layer || gtk_widget_is_ancestor(from, layer)) return;
                focusFirst(*top);
            },
            true);
    }

    // The focus went nowhere (its control was hidden or taken out, as when a dialog swaps its form
    // for a wait): keys would reach no layer, and Escape could not end it. Once the change is done
    // and before the next input, the layer itself holds them again.
    void refocusSoon(LayerId id) {
        refocus.disconnect();
        refocus = Glib::signal_idle().connect(
            [this, id] {
                Layer* top = topKeyLayer();
                if (!top || top->id != id || !top->contentAlive || currentFocus()) return false;
                top->root->set_can_focus(true);
                top->root->grab_focus();
                return false;
            },
            Glib::PRIORITY_HIGH);
    }

    static void focusFirst(Layer& layer) {
        if (layer.contentAlive)
            if (auto* marked = markedControl(*layer.content)) return marked->grab_focus();
        if (!layer.contentAlive || !layer.content->child_focus(Gtk::DIR_TAB_FORWARD)) layer.root->grab_focus();
    }

    // Takes the layer out of the overlay; its widgets are freed later, never inside their own handler.
    void detach(Layer& layer) {
        layer.unwatchFocus();
        layer.mapped.disconnect();
        if (layer.contentAlive && layer.content->get_parent() == layer.holder.get()) layer.holder->remove(*layer.content);
        layer.unwatchContent();
        if (layer.root->get_parent()) static_cast<Gtk::Container&>(host).remove(*layer.root);
    }

    void close(LayerId id, bool dismissed) {
        auto it = std::find_if(layers.begin(), layers.end(), [&](const auto& l) { return l->id == id; });
        if (it == layers.end()) return;
        bool wasTop = topKeyLayer() == it->get();
        std::unique_ptr<Layer> layer = std::move(*it);
        layers.erase(it);
        GtkWidget* back = layer->savedFocus;
        if (back) g_object_ref(back);
        if (layer->options.takesKeys && !wasTop) {
            // A lower layer goes: a layer above it that would return the focus into it returns it
            // to where the lower one would have.
            for (auto& above : layers)
                if (above->options.takesKeys && above->savedFocus &&
                    gtk_widget_is_ancestor(above->savedFocus, GTK_WIDGET(layer->root->gobj())))
                    above->watchFocus(back);
        }
        detach(*layer);
        if (layer->options.takesKeys && wasTop && back &&
            gtk_widget_get_toplevel(back) == gtk_widget_get_toplevel(GTK_WIDGET(host.gobj())))
            gtk_widget_grab_focus(back);
        if (back) g_object_unref(back);
        retired.push_back(std::move(layer->root));
        retiredHolders.push_back(std::move(layer->holder));
        if (dismissed && layer->onDismissed) {
            auto done = std::move(layer->onDismissed);
            done();
        }
    }

    void onPress(double x, double y) {
        for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
            Layer& layer = **it;
            if (layer.passive()) continue;
            if (layer.contentAlive && inside(*layer.content, host, x, y)) return;
            if (layer.options.barrier) press->set_state(Gtk::EVENT_SEQUENCE_CLAIMED);
            if (layer.options.dismissible) close(layer.id, true);
            return;
        }
    }

    // Keys the focus widget left alone end here: the window's own key handling and anything
    // connected after it never see them, so the page below cannot act on one. What the window
    // would do for a dialog (activate the focus or the default, move the focus) is done here,
    // kept inside the layer.
    bool onKey(LayerId id, const GdkEventKey& event) {
        Layer* top = topKeyLayer();
        Layer* self = find(id);
        if (!self || !self->options.takesKeys || !self->contentAlive) return false;
        if (top != self) return true;
        auto* window = dynamic_cast<Gtk::Window*>(host.get_toplevel());
        switch (event.keyval) {
            case GDK_KEY_Escape:
                if (self->options.escapeCloses) close(id, true);
                return true;
            case GDK_KEY_space:
            case GDK_KEY_KP_Space:
                if (window) window->activate_focus();
                return true;
            case GDK_KEY_Return:
            case GDK_KEY_ISO_Enter:
            case GDK_KEY_KP_Enter:
                if (window) window->activate_default();
                return true;
            case GDK_KEY_Tab:
            case GDK_KEY_ISO_Left_Tab:
            case GDK_KEY_KP_Tab: {
                auto direction = event.keyval == GDK_KEY_ISO_Left_Tab || (event.state & GDK_SHIFT_MASK)
                                     ? Gtk::DIR_TAB_BACKWARD
                                     : Gtk::DIR_TAB_FORWARD;
                // Past the last control the focus wraps to the first.
                if (!self->content->child_focus(direction)) {
                    if (window) window->unset_focus();
                    if (!self->content->child_focus(direction)) self->root->grab_focus();
                }
                return true;
            }
            case GDK_KEY_Up:
            case GDK_KEY_KP_Up: self->content->child_focus(Gtk::DIR_UP); return true;
            case GDK_KEY_Down:
            case GDK_KEY_KP_Down: self->content->child_focus(Gtk::DIR_DOWN); return true;
            case GDK_KEY_Left:
            case GDK_KEY_KP_Left: self->content->child_focus(Gtk::DIR_LEFT); return true;
            case GDK_KEY_Right:
            case GDK_KEY_KP_Right: self->content->child_focus(Gtk::DIR_RIGHT); return true;
            default: return true;
        }
    }
};

LayerStack::LayerStack(Gtk::Overlay& host) : impl_(std::make_unique<Impl>(host)) {}
LayerStack::~LayerStack() = default;

LayerId LayerStack::push(Gtk::Widget& content, const LayerOptions& options, std::function<void()> onDismissed) {
    return impl_->push(content, options, std::move(onDismissed));
}

void LayerStack::close(LayerId id) { impl_->close(id, false); }

bool LayerStack::isOpen(LayerId id) const { return impl_->find(id) != nullptr; }

std::size_t LayerStack::size() const { return impl_->layers.size(); }

bool LayerStack::capturesKeys() const { return impl_->topKeyLayer() != nullptr; }

Gtk::Overlay& LayerStack::host() { return impl_->host; }

void focusOnOpen(Gtk::Widget& control) { g_object_set_data(G_OBJECT(control.gobj()), kFocusOnOpen, GINT_TO_POINTER(1)); }

}  // namespace pyrane::ui::layers
