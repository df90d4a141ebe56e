#pragma once
// The coordinates picker's rules without a toolkit: the point under a tapped pixel of a Web
// Mercator map in double precision (the map library's own coordinates are single-precision),
// what counts as a tap, the footer's text and the sheet's chosen point.
#include <optional>
#include <string>

namespace pyrane::ui {

struct GeoPoint {
    double latitude = 0, longitude = 0;
    bool operator==(const GeoPoint&) const = default;
};

inline constexpr double kMercatorLatitudeLimit = 85.05112878;
inline constexpr int kMapMaxZoom = 18;
// A release further than this from its press is a drag, not a tap (the map library's limit).
inline constexpr double kTapDragLimit = 10;

// The point at pixel (x, y) of a map view whose top-left corner lies at world pixel
// (mapX, mapY) at `zoom`, with 256-pixel tiles. Latitudes past the projection's limit clamp to
// it; longitudes wrap into -180..180.
GeoPoint pointAtPixel(double x, double y, int zoom, double mapX, double mapY);
// The world pixel of a point at `zoom` (the inverse, without clamping the result).
void pixelOfPoint(const GeoPoint& point, int zoom, double& worldX, double& worldY);
bool isTap(double pressX, double pressY, double releaseX, double releaseY);
// "Latitude: 52.000000, Longitude: 20.000000" with the two labels as given.
std::string coordinatesLine(const GeoPoint& point, const std::string& latitudeLabel,
                            const std::string& longitudeLabel);

// The sheet: starts at (52, 20) on every opening; taps move the point; only confirming hands
// it on, once.
class CoordinatesSheetModel {
public:
    static constexpr GeoPoint kStart{52.0, 20.0};
    const GeoPoint& chosen() const { return chosen_; }
    void tap(const GeoPoint& point) { chosen_ = point; }
    // The point to report, the first time only.
    std::optional<GeoPoint> confirm();
    bool ended() const { return ended_; }
    // Closing reports nothing.
    void close() { ended_ = true; }

private:
    GeoPoint chosen_ = kStart;
    bool ended_ = false;
};

}  // namespace pyrane::ui
