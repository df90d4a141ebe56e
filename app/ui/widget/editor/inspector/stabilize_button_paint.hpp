#pragma once
// The stabilise button's looks: a grey border, or when analysed a blue border and a blue tint, the
// tint drawn under the button's face and texts, the border over them.
#include <cairomm/context.h>

#include "ui/widget/editor/inspector/stabilize_button_model.hpp"

namespace talvo::ui::editor {

void paintStabiliseTint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, StabiliseLook look);
void paintStabiliseFrame(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, StabiliseLook look,
                         bool enabled);

}  // namespace talvo::ui::editor
