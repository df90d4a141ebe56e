/*
 * Draws the scopes panel with Cairo, from its frame and mode tabs down to the histogram, waveform,
 * parade or vectorscope. paintScopesPanel lays the panel out, moves the origin to the scope area
 * and hands over to paintScopeArea, which shows a spinner until data for the chosen mode is there.
 * The grid modes stretch images through paintGrid, taken from the caller or built on the spot by
 * scopeImagesOf, while the histogram is drawn straight from its heights. Their light is added to
 * what is already painted, so the black ground and the graticule have to come first.
 */
#include "ui/widget/editor/monitor/scopes_paint.hpp"

#include <cairomm/pattern.h>
#include <cairomm/surface.h>

#include <algorithm>

#include "ui/support/icon_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/timeline/painters_paint.hpp"
#include "ui/widget/editor/monitor/video_preview_paint.hpp"

namespace talvo::ui::editor {

namespace {

namespace tl = timeline;
using Cr = Cairo::RefPtr<Cairo::Context>;

// The lines are gathered into one path and stroked once, so the half-transparent grey is no denser
// where they cross.
void paintGraticule(const Cr& cr, double W, double H, bool centreCross) {
    tl::setColourAt(cr, tl::palette::grey, 0.5);
    cr->set_line_width(0.5);
    for (int i = 1; i <= 3; ++i) {
        cr->move_to(W * i / 4, 0);
        cr->line_to(W * i / 4, H);
        cr->move_to(0, H * i / 4);
        cr->line_to(W, H * i / 4);
    }
    if (centreCross) {
        cr->move_to(W / 2, 0);
        cr->line_to(W / 2, H);
        cr->move_to(0, H / 2);
        cr->line_to(W, H / 2);
    }
    cr->stroke();
}

// The grid image stretched over the rectangle, each cell over its share.
void paintGrid(const Cr& cr, const GridImage& image, double x, double y, double w, double h) {
    // Without pixels or area there is nothing to draw, and a scale of zero further down would put
    // the context into an error state.
    if (image.pixels.empty() || w <= 0 || h <= 0) return;
    // Cairo asks for a mutable pointer and wraps the pixels without copying them. The surface
    // serves only as a source here, so the image is not written to.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels.data()));
    auto surface = Cairo::ImageSurface::create(data, Cairo::FORMAT_ARGB32, image.width, image.height, image.width * 4);
    cr->save();
    cr->rectangle(x, y, w, h);
    cr->clip();
    cr->translate(x, y);
    // From here one unit is one cell: an image 256 cells wide over 512 px gets a scale of 2.
    cr->scale(w / image.width, h / image.height);
    auto pattern = Cairo::SurfacePattern::create(surface);
    pattern->set_filter(Cairo::FILTER_BILINEAR);
    pattern->set_extend(Cairo::EXTEND_PAD);  // edge cells keep their strength up to the clip
    cr->set_source(pattern);
    // Adding brightens what lies underneath instead of covering it, so the graticule stays visible
    // through the trace.
    cr->set_operator(Cairo::OPERATOR_ADD);
    cr->paint();
    cr->restore();
    // The pixels belong to the image, which may be gone soon after the return (the parade's parts
    // are), so the surface must not outlast this call.
    surface->finish();
}

void paintHistogram(const Cr& cr, double W, double H, const ScopeHistogram& histogram) {
    const auto heights = histogramHeights(histogram);
    // Traces the curve of channel c, starting in the lower left corner. Entry j lies at j * W /
    // 255, which puts 0 on the left edge and 255 on the right; a height of 1 reaches the top.
    const auto path = [&](std::size_t c) {
        cr->move_to(0, H);
        for (std::size_t j = 0; j < 256; ++j) cr->line_to(j * W / 255, (1 - heights[c][j]) * H);
    };
    // The three areas are summed in a group of their own, where overlaps mix into lighter colours,
    // before the sum is laid on the background.
    cr->push_group();
    cr->set_operator(Cairo::OPERATOR_ADD);
    const std::array<std::uint32_t, 3> colours{scope_colours::red, scope_colours::green, scope_colours::blue};
    for (std::size_t c = 0; c < 3; ++c) {
        path(c);
        cr->line_to(W, H);
        cr->close_path();
        tl::setColourAt(cr, colours[c], scope_colours::histogramArea);
        cr->fill();
    }
    // Popping the group brings back the state from before push_group, operator included, so ADD
    // has to be set again for the paint.
    cr->pop_group_to_source();
    cr->set_operator(Cairo::OPERATOR_ADD);
    cr->paint();
    // Channel 3 is a line over the areas: back to normal blending, and the path stays open because
    // it is stroked, not filled.
    cr->set_operator(Cairo::OPERATOR_OVER);
    path(3);
    tl::setColourAt(cr, scope_colours::luma, scope_colours::lumaLine);
    cr->set_line_width(1);
    cr->stroke();
}

}  // namespace

ScopeImages scopeImagesOf(const ScopeBlocks& blocks) {
    using namespace scope_colours;
    return ScopeImages{waveformImage(blocks, lightGreen, trace), paradeImage(blocks, {red, green, blue}, trace),
                       vectorImage(blocks, lightGreen, vector)};
}

void paintScopeArea(const Cr& cr, double W, double H, const ScopesPanelPaint& p) {
    cr->save();
    cr->rectangle(0, 0, W, H);
    cr->clip();
    tl::fillRect(cr, 0, 0, W, H, 0xFF000000);
    // These tests guard what follows: the drawing dereferences blocks and, for the histogram,
    // b.histogram too. Data left from another mode counts as not ready.
    const bool ready = p.data && p.data->mode == p.mode && p.data->blocks && p.data->blocks->has(p.mode);
    if (!ready) {
        paintSpinner(cr, W / 2, H / 2, 7, p.spinnerTurn, tl::palette::grey, 1.5);
        cr->restore();
        return;
    }
    const ScopeBlocks& b = *p.data->blocks;
    paintGraticule(cr, W, H, p.mode == ScopeMode::vectorscope);
    // Holds images built here when the caller passes none. It is declared outside the branch
    // because the pointer to it is used until the end of the switch.
    ScopeImages own;
    const ScopeImages* images = p.images;
    if (!images && p.mode != ScopeMode::histogram) {
        own = scopeImagesOf(b);
        images = &own;
    }
    switch (p.mode) {
        case ScopeMode::histogram: paintHistogram(cr, W, H, *b.histogram); break;
        case ScopeMode::waveform: {
            // Each cell covers its 1/256 of the area, so bucket b sits within half a pixel of b / 255.
            paintGrid(cr, images->waveform, 0, 0, W, H);
            break;
        }
        case ScopeMode::parade: {
            const double third = W / 3;
            for (int c = 0; c < 3; ++c) {
                // The parade image is 768 cells wide, three channels side by side, so row y of
                // channel c starts at y * 768 + 256 * c (row 2 of channel 1 at 1792). Cutting each
                // channel out keeps the smoothing from blending it with its neighbour at the
                // seams.
                GridImage part{256, 256, {}};
                part.pixels.resize(kGridCells);
                for (int y = 0; y < 256; ++y)
                    std::copy_n(images->parade.pixels.begin() + y * 768 + 256 * c, 256, part.pixels.begin() + y * 256);
                paintGrid(cr, part, third * c, 0, third, H);
            }
            break;
        }
        case ScopeMode::vectorscope: {
            // x = 0.5 + 0.85 (Cb / 255 - 0.5), y = 0.5 - 0.85 (Cr / 255 - 0.5).
            const double sw = 0.85 * W, sh = 0.85 * H;
            // The image is shrunk to 85% and centred: for W = 200 it is 170 wide with 15 px free
            // on either side, so Cb = 255 lands at 185.
            paintGrid(cr, images->vector, (W - sw) / 2, (H - sh) / 2, sw, sh);
            break;
        }
    }
    cr->restore();
}

// The labels are measured at 9 px and normal width until one is too wide, which switches the style
// to condensed for whichever tab is asked for. The size then drops in half-pixel steps for this
// tab alone and stops at 6 px, even if the label is still too wide.
tl::TextStyle scopeTabStyle(const Cr& cr, const std::array<std::string, 4>& labels, std::size_t tab, double room,
                            std::uint32_t colour) {
    tl::TextStyle style{9, false, 400, colour};
    // One width for all four tabs, so they read alike.
    for (const auto& label : labels) style.condensed = style.condensed || textWidth(cr, label, style) > room;
    while (style.px > 6 && textWidth(cr, labels[tab], style) > room) style.px -= 0.5;
    return style;
}

void paintScopesPanel(const Cr& cr, const ScopesPanelPaint& p) {
    using L = ScopesLayout;
    const auto l = scopesLayout(p.mode, p.maxHeight);
    const double W = L::kWidth, H = l.height;
    // The half-pixel inset centres the 1 px border on whole pixels, which keeps it sharp and
    // inside the panel.
    tl::roundedRect(cr, 0.5, 0.5, W - 1, H - 1, 6);
    tl::setColourAt(cr, 0xFF101013, 0.94);
    cr->fill_preserve();
    tl::setColour(cr, tl::palette::darkGrey);
    cr->set_line_width(1);
    cr->stroke();
    tl::drawText(cr, p.title, 10, L::kBorder + (L::kHeader - 13) / 2, tl::TextStyle{10, true, 400, tl::palette::grey});
    support::paintIcon(cr, support::icons::close, L::kClose, tl::palette::grey, l.close.x, l.close.y);
    tl::fillRect(cr, L::kBorder, L::kBorder + L::kHeader, W - 2 * L::kBorder, 1, tl::palette::darkGrey);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& t = l.tabs[i];
        const bool current = kScopeModes[i] == p.mode;
        tl::roundedRect(cr, t.x + 0.5, t.y + 0.5, t.w - 1, t.h - 1, 3);
        if (current) tl::setColourAt(cr, scope_colours::accent, 0.22);
        else tl::setColour(cr, tl::palette::nearBlack);
        cr->fill_preserve();
        tl::setColour(cr, current ? scope_colours::accent : tl::palette::darkGrey);
        cr->stroke();
        const double room = scopeTabRoom(t.w);
        // The other tabs' names in the small-text grey: at 9 px the full grey reads at 4.1:1 (5.4:1).
        const auto style =
            scopeTabStyle(cr, p.tabLabels, i, room, current ? tl::palette::white : support::theme::smallGreyText);
        const double tw = textWidth(cr, p.tabLabels[i], style);
        // Centred, but at least 2 px from the tab's edge: in a 60 px tab a 40 px label starts at
        // 10, while a 58 px one starts at 2 and is held to the room of 56.
        tl::drawText(cr, p.tabLabels[i], t.x + std::max(2.0, (t.w - tw) / 2), t.y + (t.h - tl::textHeight(cr, style)) / 2,
                     style, room);
    }
    cr->save();
    // paintScopeArea draws from the origin, so the area's corner becomes the origin for the call.
    cr->translate(l.area.x, l.area.y);
    paintScopeArea(cr, l.area.w, l.area.h, p);
    cr->restore();
}

}  // namespace talvo::ui::editor
