/*
 * Draws the subtitle lane on the tracks canvas: a one-pixel line along its top, then a rounded
 * block for the cues cuesIn yields for the visible span. paintSubtitleLane works in canvas
 * coordinates, and paintBlock turns a cue's box into local ones, cuts it and adds the label.
 */
#include "ui/widget/editor/timeline/subtitle_lane_paint.hpp"

#include <algorithm>

#include "ui/widget/editor/timeline/subtitle_lane_model.hpp"

namespace talvo::ui::editor::timeline {

namespace {

void paintBlock(const Cr& cr, const CanvasScene& s, const bloc::editor::SubtitleCue& cue, const Rect& box, bool selected) {
    // Cut to the viewport's neighbourhood: an hour-long cue stays a small path.
    const auto span = localSpan(s, box.x, box.w);
    if (!span) return;
    const double x = span->first, w = span->second, y = s.localY(box.y), h = box.h;
    const std::uint32_t colour = selected ? kCueSelected : kCueColour;
    cr->save();
    roundedRect(cr, x, y, w, h, 3);
    setColourAt(cr, colour, selected ? 0.42 : 0.28);
    cr->fill();
    const double line = selected ? 2 : 1;
    // The border path sits half a line inside the block, so the stroke doesn't spill over: a
    // 2-pixel line at x = 10 is centred on 11 and covers 10 to 12.
    roundedRect(cr, x + line / 2, y + line / 2, std::max(w - line, 0.0), std::max(h - line, 0.0), 3);
    setColour(cr, colour);
    cr->set_line_width(line);
    cr->stroke();
    // The label starts at the block's own left edge, also when that lies left of the viewport.
    const double left = s.localX(box.x) + 6;
    const double width = s.localX(box.right()) - left - 2;
    if (width > 4) {
        const TextStyle style{12, false, 400, palette::lightGrey};
        cr->rectangle(x, y, w, h);
        cr->clip();
        drawText(cr, cueLabel(cue.text), left, y + (h - textHeight(cr, style)) / 2, style, width);
    }
    cr->restore();
}

}  // namespace

void paintSubtitleLane(const Cr& cr, const CanvasScene& s, const SubtitleLanePaint& lane) {
    if (!lane.cues || !(lane.height > 0)) return;
    const double top = s.localY(lane.top);
    if (top > s.height || top + lane.height < 0) return;
    const bool faint = lane.opacity < 1;
    // The lane is collected in a group and blended once; fading shape by shape would let a block's
    // fill show through its own border.
    if (faint) cr->push_group();
    fillRect(cr, 0, top, s.width, 1, palette::darkGrey);
    const double pps = s.layout.pps;
    for (std::size_t i : cuesIn(*lane.cues, pps, s.hOffset, s.hOffset + s.width)) {
        const auto box = cueRect((*lane.cues)[i], pps, lane.top, lane.height);
        if (box) paintBlock(cr, s, (*lane.cues)[i], *box, lane.selected && lane.selected->contains(i));
    }
    if (faint) {
        cr->pop_group_to_source();
        cr->paint_with_alpha(lane.opacity);
    }
}

}  // namespace talvo::ui::editor::timeline
