#pragma once
// Widths of the page toolbar, without the toolkit.
namespace talvo::ui::widget::editor {

inline constexpr double kToolbarHeight = 44;
inline constexpr double kToolbarMargin = 8;      // left and right, inside which the widths below count
inline constexpr double kToolbarTrailingGap = 8;  // between the leading and the trailing items
inline constexpr double kToolbarTrailingReserve = 268;

// The most the trailing row may take in a regular bar `barWidth` wide: the inner width less 268 px,
// never below 0.
double toolbarTrailingWidth(double barWidth);

}  // namespace talvo::ui::widget::editor
