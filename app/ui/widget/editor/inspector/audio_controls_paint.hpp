#pragma once
// The clip sound controls' pictures: the gain bar, the pan slider (label and slider area) and the
// clip audio block's EQ and DYN buttons.
#include <cairomm/context.h>

#include <string>

namespace talvo::ui::editor {

// The bar's dark track and its blue part for the gain.
void paintGainBar(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double gain);
// The label's line height of the pan slider; the slider area sits 1 px below it.
inline constexpr double kPanLabelHeight = 12;
void paintPanSlider(const Cairo::RefPtr<Cairo::Context>& cr, double width, double pan);
// A button with 3 px corners and a centred label: blue while lit, grey otherwise.
void paintAudioButton(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, const std::string& label,
                      bool lit);

}  // namespace talvo::ui::editor
