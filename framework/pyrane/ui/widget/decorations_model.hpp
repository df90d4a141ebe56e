#pragma once
// The framework's shared look without the toolkit: icon names, the named gradients, the corner
// radii and the turn of a rotating icon at a given time.
#include <chrono>
#include <cstdint>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/ui/style/theme.hpp"

namespace pyrane::ui {

// The icons the framework's elements use; each maps to one symbolic name of the desktop's icon theme.
enum class Icon {
    autorenew,
    errorOutline,
    disabledByDefault,
    close,
    search,
    check,
    monetization,
    money,
    crop,
    person,
    tag,
    checklist,
};
const char* iconName(Icon icon);

// Colours are ARGB. `t` = 0 gives `from`, 1 gives `to`; each channel is rounded.
std::uint32_t lerpArgb(std::uint32_t from, std::uint32_t to, double t);

enum class GradientKind { linear, radial };

// A gradient over the unit box of what it shades: linear from (x0, y0) to (x1, y1), radial from
// the centre out to the box's half side; colours evenly spaced.
struct GradientSpec {
    GradientKind kind = GradientKind::linear;
    double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    std::vector<std::uint32_t> colours;
    bool operator==(const GradientSpec&) const = default;
};

struct Gradients {
    static const GradientSpec& download();
    static const GradientSpec& language();
    static const GradientSpec& report();
    static const GradientSpec& logout();
    static const GradientSpec& settings();
    // From the card colour to the card colour moved a tenth of the way towards the primary blue.
    static GradientSpec fancyGradient(const ThemeData& theme);
    // Left to right, indigo to light blue (the currency icon and the form editors' icons).
    static const GradientSpec& currency();
};

struct BorderRadius {
    double radius = 0;  // circular, the same at every corner
    bool operator==(const BorderRadius&) const = default;
};
const BorderRadius& defaultBorderRadius();     // 16
const BorderRadius& defaultTextFieldRadius();  // the default scaled by 0.75: 12

// The form-field frame: a thin outline in the on-surface colour, corner radius 12, no fill.
struct FieldFrame {
    double width = 0.5;
    double radius = 12;
    std::uint32_t colour = 0;
};
FieldFrame formFieldDecoration(const ThemeData& theme);

inline constexpr core::Duration kDefaultTurn = std::chrono::seconds(10);
inline constexpr core::Duration kLoadingTurn = std::chrono::milliseconds(1500);

// How far through its current turn a rotating icon is after `elapsed`: 0 <= turns < 1.
double rotationTurns(core::Duration elapsed, core::Duration perTurn);

// The share of a morph done after `elapsed`, forwards or backwards from where it stood.
double morphProgress(double from, bool forwards, core::Duration elapsed, core::Duration duration);

}  // namespace pyrane::ui
