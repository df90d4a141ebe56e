#pragma once
// The chapters tool's result list: each chapter's start and its editable title, in a scrolled frame.
#include <memory>

namespace Gtk {
class Widget;
}

namespace talvo::ui::editor {
class ChaptersModel;
}

namespace talvo::ui::editor::detail {

// A new managed widget over the model's chapters; edits go into the model's titles.
Gtk::Widget* chapterList(const std::shared_ptr<ChaptersModel>& m);

}  // namespace talvo::ui::editor::detail
