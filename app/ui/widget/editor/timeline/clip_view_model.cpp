/*
 * Works out the geometry of one clip without drawing: whether it is tiny, where its label row's
 * items lie, and which waveform lines to show. The label row is filled from both ends and the
 * label gets the gap between them. Waveform lines map clip positions to peaks through the consumed
 * source time.
 */
#include "ui/widget/editor/timeline/clip_view_model.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/speed_ramp.hpp"

namespace talvo::ui::editor::timeline {

// Written as a negation so that NaN counts as tiny; a width of exactly 24 does not.
bool isTiny(double width) { return !(width >= kTinyBelow); }

double labelBarTop(const TimelineClip& clip) { return clip.colorLabel ? kColourStripHeight : 0; }

std::vector<LabelItem> labelRow(const ClipLook& look, AutoLane lane, int keyframeLanes, double width) {
    std::vector<LabelItem> left, right;
    const TimelineClip& c = *look.clip;
    const double W = std::max(width - 2 * kLabelPadding, 0.0);
    double x = kLabelPadding;
    const auto push = [&](LabelItemKind k, double w, double gap) {
        left.push_back({k, x, w});
        x += w + gap;
    };
    if (W >= kIconsFrom) {
        if (look.locked) push(LabelItemKind::lock, 8, 3);
        if (!c.enabled) push(LabelItemKind::disabled, 11, 3);
        if (c.groupId) push(LabelItemKind::link, 12, 3);
        if (!c.speedRamp.empty()) push(LabelItemKind::speed, 12, 3);
    }
    // The right-hand items, laid from the bar's right end inwards.
    double r = kLabelPadding + W;
    const auto pushRight = [&](LabelItemKind k, double w, double gapLeft) {
        r -= w;
        // Items are placed from right to left, so inserting at the front keeps the list in
        // left-to-right order.
        right.insert(right.begin(), {k, r, w});
        r -= gapLeft;
    };
    if (W >= kControlsFrom && !look.locked) {
        if (look.audio) {
            pushRight(LabelItemKind::lane, std::max(4.5 * static_cast<double>(autoLaneLabel(lane).size()), 12.0), 3);
            if (lane == AutoLane::volume) pushRight(LabelItemKind::fade, 12, 2);
        } else if (keyframeLanes > 0) {
            pushRight(LabelItemKind::keyframes, 46, 2);  // icon, gap and a seven-character label
        }
    }
    if (W >= kIconsFrom && !c.effects.empty()) pushRight(LabelItemKind::effects, 12, 2);
    // The label is added even with no room left. A disabled, unlocked video clip 80 wide with
    // effects has its icon at 4 to 15 and the effects at 64 to 76, leaving the label 18 to 62.
    left.push_back({LabelItemKind::label, x, std::max(r - x, 0.0)});
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

double consumedSource(const TimelineClip& clip) {
    if (clip.speedRamp.empty()) return clip.duration * std::abs(clip.speed);
    return bloc::editor::speedRampSourceConsumed(clip.speedRamp, clip.duration, 1.0);
}

std::vector<WaveLine> waveformLines(const std::vector<double>& peaks, double sourceStart, double consumed, double W,
                                    double H, double xFrom, double xTo) {
    std::vector<WaveLine> out;
    if (peaks.empty() || !(consumed > 0) || !std::isfinite(consumed) || !std::isfinite(sourceStart) ||
        !std::isfinite(W) || !std::isfinite(H))
        return out;
    const double n = static_cast<double>(peaks.size());
    // The first odd x not below xFrom: 6 gives 7, and anything up to 1 gives 1.
    const double first = 1 + 2 * std::ceil((std::max(xFrom, 1.0) - 1) / 2);
    const double last = std::min(W, xTo);
    for (double x = first; x < last; x += 2) {
        // Peaks lie 0.02 s apart. For x = 1, W = 200, 5 s consumed and a start at 1 s: 1.25 + 50,
        // so peak 51.
        const double index = std::floor(x / W * (consumed / 0.02) + sourceStart / 0.02);
        // Negated so that NaN is skipped too, before the cast to an unsigned index.
        if (!(index >= 0) || !(index < n)) continue;
        double v = peaks[static_cast<std::size_t>(index)];
        if (!std::isfinite(v)) continue;
        v = std::clamp(v, 0.0, 1.0);
        out.push_back({x, H / 2 - 0.45 * H * v, H / 2 + 0.45 * H * v});
    }
    return out;
}

}  // namespace talvo::ui::editor::timeline
