#pragma once
// The speed control's chips: filled with the accent and framed in it while selected, dark and
// framed in grey otherwise, their labels in a monospaced face.
#include <cairomm/context.h>

#include <vector>

#include "ui/widget/editor/inspector/speed_control_model.hpp"

namespace talvo::ui::editor {

void paintSpeedChip(const Cairo::RefPtr<Cairo::Context>& cr, const ChipBox& box, const SpeedChip& chip);
void paintSpeedChips(const Cairo::RefPtr<Cairo::Context>& cr, const std::vector<SpeedChip>& chips,
                     const std::vector<ChipBox>& boxes);

}  // namespace talvo::ui::editor
