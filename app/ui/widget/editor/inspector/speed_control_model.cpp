/*
 * Turns a signed speed and two flags into chips and a read-out, maps a tap back to a request, and
 * wraps chip boxes. The sign carries the direction and the magnitude the rate, so the two can be
 * changed apart. The functions keep no state: the caller passes the current values each time.
 */
#include "ui/widget/editor/inspector/speed_control_model.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace talvo::ui::editor {

namespace {

constexpr std::array kPresets{0.25, 0.5, 1.0, 2.0, 4.0};

std::string shortest(double x) {
    char text[64];
    auto written = std::to_chars(text, text + sizeof text, x);
    // to_chars writes no terminating zero, so the string must end at written.ptr.
    return std::string(text, written.ptr);
}

std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "2×" is three bytes but
    // counts as 2.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

std::string speedReadout(double speed) {
    const bool reversed = speed < 0;
    const double m = speed == 0 ? 0.0 : std::fabs(speed);
    return (reversed ? "-" : "") + shortest(m) + "×";
}

std::vector<SpeedChip> speedChips(double speed, bool preservePitch, bool ripple) {
    const double m = speed == 0 ? 0.0 : std::fabs(speed);
    const bool reversed = speed < 0;
    std::vector<SpeedChip> chips;
    // Exact comparison works because these presets are exact in binary. A speed of -2 selects 2×
    // and also reverse below; 1.5 selects no preset.
    for (double p : kPresets) chips.push_back({SpeedChipKind::preset, p, shortest(p) + "×", {}, m == p});
    chips.push_back({SpeedChipKind::reverse, 0, "⟲", "clip_reverse", reversed});
    chips.push_back({SpeedChipKind::ripple, 0, "⇥", "clip_speed_ripple", ripple});
    chips.push_back({SpeedChipKind::pitchLock, 0, "♪", "clip_pitch_lock", preservePitch});
    chips.push_back({SpeedChipKind::ramp, 0, "⤴", "speed_ramp_title", false});
    return chips;
}

SpeedTap tapSpeedChip(const SpeedChip& chip, double speed, bool preservePitch, bool ripple) {
    const bool reversed = speed < 0;
    const double m = speed == 0 ? 0.0 : std::fabs(speed);
    SpeedTap tap;
    tap.ripple = ripple;
    switch (chip.kind) {
        // A preset keeps the direction: tapping 2× at -1 sends -2. This case and reverse leave
        // tap.what at its default, speed.
        case SpeedChipKind::preset: tap.speed = reversed ? -chip.preset : chip.preset; break;
        // Flips only the sign, so -0.5 becomes 0.5 and the reverse.
        case SpeedChipKind::reverse: tap.speed = reversed ? m : -m; break;
        case SpeedChipKind::ripple: tap.what = SpeedTap::What::toggleRipple; break;
        case SpeedChipKind::pitchLock:
            tap.what = SpeedTap::What::pitchLock;
            tap.pitchLock = !preservePitch;
            break;
        case SpeedChipKind::ramp: tap.what = SpeedTap::What::ramp; break;
    }
    return tap;
}

// Counts characters, not bytes, or "×" would widen the chip: "0.25×" gives 14 + 7.5 · 5 = 51.5.
double speedChipWidth(std::string_view label) { return 14 + 7.5 * static_cast<double>(codePoints(label)); }

std::vector<ChipBox> wrapChips(const std::vector<double>& widths, double width, double height, double gap) {
    std::vector<ChipBox> boxes;
    double x = 0, y = 0;
    for (double w : widths) {
        // A chip wider than the row still gets a row of its own.
        if (x > 0 && x + w > width) {
            x = 0;
            y += height + gap;
        }
        // Exactly one box is added per width, in order, so a box's index is also its chip's index.
        boxes.push_back({x, y, w, height});
        x += w + gap;
    }
    return boxes;
}

}  // namespace talvo::ui::editor
