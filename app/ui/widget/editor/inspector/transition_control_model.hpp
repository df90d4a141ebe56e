#pragma once
// What the two composition views show and what their sliders send, without the toolkit: the
// inspector's transition control (type, length, softness) and the transitions panel's composition
// properties (direction, reverse, removal as well). A slider keeps its value locally while it is
// dragged and hands it over once, on release, so one drag is one edit and one undo step.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bloc/editor/timeline/timeline_composition.hpp"

namespace talvo::ui::editor {

using bloc::editor::timeline::ClipTransitionType;
using bloc::editor::timeline::TimelineComposition;

// Number texts of the views; every rounding goes halves away from zero.
std::string percentText(double fraction);                  // 0.125 -> "13%"
std::string secondsText(double seconds, int decimals);     // 5, 2 -> "5.00s"

struct SliderRange {
    double min = 0;
    double max = 1;
};
inline constexpr SliderRange kControlLengthRange{0.1, 3.0};
inline constexpr SliderRange kSoftnessRange{0, 1};
// The smallest ceiling the properties' length slider gets, so its range is never empty.
inline constexpr double kMinCeiling = 0.100001;

// The value a slider sits at: the drag value while one runs, else the given one, held in range.
double sliderValue(std::optional<double> drag, double given, SliderRange range);
double sliderFraction(double value, SliderRange range);
// The value under x of a slider `width` px wide.
double sliderValueAt(double x, double width, SliderRange range);
// The properties' length range: 0.1 up to the holder's ceiling (0.1 when it is not a number),
// never narrower than 0.1..0.100001.
SliderRange compositionLengthRange(double ceiling);

// One slider's pointer: the press and every move set the local value, the release hands it over.
class SliderDrag {
public:
    void press(double x, double width, SliderRange range) { value_ = sliderValueAt(x, width, range); }
    void move(double x, double width, SliderRange range) {
        if (value_) value_ = sliderValueAt(x, width, range);
    }
    // The value to commit, once; none when no drag ran.
    std::optional<double> release() { return std::exchange(value_, std::nullopt); }
    // A lost pointer grab: the drag ends and nothing is sent.
    void cancel() { value_.reset(); }
    const std::optional<double>& value() const { return value_; }

private:
    std::optional<double> value_;
};

struct TransitionDrags {
    std::optional<double> length, softness;
};

struct TransitionControlView {
    std::string header;       // "Transition  1.0s": the given length, whatever a drag shows
    std::string typeLabel;    // "Wipe ←"
    std::string lengthText;   // "Length 2.50s"
    double lengthValue = 0;   // on 0.1..3.0
    std::string softnessText; // "Softness 13%"
    double softnessValue = 0;
};
TransitionControlView transitionControlView(ClipTransitionType type, double length, double softness,
                                            const TransitionDrags& drags);

// The type menu: all 21 types in declaration order, the current one marked.
struct TypeMenuRow {
    ClipTransitionType type;
    std::string label;
    bool current = false;
};
std::vector<TypeMenuRow> typeMenuRows(ClipTransitionType current);

struct DirectionOption {
    ClipTransitionType type;
    std::string label;
};
struct CompositionPropsView {
    std::string title;                        // "Transition: Wipe"
    std::vector<DirectionOption> directions;  // empty for a family of one type
    std::optional<std::size_t> currentDirection;
    bool reverseOn = false;
    bool reverseEnabled = false;
    bool dissolveNote = false;
    std::string lengthText;
    SliderRange lengthRange;
    double lengthValue = 0;
    std::string softnessText;
    double softnessValue = 0;
};
CompositionPropsView compositionPropsView(const TimelineComposition& composition, double ceiling, bool hasDirection,
                                          const TransitionDrags& drags);

}  // namespace talvo::ui::editor
