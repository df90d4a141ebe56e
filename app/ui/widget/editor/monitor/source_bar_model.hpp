#pragma once
// The source bar without the toolkit: its time text, its layout at a width, and the range bar's
// geometry, handle hit test, drags and seeks.
#include <optional>
#include <string>

#include "bloc/editor/source_cubit.hpp"

namespace talvo::ui::editor {

inline constexpr double kSourceBarHeight = 44;
inline constexpr double kSourceBarWideFrom = 420;
inline constexpr double kSourceLabelSlot = 120;
inline constexpr double kSourceButton = 28;
inline constexpr double kSourceButtonGap = 4;
inline constexpr double kSourceHandleHalf = 6;
inline constexpr std::uint32_t kSourceAccent = 0xFFE0726E;

// Minutes and seconds with one decimal ("62:05.0"); negative and non-finite times count as 0. The
// whole time is rounded to tenths first, so 119.96 s reads "02:00.0", never "01:60.0".
std::string sourceTime(double seconds);
// "00:00.0 – 00:05.0".
std::string sourceRangeText(const bloc::editor::SourceClip& clip);

// Wide bars (an inner width of at least 420 px) show the range bar and hold the label to 120 px.
bool sourceBarWide(double innerWidth);

// The range bar over a source, `width` px wide.
struct RangeBarGeometry {
    double width = 0;
    double duration = 1;  // 1 when the source's is not positive
    double a = 0, b = 0;  // the in and out points as fractions, clamped to 0..1

    RangeBarGeometry(const bloc::editor::SourceClip& clip, double width);
    double inX() const { return a * width; }
    double outX() const { return b * width; }
    // Seconds moved by a drag of `dx` px.
    double secondsFor(double dx) const { return width > 0 ? dx / width * duration : 0; }
};

enum class RangeHandle { in, out };

// The handle whose 12-px strip holds x; where both do, the one whose point is nearer (the out
// handle when x is right of a shared point).
std::optional<RangeHandle> rangeHandleAt(const RangeBarGeometry& g, double x);
// The fraction a press or scrub at x asks for; none when the width is not positive.
std::optional<double> rangeSeekFraction(double x, double width);
// The scrub playhead's left edge: p × (w − 2), p = frame / (frames − 1) clamped, 0 under 2 frames.
double scrubPlayheadX(std::int64_t frame, std::int64_t frames, double width);

}  // namespace talvo::ui::editor
