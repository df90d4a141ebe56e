#pragma once
// The preview monitor's painters: the picture area (black, then the spinner, the picture or the
// placeholder) and the top bar's parts. The picture is wrapped, never copied.
#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <optional>
#include <string>

#include "service/engine/engine_boundary.hpp"
#include "ui/widget/editor/timeline/painters_paint.hpp"
#include "ui/widget/editor/monitor/video_preview_model.hpp"

namespace talvo::ui::editor {

namespace monitor_icons {
inline constexpr char32_t film = 0xF22F;
inline constexpr char32_t chartBar = 0xF128;
}  // namespace monitor_icons

// How wide `text` is drawn in `style`.
double textWidth(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, const timeline::TextStyle& style);

// The picture's own pixels as an image surface: no copy is made, the surface keeps the shared
// picture alive until the last user of the surface lets go. Null for no picture or pixels that do
// not fit their bytes.
Cairo::RefPtr<Cairo::ImageSurface> pictureSurface(const service::engine::Picture& picture);

struct PictureAreaPaint {
    MonitorCanvas canvas = MonitorCanvas::placeholder;
    Cairo::RefPtr<Cairo::ImageSurface> surface;  // the picture, when the canvas shows it
    double aspect = kDefaultAspect;
    std::optional<double> zoom;
    double spinnerTurn = 0;  // 0..1, where the spinner's arc starts
    std::string offlineName;  // the missing file's name, for the offline canvas
};
// The whole picture area, `width` × `height`; nothing is drawn outside it.
void paintPictureArea(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, const PictureAreaPaint& p);
void paintPlaceholder(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height);
// "Media offline" and the missing file's name, centred over red stripes.
void paintOffline(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, const std::string& name);
void paintSpinner(const Cairo::RefPtr<Cairo::Context>& cr, double cx, double cy, double radius, double turn,
                  std::uint32_t argb, double stroke);

// The top bar's half-transparent background with its line below, over `width` × `height`.
void paintTopBarBackground(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height);
// The sequence label from `x`, cut with an ellipsis at `width`.
void paintTopBarLabel(const Cairo::RefPtr<Cairo::Context>& cr, double x, double width, double height,
                      const std::string& text);
// The frame-rate badge: monospace text in a thin rounded border, red while slow.
void paintFpsBadge(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, const std::string& text,
                   bool slow);
double fpsBadgeWidth();
// The right group: scopes toggle, zoom and resolution choosers.
void paintTopBarControls(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, bool scopesOn,
                         const std::string& zoom, const std::string& resolution);

}  // namespace talvo::ui::editor
