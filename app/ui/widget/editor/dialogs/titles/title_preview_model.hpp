#pragma once
// The title preview's geometry and its drag rule: the 1920 × 1080 frame scaled into a 16:9 box,
// and the text moved by every pointer movement, snapped to the centre and kept on the frame.
#include <optional>

namespace talvo::ui::editor {

inline constexpr double kTitleFrameWidth = 1920;
inline constexpr double kTitleFrameHeight = 1080;

// Screen units per frame unit for a preview box of that width.
inline double titlePreviewScale(double boxWidth) { return boxWidth / kTitleFrameWidth; }
inline double titlePreviewHeight(double boxWidth) { return boxWidth * kTitleFrameHeight / kTitleFrameWidth; }

struct TitleOffset {
    double x = 0;
    double y = 0;
    bool operator==(const TitleOffset&) const = default;
};

// The offset after one movement event of (dx, dy) screen units at scale `scale`; unchanged when
// the scale is not above 0.
TitleOffset dragTitleText(TitleOffset offset, double dx, double dy, double scale);

}  // namespace talvo::ui::editor

namespace talvo::ui::editor::detail {

// The preview's drag: it claims the primary pointer on press (no threshold), and every movement
// event moves the text by its own delta.
class PreviewDragRecognizer {
public:
    void press(double x, double y) {
        active_ = true;
        x_ = x;
        y_ = y;
    }
    // The new offset for a movement to (x, y); none when no drag is under way.
    std::optional<TitleOffset> move(double x, double y, TitleOffset offset, double scale) {
        if (!active_) return std::nullopt;
        const double dx = x - x_, dy = y - y_;
        x_ = x;
        y_ = y;
        return dragTitleText(offset, dx, dy, scale);
    }
    void release() { active_ = false; }
    bool active() const { return active_; }

private:
    bool active_ = false;
    double x_ = 0, y_ = 0;
};

}  // namespace talvo::ui::editor::detail
