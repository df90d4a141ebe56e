#pragma once
// The source bar's range bar: the track, the in–out range, both handles and the scrub playhead.
#include <cairomm/context.h>

#include <optional>

#include "ui/widget/editor/monitor/source_bar_model.hpp"

namespace talvo::ui::editor {

// `playheadX` only while the source is previewed.
void paintRangeBar(const Cairo::RefPtr<Cairo::Context>& cr, double height, const RangeBarGeometry& g,
                   std::optional<double> playheadX);

}  // namespace talvo::ui::editor
