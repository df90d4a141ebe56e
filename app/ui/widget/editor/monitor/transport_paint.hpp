#pragma once
// The transport row's painters: its background, the timecode, the button group with the shuttle
// badge, and the volume control.
#include <cairomm/context.h>

#include <string>

#include "ui/widget/editor/monitor/transport_model.hpp"

namespace talvo::ui::editor {

namespace transport_icons {
inline constexpr char32_t skipPrevious = 0xF4AE;
inline constexpr char32_t rewind = 0xF45F;
inline constexpr char32_t fastForward = 0xF211;
inline constexpr char32_t skipNext = 0xF4AD;
inline constexpr char32_t volumeHigh = 0xF57E;
inline constexpr char32_t volumeOff = 0xF581;
}  // namespace transport_icons

// The row's dark background with its line on top, over `width` × `height`.
void paintTransportBackground(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height);
// The timecode in its box from `x`, shrunk to fit the box, left-aligned and centred vertically.
void paintTimecode(const Cairo::RefPtr<Cairo::Context>& cr, double x, double boxWidth, double height,
                   const std::string& text);
// The buttons and the shuttle badge laid out by `transportButtons(width, height)`.
void paintTransportButtons(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, bool isPlaying,
                           int shuttle);
void paintShuttleBadge(const Cairo::RefPtr<Cairo::Context>& cr, const Rect& box, double scale, int shuttle);
// The speaker and the bar laid out by `volumeLayout(width, height)`.
void paintVolume(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double volume, bool muted);

}  // namespace talvo::ui::editor
