#pragma once
// The Media page's empty monitor: black, a large film icon, a title and a hint.
#include <cairomm/context.h>

#include <string>

namespace talvo::ui::editor {

void paintEmptyMonitor(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, const std::string& title,
                       const std::string& hint);

}  // namespace talvo::ui::editor
