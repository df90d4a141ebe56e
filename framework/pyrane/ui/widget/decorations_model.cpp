/*
 * Supplies the look's values as plain data, with no toolkit calls. The named gradients and the
 * radii are built on their first call and handed out by reference, while fancyGradient is built
 * anew each time because it depends on the theme passed in. The time functions keep no clock of
 * their own: the caller passes the elapsed time and gets back a fraction to draw with.
 */
#include "pyrane/ui/widget/decorations_model.hpp"

#include <algorithm>
#include <cmath>

namespace pyrane::ui {

const char* iconName(Icon icon) {
    switch (icon) {
        case Icon::autorenew: return "view-refresh-symbolic";
        case Icon::errorOutline: return "dialog-error-symbolic";
        case Icon::disabledByDefault: return "action-unavailable-symbolic";
        case Icon::close: return "window-close-symbolic";
        case Icon::search: return "system-search-symbolic";
        case Icon::check: return "object-select-symbolic";
        case Icon::monetization: return "accessories-calculator-symbolic";
        case Icon::money: return "accessories-calculator-symbolic";
        case Icon::crop: return "zoom-fit-best-symbolic";
        case Icon::person: return "avatar-default-symbolic";
        case Icon::tag: return "bookmark-new-symbolic";
        case Icon::checklist: return "emblem-ok-symbolic";
    }
    // The switch has no default, so a compiler can warn when a new icon lacks a case; a value
    // outside the enumerators ends here.
    return "image-missing";
}

std::uint32_t lerpArgb(std::uint32_t from, std::uint32_t to, double t) {
    std::uint32_t out = 0;
    // Walks the four bytes from blue (shift 0) to alpha (shift 24), so alpha blends like the
    // colours. A channel going from 0 to 255 at t = 0.5 gives 127.5, which rounds to 128.
    for (int shift = 0; shift <= 24; shift += 8) {
        double a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        long c = std::lround(a + (b - a) * t);
        // A `t` outside 0 to 1 can push a channel past a byte; without the clamp its bits would
        // spill into the neighbouring channels.
        out |= static_cast<std::uint32_t>(std::clamp(c, 0L, 255L)) << shift;
    }
    return out;
}

namespace {
GradientSpec linear(double x0, double y0, double x1, double y1, std::vector<std::uint32_t> colours) {
    return GradientSpec{GradientKind::linear, x0, y0, x1, y1, std::move(colours)};
}
GradientSpec radial(std::vector<std::uint32_t> colours) {
    // gradientPattern ignores these points for a radial gradient and uses the box's centre, but
    // operator== still compares them.
    return GradientSpec{GradientKind::radial, 0.5, 0.5, 0.5, 0.5, std::move(colours)};
}
constexpr std::uint32_t kFancyTarget = 0xFF1E88E5;
}  // namespace

const GradientSpec& Gradients::download() {
    static const GradientSpec g = linear(0, 0, 1, 1, {0xFF81C784, 0xFF43A047});
    return g;
}
const GradientSpec& Gradients::language() {
    // Three colours stand at 0, 0.5 and 1, so the repeated white keeps the inner half plain and
    // the grey starts halfway out.
    static const GradientSpec g = radial({0xFFFFFFFF, 0xFFFFFFFF, 0xFF9E9E9E});
    return g;
}
const GradientSpec& Gradients::report() {
    static const GradientSpec g = linear(0, 0.5, 1, 0.5, {0xFFE53935, 0xFFEF6C00});
    return g;
}
const GradientSpec& Gradients::logout() {
    static const GradientSpec g = linear(0, 0.5, 1, 0.5, {0xFFFFC107, 0xFFFFE082});
    return g;
}
const GradientSpec& Gradients::settings() {
    static const GradientSpec g = radial({0xFF424242, 0xFF757575});
    return g;
}
GradientSpec Gradients::fancyGradient(const ThemeData& theme) {
    return linear(0, 0, 1, 1, {theme.card, lerpArgb(theme.card, kFancyTarget, 0.1)});
}
const GradientSpec& Gradients::currency() {
    static const GradientSpec g = linear(0, 0.5, 1, 0.5, {0xFF3F51B5, 0xFF03A9F4});
    return g;
}

const BorderRadius& defaultBorderRadius() {
    static const BorderRadius r{16};
    return r;
}
const BorderRadius& defaultTextFieldRadius() {
    static const BorderRadius r{defaultBorderRadius().radius * 0.75};
    return r;
}

// The radius is written out here, so a change to defaultBorderRadius does not reach this frame.
FieldFrame formFieldDecoration(const ThemeData& theme) { return FieldFrame{0.5, 12, theme.onSurface}; }

double rotationTurns(core::Duration elapsed, core::Duration perTurn) {
    if (perTurn.count() <= 0) return 0;
    auto within = elapsed.count() % perTurn.count();
    // The remainder takes the sign of `elapsed`: one second before the start of a ten-second turn
    // gives -1, then 9, so 0.9 of a turn.
    if (within < 0) within += perTurn.count();
    return static_cast<double>(within) / static_cast<double>(perTurn.count());
}

double morphProgress(double from, bool forwards, core::Duration elapsed, core::Duration duration) {
    // `duration` is the time of a whole morph from 0 to 1, so turning back at 0.4 takes only 40 %
    // of it. From 0.4 backwards, a quarter of the duration leaves 0.15. A duration of zero or less
    // counts as a full step, which lands on the end at once.
    double step = duration.count() <= 0 ? 1.0 : static_cast<double>(elapsed.count()) / duration.count();
    return std::clamp(forwards ? from + step : from - step, 0.0, 1.0);
}

}  // namespace pyrane::ui
