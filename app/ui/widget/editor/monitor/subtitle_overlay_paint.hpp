#pragma once
// The subtitle cue over the picture: outlined letters, or letters in a filled box.
#include <cairomm/context.h>

#include "ui/widget/editor/monitor/subtitle_overlay_model.hpp"

namespace talvo::ui::editor {

struct CueBox {
    double x = 0, y = 0, width = 0, height = 0;  // the draggable area, in the overlay's px
};

// Where the cue's box stands in an area W x H, its centre on the anchor.
CueBox cueBox(const Cairo::RefPtr<Cairo::Context>& cr, const bloc::editor::SubtitleCue& cue, Point2 anchor,
              double width, double height);
// Draws the cue; its text as plain text, never markup.
void paintCue(const Cairo::RefPtr<Cairo::Context>& cr, const bloc::editor::SubtitleCue& cue,
              const bloc::editor::SubtitleStyle& style, Point2 anchor, double width, double height);

}  // namespace talvo::ui::editor
