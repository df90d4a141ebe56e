// The clip context menu, normalising, marker flags on the canvas and the blend menu of video
// headers. Menus are popups built when they open; GTK deactivates a menu before it activates the
// chosen item, so a command runs after its menu has closed.
#include "ui/widget/editor/timeline/clip_menus.hpp"

#include <gtkmm.h>

#include "pyrane/platform/localization.hpp"
#include "service/media/waveform_service.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/widget/editor/timeline/clip_menus_paint.hpp"
#include "ui/widget/editor/timeline/composition_bar.hpp"
#include "ui/widget/editor/timeline/marker_guide_dialogs.hpp"
#include "ui/widget/editor/timeline/menu_widgets.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"
#include "ui/widget/editor/timeline/track_headers_paint.hpp"

namespace talvo::ui::editor::timeline {

namespace be = bloc::editor;
namespace bt = bloc::editor::timeline;
using pyrane::platform::tr;

namespace {

// The row heights here repeat kClipMenuItemHeight (36) and kColourRowHeight (34), so change them
// together. The colour row has no padding because its swatch positions already include their own,
// and no hover background because only its discs can be chosen.
constexpr const char* kMenuCss =
    "menu, .menu { background-color: #1B1B1E; padding: 4px 0; }"
    "menuitem { min-height: 36px; padding: 0 12px; }"
    "menuitem label { font-size: 12px; color: #D8D8DC; }"
    "menuitem:disabled label { color: #55555A; }"
    "menuitem.talvo-colour-row { min-height: 34px; padding: 0; }"
    "menuitem.talvo-colour-row:hover { background: transparent; }"
    "separator { background-color: #3A3A3E; margin: 3px 0; min-height: 1px; }";

// A liveness flag tied to a widget's toolkit object: false once it is destroyed.
std::weak_ptr<bool> lifeOf(Gtk::Widget& w) {
    // The flag is made on the first call and shared by later ones. Setting the data again would
    // run its destroy notify, which marks the flag false for the holders of the earlier one while
    // the widget is still there.
    constexpr const char* key = "talvo-life";
    auto* held = static_cast<std::shared_ptr<bool>*>(g_object_get_data(G_OBJECT(w.gobj()), key));
    if (!held) {
        held = new std::shared_ptr<bool>(std::make_shared<bool>(true));
        g_object_set_data_full(G_OBJECT(w.gobj()), key, held, [](gpointer data) {
            // The value is set false before the pointer goes: a holder that has just locked the
            // flag keeps the bool alive and must read false from it. That is why callers test both
            // the lock and the value.
            auto* p = static_cast<std::shared_ptr<bool>*>(data);
            **p = false;
            delete p;
        });
    }
    return *held;
}

// The menu opened last from a widget lives as the widget's data until the next one replaces it.
void keepMenu(Gtk::Widget& at, Gtk::Menu* menu) {
    // Takes ownership of `menu`. Replacing the data runs the destroy notify of the menu before it,
    // and the widget's own end does the same for the last one. A closed menu therefore stays in
    // memory, with its handlers intact for the activation that follows the closing.
    g_object_set_data_full(G_OBJECT(at.gobj()), "talvo-clip-menu", menu,
                           [](gpointer data) { delete static_cast<Gtk::Menu*>(data); });
}

// The point becomes a 1 by 1 rectangle in the coordinates of the window of `at`, and the menu's
// top left corner is put on it.
void popupAt(Gtk::Menu& menu, Gtk::Widget& at, double x, double y) {
    menu.show_all();
    if (!menu.get_attach_widget()) menu.attach_to_widget(at);
    GdkRectangle r{static_cast<int>(x), static_cast<int>(y), 1, 1};
    // Moved as needed to stay on the screen.
    g_object_set(menu.gobj(), "anchor-hints",
                 GDK_ANCHOR_FLIP_Y | GDK_ANCHOR_SLIDE | GDK_ANCHOR_RESIZE, nullptr);
    // A widget that is not realised has no window to place the menu against; the menu is then
    // built and kept but not shown.
    if (at.get_window())
        menu.popup_at_rect(at.get_window(), Gdk::Rectangle(&r), Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_NORTH_WEST,
                           nullptr);
}

// An icon drawn by the menu's own painter, light grey while its item is enabled.
Gtk::DrawingArea* menuIcon(std::string icon, double size, std::function<std::uint32_t(bool enabled)> colour) {
    // The colour is asked for at each draw, not once. A widget counts as insensitive when its
    // parent is, so disabling the menu item is enough to change the icon's colour.
    auto* area = Gtk::manage(new Gtk::DrawingArea());
    area->set_size_request(static_cast<int>(size), static_cast<int>(size));
    area->set_valign(Gtk::ALIGN_CENTER);
    area->signal_draw().connect([area, icon, size, colour](const Cairo::RefPtr<Cairo::Context>& cr) {
        paintMenuIcon(cr, icon, 0, 0, size, colour(area->is_sensitive()));
        return true;
    });
    return area;
}

// The item's widget name is the entry's value, the same string that runClipMenu matches. Box,
// label and icon are managed, so they go with the item.
Gtk::MenuItem* iconItem(const std::string& name, const std::string& icon, const std::string& text, bool enabled) {
    auto* item = Gtk::manage(new Gtk::MenuItem());
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, static_cast<int>(kMenuIconGap)));
    row->pack_start(*menuIcon(icon, kMenuIconSize,
                              [](bool on) { return on ? palette::lightGrey : palette::darkGrey; }),
                    false, false);
    row->pack_start(*plainLabel(text), true, true);
    item->add(*row);
    item->set_name(name);
    item->set_size_request(-1, static_cast<int>(kClipMenuItemHeight));
    item->set_sensitive(enabled);
    return item;
}

// The colour label row: its swatches act on a release over them; the row itself is never chosen.
class ColourRowItem : public Gtk::MenuItem {
public:
    // The menu is passed in because the row connects to the menu's events and closes it itself.
    // The row is 12 * 2 + 7 * 18 + 6 * 6 = 186 px wide: the padding, seven discs and the six gaps
    // between them.
    ColourRowItem(be::TimelineCubit& timeline, Gtk::Menu& menu) : timeline_(timeline), menu_(menu) {
        set_name("colour");
        get_style_context()->add_class("talvo-colour-row");
        area_.set_size_request(static_cast<int>(kSwatchRowPadding * 2 + 7 * kSwatchDisc + 6 * kSwatchGap),
                               static_cast<int>(kColourRowHeight));
        area_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
            paintColourRow(cr, area_.get_allocated_height(), hovered_);
            return true;
        });
        add(area_);
        set_size_request(-1, static_cast<int>(kColourRowHeight));
        // The menu takes the pointer's events over its items: the row looks at them first.
        menu.add_events(Gdk::POINTER_MOTION_MASK);
        // Connected ahead of the menu's default handler by the last argument, false. It returns
        // false so that the menu still sees the motion and goes on highlighting its items; a
        // redraw is asked for only when the hovered swatch changes.
        menu.signal_motion_notify_event().connect(
            [this](GdkEventMotion* e) {
                const auto now = at(e->x_root, e->y_root);
                if (now != hovered_) hovered_ = now, area_.queue_draw();
                return false;
            },
            false);
        // Also ahead of the default handler, which would otherwise activate the row and close the
        // menu. Releases outside the row return false and take their usual course. A release in a
        // gap between discs, or of another button, is swallowed and leaves the menu open.
        menu.signal_button_release_event().connect(
            [this](GdkEventButton* e) {
                if (!inside(e->x_root, e->y_root)) return false;
                if (e->button == 1)
                    if (auto i = at(e->x_root, e->y_root)) {
                        // The empty optional of the first swatch is passed on like a colour and
                        // stands for no label. Since the release is swallowed, nothing else closes
                        // the menu: it is popped down here, before the command changes the
                        // timeline.
                        const auto colour = colourSwatches()[*i];
                        menu_.popdown();
                        timeline_.setClipColorLabel(colour);
                    }
                return true;  // the row itself is never chosen
            },
            false);
    }

private:
    // A root point in the row's own coordinates.
    std::optional<std::pair<double, double>> local(double rootX, double rootY) {
        // Without a mapped area and a realised toplevel there is no origin to measure from, so the
        // point counts as outside the row.
        auto* top = area_.get_toplevel();
        if (!top || !top->get_window() || !area_.get_mapped()) return std::nullopt;
        int ox = 0, oy = 0, x = 0, y = 0;
        // Root coordinates are first made relative to the popup's window, then translated to the
        // drawing area. With the window's origin at x 500, a pointer at 530 is handed on as 30.
        top->get_window()->get_origin(ox, oy);
        if (!top->translate_coordinates(area_, static_cast<int>(rootX) - ox, static_cast<int>(rootY) - oy, x, y))
            return std::nullopt;
        return std::pair<double, double>{x, y};
    }
    bool inside(double rootX, double rootY) {
        const auto p = local(rootX, rootY);
        // The right and bottom edges are excluded, so a row 34 px high takes y from 0 up to but
        // not including 34.
        return p && p->first >= 0 && p->second >= 0 && p->first < area_.get_allocated_width() &&
               p->second < area_.get_allocated_height();
    }
    std::optional<std::size_t> at(double rootX, double rootY) {
        const auto p = local(rootX, rootY);
        if (!p) return std::nullopt;
        return colourSwatchAt(p->first, p->second, area_.get_allocated_height());
    }
    be::TimelineCubit& timeline_;
    Gtk::Menu& menu_;
    Gtk::DrawingArea area_;
    // The swatch under the pointer, none in the gaps and outside the row; the draw handler passes
    // it to paintColourRow.
    std::optional<std::size_t> hovered_;
};

// Starts nothing itself: it lets a task run on without a waiter. The callback holds a copy of the
// task and reads its error only to drop it, so a failure is not reported to the user from here.
template <class T>
void detach(pyrane::core::Task<T> task) {
    task.onComplete([task] { (void)task.error(); });
}

}  // namespace

// --- The clip menu ---

Gtk::Menu* openClipMenu(Gtk::Widget& at) {
    // Null when no menu was opened from this widget. A menu that has been closed is still returned
    // until the next one replaces it.
    return static_cast<Gtk::Menu*>(g_object_get_data(G_OBJECT(at.gobj()), "talvo-clip-menu"));
}

void showClipMenu(support::EditorContext& context, const std::string& clipId, Gtk::Widget& at, double x, double y) {
    auto& timeline = context.holders.timeline();
    // Read before the new menu is made, so a clip that is gone leaves the previous menu in place.
    const auto entries = clipMenuEntries(timeline, clipId);
    if (entries.empty()) return;
    auto* menu = new Gtk::Menu();
    menu->set_name("clip-menu");
    // Handed to the widget before the items are added. From here the raw pointer is owned by the
    // widget's data and must not be deleted in this function.
    keepMenu(at, menu);
    support::EditorContext* c = &context;
    const std::weak_ptr<bool> alive = lifeOf(at);
    for (const ClipMenuEntry& e : entries) {
        if (e.row == ClipMenuRow::separator) {
            menu->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
            continue;
        }
        if (e.row == ClipMenuRow::colourRow) {
            menu->append(*Gtk::manage(new ColourRowItem(timeline, *menu)));
            continue;
        }
        auto* item = iconItem(std::string(e.value), std::string(e.icon), tr(e.key), e.enabled);
        // The handler has its own copies of the clip's id and the value, because the entries are
        // gone by the time an item is chosen. The context is held by pointer, and the liveness
        // flag decides whether it may still be used.
        item->signal_activate().connect([c, alive, clipId, value = std::string(e.value)] {
            if (!alive.lock() || !*alive.lock()) return;
            ClipMenuActions actions;
            // The clip is looked up again when the title is to be edited. The dialog ends later
            // still, so the flag is tested first, then failure, then an empty result, and only
            // after these is the title written back.
            actions.editTitle = [c, alive](const std::string& id) {
                auto clip = be::byId(*c->holders.timeline().current().clips, id);
                if (!c->hooks.editTitle || !clip || !clip->title) return;
                auto editing = c->hooks.editTitle(*c, *clip->title);
                editing.onComplete([c, alive, editing, id] {
                    if (!alive.lock() || !*alive.lock() || editing.failed() || !editing.result()) return;
                    c->holders.timeline().updateTitle(id, *editing.result());
                });
            };
            actions.speedRamp = [c](const std::string& id) {
                if (c->hooks.openDialogFor) c->hooks.openDialogFor(*c, "speed_ramp", id);
            };
            actions.transcript = [c](const std::string& id) {
                if (c->hooks.openDialogFor) c->hooks.openDialogFor(*c, "clip_transcript", id);
            };
            // The position comes from runClipMenu as seconds from the clip's start, already
            // clamped to the clip. No marker index is given, unlike a click on a flag, which names
            // the marker it hit.
            actions.addMarker = [c](const std::string& id, double position) {
                detach(showClipMarkerDialog(*c, id, std::nullopt, position));
            };
            actions.addComposition = [c](const std::string& id) { addCompositionWithFeedback(*c, id); };
            // The flag goes along because normalising waits for the peaks, and the widget may be
            // destroyed during that wait.
            actions.normalize = [c, alive](const std::string& id) { detach(normalizeAudio(*c, id, alive)); };
            actions.notice = [c](const std::string& text) { c->messages.show(text); };
            // The playback state is read now, not when the menu opened, so a marker or a freeze
            // lands where the playhead stands at the moment of choosing.
            runClipMenu(value, clipId, c->holders.timeline(), c->holders.playback().state(), actions);
        });
        menu->append(*item);
    }
    menu->show_all();
    styleTree(*menu, cssOf(kMenuCss));
    popupAt(*menu, at, x, y);
}

// The id and the flag are taken by value: the coroutine keeps them across its wait, when the
// caller's strings may be gone. The context is only a reference and must outlive the wait, unless
// the flag turns false first.
pyrane::core::Task<> normalizeAudio(support::EditorContext& context, std::string clipId, std::weak_ptr<bool> alive) {
    auto& timeline = context.holders.timeline();
    auto clip = be::byId(*timeline.current().clips, clipId);
    if (!clip || !clip->path || clip->path->empty() || timeline.current().isLocked(clip->trackId)) co_return;
    // Where the notice will show is taken before the wait.
    support::MessageBar& messages = context.messages;
    // A watch was given unless `alive` is the empty one.
    const std::weak_ptr<bool> none;
    // An expired flag and an empty one both fail to lock, so locking cannot tell them apart.
    // Ordering by owner can: only a pointer that never had an owner is equivalent to `none`.
    // Without this, a caller who gives no flag would be stopped after the wait.
    const bool watched = alive.owner_before(none) || none.owner_before(alive);
    const std::string path = *clip->path;
    auto peaks = co_await media::WaveformService::peaks(path);
    // Tested before the timeline or the message bar is touched again, since both are references
    // taken before the wait.
    if (watched && (!alive.lock() || !*alive.lock())) co_return;
    // The clip as it is now: the peaks took a while, and they are of that file only.
    clip = be::byId(*timeline.current().clips, clipId);
    // Lock and path are tested a second time. If the clip was given another file in the meantime,
    // a gain worked out from the old file's peaks would be wrong for it.
    if (!clip || clip->path != path || timeline.current().isLocked(clip->trackId)) co_return;
    const auto gain = normalizeGainFor(peaks, *clip);
    // A silent stretch gives no gain: the clip keeps the one it has, and the notice alone says so.
    if (gain) timeline.setClipGain(clipId, *gain);
    messages.show(normalizeNotice(gain));
}

// The lambda captures nothing; the context comes with each call, so the hooks do not tie
// themselves to one editor.
void installClipMenuHook(support::EditorHooks& hooks) {
    hooks.clipMenu = [](support::EditorContext& context, const std::string& clipId, Gtk::Widget& at, double x,
                        double y) { showClipMenu(context, clipId, at, x, y); };
}

// --- Marker flags ---

namespace {

// Draws the flags through the canvas slot and takes the pointer as an overlay. A click counts only
// when press and release hit the same marker. Hits are worked out anew from the current state on
// each call; the pressed flag is the one thing remembered.
class MarkerFlags final : public CanvasLayer, public CanvasOverlay {
public:
    explicit MarkerFlags(TracksArea& area) : area_(area) {
        auto& slot = area_.canvas().slots()[static_cast<std::size_t>(CanvasSlot::markerFlags)];
        slot.push_back([](const Cr& cr, const CanvasScene& s) { paintMarkerFlags(cr, s); });
        area_.canvas().overlays().push_back(this);
    }
    // Undoes both registrations, so the area must still exist. The painter has no identity of its
    // own and is removed as the slot's last, which requires that painters added to the slot after
    // it have gone before it.
    ~MarkerFlags() override {
        auto& slot = area_.canvas().slots()[static_cast<std::size_t>(CanvasSlot::markerFlags)];
        if (!slot.empty()) slot.pop_back();
        std::erase(area_.canvas().overlays(), this);
    }

    // Only the primary button: a right click on a tag is the clip's menu.
    bool press(const Pointer& p) override {
        // A press that misses, or of another button, also clears what an earlier press left
        // behind.
        pressed_ = p.button == 1 ? flagAt(p.x, p.y) : std::nullopt;
        return pressed_.has_value();
    }
    void release(const Pointer& p) override {
        // Cleared before the dialog hook runs, so whatever the hook sets off finds no press
        // pending.
        auto flag = std::exchange(pressed_, std::nullopt);
        if (!flag) return;
        const auto now = flagAt(p.x, p.y);
        // Letting go over another tag, or off the tags, opens nothing, which lets the user back
        // out of a click by dragging away.
        if (!now || now->first != flag->first || now->second != flag->second) return;
        if (area_.deps().hooks.markerDialog) area_.deps().hooks.markerDialog(flag->first, flag->second);
    }
    void cancel() override { pressed_.reset(); }
    std::optional<std::string_view> cursorAt(double x, double y) const override {
        if (flagAt(x, y)) return "pointer";
        return std::nullopt;
    }
    std::optional<RegionTip> tipAt(double x, double y) const override {
        const auto& s = area_.deps().timeline.current();
        const auto f = markerFlagAt(s, area_.index(), area_.layout(), x + area_.hOffset(), y + area_.vOffset());
        if (!f) return std::nullopt;
        // The hit test works in canvas coordinates and the tip in viewport ones. Scrolled by 300,
        // a pointer at 50 is tested at 350, and a tag found at 345 is reported at 45.
        Rect local = f->tag;
        local.x -= area_.hOffset();
        local.y -= area_.vOffset();
        return RegionTip{markerTooltip(*f->marker), local};
    }

private:
    std::optional<std::pair<std::string, std::size_t>> flagAt(double x, double y) const {
        const auto& s = area_.deps().timeline.current();
        const auto f = markerFlagAt(s, area_.index(), area_.layout(), x + area_.hOffset(), y + area_.vOffset());
        if (!f) return std::nullopt;
        // The id is copied to a string because the flag only views it inside the timeline's state,
        // which may change between press and release.
        return std::pair{std::string(f->clipId), f->index};
    }
    TracksArea& area_;
    std::optional<std::pair<std::string, std::size_t>> pressed_;
};

}  // namespace

// The caller owns the layer and must let it go before the area, since its destructor reaches into
// the area's canvas.
std::unique_ptr<CanvasLayer> installMarkerFlags(TracksArea& area) { return std::make_unique<MarkerFlags>(area); }

// --- The blend menu ---

namespace {

// A header button that draws the layers icon and opens a menu built anew at each click. The icon's
// colour comes from the mode given at construction; the ticks in the menu come from the track as
// it is when the menu opens.
class BlendMenuButton : public Gtk::EventBox {
public:
    BlendMenuButton(be::TimelineCubit& timeline, const bt::TimelineTrack& track)
        : timeline_(timeline), trackId_(track.id), mode_(track.compositeMode) {
        set_name("blend_mode");
        // Over the icon's own window, so the pointer's presses come to the box.
        set_visible_window(false);
        set_above_child(true);
        icon_.set_size_request(static_cast<int>(kToggleIcon) - 2, static_cast<int>(kToggleIcon) + 2);
        icon_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
            const double w = icon_.get_allocated_width(), h = icon_.get_allocated_height();
            paintIcon(cr, "layers", (w - 13) / 2, (h - 13) / 2, 13, blendIconColour(mode_));
            return true;
        });
        add(icon_);
        set_tooltip_text(tr("blend_mode"));
        add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    }
    Gtk::Menu* menu() { return menu_.get(); }

protected:
    // Returning true ends the event here, so a press on the button does not also reach the header
    // beneath it.
    bool on_button_press_event(GdkEventButton* e) override {
        Gtk::EventBox::on_button_press_event(e);
        return true;
    }
    // Opened by the release that ends the click: opened by the press, the menu would take a
    // release coming more than half a second later (a slow click) as a dismissal.
    bool on_button_release_event(GdkEventButton* e) override {
        Gtk::EventBox::on_button_release_event(e);
        if (e->button == 1) open();
        return true;
    }

private:
    void open() {
        // The track may have been removed since the header was built; then no menu is made.
        const auto track = timeline_.current().trackById(trackId_);
        if (!track) return;
        // Destroys the menu of the previous click together with its items.
        menu_ = std::make_unique<Gtk::Menu>();
        menu_->set_name("blend-menu");
        Gtk::MenuItem* current = nullptr;
        for (const BlendMenuEntry& e : blendMenuEntries(track->compositeMode)) {
            auto* item = Gtk::manage(new Gtk::CheckMenuItem());
            item->add(*plainLabel(tr(e.key)));
            // Set before the activate handler is connected: GTK changes a check item's state by
            // activating it, so in the other order building the menu would already run the
            // command.
            item->set_active(e.ticked);
            item->set_draw_as_radio(false);
            item->set_name(std::string(bt::enumName(bt::kBlendModeNames, e.mode)));
            if (e.ticked) current = item;
            auto* timeline = &timeline_;
            // Captures the timeline and a copy of the id rather than the button, so it does not
            // depend on the header's widget outliving the change.
            item->signal_activate().connect([timeline, id = trackId_, mode = e.mode] {
                const auto now = timeline->current().trackById(id);
                // Choosing the mode the track already has makes no change to the timeline.
                if (now && now->compositeMode != mode) timeline->setTrackBlendMode(id, mode);
            });
            menu_->append(*item);
            if (e.separatorAfter)
                menu_->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
        }
        menu_->show_all();
        styleTree(*menu_, cssOf("menu, .menu { background-color: #1B1B1E; }"
                                "menuitem { min-height: 30px; }"
                                "menuitem label { font-family: monospace; font-size: 12px; color: #D8D8DC; }"
                                "separator { background-color: #3A3A3E; margin: 3px 0; min-height: 1px; }"));
        menu_->attach_to_widget(*this);
        menu_->popup_at_widget(this, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
        // Selected after the popup so that the highlight, and with it the arrow keys, starts from
        // the track's present mode.
        if (current) menu_->select_item(*current);
    }

    be::TimelineCubit& timeline_;
    std::string trackId_;
    BlendMode mode_;
    Gtk::DrawingArea icon_;
    std::unique_ptr<Gtk::Menu> menu_;
};

}  // namespace

Gtk::Widget* makeBlendMenu(be::TimelineCubit& timeline, const bt::TimelineTrack& track) {
    return Gtk::manage(new BlendMenuButton(timeline, track));
}

}  // namespace talvo::ui::editor::timeline
