/*
 * Holds at most one clip and keeps its in and out points in order by clamping each against the
 * other. Edits without a clip, or with NaN, change nothing.
 */
#include "bloc/editor/source_cubit.hpp"

#include <algorithm>
#include <cmath>

namespace talvo::bloc::editor {

namespace {
constexpr double kMinRange = 0.1;
// Unlike std::clamp, a lower bound above the upper one gives the lower bound.
double clampTo(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }
}  // namespace

// An absent value keeps the current point.
SourceClip SourceClip::copyWith(std::optional<double> in, std::optional<double> out) const {
    SourceClip c = *this;
    if (in) c.inPoint = *in;
    if (out) c.outPoint = *out;
    return c;
}

SourceCubit::SourceCubit(pyrane::core::EventLoop& loop) : Cubit(std::nullopt, loop) {}

void SourceCubit::setSource(std::string path, std::string label, double duration, bool hasAudio, bool preview) {
    // An unknown length (NaN, infinite or negative) becomes 0, which also puts both points at 0.
    const double d = std::isfinite(duration) && duration > 0 ? duration : 0;
    emit(SourceClip{std::move(path), std::move(label), d, 0, d, hasAudio, preview});
}

void SourceCubit::setIn(double t) {
    if (!state() || std::isnan(t)) return;
    const auto& c = *state();
    // With the out point at 5 the limit is 4.9; at 0.05 it is 0.
    emit(c.copyWith(clampTo(t, 0, std::max(c.outPoint - kMinRange, 0.0)), std::nullopt));
}

void SourceCubit::setOut(double t) {
    if (!state() || std::isnan(t)) return;
    const auto& c = *state();
    // In a clip shorter than 0.1 s both bounds equal the duration, which pins the out point to the
    // end.
    emit(c.copyWith(std::nullopt, clampTo(t, std::min(c.inPoint + kMinRange, c.duration), c.duration)));
}

void SourceCubit::clear() { emit(std::nullopt); }

}  // namespace talvo::bloc::editor
