#pragma once
// The tools that organise the media bin: the folder selector and filter button of its header, the
// filter dialog, a tile's menu, the item properties dialog and the one-line text prompt of the
// folder commands. Every change goes straight to the bin's holder.
#include <optional>
#include <string>

#include "pyrane/core/task.hpp"

namespace Gtk {
class Widget;
class Menu;
}  // namespace Gtk
namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

// Managed header widgets.
Gtk::Widget* makeFolderSelector(support::EditorContext& context);
Gtk::Widget* makeBinFilterButton(support::EditorContext& context);

// A dialog with one field holding `initial`: the trimmed text when applied and not blank.
pyrane::core::Task<std::optional<std::string>> promptText(support::EditorContext& context, std::string title,
                                                          std::string initial = {});
// Complete when the dialog closes. The item dialog opens nothing for an unknown id.
pyrane::core::Task<> showBinFilterDialog(support::EditorContext& context);
pyrane::core::Task<> showBinItemDialog(support::EditorContext& context, std::string id);

// A tile's menu at the point of `at`; its entries do nothing once `at` is gone. Returns the menu
// (owned by the module until the next one opens), or null for an unknown item.
Gtk::Menu* showItemMenu(support::EditorContext& context, const std::string& itemId, Gtk::Widget& at, double x,
                        double y);

// The folder or tile menu opened last, while it is kept; null before any.
Gtk::Menu* lastBinMenu();

// Serves "bin.folders" and "bin.filter" and the bin's tile menu; chains what was there.
void installBinOrganiseHooks(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
