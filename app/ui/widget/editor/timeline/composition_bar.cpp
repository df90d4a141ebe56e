// Composition bars and add buttons on the tracks canvas: drawn in its composition slot, asked for
// the pointer before the clips, with the type menu built when it opens.
#include "ui/widget/editor/timeline/composition_bar.hpp"

#include <gtkmm.h>

#include "bloc/editor/assets_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/widget/editor/timeline/clip_menus_paint.hpp"
#include "ui/widget/editor/timeline/composition_bar_paint.hpp"
#include "ui/widget/editor/timeline/menu_widgets.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"
#include "ui/widget/editor/timeline/track_headers_paint.hpp"

namespace talvo::ui::editor::timeline {

namespace be = bloc::editor;
using pyrane::platform::tr;

// The message appears only when the timeline reports that nothing was added.
void addCompositionWithFeedback(support::EditorContext& context, const std::string& clipId) {
    if (!context.holders.timeline().addComposition(clipId)) context.messages.show(tr("composition_no_target"));
}

void installCompositionHook(support::EditorHooks& hooks) {
    // CompositionBars calls this hook when an add button is released; without it the bars call the
    // timeline directly and no message is shown.
    hooks.addComposition = [](support::EditorContext& context, const std::string& clipId) {
        addCompositionWithFeedback(context, clipId);
    };
}

namespace {

// Applied by openTypeMenu once the menu is filled. The accent class here must match the one
// typeItem gives the remove row.
constexpr const char* kTypeMenuCss =
    "menu, .menu { background-color: #1B1B1E; padding: 4px 0; }"
    "menuitem { min-height: 34px; padding: 0 12px; }"
    "menuitem label { font-size: 12px; color: #D8D8DC; }"
    "menuitem:disabled label { color: #55555A; }"
    "menuitem.talvo-accent label { color: #E0726E; }"
    "separator { background-color: #3A3A3E; margin: 3px 0; min-height: 1px; }";

// The mark of a radio item: a ring, filled when marked, in the accent or grey.
Gtk::DrawingArea* radioMark(bool marked) {
    auto* area = Gtk::manage(new Gtk::DrawingArea());
    area->set_size_request(14, 14);
    area->set_valign(Gtk::ALIGN_CENTER);
    // The state is captured by value because drawing happens after this function has returned. It
    // stays fixed for the mark's life, as the menu is built anew at each opening.
    area->signal_draw().connect([marked](const Cairo::RefPtr<Cairo::Context>& cr) {
        const std::uint32_t c = marked ? kAccent : palette::grey;
        cr->arc(7, 7, 5.5, 0, 2 * M_PI);
        setColour(cr, c);
        cr->set_line_width(1.4);
        cr->stroke();
        if (marked) {
            cr->arc(7, 7, 2.8, 0, 2 * M_PI);
            cr->fill();
        }
        return true;
    });
    return area;
}

Gtk::DrawingArea* iconMark(std::string icon, std::uint32_t colour) {
    auto* area = Gtk::manage(new Gtk::DrawingArea());
    area->set_size_request(14, 14);
    area->set_valign(Gtk::ALIGN_CENTER);
    area->signal_draw().connect([area, icon, colour](const Cairo::RefPtr<Cairo::Context>& cr) {
        // Sensitivity is read at draw time because typeItem disables the item only after the mark
        // has been made. Names that paintMenuIcon has no motif for, such as "swap" and "cross",
        // reach paintIcon.
        paintMenuIcon(cr, icon, 0, 0, 14, area->is_sensitive() ? colour : palette::darkGrey);
        return true;
    });
    return area;
}

// Builds a mark followed by the text. Dividers get no mark here, since openTypeMenu makes
// separators for them and does not call this.
Gtk::MenuItem* typeItem(const TypeMenuEntry& e) {
    auto* item = Gtk::manage(new Gtk::MenuItem());
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    switch (e.row) {
        case TypeMenuRow::family:
        case TypeMenuRow::direction: row->pack_start(*radioMark(e.marked), false, false); break;
        case TypeMenuRow::reverse:
            row->pack_start(*iconMark(e.marked ? "check" : "swap", e.marked ? kAccent : palette::lightGrey), false, false);
            break;
        case TypeMenuRow::remove:
            row->pack_start(*iconMark("cross", kAccent), false, false);
            item->get_style_context()->add_class("talvo-accent");
            break;
        case TypeMenuRow::divider: break;
    }
    row->pack_start(*plainLabel(e.text), true, true);
    item->add(*row);
    item->set_size_request(-1, static_cast<int>(kTypeMenuItemHeight));
    item->set_sensitive(e.enabled);
    return item;
}

// Joins the composition bars to the canvas: it registers a painter in the compositions slot and
// itself as a pointer overlay, and takes both back when destroyed. Bar gestures come first and add
// buttons second, both in hit testing and in press handling. Painting, cursors, tips and clicks
// share one cached list of add buttons, so what is drawn is also what can be hit.
class CompositionBars final : public CanvasLayer, public CanvasOverlay {
public:
    explicit CompositionBars(TracksArea& area)
        : area_(area), gestures_(area.deps().timeline, requests()) {
        if (auto settings = Gtk::Settings::get_default())
            gestures_.setDragThreshold(settings->property_gtk_dnd_drag_threshold().get_value());
        auto& slot = area_.canvas().slots()[static_cast<std::size_t>(CanvasSlot::compositions)];
        slot.push_back([this](const Cr& cr, const CanvasScene& s) { paint(cr, s); });
        area_.canvas().overlays().push_back(this);
    }
    ~CompositionBars() override {
        *alive_ = false;
        // The gesture is ended while the area and the other members still exist.
        gestures_.cancel();
        auto& slot = area_.canvas().slots()[static_cast<std::size_t>(CanvasSlot::compositions)];
        // Takes the painter pushed last, so layers sharing this slot must be removed in reverse
        // order of installation.
        if (!slot.empty()) slot.pop_back();
        std::erase(area_.canvas().overlays(), this);
    }

    bool press(const Pointer& p) override {
        // The view is refreshed before each pointer step, so that a scroll or zoom since the last
        // event is taken into account.
        view();
        if (gestures_.press(p)) return true;
        pressedAdd_ = addAt(p.x, p.y);
        // Another mouse button on an add button is not claimed: the remembered id is cleared and
        // the press returns false.
        if (pressedAdd_ && p.button != 1) pressedAdd_.reset();
        return pressedAdd_.has_value();
    }
    void motion(const Pointer& p) override {
        view();
        gestures_.motion(p);
    }
    void release(const Pointer& p) override {
        view();
        if (gestures_.active()) return gestures_.release(p);
        // The remembered press is cleared before anything else happens. The add goes ahead only if
        // the pointer is released over the button of the same clip, so dragging off it calls the
        // click off.
        auto clipId = std::exchange(pressedAdd_, std::nullopt);
        if (!clipId || addAt(p.x, p.y) != clipId) return;
        auto& hooks = area_.deps().hooks;
        if (hooks.addComposition) hooks.addComposition(*clipId);
        else (void)area_.deps().timeline.addComposition(*clipId);
    }
    void cancel() override {
        gestures_.cancel();
        pressedAdd_.reset();
    }
    std::optional<std::string_view> cursorAt(double x, double y) const override {
        if (auto hit = barAt(x, y)) return hit->region == BarRegion::grip ? "ew-resize" : "move";
        if (addAt(x, y)) return "pointer";
        return std::nullopt;
    }
    std::optional<RegionTip> tipAt(double x, double y) const override {
        // Hit boxes are in canvas coordinates; the tip needs them relative to the surface, so the
        // scroll offsets come off again.
        if (auto hit = barAt(x, y)) return RegionTip{tr("composition_edit_hint"), local(hit->bar.box)};
        for (const AddButton& b : buttons())
            if (b.box.contains(x + area_.hOffset(), y + area_.vOffset()))
                return RegionTip{tr("composition_add_hint"), local(b.box)};
        return std::nullopt;
    }
    CompositionGestures& gestures() { return gestures_; }

private:
    // Called while gestures_ is being constructed, before alive_ exists, so the callbacks read
    // alive_ when they run rather than capturing it here.
    CompositionRequests requests() {
        CompositionRequests r;
        r.picked = [this](const std::string& id) {
            // The hook is looked up at each call, so one set after construction still takes
            // effect.
            if (area_.deps().hooks.compositionPicked) area_.deps().hooks.compositionPicked(id);
        };
        r.typeMenu = [this](const std::string& id, double x, double y) {
            // After the release that asked for it: the press's grab is over by then. The release
            // stays the menu's trigger, so the toolkit knows the pointer and time it answers.
            std::weak_ptr<bool> alive = alive_;
            // GTK hands out a copy that the caller must free, or null when no event is current.
            // Shared ownership keeps it until the idle callback is gone.
            std::shared_ptr<GdkEvent> trigger(gtk_get_current_event(), [](GdkEvent* e) {
                if (e) gdk_event_free(e);
            });
            // The bars may be destroyed before the idle callback runs; the weak pointer then no
            // longer locks and `this` is left untouched.
            Glib::signal_idle().connect_once([this, alive, id, x, y, trigger] {
                if (alive.lock()) openTypeMenu(id, x, y, trigger.get());
            });
        };
        return r;
    }
    void view() {
        gestures_.setView(area_.layout(), area_.hOffset(), area_.vOffset(), area_.index());
    }
    Rect local(Rect r) const {
        r.x -= area_.hOffset();
        r.y -= area_.vOffset();
        return r;
    }
    std::optional<BarHit> barAt(double x, double y) const {
        return compositionBarAt(area_.deps().timeline.current(), area_.index(), area_.layout(), x + area_.hOffset(),
                                y + area_.vOffset());
    }
    std::optional<std::string> addAt(double x, double y) const {
        for (const AddButton& b : buttons())
            if (b.box.contains(x + area_.hOffset(), y + area_.vOffset())) return b.clipId;
        return std::nullopt;
    }

    // The buttons of the visible span: the windows worked out again when the clips, tracks or view
    // change, the buttons when the compositions change too (a composition drag keeps the windows).
    const std::vector<AddButton>& buttons() const {
        const auto& s = area_.deps().timeline.current();
        const Layout& l = area_.layout();
        // The visible span in seconds: an offset of 300 at 100 pixels per second with a viewport
        // of 800 gives 3 to 11.
        const double from = area_.hOffset() / l.pps, to = (area_.hOffset() + l.viewport) / l.pps;
        // Clips and tracks are compared by address, so a change is noticed only when it comes as a
        // new object.
        const Key key{s.clips.get(), s.tracks.get(), l.pps, l.rowHeight, from, to};
        if (!(key == windowsKey_)) {
            windowsKey_ = key;
            windows_ = compositionWindowsIn(area_.deps().timeline, area_.index(), from, to);
            // New windows make the old buttons stale even if the compositions are the same, so the
            // second step is forced to run.
            buttonsOf_ = nullptr;
        }
        if (buttonsOf_ != s.compositions.get()) {
            buttonsOf_ = s.compositions.get();
            buttons_ = addButtonsOn(windows_, area_.deps().timeline, l);
        }
        return buttons_;
    }

    void paint(const Cr& cr, const CanvasScene& s) { paintCompositionLayer(cr, s, buttons()); }

    void openTypeMenu(const std::string& id, double x, double y, const GdkEvent* trigger) {
        auto& timeline = area_.deps().timeline;
        // Looked up again because the composition may have gone between the release and this idle
        // call.
        const TimelineComposition* c = liveComposition(timeline.current(), id, nullptr);
        if (!c) return;
        // Replaces the menu of the previous opening. The member keeps the new one alive after this
        // function returns.
        menu_ = std::make_unique<Gtk::Menu>();
        menu_->set_name("composition-type-menu");
        for (const TypeMenuEntry& e : compositionTypeMenu(*c, timeline.compositionHasDirection(id))) {
            if (e.row == TypeMenuRow::divider) {
                menu_->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
                continue;
            }
            auto* item = typeItem(e);
            std::weak_ptr<bool> alive = alive_;
            // The entry and id are copied, since the list being looped over is gone by the time an
            // item is chosen.
            item->signal_activate().connect([this, alive, e, id] {
                if (alive.lock()) chooseTypeEntry(e, id, area_.deps().timeline);
            });
            menu_->append(*item);
        }
        menu_->show_all();
        styleTree(*menu_, cssOf(kTypeMenuCss));
        auto& canvas = area_.canvas();
        menu_->attach_to_widget(canvas);
        GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
        // An unrealised canvas has no window to place the menu against, so it is not popped up.
        // Otherwise its top left corner goes to the 1 × 1 rectangle at the pointer.
        if (canvas.get_window())
            menu_->popup_at_rect(canvas.get_window(), Gdk::Rectangle(&at), Gdk::GRAVITY_NORTH_WEST,
                                 Gdk::GRAVITY_NORTH_WEST, trigger);
    }

    struct Key {
        const void* clips = nullptr;
        const void* tracks = nullptr;
        double pps = 0, rowHeight = 0, from = 0, to = 0;
        bool operator==(const Key&) const = default;
    };

    TracksArea& area_;
    CompositionGestures gestures_;
    std::optional<std::string> pressedAdd_;
    std::unique_ptr<Gtk::Menu> menu_;
    // The caches are mutable because const queries such as cursorAt and tipAt also fill them
    // through buttons().
    mutable Key windowsKey_;
    mutable std::vector<ClipWindow> windows_;
    mutable const void* buttonsOf_ = nullptr;
    mutable std::vector<AddButton> buttons_;
    // Holds no data of interest to callbacks: they only test whether it still exists. Declared
    // last, it is the first member destroyed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

// The caller owns the layer, and destroying it takes the painter and the overlay off the canvas.
std::unique_ptr<CanvasLayer> installCompositionBars(TracksArea& area) { return std::make_unique<CompositionBars>(area); }

}  // namespace talvo::ui::editor::timeline
