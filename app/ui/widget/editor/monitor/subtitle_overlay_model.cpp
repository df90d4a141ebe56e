/*
 * Works out which cue is shown, where it is anchored, how its text is sized and where a drag step
 * takes it. The functions keep no state and work on plain values. Positions are fractions of the
 * area, so only dragCue() needs the area's pixel size.
 */
#include "ui/widget/editor/monitor/subtitle_overlay_model.hpp"

#include <algorithm>
#include <cmath>

namespace talvo::ui::editor {

namespace {
// Longer names are no font anyone has installed; asking the font system for them is just cost.
constexpr std::size_t kMaxFamilyBytes = 256;
}  // namespace

std::optional<std::size_t> cueUnderPlayhead(const std::vector<bloc::editor::SubtitleCue>& cues, bool hidden,
                                            std::int64_t frame, double rate) {
    if (hidden || cues.empty()) return std::nullopt;
    const double f = std::isfinite(rate) && rate > 0 ? rate : 25.0;
    // Cue bounds are in seconds: frame 50 at rate 25 is 2.0 s, which a cue of 1–2 s no longer
    // covers and one of 2–3 s does.
    const double t = double(frame) / f;
    for (std::size_t i = 0; i < cues.size(); ++i)
        if (cues[i].start <= t && t < cues[i].end) return i;
    return std::nullopt;
}

Point2 cueAnchor(const bloc::editor::SubtitleCue& cue, std::optional<Point2> drag) {
    if (drag) return *drag;
    // Both parts must be set and finite; a single usable coordinate is ignored and the preset
    // applies.
    if (cue.posX && cue.posY && std::isfinite(*cue.posX) && std::isfinite(*cue.posY)) return {*cue.posX, *cue.posY};
    switch (cue.position) {
        case bloc::editor::SubtitlePosition::center: return {0.5, 0.5};
        case bloc::editor::SubtitlePosition::top: return {0.5, 0.12};
        case bloc::editor::SubtitlePosition::bottom: return {0.5, 0.88};
    }
    // Reached only by a position value outside the three cases, which is treated as bottom.
    return {0.5, 0.88};
}

// Size 48 gives 16 px, 0 is raised to 1 px and 1200 (400 px) is cut to 200 px.
double cueTextPx(std::int32_t fontSize) { return std::clamp(double(fontSize) / 48.0 * 16.0, 1.0, 200.0); }

std::string cueFontFamily(const std::string& fontName) {
    if (fontName.empty() || fontName == "Arial" || fontName.size() > kMaxFamilyBytes) return "Sans";
    return fontName;
}

std::optional<Point2> dragCue(Point2 from, double dx, double dy, double width, double height) {
    // Written as !(x > 0) so that NaN is refused along with zero and negative sizes.
    if (!(width > 0) || !(height > 0) || !std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
    // Moving 96 px right in an area 1920 px wide takes x from 0.5 to 0.55. The clamp holds the
    // centre inside the area, so part of the box may still hang over an edge.
    return Point2{std::clamp(from.x + dx / width, 0.0, 1.0), std::clamp(from.y + dy / height, 0.0, 1.0)};
}

}  // namespace talvo::ui::editor
