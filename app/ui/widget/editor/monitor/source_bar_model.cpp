/*
 * Works out the source bar's texts and the positions and hits on its range bar as plain
 * arithmetic, with no widgets involved.
 */
#include "ui/widget/editor/monitor/source_bar_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "bloc/editor/analysis_types.hpp"

namespace talvo::ui::editor {

std::string sourceTime(double seconds) {
    const double t = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    const std::int64_t tenths = bloc::editor::roundToInt(t * 10);
    // For 75.34 s there are 753 tenths: 753 / 600 gives 1 minute and the remaining 153 give 15.3
    // seconds, so "01:15.3".
    return fmt::format("{:02}:{:04.1f}", tenths / 600, double(tenths % 600) / 10);
}

std::string sourceRangeText(const bloc::editor::SourceClip& clip) {
    return sourceTime(clip.inPoint) + " \u2013 " + sourceTime(clip.outPoint);
}

bool sourceBarWide(double innerWidth) { return innerWidth >= kSourceBarWideFrom; }

RangeBarGeometry::RangeBarGeometry(const bloc::editor::SourceClip& clip, double w)
    : width(std::max(0.0, w)), duration(clip.duration > 0 && std::isfinite(clip.duration) ? clip.duration : 1) {
    // Divides by the member duration, already replaced by 1 where needed, so never by zero. With
    // 10 s, an in point of 2 gives 0.2 and an out point of 12 is held to 1.
    auto fraction = [this](double t) { return std::isfinite(t) ? std::clamp(t / duration, 0.0, 1.0) : 0.0; };
    a = fraction(clip.inPoint);
    b = fraction(clip.outPoint);
}

std::optional<RangeHandle> rangeHandleAt(const RangeBarGeometry& g, double x) {
    const double in = g.inX(), out = g.outX();
    const bool onIn = std::abs(x - in) <= kSourceHandleHalf;
    const bool onOut = std::abs(x - out) <= kSourceHandleHalf;
    if (onIn && onOut) {
        const double dIn = std::abs(x - in), dOut = std::abs(x - out);
        if (dIn != dOut) return dIn < dOut ? RangeHandle::in : RangeHandle::out;
        // At equal distance the side decides: with both points at 100, x = 97 takes the in handle
        // and 103 the out handle, so they can be pulled apart either way.
        return x > in ? RangeHandle::out : RangeHandle::in;
    }
    if (onIn) return RangeHandle::in;
    if (onOut) return RangeHandle::out;
    return std::nullopt;
}

std::optional<double> rangeSeekFraction(double x, double width) {
    // Written as a negation so that a NaN width is refused too.
    if (!(width > 0)) return std::nullopt;
    return std::clamp(x / width, 0.0, 1.0);
}

double scrubPlayheadX(std::int64_t frame, std::int64_t frames, double width) {
    // The last frame is frames - 1, so it reaches the end: frame 50 of 101 is 0.5, which on a 202
    // px bar gives 100.
    const double p = frames >= 2 ? std::clamp(double(frame) / double(frames - 1), 0.0, 1.0) : 0.0;
    return p * std::max(0.0, width - 2);
}

}  // namespace talvo::ui::editor
