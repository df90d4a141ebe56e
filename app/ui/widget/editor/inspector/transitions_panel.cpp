/*
 * Builds the transitions panel in gtkmm: the self-drawn family cards on top, and below them either
 * a hint or the properties of the target's composition. Each timeline state enters through
 * onTimeline, which drops it if nothing relevant changed, and otherwise works out the target,
 * refills the cards and picks the lower part. A tap on a card goes the other way, to the timeline
 * holder. The cards turn pointer events into hover, tap or drag, and a press ends as a tap or a
 * drag but not both. A drag carries a token registered in bin_drags for as long as it runs.
 */
#include "ui/widget/editor/inspector/transitions_panel.hpp"

#include <cmath>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/widget_frame_clock.hpp"
#include "ui/widget/editor/bin/bin_drag_model.hpp"
#include "ui/widget/editor/inspector/transitions_panel_paint.hpp"
#include "ui/widget/editor/inspector/transitions_panel_parts.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;

// --- FamilyCards ---

FamilyCards::FamilyCards(support::FrameClock* clock) {
    set_name("family-cards");
    // Without a clock from the caller the widget makes and owns one bound to itself; clock_ is
    // then just a pointer to it.
    if (!clock) {
        ownClock_ = std::make_unique<support::WidgetFrameClock>(*this);
        clock = ownClock_.get();
    }
    clock_ = clock;
    // A drawing area gets no pointer events unless it asks for them, and hover, tap and drag all
    // depend on these.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::LEAVE_NOTIFY_MASK);
}

// The tick callback captures this, so it must stop before the members go. A token is still set
// here if the widget dies during a drag.
FamilyCards::~FamilyCards() {
    ticks_.cancel();
    if (dragToken_) bin_drags::remove(*dragToken_);
}

void FamilyCards::setCards(std::vector<FamilyCard> cards) {
    cards_ = std::move(cards);
    queue_draw();
}

// Gives the card's index, or -1 for a gap or empty space. The loop stops at the shorter list, so a
// box without a card is never hit.
int FamilyCards::at(double x, double y) const {
    const auto b = boxes();
    for (std::size_t i = 0; i < b.size() && i < cards_.size(); ++i)
        if (b[i].contains(x, y)) return static_cast<int>(i);
    return -1;
}

// The cards wrap, so the height needed depends on the width given.
Gtk::SizeRequestMode FamilyCards::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void FamilyCards::get_preferred_width_vfunc(int& minimum, int& natural) const {
    minimum = static_cast<int>(kFamilyCardWidth);
    // Room for three cards and the two gaps between them: 3 * 104 + 2 * 8 = 328 px. The minimum is
    // a single card.
    natural = static_cast<int>(3 * kFamilyCardWidth + 2 * kFamilyCardGap);
}

void FamilyCards::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
    double bottom = kFamilyCardHeight;
    for (const auto& b : familyCardBoxes(width)) bottom = std::max(bottom, b.y + b.h);
    minimum = natural = static_cast<int>(std::ceil(bottom));
}

bool FamilyCards::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const auto b = boxes();
    for (std::size_t i = 0; i < b.size() && i < cards_.size(); ++i) {
        // The drag is remembered by family rather than by index, so the dimmed card stays the
        // right one if setCards replaces the list meanwhile.
        const bool isDragged = dragged_ && cards_[i].family == *dragged_;
        const double thumb = !isDragged && hovered_ == i ? thumb_ : kThumbRest;
        paintFamilyCard(cr, b[i], cards_[i], thumb, isDragged ? 0.3 : 1.0);
    }
    return true;
}

void FamilyCards::hover(std::optional<std::size_t> card) {
    // Every pointer move ends up here; without this test a move inside one card would restart its
    // animation.
    if (card == hovered_) return;
    hovered_ = card;
    ticks_.cancel();
    enteredAt_.reset();
    thumb_ = kThumbRest;
    if (card) {
        // Runs only while the pointer is over a card: ticks end when it leaves.
        ticks_ = clock_->onTick([this](pyrane::core::Duration frameTime) {
            // The first tick fixes the start, so the elapsed time begins at zero and the thumbnail
            // moves on from its rest value without a jump.
            if (!enteredAt_) enteredAt_ = frameTime;
            thumb_ = hoverThumbValue(frameTime - *enteredAt_);
            queue_draw();
        });
    }
    queue_draw();
}

bool FamilyCards::on_motion_notify_event(GdkEventMotion* event) {
    Gtk::DrawingArea::on_motion_notify_event(event);
    const int card = at(event->x, event->y);
    hover(card >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(card)) : std::nullopt);
    // A drag needs a press that began on a card and a first button that is still down.
    if (pressed_ < 0 || !(event->state & GDK_BUTTON1_MASK)) return true;
    // Up to the toolkit's threshold the press may still become a tap, so nothing changes yet.
    if (!drag_check_threshold(static_cast<int>(pressX_), static_cast<int>(pressY_), static_cast<int>(event->x),
                              static_cast<int>(event->y)))
        return true;
    // Every card can be dragged, enabled or not: the timeline decides where it lands.
    dragged_ = cards_[static_cast<std::size_t>(pressed_)].family;
    // Clearing the press keeps the later release from counting as a tap. dragged_ is set before
    // drag_begin because on_drag_begin reads it while that call runs.
    pressed_ = -1;
    auto targets = Gtk::TargetList::create({Gtk::TargetEntry(std::string(bin_drags::kTarget), Gtk::TARGET_SAME_APP, 0)});
    // If no drag starts, dragged_ is cleared again so the card does not stay dimmed.
    if (!drag_begin(targets, Gdk::ACTION_COPY, 1, reinterpret_cast<GdkEvent*>(event), static_cast<int>(pressX_),
                    static_cast<int>(pressY_)))
        dragged_.reset();
    queue_draw();
    return true;
}

bool FamilyCards::on_leave_notify_event(GdkEventCrossing* event) {
    Gtk::DrawingArea::on_leave_notify_event(event);
    hover(std::nullopt);
    return true;
}

bool FamilyCards::on_button_press_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_press_event(event);
    // GDK also sends double and triple press events; only the plain press of the first button
    // starts a tap or drag.
    if (event->type != GDK_BUTTON_PRESS || event->button != 1) return true;
    pressed_ = at(event->x, event->y);
    pressX_ = event->x;
    pressY_ = event->y;
    return true;
}

bool FamilyCards::on_button_release_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_release_event(event);
    // The press is consumed whatever follows. It counts as a tap only when the first button is
    // released over the card it went down on.
    const int pressed = std::exchange(pressed_, -1);
    if (event->button != 1 || pressed < 0 || at(event->x, event->y) != pressed) return true;
    // A copy, because onTap may lead back to setCards, which replaces the list a reference would
    // point into.
    const FamilyCard card = cards_[static_cast<std::size_t>(pressed)];
    if (card.enabled && onTap) onTap(card.family);
    return true;
}

void FamilyCards::on_drag_begin(const Glib::RefPtr<Gdk::DragContext>& context) {
    Gtk::DrawingArea::on_drag_begin(context);
    if (!dragged_) return;
    // A token left from an earlier drag is removed first, so this widget has at most one
    // registered.
    if (dragToken_) bin_drags::remove(*dragToken_);
    dragToken_ = bin_drags::addFamily(*dragged_);
    const auto it = std::find_if(cards_.begin(), cards_.end(), [&](const FamilyCard& c) { return c.family == *dragged_; });
    if (it == cards_.end()) return;
    // The picture: the card with its still thumbnail, hanging from the pointer by its top-left corner.
    auto icon = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, static_cast<int>(kFamilyCardWidth),
                                            static_cast<int>(kFamilyCardHeight));
    paintFamilyCard(Cairo::Context::create(icon), ChipBox{0, 0, kFamilyCardWidth, kFamilyCardHeight}, *it, kThumbRest,
                    0.9);
    gtk_drag_set_icon_surface(context->gobj(), icon->cobj());
}

void FamilyCards::on_drag_data_get(const Glib::RefPtr<Gdk::DragContext>& context, Gtk::SelectionData& data, guint info,
                                   guint time) {
    Gtk::DrawingArea::on_drag_data_get(context, data, info, time);
    if (!dragToken_) return;
    // Only the token's bytes travel, in units of 8 bits; the family itself stays in the bin_drags
    // entry.
    data.set(std::string(bin_drags::kTarget), 8, reinterpret_cast<const guint8*>(dragToken_->data()),
             static_cast<int>(dragToken_->size()));
}

// GTK calls this after a drop and after a cancelled drag alike, so the token and the dimming are
// cleared here for both.
void FamilyCards::on_drag_end(const Glib::RefPtr<Gdk::DragContext>& context) {
    Gtk::DrawingArea::on_drag_end(context);
    if (dragToken_) bin_drags::remove(*dragToken_);
    dragToken_.reset();
    dragged_.reset();
    queue_draw();
}

// --- TransitionsPanel ---

TransitionsPanel::TransitionsPanel(support::EditorContext& context, support::FrameClock* clock)
    : context_(context), cards_(clock), props_(context.holders.timeline()) {
    set_name("transitions-panel");
    // Narrower than its controls (the bin goes down to 180 px), the panel scrolls to them rather
    // than widening the bin.
    set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    column_.set_margin_start(10);
    column_.set_margin_end(10);
    column_.set_margin_top(10);
    column_.set_margin_bottom(10);
    column_.pack_start(cards_, Gtk::PACK_SHRINK);
    hint_.set_name("transitions-hint");
    stylePanelLabel(hint_, PanelLabelStyle::note);
    hint_.set_line_wrap(true);
    hint_.set_margin_top(10);
    // Keeps the show_all below from revealing the hint; the same flag is set on the properties.
    // onTimeline alone decides which of the two is visible.
    hint_.set_no_show_all(true);
    column_.pack_start(hint_, Gtk::PACK_SHRINK);
    props_.set_margin_top(10);
    props_.set_no_show_all(true);
    column_.pack_start(props_, Gtk::PACK_SHRINK);
    add(column_);
    paintPanelGround(*this);
    show_all();
    cards_.onTap = [this](TransitionFamily f) { tap(f); };
    auto& timeline = context_.holders.timeline();
    subscription_ = timeline.listen([this](const bloc::editor::timeline::StatePtr& state) { onTimeline(*state); });
    // Fills the panel from the current state at once. Had listen already delivered that state, the
    // key test would make this call return early.
    onTimeline(timeline.current());
}

TransitionsPanel::~TransitionsPanel() {
    life_.end();
    // The listener captures this, so no state may arrive once the panel is going away.
    subscription_.cancel();
}

void TransitionsPanel::onTimeline(const TimelineState& state) {
    const TransitionsKey key = transitionsKey(state);
    // States that differ only in other things, such as the playhead, stop here without rebuilding
    // cards or properties.
    if (key_ == key) return;
    key_ = key;
    ++redraws_;
    target_ = transitionsTarget(context_.holders.timeline(), state);
    cards_.setCards(familyCards(target_));
    if (target_.composition) {
        hint_.hide();
        // Set before show, so the properties do not appear with the previous composition's values.
        props_.setComposition(target_.composition);
        props_.show();
    } else {
        props_.hide();
        hint_.set_text(tr(transitionsHintKey(target_)));
        hint_.show();
    }
}

void TransitionsPanel::tap(TransitionFamily family) {
    // Three outcomes: no value means there was no target clip and nothing is said, true means the
    // family was applied, and false shows the message.
    const auto applied = applyFamilyCard(context_.holders.timeline(), target_, family,
                                         context_.holders.playback().state().rate);
    if (applied && !*applied && life_.alive()) context_.messages.show(tr("transition_drop_failed"));
}

Gtk::Widget* makeTransitionsPanel(support::EditorContext& context) {
    // The container the panel is added to deletes it. No clock is passed, so the cards make their
    // own.
    return Gtk::manage(new TransitionsPanel(context));
}

}  // namespace talvo::ui::editor
