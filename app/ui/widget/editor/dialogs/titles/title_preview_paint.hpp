#pragma once
// The title preview: the scaled 1920 × 1080 frame with the objects behind the text, the text with
// its outline, fill or gradient and shadow, and the objects in front of it.
#include <cairomm/context.h>

#include <optional>
#include <string>

#include "bloc/editor/timeline/title_spec.hpp"

namespace talvo::ui::editor {

struct TitleInkBox {
    double x = 0, y = 0, width = 0, height = 0;  // frame units
};

struct TitlePreviewInput {
    const bloc::editor::timeline::TitleSpec& values;
    std::string text;                 // what to show (the placeholder when the title is empty)
    std::optional<std::string> face;  // the checked family, or none for the default face
};

// Paints the frame into the box (0, 0, width, width × 9 / 16).
void paintTitlePreview(const Cairo::RefPtr<Cairo::Context>& cr, const TitlePreviewInput& in, double width);

// Where the text's glyphs fall in the frame (ink extents), for comparing with rendered frames.
TitleInkBox titleTextInkBox(const TitlePreviewInput& in);

}  // namespace talvo::ui::editor
