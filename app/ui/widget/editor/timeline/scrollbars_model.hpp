#pragma once
// The timeline's own scrollbars without the toolkit: the thumb's size and place, and the offsets
// that presses and drags along the bar ask for.
#include <optional>

namespace talvo::ui::editor::timeline {

inline constexpr double kMinThumb = 24;

struct ScrollMetrics {
    double offset = 0;     // o
    double maxOffset = 0;  // m
    double visible = 0;    // v
};

struct Thumb {
    double length = 0;
    double travel = 0;
    double start = 0;
    bool inert = true;  // nothing laid out, or a largest offset of 0: an empty trough
};

Thumb thumbOf(const ScrollMetrics& m, double track);

// hover and grab of one bar; every answer is the offset to jump to, none when nothing moves.
class ScrollbarInput {
public:
    // A press: beside the thumb centres it under the pointer; on the thumb it only takes hold.
    std::optional<double> press(double x, const ScrollMetrics& m, double track);
    // A drag movement keeps the grab point under the pointer.
    std::optional<double> drag(double x, const ScrollMetrics& m, double track);
    void release() { grab_.reset(); }
    void setHover(bool on) { hover_ = on; }
    bool hover() const { return hover_; }
    bool dragging() const { return grab_.has_value(); }

private:
    std::optional<double> jumpTo(double s, const Thumb& t, const ScrollMetrics& m) const;
    bool hover_ = false;
    std::optional<double> grab_;
};

}  // namespace talvo::ui::editor::timeline
