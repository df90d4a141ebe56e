#pragma once
// The stabilise button's outline: a grey border, or when analysed a blue border over a blue tint.
#include <cairomm/context.h>

#include "ui/widget/editor/inspector/stabilize_button_model.hpp"

namespace talvo::ui::editor {

void paintStabiliseFrame(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, StabiliseLook look,
                         bool enabled);

}  // namespace talvo::ui::editor
