/*
 * Paints the picture area and the top bar with Cairo, and wraps the engine's pixels as a surface
 * without copying them. paintPictureArea chooses between spinner, picture, offline notice and
 * placeholder by the canvas value it is given, and places the picture with fittedBox. In the top
 * bar, the badge and the controls paint the bar's background themselves, while the label painter
 * leaves that to its caller. The bar's lowest pixel row is a line, which is why the bar's contents
 * are centred within height - 1.
 */
#include "ui/widget/editor/monitor/video_preview_paint.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pyrane/platform/localization.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/timeline/painters_paint.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using timeline::drawText;
using timeline::fillRect;
using timeline::TextStyle;
using Cr = Cairo::RefPtr<Cairo::Context>;

namespace {

// Cairo tells user data apart by the key's address, so the content of this object does not matter.
const cairo_user_data_key_t kPictureKey{};

constexpr std::uint32_t kBarBackground = 0xB3141418;  // the window's background, 70 % opaque
constexpr std::uint32_t kBarLine = theme::border;
constexpr double kBadgeWidth = 76, kBadgeHeight = 18;

}  // namespace

double textWidth(const Cr& cr, const std::string& text, const TextStyle& style) {
    // Drawn fully transparent: the measure and the drawing share one layout path.
    TextStyle clear = style;
    clear.colour = 0x00000000;
    // Relies on drawText returning the width of what it drew; the position far outside the canvas
    // is arbitrary.
    return drawText(cr, text, -10000, -10000, clear);
}

// Returns an empty pointer when there is no picture, its pixels do not fit, or Cairo refuses, and
// callers have to test for that. Otherwise the surface points into the picture's own pixels.
Cairo::RefPtr<Cairo::ImageSurface> pictureSurface(const service::engine::Picture& picture) {
    if (!picture || !pictureFits(*picture)) return {};
    // Cairo only reads these pixels: the surface is used as a source and never drawn on.
    auto* data = const_cast<unsigned char*>(picture->pixels.get());
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, picture->width, picture->height, picture->stride);
    // Cairo reports failure through the status of the surface it returns, not through a null
    // pointer.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return {};
    }
    // The surface does not own its pixels, so a copy of the picture handle is tied to it and
    // deleted when Cairo destroys the surface. Without it the pixels could go while the surface is
    // still in use.
    auto* keep = new service::engine::Picture(picture);
    if (cairo_surface_set_user_data(s, &kPictureKey, keep,
                                    [](void* p) { delete static_cast<service::engine::Picture*>(p); }) !=
        CAIRO_STATUS_SUCCESS) {
        // When attaching fails Cairo does not run the deleter, so the copy is freed by hand.
        delete keep;
        cairo_surface_destroy(s);
        return {};
    }
    // The flag true hands over the reference from the create call; no further one is taken, so the
    // last RefPtr to go frees the surface.
    return Cairo::RefPtr<Cairo::ImageSurface>(new Cairo::ImageSurface(s, true));
}

// Draws three quarters of a circle. Turn 0 starts at the top, because Cairo's angle 0 points right
// and a quarter turn is subtracted; turn 0.25 starts at the right. A turn that is not finite
// counts as 0.
void paintSpinner(const Cr& cr, double cx, double cy, double radius, double turn, std::uint32_t argb, double stroke) {
    constexpr double pi = std::numbers::pi;
    const double start = (std::isfinite(turn) ? turn : 0) * 2 * pi - pi / 2;
    cr->save();
    timeline::setColour(cr, argb);
    cr->set_line_width(stroke);
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    // Starts a fresh sub-path so that the arc is not joined by a line to a point left from earlier
    // drawing.
    cr->begin_new_sub_path();
    cr->arc(cx, cy, radius, start, start + 1.5 * pi);
    cr->stroke();
    cr->restore();
}

// Draws nothing when the canvas is too low for the icon. The heights of the visible rows and their
// gaps, 8 above the title and 4 above the hint, are added up first so the column can be centred as
// a whole; the same gaps have to be used again when drawing.
void paintPlaceholder(const Cr& cr, double width, double height) {
    const PlaceholderRows rows = placeholderRows(height);
    if (rows.iconSize <= 0) return;
    const TextStyle title{.px = 14, .monospace = false, .weight = 600, .colour = theme::grey};
    const TextStyle hint{.px = 12, .monospace = false, .weight = 400, .colour = theme::grey};
    const std::string titleText = pyrane::platform::tr("no_video_loaded");
    const std::string hintText = pyrane::platform::tr("upload_to_get_started");
    // The column's height, then its rows from its top.
    double columnHeight = rows.iconSize;
    const double titleHeight = rows.title ? timeline::textHeight(cr, title) : 0;
    const double hintHeight = rows.hint ? timeline::textHeight(cr, hint) : 0;
    if (rows.title) columnHeight += 8 + titleHeight;
    if (rows.hint) columnHeight += 4 + hintHeight;
    double y = (height - columnHeight) / 2;
    support::paintIcon(cr, monitor_icons::film, rows.iconSize, theme::darkGrey, (width - rows.iconSize) / 2, y);
    y += rows.iconSize;
    if (rows.title) {
        y += 8;
        drawText(cr, titleText, (width - textWidth(cr, titleText, title)) / 2, y, title);
        y += titleHeight;
    }
    if (rows.hint) {
        y += 4;
        drawText(cr, hintText, (width - textWidth(cr, hintText, hint)) / 2, y, hint);
    }
}

void paintOffline(const Cr& cr, double width, double height, const std::string& name) {
    constexpr std::uint32_t kOfflineRed = 0xFFE5484D;
    cr->save();
    timeline::setColour(cr, kOfflineRed, 0.18);
    cr->set_line_width(6);
    // The stripes rise to the right at 45 degrees, so they start one height left of the edge to
    // cover the upper left corner. At height 100 the first runs from (-100, 100) to (0, 0).
    for (double x = -height; x < width; x += 24) {
        cr->move_to(x, height);
        cr->line_to(x + height, 0);
    }
    cr->stroke();
    cr->restore();
    // On a very low canvas the stripes stand alone, without the box and its words.
    if (height < 40) return;
    const TextStyle title{.px = 16, .monospace = false, .weight = 700, .colour = theme::white};
    const TextStyle file{.px = 12, .monospace = false, .weight = 400, .colour = theme::lightGrey};
    const std::string titleText = pyrane::platform::tr("media_offline");
    const std::string fileText = pyrane::platform::tr("monitor_media_missing", {name});
    const double titleHeight = timeline::textHeight(cr, title), fileHeight = timeline::textHeight(cr, file);
    // The box is as wide as the longer text plus 16 px of padding on either side, but leaves at
    // least 8 px of the canvas free at each edge.
    const double boxW = std::min(width - 16, std::max(textWidth(cr, titleText, title), textWidth(cr, fileText, file)) + 32);
    // 12 px above the title, 6 between the lines and 12 below; the file line's offset of 18
    // further down is the 12 and the 6 together.
    const double boxH = titleHeight + 6 + fileHeight + 24;
    const double x = (width - boxW) / 2, y = (height - boxH) / 2;
    // A dark box under the words keeps them readable over the stripes.
    timeline::roundedRect(cr, x, y, boxW, boxH, 6);
    timeline::setColour(cr, 0xE6101012);
    // Keeps the path after filling, so the red outline follows the same shape.
    cr->fill_preserve();
    timeline::setColour(cr, kOfflineRed);
    cr->set_line_width(1);
    cr->stroke();
    // Text wider than the box would be centred to start left of it, so it begins at the padding
    // instead and is limited to the inner width.
    drawText(cr, titleText, std::max(x + 16, (width - textWidth(cr, titleText, title)) / 2), y + 12, title, boxW - 32);
    drawText(cr, fileText, std::max(x + 16, (width - textWidth(cr, fileText, file)) / 2), y + 18 + titleHeight, file,
             boxW - 32);
}

// The clip is needed because a zoomed picture can be larger than the area and would spill over its
// neighbours. The final restore undoes both the clip and the picture's transform.
void paintPictureArea(const Cr& cr, double width, double height, const PictureAreaPaint& p) {
    cr->save();
    cr->rectangle(0, 0, width, height);
    cr->clip();
    fillRect(cr, 0, 0, width, height, 0xFF000000);
    switch (p.canvas) {
        case MonitorCanvas::spinner:
            paintSpinner(cr, width / 2, height / 2, 14, p.spinnerTurn, theme::selectionBlue, 2);
            break;
        case MonitorCanvas::picture:
            // The canvas can say picture while wrapping it failed, so a missing surface falls back
            // to the placeholder.
            if (p.surface && p.surface->get_width() > 0 && p.surface->get_height() > 0) {
                const PictureBox box = fittedBox(width, height, p.aspect, p.zoom);
                if (box.width > 0 && box.height > 0) {
                    cr->translate(box.x, box.y);
                    // Maps surface pixels onto the box, a 1920 px wide surface in a 960 px box
                    // giving 0.5. The axes scale separately, so the picture takes the given aspect
                    // even if its pixel size differs. The source is set after this, so that it
                    // follows the same transform.
                    cr->scale(box.width / p.surface->get_width(), box.height / p.surface->get_height());
                    cr->set_source(p.surface, 0, 0);
                    auto pattern = cr->get_source();
                    cairo_pattern_set_filter(pattern->cobj(), CAIRO_FILTER_BILINEAR);
                    // Edges stay edges: no blend with transparent pixels outside the picture.
                    cairo_pattern_set_extend(pattern->cobj(), CAIRO_EXTEND_PAD);
                    cr->rectangle(0, 0, p.surface->get_width(), p.surface->get_height());
                    cr->fill();
                }
            } else {
                paintPlaceholder(cr, width, height);
            }
            break;
        case MonitorCanvas::placeholder: paintPlaceholder(cr, width, height); break;
        case MonitorCanvas::offline: paintOffline(cr, width, height, p.offlineName); break;
    }
    cr->restore();
}

void paintTopBarBackground(const Cr& cr, double width, double height) {
    fillRect(cr, 0, 0, width, height, kBarBackground);
    fillRect(cr, 0, height - 1, width, 1, kBarLine);
}

void paintTopBarLabel(const Cr& cr, double x, double width, double height, const std::string& text) {
    const TextStyle style{.px = 11, .monospace = true, .weight = 400, .colour = theme::grey};
    if (width <= 0) return;
    drawText(cr, text, x, (height - 1 - timeline::textHeight(cr, style)) / 2, style, width);
}

double fpsBadgeWidth() { return kBadgeWidth; }

void paintFpsBadge(const Cr& cr, double width, double height, const std::string& text, bool slow) {
    paintTopBarBackground(cr, width, height);
    const std::uint32_t colour = slow ? theme::timelineAccent : theme::grey;
    const TextStyle style{.px = 10, .monospace = true, .weight = 500, .colour = colour};
    const double bw = std::min(width, kBadgeWidth), y = (height - 1 - kBadgeHeight) / 2;
    cr->save();
    // The outline is 1 px wide and centred on its path, so the half-pixel inset keeps all of it
    // inside the badge.
    timeline::roundedRect(cr, 0.5, y + 0.5, bw - 1, kBadgeHeight - 1, 4);
    timeline::setColour(cr, colour, slow ? 1.0 : 0.6);
    cr->set_line_width(1);
    cr->stroke();
    cr->restore();
    drawText(cr, text, (bw - textWidth(cr, text, style)) / 2, y + (kBadgeHeight - timeline::textHeight(cr, style)) / 2,
             style);
}

void paintTopBarControls(const Cr& cr, double width, double height, bool scopesOn, const std::string& zoom,
                         const std::string& resolution) {
    using C = TopBarControls;
    paintTopBarBackground(cr, width, height);
    const TopBarControls c = topBarControls(width);
    // The middle of the bar above its bottom line, 15.5 for a bar 32 high; icons, separators and
    // text are all placed from it.
    const double mid = (height - 1) / 2;
    support::paintIcon(cr, monitor_icons::chartBar, C::kScopes, scopesOn ? theme::selectionBlue : theme::grey,
                       c.scopesX, mid - C::kScopes / 2);
    for (double x : {c.firstLineX, c.secondLineX}) fillRect(cr, x, mid - 6, 1, 12, theme::border);
    const TextStyle style{.px = 11, .monospace = true, .weight = 400, .colour = theme::grey};
    const double textY = mid - timeline::textHeight(cr, style) / 2;
    // The last 14 px belong to the arrow, and the label is right-aligned against it. In the 52 px
    // zoom chooser a label 20 wide starts at 18, and a longer one is held to 38.
    auto chooser = [&](double x, double w, const std::string& label) {
        const double tw = std::min(textWidth(cr, label, style), w - 14);
        const double left = x + w - 14 - tw;
        drawText(cr, label, left, textY, style, w - 14);
        support::paintIcon(cr, support::icons::chevronDown, 14, theme::grey, x + w - 14, mid - 7);
    };
    chooser(c.zoomX, C::kZoom, zoom);
    chooser(c.resolutionX, C::kResolution, resolution);
}

}  // namespace talvo::ui::editor
