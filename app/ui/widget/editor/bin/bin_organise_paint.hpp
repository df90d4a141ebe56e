#pragma once
// Painters of the bin's organising tools: the tag swatch of the filter and properties dialogs.
#include <cairomm/context.h>

#include <cstdint>

namespace talvo::ui::editor {

// A tag's square filling `side`, with a 2 px light border when `outlined` and a white check mark
// when `checked`.
void paintTagSwatch(const Cairo::RefPtr<Cairo::Context>& cr, double side, std::uint32_t argb, bool outlined,
                    bool checked);

}  // namespace talvo::ui::editor
