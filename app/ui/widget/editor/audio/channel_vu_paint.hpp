#pragma once
// The track meter's picture: a grey rounded bar with the level growing from the bottom.
#include <cairomm/context.h>

namespace talvo::ui::editor {

void paintVu(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double level);

}  // namespace talvo::ui::editor
