#pragma once
// The editor's colours, as 0xAARRGGBB: those that carry a meaning, and the greys of its dark
// surfaces, each defined once here.
#include <cstdint>
#include <string>

namespace talvo::ui::support::theme {

// Active tools, selected bin items, video tracks, active filters, playheads of the bars.
inline constexpr std::uint32_t selectionBlue = 0xFF5B8CFF;
// The selection blue a fifth nearer white, for thin small text on the dark surfaces: the thin
// strokes of the mono face's arrows never reach the blue's full colour and read at 4:1 (4.9:1).
inline constexpr std::uint32_t selectionBlueText = 0xFF7CA3FF;
// Timeline playhead, zone, selected clip border, grips, selected transition, subtitle lane; also
// the colour of actions that lose work.
inline constexpr std::uint32_t timelineAccent = 0xFFE0726E;
inline constexpr std::uint32_t alert = timelineAccent;
// The accent a fifth nearer white, for text on a button's face (Remove, a render's Cancel) and on
// the accent's own faint fill (a chosen transition card's name), where the accent itself reads at
// 3.9:1 to 4.3:1 (4.9:1 and more).
inline constexpr std::uint32_t timelineAccentText = 0xFFE68E8B;
inline constexpr std::uint32_t alertText = timelineAccentText;
inline constexpr std::uint32_t audio = 0xFF5A8DB8;
inline constexpr std::uint32_t transcript = 0xFF9B6BD6;
// The transcript violet a tenth nearer white, for small text on a panel, where the violet itself
// reads at 4.4:1 (5.2:1).
inline constexpr std::uint32_t transcriptText = 0xFFA57ADA;
inline constexpr std::uint32_t guide = 0xFFE53935;
// The guides' red two fifths nearer white, for text on a button's face (a guide's Remove), where the
// red reads at 3:1 (4.8:1 under the pointer).
inline constexpr std::uint32_t guideText = 0xFFEF8886;
inline constexpr std::uint32_t brandText = 0xFFF1EFE8;

// Greys, from the window's background up to the lightest text.
inline constexpr std::uint32_t background = 0xFF141418;
inline constexpr std::uint32_t panel = 0xFF1C1C21;
inline constexpr std::uint32_t dialogSurface = 0xFF26262C;
inline constexpr std::uint32_t messageSurface = 0xFF45454D;
inline constexpr std::uint32_t border = 0xFF3A3A42;
inline constexpr std::uint32_t darkGrey = 0xFF5F5F68;  // disabled controls
inline constexpr std::uint32_t grey = 0xFF9A9AA3;
inline constexpr std::uint32_t lightGrey = 0xFFDCDCE0;
// The grey a fifth nearer white, for small grey text painted on the panels (the ruler's times, the
// mixer's read-outs and switch letters, the bin's add tiles): strokes of 8 to 10 px never reach the
// grey's full colour and read at 4:1; on a switch's border grey even the full grey does (5:1).
inline constexpr std::uint32_t smallGreyText = 0xFFB4B4BB;
inline constexpr std::uint32_t white = 0xFFFFFFFF;

struct Rgba {
    double red, green, blue, alpha;
};

constexpr Rgba rgba(std::uint32_t argb) {
    return {double((argb >> 16) & 0xFF) / 255.0, double((argb >> 8) & 0xFF) / 255.0, double(argb & 0xFF) / 255.0,
            double((argb >> 24) & 0xFF) / 255.0};
}

// The colour as a style-sheet value, "rgba(r, g, b, a)". Written without the C library's number
// formatting: the toolkit sets the user's locale, where a decimal comma would break the sheet.
inline std::string css(std::uint32_t argb) {
    unsigned alpha = (((argb >> 24) & 0xFF) * 1000 + 127) / 255;  // thousandths
    std::string a = alpha >= 1000 ? "1" : "0." + std::to_string(1000 + alpha).substr(1);
    return "rgba(" + std::to_string((argb >> 16) & 0xFF) + ", " + std::to_string((argb >> 8) & 0xFF) + ", " +
           std::to_string(argb & 0xFF) + ", " + a + ")";
}

}  // namespace talvo::ui::support::theme
