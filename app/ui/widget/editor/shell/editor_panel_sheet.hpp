#pragma once
// A panel in a modal bottom sheet, for the compact layouts.
#include <functional>
#include <string>

#include "pyrane/core/task.hpp"
#include "ui/widget/editor/shell/editor_panel_sheet_model.hpp"

namespace Gtk {
class Widget;
}
namespace talvo::ui::support {
struct EditorContext;
class ModalHost;
}

namespace talvo::ui::widget::editor {

// `builder(available height)` makes the panel (a managed widget); the sheet has a title row above it
// with a close button, and a tap outside also closes it. Completes when the sheet has closed.
pyrane::core::Task<> showEditorPanelSheet(support::EditorContext& context, std::string title,
                                          std::function<Gtk::Widget*(double availableHeight)> builder,
                                          double heightFraction = kSheetDefaultFraction);
// The same on a given modal host, sized against `windowHeight`.
pyrane::core::Task<> showEditorPanelSheet(support::ModalHost& modals, double windowHeight, std::string title,
                                          std::function<Gtk::Widget*(double availableHeight)> builder,
                                          double heightFraction = kSheetDefaultFraction);

inline constexpr double kSheetHandleHeight = 44;
inline constexpr double kSheetCorner = 12;

}  // namespace talvo::ui::widget::editor
