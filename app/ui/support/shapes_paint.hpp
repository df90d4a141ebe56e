#pragma once
// Small drawing helpers the painters share: colours given as 0xAARRGGBB and rounded rectangles.
#include <cairomm/context.h>

#include <cstdint>

namespace talvo::ui::support {

// The colour between `from` (at 0) and `to` (at 1), channel by channel.
std::uint32_t mixArgb(std::uint32_t from, std::uint32_t to, double t);

// Sets the source to the colour, its alpha scaled by `opacity`.
void setSource(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t argb, double opacity = 1.0);

// Adds a closed rounded rectangle to the current path; the radius is limited to half the shorter side.
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height, double radius);
// Only the top two corners rounded.
void topRoundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
                    double radius);

}  // namespace talvo::ui::support
