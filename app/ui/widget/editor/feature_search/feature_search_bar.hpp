#pragma once
// The search field of the top bar: a disc that grows open into a field, lists the best catalogue
// hits in a panel over the window and, when one is chosen, takes the user to its control.
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <memory>
#include <optional>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/task.hpp"
#include "ui/support/frame_clock.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/feature_search/feature_search_model.hpp"
#include "ui/widget/editor/feature_search/gradient_border.hpp"

namespace Gtk {
class Overlay;
}
namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}

namespace talvo::ui::widget::editor::feature_search {

namespace detail {
class ResultsLayer;
}

inline constexpr int kExpandMs = 220;
inline constexpr int kSpinTurnMs = 5000;

class FeatureSearchBar : public Gtk::EventBox {
public:
    // `clock` drives the animations (the bar's own frames when null); it must outlive the bar.
    explicit FeatureSearchBar(support::EditorContext& context, support::FrameClock* clock = nullptr);
    ~FeatureSearchBar() override;

    void open();
    void close();
    // Chooses the hit: closes the bar and walks to the control. Completes when the walk is over.
    pyrane::core::Task<std::optional<Rect>> go(const UiFeature& feature);

    const FeatureSearchBarModel& model() const { return model_; }
    double expand() const { return expand_; }
    double spin() const { return border_.spin(); }
    Gtk::Entry& field() { return field_; }
    Gtk::Widget& closeGlyph() { return close_; }
    // The results panel while it is shown, else null (for tests).
    Gtk::Widget* resultsPanel();
    Gtk::Widget* resultsLayer();
    // The last walk started by choosing a hit.
    const pyrane::core::Task<std::optional<Rect>>& lastWalk() const { return walk_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_enter_notify_event(GdkEventCrossing* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;
    bool on_button_press_event(GdkEventButton* event) override;
    void on_realize() override;
    void on_map() override;

private:
    void setExpand(double expand);
    void updateLook();
    void refreshPanel();
    void choose(std::size_t index);
    double windowWidth() const;
    std::optional<Rect> barRect() const;
    bool onFieldKey(GdkEventKey* event);

    support::EditorContext& context_;
    std::unique_ptr<support::FrameClock> ownClock_;
    support::FrameClock* clock_;
    FeatureSearchBarModel model_;
    Gtk::Box content_{Gtk::ORIENTATION_HORIZONTAL, 0};
    AnimatedGradientBorder border_{content_, 12};
    Gtk::Label closedGlyph_, searchGlyph_;
    Gtk::Entry field_;
    Gtk::EventBox close_;
    Gtk::Label closeLabel_;
    std::unique_ptr<detail::ResultsLayer> layer_;
    double expand_ = 0;
    bool rowShown_ = false;
    bool settingText_ = false;
    pyrane::core::TimerHandle expandAnim_, spinAnim_;
    std::optional<pyrane::core::Duration> spinStart_;
    pyrane::core::Subscription opens_;
    pyrane::core::Task<std::optional<Rect>> walk_;
    support::LifeToken life_;
};

// The bar in the top bar's search slot, and Ctrl+K opening it.
void installFeatureSearchHook(support::EditorHooks& hooks);

}  // namespace talvo::ui::widget::editor::feature_search
