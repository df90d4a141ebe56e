#pragma once
// The two views of a composition: the inspector's transition control (type menu, length and
// softness) and the transitions panel's composition properties (direction, reverse, length,
// softness, removal). Their sliders keep the drag value locally and send it once, on release.
// Included by the inspector, the transitions panel and their tests.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bloc/editor/timeline/timeline_state.hpp"
#include "ui/widget/editor/inspector/transition_control_model.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
}

namespace talvo::ui::editor {

// A custom-drawn slider: the pointer moves a local value; the release hands it over.
class ValueSlider : public Gtk::DrawingArea {
public:
    explicit ValueSlider(SliderRange range);
    void setRange(SliderRange range);
    void setValue(double value);
    SliderRange range() const { return range_; }
    double value() const { return value_; }
    const SliderDrag& drag() const { return drag_; }
    // The drag value while the pointer moves it (none once it ends), and the released value.
    std::function<void(std::optional<double>)> onDrag;
    std::function<void(double)> onRelease;
    // The x of a value inside this slider's allocation.
    double xOf(double value) const;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    void on_unrealize() override;

private:
    void cancel();
    double trackWidth() const;
    SliderRange range_;
    double value_ = 0;
    SliderDrag drag_;
};

// A type's glyph in its box.
class TransitionThumb : public Gtk::DrawingArea {
public:
    TransitionThumb(ClipTransitionType type, bool current);
    void setType(ClipTransitionType type, bool current);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    ClipTransitionType type_;
    bool current_;
};

struct TransitionControlCalls {
    std::function<void(ClipTransitionType)> type;
    std::function<void(double)> length;
    std::function<void(double)> softness;
};

class TransitionControl : public Gtk::Box {
public:
    explicit TransitionControl(TransitionControlCalls calls);
    ~TransitionControl() override;
    // The composition's values; shown at once unless a slider is being dragged.
    void setValues(ClipTransitionType type, double length, double softness);

    // Builds the type menu as it is now and opens it under the type button.
    Gtk::Menu& openTypeMenu();
    Gtk::Menu* typeMenu() { return menu_.get(); }
    Gtk::Label& header() { return header_; }
    Gtk::Button& typeButton() { return typeButton_; }
    Gtk::Label& typeLabel() { return typeText_; }
    Gtk::Label& lengthText() { return lengthText_; }
    Gtk::Label& softnessText() { return softnessText_; }
    ValueSlider& lengthSlider() { return length_; }
    ValueSlider& softnessSlider() { return softness_; }

private:
    void refresh();
    TransitionControlCalls calls_;
    ClipTransitionType type_ = ClipTransitionType::dissolve;
    double lengthValue_ = 1, softnessValue_ = 0.2;
    TransitionDrags drags_;
    Gtk::Label header_;
    Gtk::Button typeButton_;
    Gtk::Box typeRow_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Label typeText_;
    Gtk::Box lengthRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label lengthText_;
    ValueSlider length_{kControlLengthRange};
    Gtk::Box softnessRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label softnessText_;
    ValueSlider softness_{kSoftnessRange};
    std::unique_ptr<Gtk::Menu> menu_;
};

class CompositionProps : public Gtk::Box {
public:
    explicit CompositionProps(bloc::editor::TimelineCubit& timeline);
    void setComposition(bloc::editor::timeline::Ptr<TimelineComposition> composition);
    const CompositionPropsView& view() const { return view_; }

    Gtk::Label& title() { return title_; }
    Gtk::Box& directionRow() { return directionRow_; }
    Gtk::ComboBoxText& direction() { return direction_; }
    Gtk::Switch& reverse() { return reverse_; }
    Gtk::Label& dissolveNote() { return note_; }
    Gtk::Label& lengthText() { return lengthText_; }
    Gtk::Label& softnessText() { return softnessText_; }
    ValueSlider& lengthSlider() { return length_; }
    ValueSlider& softnessSlider() { return softness_; }
    Gtk::Button& removeButton() { return remove_; }

private:
    void refresh();
    void showHeldChoices();
    bloc::editor::TimelineCubit& timeline_;
    bloc::editor::timeline::Ptr<TimelineComposition> composition_;
    CompositionPropsView view_;
    TransitionDrags drags_;
    bool updating_ = false;
    std::vector<ClipTransitionType> listed_;
    Gtk::Separator rule_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label title_;
    Gtk::Box directionRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label directionLabel_;
    Gtk::ComboBoxText direction_;
    Gtk::Box reverseRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label reverseLabel_;
    Gtk::Switch reverse_;
    Gtk::Label note_;
    Gtk::Box lengthRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label lengthText_;
    ValueSlider length_{kControlLengthRange};
    Gtk::Box softnessRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label softnessText_;
    ValueSlider softness_{kSoftnessRange};
    Gtk::Button remove_;
};

// A label in one of the panels' text styles (plain text, never markup).
enum class PanelLabelStyle { heading, body, value, accent, note, audio };
void stylePanelLabel(Gtk::Label& label, PanelLabelStyle style);
// The panels' dark ground, drawn under the children of `area`.
void paintPanelGround(Gtk::Widget& area);

}  // namespace talvo::ui::editor
