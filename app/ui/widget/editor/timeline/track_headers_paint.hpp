#pragma once
// Painters of a track header's box and of the toggles' and toolbar's small icons.
#include <string_view>

#include "ui/widget/editor/timeline/painters_paint.hpp"
#include "ui/widget/editor/timeline/track_headers_model.hpp"

namespace talvo::ui::editor::timeline {

// Background, the coloured left edge and the right and bottom lines of a header w × h.
void paintHeaderBox(const Cr& cr, double w, double h, const HeaderLook& look);

// A small icon by the motif names the models use, centred in a square of `size` at (x, y);
// unknown names draw a dot.
void paintIcon(const Cr& cr, std::string_view name, double x, double y, double size, std::uint32_t colour);

}  // namespace talvo::ui::editor::timeline
