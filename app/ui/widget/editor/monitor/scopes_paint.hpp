#pragma once
// The scopes panel's painters: the frame with header and mode tabs, and the scope area (black with
// a spinner while there is no data for the mode, else the graticule and the mode's drawing).
#include <cairomm/context.h>

#include <array>
#include <string>

#include "ui/widget/editor/monitor/scopes_model.hpp"
#include "ui/widget/editor/timeline/painters_paint.hpp"

namespace talvo::ui::editor {

namespace scope_colours {
inline constexpr std::uint32_t red = 0xFFE53935, green = 0xFF43A047, blue = 0xFF1E88E5, lightGreen = 0xFF8BC34A,
                               luma = 0xFFEDEDED, accent = 0xFF5B8CFF;
inline constexpr double histogramArea = 0.6, lumaLine = 0.8, trace = 0.22, vector = 0.25;
}  // namespace scope_colours

// The images the grid modes draw from, made once per data object.
struct ScopeImages {
    GridImage waveform, parade, vector;
};
ScopeImages scopeImagesOf(const ScopeBlocks& blocks);

struct ScopesPanelPaint {
    ScopeMode mode = ScopeMode::histogram;
    const ScopeData* data = nullptr;     // none, or for another mode: the spinner
    const ScopeImages* images = nullptr;  // the data's images
    double spinnerTurn = 0;
    std::string title;                    // "Scopes"
    std::array<std::string, 4> tabLabels;  // in mode order
    double maxHeight = std::numeric_limits<double>::infinity();  // the height the panel is given
};

// The whole panel, `scopesLayout(mode, maxHeight).height` high and 248 wide.
void paintScopesPanel(const Cairo::RefPtr<Cairo::Context>& cr, const ScopesPanelPaint& p);
// How a tab's label is drawn: 9 px, in the face's condensed width when one of the labels would
// not fit its tab whole, and smaller only for a label that even so would not.
timeline::TextStyle scopeTabStyle(const Cairo::RefPtr<Cairo::Context>& cr, const std::array<std::string, 4>& labels,
                                  std::size_t tab, double room, std::uint32_t colour);
// The text room inside a tab of width `tabWidth`.
inline double scopeTabRoom(double tabWidth) { return tabWidth - 4; }
// The scope area alone, W × H at the origin.
void paintScopeArea(const Cairo::RefPtr<Cairo::Context>& cr, double W, double H, const ScopesPanelPaint& p);

}  // namespace talvo::ui::editor
