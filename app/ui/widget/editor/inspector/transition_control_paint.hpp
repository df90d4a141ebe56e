#pragma once
// The pictures of the composition views: the glyph of each of the 21 transition types (in the type
// menu) and the views' sliders.
#include <cairomm/context.h>

#include "bloc/editor/timeline/timeline_composition.hpp"

namespace talvo::ui::editor {

inline constexpr double kTransitionThumbWidth = 36;
inline constexpr double kTransitionThumbHeight = 22;
inline constexpr double kValueSliderWidth = 90;
inline constexpr double kValueSliderHeight = 22;

// The type's shape in the accent colour on dark grey, over the whole W x H area.
void paintTransitionGlyph(const Cairo::RefPtr<Cairo::Context>& cr, bloc::editor::timeline::ClipTransitionType type,
                          double width, double height);
// The glyph in its box: 3 px corners, a 1 px border in the accent for the current type.
void paintTransitionThumb(const Cairo::RefPtr<Cairo::Context>& cr, bloc::editor::timeline::ClipTransitionType type,
                          bool current, double width = kTransitionThumbWidth, double height = kTransitionThumbHeight);
// An arrow in near-black from p along v: the shaft, then two head strokes at the tip.
void paintGlyphArrow(const Cairo::RefPtr<Cairo::Context>& cr, double px, double py, double vx, double vy);

// A horizontal slider at `fraction` (0..1) of its track.
void paintValueSlider(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double fraction);

}  // namespace talvo::ui::editor
