#pragma once
// The effect options dialog without the toolkit: one row per parameter of the effect read at the
// playhead's frame within the clip, what the value bars, diamonds, choices, swatches and file rows
// write, and the gesture of a value bar (a tap is one undo step, so is a whole drag).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/effect.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "ui/widget/editor/timeline/tracks_gestures_model.hpp"

namespace talvo::ui::editor {

inline constexpr int kFxOptionsBodyWidth = 380;
inline constexpr int kFxRowGap = 10;
inline constexpr int kFxBarRowHeight = 16;
inline constexpr int kFxBarHeight = 5;
inline constexpr int kFxSwatchWidth = 28;
inline constexpr int kFxSwatchHeight = 16;
inline constexpr int kFxPaletteSwatch = 32;
inline constexpr int kFxPaletteGap = 8;
inline constexpr double kFxDragSlop = 3;

// The palette's colours, in order.
inline constexpr std::array<std::uint32_t, 14> kFxPalette{0xFFFFFFFF, 0xFFFFE0C0, 0xFFFFD0A0, 0xFFFFC0A0, 0xFFC8E0FF,
                                                          0xFFA8C8FF, 0xFFFFC0E0, 0xFFC0FFC0, 0xFFE0E0E0, 0xFF808080,
                                                          0xFF101010, 0xFF00FF00, 0xFF0000FF, 0xFFFF0000};

enum class OptionRowKind { number, choice, colour, file };

struct OptionRow {
    OptionRowKind kind = OptionRowKind::number;
    std::string paramId;
    std::string label;
    bool enabled = false;
    // number
    double min = 0, max = 0;
    double value = 0;
    std::string valueText;  // the label row: name, two blanks, value and unit
    double fill = 0;        // the bar's filled share, 0..1
    bool keyed = false;     // a key sits at the local frame
    // choice
    std::vector<std::string> items;  // the option texts as the catalogue gives them
    std::size_t choice = 0;
    // colour
    std::uint32_t colour = 0xFFFFFFFF;
    // file
    std::string fileText;
    std::vector<std::string> accepts;

    bool operator==(const OptionRow&) const = default;
};

struct OptionsView {
    bool present = false;  // the clip and the effect exist
    std::string title;
    bool on = true;
    bool offClip = false;  // the note above the rows
    std::int32_t localFrame = 0;
    std::vector<OptionRow> rows;

    bool operator==(const OptionsView&) const = default;
};

OptionsView optionsView(const bloc::editor::TimelineState& timeline, const bloc::editor::PlaybackState& playback,
                        const std::string& clipId, std::int64_t index);

// The value under x of a bar w wide: min + clamp(x / w, 0, 1) × (max − min); a range that is not
// above its minimum always gives the minimum.
double valueAtX(double x, double width, double min, double max);
// The filled share of the bar: clamp(t, 0.0001, 1) of a proper range, nothing of an empty one.
double barFill(double value, double min, double max);
// 0 decimals when max − min > 5, else 2, halves away from zero, the unit right after.
std::string paramValueText(double value, double min, double max, const std::string& unit);
// The stored choice to the nearest whole number, held in 0 .. n − 1.
std::size_t choiceShown(double value, std::size_t count);
// The last segment after "/" of a path; none for an empty path.
std::optional<std::string> fileShown(const std::string& path);

// The diamond: removes the key at the frame or adds one there with the value shown.
void toggleKeyAt(bloc::editor::TimelineCubit& timeline, const std::string& clipId, std::int64_t index,
                 const OptionRow& row, std::int32_t frame);

// A press, moves and a release (or a cancel) on one value bar. A release without a horizontal
// move past the slop is a tap.
class ValueBarGesture {
public:
    explicit ValueBarGesture(bloc::editor::TimelineCubit& timeline) : timeline_(timeline), scope_(timeline) {}
    struct Target {
        std::string clipId;
        std::int64_t index = 0;
        std::string paramId;
        std::int32_t frame = 0;
        double min = 0, max = 0;
        double width = 1;
    };
    void press(Target target, double x);
    void move(double x);
    void release(double x);
    // Ends an open drag (a cancel, a lost grab, the bar going away); a pending tap is dropped.
    void cancel();
    bool dragging() const { return scope_.isOpen(); }
    bool pressed() const { return target_.has_value(); }

private:
    double valueAt(double x) const { return valueAtX(x, target_->width, target_->min, target_->max); }
    bloc::editor::TimelineCubit& timeline_;
    timeline::GestureScope scope_;
    std::optional<Target> target_;
    double startX_ = 0;
};

}  // namespace talvo::ui::editor
