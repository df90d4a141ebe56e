#pragma once
// The preview monitor without the toolkit: the picture's box in the picture area (fitted, then
// zoomed about its centre), what the canvas shows (spinner, picture or the placeholder by height),
// whether a picture's pixels can be drawn at all, the choosers' entries, and which playback fields
// redraw which part of the monitor.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bloc/editor/playback_cubit.hpp"

namespace talvo::ui::editor {

inline constexpr double kMonitorTopBar = 32;
inline constexpr double kScopesInset = 8;  // the scopes panel from the picture area's top and right
inline constexpr double kMonitorTransport = 40;
inline constexpr double kDefaultAspect = 16.0 / 9.0;

struct PictureBox {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PictureBox&) const = default;
};

// Width over height of the picture's size; 16:9 without a size or when a side is not above 0.
double pictureAspect(const std::optional<bloc::editor::PictureSize>& size);
// The largest box of `aspect` inside the area, centred; a zoom scales it about its centre.
PictureBox fittedBox(double areaWidth, double areaHeight, double aspect, std::optional<double> zoom);

enum class MonitorCanvas { spinner, picture, placeholder, offline };
// Loading wins over a picture; a playhead over a clip whose media file is missing shows that
// instead of a picture the engine cannot make; a picture without a size, or whose pixels do not
// fit, is the placeholder.
MonitorCanvas canvasOf(const bloc::editor::PlaybackState& state);

// Whether the pixels can be handed to the painter as they are: a positive size within the image
// surface's limits, rows of whole 32-bit pixels at least a row wide, and all of it inside the bytes
// the picture holds.
bool pictureFits(const service::engine::PreviewPicture& picture);

// The placeholder column for a canvas this high: the film icon (0: none), the title, the hint.
struct PlaceholderRows {
    double iconSize = 0;
    bool title = false;
    bool hint = false;
    bool operator==(const PlaceholderRows&) const = default;
};
PlaceholderRows placeholderRows(double height);

// The zoom chooser's label: "Fit", or the zoom as a whole percentage.
std::string zoomLabel(std::optional<double> zoom);
struct ZoomChoice {
    std::optional<double> zoom;
    std::string_view label;
};
inline constexpr std::array<ZoomChoice, 4> kZoomChoices{{{std::nullopt, "Fit"}, {0.5, "50%"}, {1.0, "100%"}, {2.0, "200%"}}};
inline constexpr std::array<std::string_view, 4> kResolutionChoices{"2160p", "1080p", "720p", "480p"};

// What redraws the monitor's frame (top bar, transport buttons and volume): a new position or
// picture alone does not.
struct MonitorFrameKey {
    bool hasVideo = false;
    double aspect = kDefaultAspect;
    bool loading = false;
    bool isPlaying = false;
    int shuttle = 0;
    std::optional<double> previewZoom;
    std::string exportResolution;
    double volume = 0;
    bool muted = false;
    std::optional<std::string> error;
    bool operator==(const MonitorFrameKey&) const = default;
};
MonitorFrameKey frameKeyOf(const bloc::editor::PlaybackState& state);

// What redraws the picture area: another picture object, or its size, length, loading or zoom.
struct PictureKey {
    const void* picture = nullptr;
    std::optional<bloc::editor::PictureSize> size;
    std::int64_t frames = 0;
    bool loading = false;
    std::optional<double> previewZoom;
    std::optional<std::string> offline;  // the missing file under the playhead
    bool operator==(const PictureKey&) const = default;
};
PictureKey pictureKeyOf(const bloc::editor::PlaybackState& state);

// What redraws the timecode: the position and the nominal rate.
struct TimecodeKey {
    std::int64_t position = 0;
    double rate = 25;
    bool operator==(const TimecodeKey&) const = default;
};
TimecodeKey timecodeKeyOf(const bloc::editor::PlaybackState& state);

}  // namespace talvo::ui::editor

namespace talvo::ui::editor {

// The top bar's right group, right to left: resolution chooser, zoom chooser, scopes toggle, each
// parted from the next by 8 px, a 1 × 12 px line and 8 px.
struct TopBarControls {
    double scopesX = 0, zoomX = 0, resolutionX = 0, firstLineX = 0, secondLineX = 0;
    static constexpr double kScopes = 16, kZoom = 52, kResolution = 58, kGap = 8, kRightMargin = 8;
    static constexpr double kWidth = kScopes + kZoom + kResolution + 4 * kGap + 2 + kRightMargin;
};
TopBarControls topBarControls(double width);
enum class TopBarControl { scopes, zoom, resolution };
std::optional<TopBarControl> topBarControlAt(const TopBarControls& layout, double x);

}  // namespace talvo::ui::editor
