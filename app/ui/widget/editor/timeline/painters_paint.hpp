#pragma once
// Shared painters of the timeline view: colours, plain-text labels, bands and lines, the waveform
// and the cross-fade look. Every coordinate given here is local to the surface drawn on.
#include <cairomm/context.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/widget/editor/timeline/clip_view_model.hpp"

namespace talvo::ui::editor::timeline {

namespace palette {
inline constexpr std::uint32_t nearBlack = 0xFF121212;
inline constexpr std::uint32_t dark = 0xFF1B1B1E;
inline constexpr std::uint32_t darkGrey = 0xFF3A3A3E;
inline constexpr std::uint32_t midGrey = 0xFF6E6E73;
inline constexpr std::uint32_t grey = 0xFF9A9AA0;
inline constexpr std::uint32_t lightGrey = 0xFFD8D8DC;
inline constexpr std::uint32_t textDark = 0xFF101012;
inline constexpr std::uint32_t white = 0xFFFFFFFF;
}  // namespace palette

using Cr = Cairo::RefPtr<Cairo::Context>;

// The colour's own alpha times `alpha`.
void setColour(const Cr& cr, std::uint32_t argb, double alpha = 1.0);
// The same colour with `alpha` in place of its own.
void setColourAt(const Cr& cr, std::uint32_t argb, double alpha);
void fillRect(const Cr& cr, double x, double y, double w, double h, std::uint32_t argb, double alpha = 1.0);
void roundedRect(const Cr& cr, double x, double y, double w, double h, double r);
// A vertical line `width` wide whose left edge is at x.
void vline(const Cr& cr, double x, double y0, double y1, double width, std::uint32_t argb, double alpha = 1.0);

enum class Ellipsis { none, end };
struct TextStyle {
    double px = 11;
    bool monospace = true;
    int weight = 400;  // 400 normal, 600 semibold, 700 bold
    std::uint32_t colour = palette::grey;
    bool condensed = false;  // the face's narrow width, for a label that must fit a small box whole
};
// Plain text, never markup, one line; with a width the text is cut with an ellipsis. Answers the
// drawn width. (x, y) is the top-left corner of the line.
double drawText(const Cr& cr, std::string_view text, double x, double y, const TextStyle& style, double width = -1);
double textHeight(const Cr& cr, const TextStyle& style);

// A band over a height: fill and side lines.
void paintBand(const Cr& cr, double x, double w, double h, std::uint32_t fill, std::uint32_t sides, double sideWidth);

// The waveform of a box W × H whose left edge is at x0 (box-local lines from the model).
void paintWaveform(const Cr& cr, double x0, double y0, const std::vector<WaveLine>& lines, std::uint32_t colour);

// The cross-fade look of a composition in a box W × H at (x, y).
void paintCrossFade(const Cr& cr, double x, double y, double W, double H, bool selected);

}  // namespace talvo::ui::editor::timeline
