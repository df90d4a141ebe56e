/*
 * Draws the transport row with Cairo from plain values handed in on each call, keeping no state
 * between calls. The boxes for buttons, badge and volume come from the layout functions
 * transportButtons and volumeLayout; the painters centre glyphs or fill shapes in them. The button
 * painter ends by calling the badge painter with the same scale, so the badge shrinks along with
 * the buttons. Painters that move or scale the context save it first and restore it afterwards.
 */
#include "ui/widget/editor/monitor/transport_paint.hpp"

#include <algorithm>

#include "ui/support/icon_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/timeline/painters_paint.hpp"
#include "ui/widget/editor/monitor/video_preview_paint.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using timeline::drawText;
using timeline::fillRect;
using timeline::TextStyle;
using Cr = Cairo::RefPtr<Cairo::Context>;

namespace {

constexpr std::uint32_t kRowBackground = 0xFF18181C;
constexpr std::uint32_t kTrack = 0xFF3A3A42;

void icon(const Cr& cr, char32_t glyph, const Rect& box, double size, std::uint32_t colour) {
    support::paintIcon(cr, glyph, size, colour, box.x + (box.width - size) / 2, box.y + (box.height - size) / 2);
}

}  // namespace

void paintTransportBackground(const Cr& cr, double width, double height) {
    fillRect(cr, 0, 0, width, height, kRowBackground);
    fillRect(cr, 0, 0, width, 1, theme::border);
}

// The origin moves to the box's left edge at mid-height before scaling, so shrinking keeps the
// text left-aligned and centred. Text 100 px wide in an 80 px box is drawn at scale 0.8; text that
// fits keeps scale 1.
void paintTimecode(const Cr& cr, double x, double boxWidth, double height, const std::string& text) {
    const TextStyle style{.px = 12, .monospace = true, .weight = 400, .colour = theme::selectionBlue};
    const double w = textWidth(cr, text, style), h = timeline::textHeight(cr, style);
    const double scale = w > boxWidth && w > 0 ? boxWidth / w : 1.0;
    cr->save();
    cr->translate(x, height / 2);
    cr->scale(scale, scale);
    drawText(cr, text, 0, -h / 2, style);
    cr->restore();
}

// Draws nothing at shuttle 0; a negative value takes the rewind glyph.
void paintShuttleBadge(const Cr& cr, const Rect& box, double scale, int shuttle) {
    if (shuttle == 0) return;
    const TextStyle style{.px = 11, .monospace = true, .weight = 700, .colour = theme::selectionBlue};
    const std::string text = shuttleText(shuttle);
    cr->save();
    cr->translate(box.x, box.y + box.height / 2);
    cr->scale(scale, scale);
    const double tw = textWidth(cr, text, style), w = 14 + 2 + tw;
    // Everything after the scaling is in unscaled units, hence the division. With a 60 px box,
    // scale 1 and text 20 wide, the content is 36 wide and starts at 12; content wider than the
    // box starts at 0.
    const double left = std::max((box.width / scale - w) / 2, 0.0);
    support::paintIcon(cr, shuttle < 0 ? transport_icons::rewind : transport_icons::fastForward, 14,
                       theme::selectionBlue, left, -7);
    drawText(cr, text, left + 16, -timeline::textHeight(cr, style) / 2, style);
    cr->restore();
}

void paintTransportButtons(const Cr& cr, double width, double height, bool isPlaying, int shuttle) {
    const TransportButtons b = transportButtons(width, height);
    const double s = b.scale;
    icon(cr, transport_icons::skipPrevious, b.toStart, 18 * s, theme::lightGrey);
    icon(cr, transport_icons::rewind, b.back, 18 * s, theme::lightGrey);
    cr->save();
    timeline::roundedRect(cr, b.play.x, b.play.y, b.play.width, b.play.height, 4 * s);
    timeline::setColour(cr, theme::lightGrey);
    cr->fill();
    cr->restore();
    // The glyph goes over the filled button in the background colour, so it has to be painted
    // after the fill.
    icon(cr, isPlaying ? support::icons::pause : support::icons::play, b.play, 20 * s, theme::background);
    icon(cr, transport_icons::fastForward, b.forward, 18 * s, theme::lightGrey);
    icon(cr, transport_icons::skipNext, b.toEnd, 18 * s, theme::lightGrey);
    paintShuttleBadge(cr, b.shuttle, s, shuttle);
}

void paintVolume(const Cr& cr, double width, double height, double volume, bool muted) {
    const VolumeLayout v = volumeLayout(width, height);
    icon(cr, speakerOff(volume, muted) ? transport_icons::volumeOff : transport_icons::volumeHigh, v.speaker, 16,
         theme::grey);
    // The track is opaque, so it comes first and the level is painted over it.
    fillRect(cr, v.bar.x, v.bar.y, v.bar.width, v.bar.height, kTrack);
    fillRect(cr, v.bar.x, v.bar.y, v.bar.width * volumeFill(volume, muted), v.bar.height, theme::audio);
}

}  // namespace talvo::ui::editor
