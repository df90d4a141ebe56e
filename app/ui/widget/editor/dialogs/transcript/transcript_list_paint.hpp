#pragma once
// One row of a transcript list: the start time in its column, an optional speaker chip, the text
// in at most two lines, and, where segments can be deleted, the delete glyph at the end.
#include <cairomm/context.h>

#include <optional>
#include <string>

namespace talvo::ui::editor {

struct TranscriptRowLook {
    std::string time;
    std::optional<std::string> speaker;  // the chip's text
    std::string text;
    bool deletable = false;
    bool hovered = false;
    bool deleteHovered = false;
    bool divider = false;  // a line under the row
};

// Draws the row at (0, y), `width` wide and one row high.
void paintTranscriptRow(const Cairo::RefPtr<Cairo::Context>& cr, const TranscriptRowLook& row, double y, double width);

}  // namespace talvo::ui::editor
