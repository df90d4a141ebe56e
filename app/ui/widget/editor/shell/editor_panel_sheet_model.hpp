#pragma once
// The height of the bottom panel sheet, without the toolkit.
namespace talvo::ui::widget::editor {

inline constexpr double kSheetDefaultFraction = 0.72;
inline constexpr double kSheetMinHeight = 160;
inline constexpr double kSheetMaxHeight = 4000;
inline constexpr double kSheetTopClearance = 48;  // kept free above the sheet, below the top inset

// fraction × window height, at least 160 px and at most the window height less the top inset and
// 48 px (itself kept within 160..4000).
double panelSheetHeight(double fraction, double windowHeight, double topInset);

}  // namespace talvo::ui::widget::editor
