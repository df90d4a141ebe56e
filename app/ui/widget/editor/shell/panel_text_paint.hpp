#pragma once
// One line of plain text for the inspector's and the transitions panel's painters: never markup,
// cut with an ellipsis to a width when one is given.
#include <cairomm/context.h>
#include <pango/pango.h>

#include <cstdint>
#include <string>

namespace talvo::ui::editor {

struct PanelText {
    double px = 11;
    std::uint32_t colour = 0xFFDCDCE0;
    int weight = 400;
    bool monospace = false;
    bool centred = false;  // centred in the width (which must then be given)
};

// A one-paragraph layout of plain text (never markup) in the sans or monospace face; given a width,
// cut to it with an ellipsis and aligned within it. The caller unrefs it.
PangoLayout* plainTextLayout(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, double px, int weight,
                             bool monospace, PangoAlignment align, double width);

// Draws the line with its top at y; answers its drawn width and height.
std::pair<int, int> paintPanelText(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, double x, double y,
                                   const PanelText& style, double width = -1);

}  // namespace talvo::ui::editor
