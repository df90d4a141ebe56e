#pragma once
// The chips of the times written in the notes: a play glyph and the matched text in the accent
// colour, in the monospaced face whose one character width the layout is given.
#include <cairomm/context.h>

#include "ui/widget/editor/inspector/notes_panel_model.hpp"

namespace talvo::ui::editor {

inline constexpr std::uint32_t kNotesChipColour = 0xFF5B8CFF;

// The width of one character of the chips' face.
double noteChipCharWidth(const Cairo::RefPtr<Cairo::Context>& cr);
// The chips between `from` and `to`, shifted up by `scroll`.
void paintNoteChips(const Cairo::RefPtr<Cairo::Context>& cr, const ChipLayout& layout, std::size_t from, std::size_t to,
                    double scroll);

}  // namespace talvo::ui::editor
