#pragma once
// The speed control's chips and read-out, without the toolkit: which chip is selected for a signed
// speed, what a tap sends, and where the chips sit when they wrap onto further rows.
#include <string>
#include <string_view>
#include <vector>

#include "ui/widget/editor/chip_box.hpp"

namespace talvo::ui::editor {

// "-" when reversed, the magnitude in its shortest exact form, "×" (1×, -0.5×, 1.5×).
std::string speedReadout(double speed);

enum class SpeedChipKind { preset, reverse, ripple, pitchLock, ramp };

struct SpeedChip {
    SpeedChipKind kind = SpeedChipKind::preset;
    double preset = 0;           // the magnitude of a preset chip
    std::string label;
    std::string_view tooltipKey;  // empty: no tooltip
    bool selected = false;
};

// The nine chips in order: 0.25×, 0.5×, 1×, 2×, 4×, reverse, ripple, pitch lock, ramp.
std::vector<SpeedChip> speedChips(double speed, bool preservePitch, bool ripple);

// What a chip's tap asks for.
struct SpeedTap {
    enum class What { speed, toggleRipple, pitchLock, ramp } what = What::speed;
    double speed = 0;  // the signed speed to set
    bool ripple = false;
    bool pitchLock = false;  // the new flag
};
SpeedTap tapSpeedChip(const SpeedChip& chip, double speed, bool preservePitch, bool ripple);

inline constexpr double kChipHeight = 22;
inline constexpr double kChipGap = 4;
// A chip as wide as its label needs (the monospaced face's advance per character).
double speedChipWidth(std::string_view label);
// Left to right, wrapping onto further rows inside `width`, `kChipGap` apart both ways.
std::vector<ChipBox> wrapChips(const std::vector<double>& widths, double width, double height = kChipHeight,
                               double gap = kChipGap);

}  // namespace talvo::ui::editor
