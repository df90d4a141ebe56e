/*
 * Converts between view pixels and geographic points in Web Mercator, tells taps from drags, and
 * formats the chosen point. The sheet model stores the point a tap gave it until it is confirmed.
 * Confirming and closing share one flag, so whichever comes first ends the sheet.
 */
#include "pyrane/ui/widget/coordinates_picker_model.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <string>
#include <numbers>

namespace pyrane::ui {

namespace {
double worldSize(int zoom) { return 256.0 * std::ldexp(1.0, zoom); }
}  // namespace

GeoPoint pointAtPixel(double x, double y, int zoom, double mapX, double mapY) {
    const double world = worldSize(zoom);
    const double gx = mapX + x, gy = mapY + y;
    double lon = gx / world * 360.0 - 180.0;
    // std::fmod keeps the sign of its first argument, hence the extra 360 for negative results.
    // Longitude 190 gives 370, then 10, then -170; exactly 180 comes out as -180.
    lon = std::fmod(lon + 180.0, 360.0);
    if (lon < 0) lon += 360.0;
    lon -= 180.0;
    // World y grows southwards: the top edge gives pi, the middle 0 (the equator), the bottom -pi.
    const double n = std::numbers::pi * (1.0 - 2.0 * gy / world);
    double lat = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    lat = std::clamp(lat, -kMercatorLatitudeLimit, kMercatorLatitudeLimit);
    return {lat, lon};
}

void pixelOfPoint(const GeoPoint& p, int zoom, double& worldX, double& worldY) {
    const double world = worldSize(zoom);
    const double lat = p.latitude * std::numbers::pi / 180.0;
    worldX = (p.longitude + 180.0) / 360.0 * world;
    worldY = (1.0 - std::asinh(std::tan(lat)) / std::numbers::pi) / 2.0 * world;
}

bool isTap(double pressX, double pressY, double releaseX, double releaseY) {
    return std::abs(releaseX - pressX) <= kTapDragLimit && std::abs(releaseY - pressY) <= kTapDragLimit;
}

std::string coordinatesLine(const GeoPoint& p, const std::string& latitudeLabel, const std::string& longitudeLabel) {
    // Fixed six decimals with a point whatever the locale says.
    auto fixed6 = [](double v) {
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
        return ec == std::errc{} ? std::string(buffer, end) : std::string();
    };
    return latitudeLabel + ": " + fixed6(p.latitude) + ", " + longitudeLabel + ": " + fixed6(p.longitude);
}

std::optional<GeoPoint> CoordinatesSheetModel::confirm() {
    // A closed sheet also stops here, so a late confirm reports nothing.
    if (ended_) return std::nullopt;
    ended_ = true;
    return chosen_;
}

}  // namespace pyrane::ui
