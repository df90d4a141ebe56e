/*
 * Connects GTK's drag and drop on the tracks canvas to the drop model. While a drag moves, its
 * token is fetched and resolved to a media item or a transition family, which drives the hover; on
 * release the token is fetched again and the drop is applied at the remembered point. One handler
 * receives both answers, and a set dropAt_ marks the one that belongs to a drop. Painters in three
 * canvas slots draw the hover, the ghosts and the transition highlight from this state.
 */
#include "ui/widget/editor/timeline/timeline_drops.hpp"

#include <cmath>

#include "pyrane/platform/localization.hpp"
#include "ui/widget/editor/timeline/timeline_drops_paint.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"

namespace talvo::ui::editor::timeline {

namespace {

const std::string kBinTarget(bin_drags::kTarget);

// Bin tiles and transition family cards share the private target; the token tells them apart.
struct DragPayload {
    std::shared_ptr<BinDrag> media;
    std::optional<bloc::editor::timeline::TransitionFamily> family;
    bool empty() const { return !media && !family; }
};

// An empty selection or another target gives an empty payload, and so does a token neither lookup
// knows.
DragPayload payloadOf(const Gtk::SelectionData& data) {
    if (data.get_length() <= 0 || data.get_target() != kBinTarget) return {};
    const std::string token = data.get_data_as_string();
    return {bin_drags::find(token), bin_drags::findFamily(token)};
}

class BinDropTarget final : public CanvasDrops {
public:
    explicit BinDropTarget(TracksArea& area)
        : area_(area), canvas_(area.canvas()), drops_([this] { changed(); }) {
        // With no DestDefaults GTK answers nothing on its own, so motion must send the drag status
        // and received must finish the drag. TARGET_SAME_APP keeps other programs' drags out.
        canvas_.drag_dest_set({Gtk::TargetEntry(kBinTarget, Gtk::TARGET_SAME_APP, 0)}, Gtk::DestDefaults(0),
                              Gdk::ACTION_COPY);
        connections_.push_back(canvas_.signal_drag_motion().connect(
            [this](const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time) {
                return motion(context, x, y, time);
            },
            false));
        connections_.push_back(canvas_.signal_drag_leave().connect(
            [this](const Glib::RefPtr<Gdk::DragContext>&, guint) {
                // Also sent just before a drop, which asks for the payload again.
                payload_ = {};
                pointer_.reset();
                drops_.leave();
                hoverClip(std::nullopt);
            },
            false));
        connections_.push_back(canvas_.signal_drag_drop().connect(
            [this](const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time) {
                if (canvas_.drag_dest_find_target(context) != kBinTarget) return false;
                // The point is kept because the data handler ignores its own coordinates. It must
                // be set before the request, since its presence is what makes received treat the
                // answer as a drop.
                dropAt_ = canvasPoint(x, y);
                canvas_.drag_get_data(context, kBinTarget, time);
                return true;
            },
            false));
        connections_.push_back(canvas_.signal_drag_data_received().connect(
            [this](const Glib::RefPtr<Gdk::DragContext>& context, int, int, const Gtk::SelectionData& data, guint,
                   guint time) { received(context, data, time); },
            false));
        auto& slots = canvas_.slots();
        // The painters capture `this`, so they may stay in the slots only as long as this object
        // lives; the destructor takes them out.
        slots[static_cast<std::size_t>(CanvasSlot::dropHover)].push_back([this](const Cr& cr, const CanvasScene& s) {
            if (auto rect = drops_.hoverRect(s.state->tracks->size(), s.layout.pps, s.layout.rowHeight, s.layout.fps))
                paintBinHover(cr, s, *rect);
        });
        slots[static_cast<std::size_t>(CanvasSlot::ghosts)].push_back([this](const Cr& cr, const CanvasScene& s) {
            for (const DropGhost& ghost : drops_.ghosts(s.state->tracks, s.layout.pps, s.layout.rowHeight))
                paintDropGhost(cr, s, ghost, turn_);
        });
        slots[static_cast<std::size_t>(CanvasSlot::transitionHover)].push_back(
            [this](const Cr& cr, const CanvasScene& s) {
                if (!transitionHover_) return;
                if (auto rect = transitionHoverRect(*s.state, *transitionHover_, s.layout.pps, s.layout.rowHeight))
                    paintTransitionHover(cr, s, *rect);
            });
    }

    ~BinDropTarget() override {
        // The tick callback and the signal handlers capture `this` too, so they are ended here
        // before the members go.
        if (spinning_) canvas_.remove_tick_callback(spin_);
        for (auto& c : connections_) c.disconnect();
        auto& slots = canvas_.slots();
        // pop_back takes the newest painter of a slot, so a painter added to one of these slots
        // after this target has to be gone before it.
        for (CanvasSlot slot : {CanvasSlot::dropHover, CanvasSlot::ghosts, CanvasSlot::transitionHover})
            if (!slots[static_cast<std::size_t>(slot)].empty()) slots[static_cast<std::size_t>(slot)].pop_back();
        canvas_.drag_dest_unset();
    }

private:
    // The ghosts' rings turn with the canvas's frames while drops wait for their probe.
    void changed() {
        canvas_.invalidateAll();
        // One tick callback serves all waiting drops, and spinning_ keeps a second from starting.
        // It ends itself by returning false on the first frame that finds nothing pending.
        if (drops_.pending().empty() || spinning_) return;
        spinning_ = true;
        spin_ = canvas_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
            if (drops_.pending().empty()) {
                spinning_ = false;
                return false;
            }
            // Frame time is in microseconds, so the ring makes one turn a second: 12.25 s leaves a
            // turn of 0.25.
            turn_ = std::fmod(static_cast<double>(clock->get_frame_time()) / 1e6, 1.0);
            canvas_.invalidateAll();
            return true;
        });
    }

    // Widget coordinates plus the scroll offsets: x = 100 with the canvas scrolled by 400 is
    // canvas x 500.
    std::pair<double, double> canvasPoint(int x, int y) const { return {x + area_.hOffset(), y + area_.vOffset()}; }

    bool motion(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time) {
        if (canvas_.drag_dest_find_target(context) != kBinTarget) return false;
        pointer_ = canvasPoint(x, y);
        // The payload travels as a token: the first move asks for it, later ones reuse it.
        if (payload_.empty())
            canvas_.drag_get_data(context, kBinTarget, time);
        else
            hover();
        // Sent on every move, also while the token is still on its way, because GTK waits for a
        // status before it allows a drop.
        context->drag_status(Gdk::ACTION_COPY, time);
        return true;
    }

    // Runs on a move with a known payload and again when the payload arrives, using the last
    // pointer position. Media goes to drops_, a family to the clip under the pointer.
    void hover() {
        if (!pointer_) return;
        if (payload_.media) {
            drops_.hover(pointer_->first, pointer_->second, payload_.media);
        } else if (payload_.family) {
            const Layout& layout = area_.layout();
            hoverClip(transitionDropClip(area_.deps().timeline.current(), pointer_->first, pointer_->second,
                                         layout.pps, layout.rowHeight));
        }
    }

    void hoverClip(std::optional<std::string> clipId) {
        // Moves within one clip change nothing, so they cost no redraw.
        if (clipId == transitionHover_) return;
        transitionHover_ = std::move(clipId);
        canvas_.invalidateAll();
    }

    void received(const Glib::RefPtr<Gdk::DragContext>& context, const Gtk::SelectionData& data, guint time) {
        DragPayload payload = payloadOf(data);
        if (!dropAt_) {
            // An answer that comes after the pointer has left finds no pointer_ and is ignored;
            // keeping it would bring the highlight back for a drag that has gone.
            if (payload.empty() || !pointer_) return;
            payload_ = std::move(payload);
            hover();
            return;
        }
        const auto at = *dropAt_;
        // Cleared at once, so the next drag's first answer counts as a hover again.
        dropAt_.reset();
        // Success here means that the token was resolved, not that a clip was placed; the drag
        // ends before the probe or the timeline answers. The false tells the source to keep its
        // data.
        context->drag_finish(!payload.empty(), false, time);
        const Layout& layout = area_.layout();
        auto& timeline = area_.deps().timeline;
        if (payload.family) {
            hoverClip(std::nullopt);
            const auto result = acceptTransitionDrop(timeline, at.first, at.second, *payload.family, layout.pps,
                                                     layout.rowHeight, layout.fps);
            auto& message = area_.deps().hooks.message;
            if (result == TransitionDrop::refused && message && canvas_.get_mapped())
                message(pyrane::platform::tr("transition_drop_failed"));
            return;
        }
        if (!payload.media) return;
        // Row and time are fixed from the layout as it is now, so zooming or scrolling during the
        // probe doesn't move the drop.
        auto placing = drops_.accept(timeline, at.first, at.second, payload.media, timeline.current().tracks,
                                     layout.pps, layout.rowHeight, layout.fps);
        placing.onComplete([placing] { (void)placing.error(); });
    }

    TracksArea& area_;
    TracksCanvas& canvas_;
    BinDrops drops_;
    // Kept from the first answer until the drag leaves, so later moves need no new request.
    DragPayload payload_;
    std::optional<std::string> transitionHover_;
    // Both in canvas coordinates: pointer_ is the last hover position, dropAt_ is set only between
    // a drop and the arrival of its data.
    std::optional<std::pair<double, double>> pointer_, dropAt_;
    std::vector<sigc::connection> connections_;
    guint spin_ = 0;
    bool spinning_ = false;
    double turn_ = 0;
};

}  // namespace

std::unique_ptr<CanvasDrops> installTimelineDrops(TracksArea& area) { return std::make_unique<BinDropTarget>(area); }

}  // namespace talvo::ui::editor::timeline
