/*
 * Works out the monitor's geometry, canvas choice, labels and redraw keys as pure functions of
 * their arguments, without touching the toolkit. The widget compares the keys of two playback
 * states to decide what to redraw. The painters and the click handling share topBarControls, so
 * what is drawn and what is hit stay in the same place.
 */
#include "ui/widget/editor/monitor/video_preview_model.hpp"

#include <cmath>
#include <limits>

#include "bloc/editor/analysis_types.hpp"
#include "ui/widget/editor/monitor/transport_model.hpp"

namespace talvo::ui::editor {

using bloc::editor::PlaybackState;

namespace {

constexpr int kSurfaceSide = 32767;  // the image surface's limit per side

// NaN, infinities, zero and negatives all become 0.
double positive(double v) { return std::isfinite(v) && v > 0 ? v : 0.0; }

}  // namespace

double pictureAspect(const std::optional<bloc::editor::PictureSize>& size) {
    if (!size || size->height <= 0 || size->width <= 0) return kDefaultAspect;
    return static_cast<double>(size->width) / static_cast<double>(size->height);
}

// Takes the full width first and falls back to the full height when that is too tall. At 16:9, an
// area of 1600 × 450 would need a height of 900, so the box becomes 800 × 450 at x 400. Zoom 2
// makes it 1600 × 900 at y -225: offsets go negative once the box outgrows the area.
PictureBox fittedBox(double areaWidth, double areaHeight, double aspect, std::optional<double> zoom) {
    const double w = positive(areaWidth), h = positive(areaHeight);
    const double a = positive(aspect) > 0 ? aspect : kDefaultAspect;
    double bw = w, bh = w / a;
    if (bh > h) {
        bh = h;
        bw = h * a;
    }
    if (zoom && std::isfinite(*zoom) && *zoom > 0) {
        bw *= *zoom;
        bh *= *zoom;
    }
    return {(w - bw) / 2, (h - bh) / 2, bw, bh};
}

bool pictureFits(const service::engine::PreviewPicture& p) {
    if (!p.pixels || p.width <= 0 || p.height <= 0 || p.width > kSurfaceSide || p.height > kSurfaceSide) return false;
    if (p.stride % 4 != 0 || p.stride / 4 < p.width) return false;
    const auto rows = static_cast<std::size_t>(p.height), stride = static_cast<std::size_t>(p.stride);
    // Dividing first keeps the product below from overflowing; rows is above 0 by the first check.
    if (stride > std::numeric_limits<std::size_t>::max() / rows) return false;
    return stride * rows <= p.bytes;
}

MonitorCanvas canvasOf(const PlaybackState& state) {
    if (state.loading) return MonitorCanvas::spinner;
    if (state.offlineAt()) return MonitorCanvas::offline;
    if (state.picture && state.size && pictureFits(*state.picture)) return MonitorCanvas::picture;
    return MonitorCanvas::placeholder;
}

// From 40 px the icon shows at 28, from 76 the title joins it, from 100 the icon is 48, and from
// 116 the hint shows too.
PlaceholderRows placeholderRows(double height) {
    const double h = std::isfinite(height) ? height : 0;
    PlaceholderRows rows;
    if (h >= 40) rows.iconSize = h >= 100 ? 48 : 28;
    rows.title = h >= 76;
    rows.hint = h >= 116;
    return rows;
}

std::string zoomLabel(std::optional<double> zoom) {
    if (!zoom) return "Fit";
    return std::to_string(bloc::editor::roundToInt(*zoom * 100)) + "%";
}

MonitorFrameKey frameKeyOf(const PlaybackState& s) {
    return {.hasVideo = s.picture != nullptr || s.frames > 0,
            .aspect = pictureAspect(s.size),
            .loading = s.loading,
            .isPlaying = s.isPlaying,
            .shuttle = s.shuttle,
            .previewZoom = s.previewZoom,
            .exportResolution = s.exportResolution,
            .volume = s.volume,
            .muted = s.muted,
            .error = s.error};
}

PictureKey pictureKeyOf(const PlaybackState& s) {
    // Pictures are compared by address, not by their pixels.
    return {s.picture.get(), s.size, s.frames, s.loading, s.previewZoom, s.offlineAt()};
}

TimecodeKey timecodeKeyOf(const PlaybackState& s) { return {s.position, nominalRate(s.rate)}; }

}  // namespace talvo::ui::editor

namespace talvo::ui::editor {

TopBarControls topBarControls(double width) {
    using C = TopBarControls;
    TopBarControls c;
    double x = (std::isfinite(width) ? width : 0) - C::kRightMargin;
    c.resolutionX = x -= C::kResolution;
    c.secondLineX = x -= C::kGap + 1;
    c.zoomX = x -= C::kGap + C::kZoom;
    c.firstLineX = x -= C::kGap + 1;
    c.scopesX = x -= C::kGap + C::kScopes;
    return c;
}

// Each range includes its left edge and excludes its right one; gaps and lines hit nothing.
std::optional<TopBarControl> topBarControlAt(const TopBarControls& c, double x) {
    using C = TopBarControls;
    if (x >= c.scopesX && x < c.scopesX + C::kScopes) return TopBarControl::scopes;
    if (x >= c.zoomX && x < c.zoomX + C::kZoom) return TopBarControl::zoom;
    if (x >= c.resolutionX && x < c.resolutionX + C::kResolution) return TopBarControl::resolution;
    return std::nullopt;
}

}  // namespace talvo::ui::editor
