/*
 * Declares the two widgets of the transitions panel: one drawn area for all family cards, and the
 * scrolled window that has it as a member beside a hint label and the composition controls. Cards
 * enter the drawn area through setCards, and a family is reported through onTap or carried by a
 * drag. The pointer and drag overrides share the hovered, pressed and dragged state kept in the
 * private fields.
 */
#pragma once
// The transitions panel's widgets. Included only by the panel's own sources and tests.
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/cubit.hpp"
#include "ui/support/frame_clock.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/inspector/transition_control.hpp"
#include "ui/widget/editor/inspector/transitions_panel.hpp"
#include "ui/widget/editor/inspector/transitions_panel_model.hpp"

namespace talvo::ui::editor {

// The seven cards in one drawn area, with their own hit test, hover animation and drag.
class FamilyCards : public Gtk::DrawingArea {
public:
    // `clock` drives the hover animation; none: the widget's own frame clock.
    explicit FamilyCards(support::FrameClock* clock = nullptr);
    ~FamilyCards() override;
    void setCards(std::vector<FamilyCard> cards);
    const std::vector<FamilyCard>& cards() const { return cards_; }
    // Worked out from the allocated width on each call and not stored, so the boxes follow a
    // resize without any update.
    std::vector<ChipBox> boxes() const { return familyCardBoxes(get_allocated_width()); }
    // The hovered card and its thumbnail's value (the rest value when none is hovered).
    std::optional<std::size_t> hovered() const { return hovered_; }
    double thumbValue() const { return thumb_; }
    std::optional<TransitionFamily> dragged() const { return dragged_; }
    // May be left unset: an empty std::function throws when called, so it has to be tested before
    // use.
    std::function<void(TransitionFamily)> onTap;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;
    void on_drag_begin(const Glib::RefPtr<Gdk::DragContext>& context) override;
    void on_drag_data_get(const Glib::RefPtr<Gdk::DragContext>& context, Gtk::SelectionData& data, guint info,
                          guint time) override;
    void on_drag_end(const Glib::RefPtr<Gdk::DragContext>& context) override;

private:
    int at(double x, double y) const;
    void hover(std::optional<std::size_t> card);
    std::unique_ptr<support::FrameClock> ownClock_;
    // A plain pointer that owns nothing: a clock handed in by the caller has to outlive this
    // widget.
    support::FrameClock* clock_;
    std::vector<FamilyCard> cards_;
    // A position in the card list, not a family, so it has a meaning only for the list it was
    // taken from.
    std::optional<std::size_t> hovered_;
    double thumb_ = kThumbRest;
    pyrane::core::TimerHandle ticks_;
    std::optional<pyrane::core::Duration> enteredAt_;
    // Starts at -1, which is no valid card index; hence the signed type.
    int pressed_ = -1;
    double pressX_ = 0, pressY_ = 0;
    // Kept as a family and not as an index, so it still names the same thing if the list is
    // replaced during a drag.
    std::optional<TransitionFamily> dragged_;
    std::optional<std::string> dragToken_;
};

class TransitionsPanel : public Gtk::ScrolledWindow {
public:
    TransitionsPanel(support::EditorContext& context, support::FrameClock* clock = nullptr);
    ~TransitionsPanel() override;
    FamilyCards& cards() { return cards_; }
    Gtk::Label& hint() { return hint_; }
    CompositionProps& props() { return props_; }
    const TransitionsTarget& target() const { return target_; }
    std::size_t redraws() const { return redraws_; }

private:
    void onTimeline(const TimelineState& state);
    void tap(TransitionFamily family);

    // Held by reference: the context must outlive the panel.
    support::EditorContext& context_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    FamilyCards cards_;
    Gtk::Label hint_;
    CompositionProps props_;
    TransitionsTarget target_;
    std::optional<TransitionsKey> key_;
    std::size_t redraws_ = 0;
    // Members are destroyed in reverse order, so the subscription and the life token go before the
    // widgets and the target above them.
    pyrane::core::Subscription subscription_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
