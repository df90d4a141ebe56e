#pragma once
// The coordinates picker: a button that opens a sheet with a raster-tile map, where a tap moves
// the chosen point and confirming hands it to the caller. The map is the osm-gps-map widget, kept
// out of this header. Against the picker as first drawn, fractional zoom, rotation, pinch and
// fling are not available (the map library has whole zoom levels and no gestures of that kind),
// and the grey where no tile is drawn is the library's own, close to 0xFFE0E0E0.
#include <gtkmm.h>

#include <functional>
#include <string>

#include "pyrane/core/provider.hpp"
#include "pyrane/ui/widget/coordinates_picker_model.hpp"

namespace pyrane::ui {

// One record for the map: where tiles come from, the licence page and the User-Agent product
// (the package name, "/", the version; the library puts its own name before it).
struct MapSettings {
    std::string tileBaseUrl = "https://tile.openstreetmap.org";
    std::string licenceUrl = "https://www.openstreetmap.org/copyright";
    std::string userAgent = "talvo/1.0";
    std::string tileCache;  // a folder; empty: none for the sheet, the user's cache for the button
};
// A tile cache folder that means "none".
inline constexpr const char* kNoTileCache = "none://";
// The registered record once it is built, else the defaults.
MapSettings mapSettings();

// The red pin drawn at the chosen point, 40 × 40.
Glib::RefPtr<Gdk::Pixbuf> locationPointer();

class PickCoordinatesMapBottomSheet : public Gtk::Box {
public:
    PickCoordinatesMapBottomSheet(const core::Context& context, const MapSettings& settings,
                                  std::function<void(GeoPoint)> onPicked, std::function<void()> onEnd);
    ~PickCoordinatesMapBottomSheet() override;
    Gtk::Widget& map() { return *map_; }
    const Gtk::Label& footer() const { return footer_; }
    Gtk::Button& confirmButton() { return confirm_; }
    Gtk::Button& closeButton() { return close_; }
    Gtk::EventBox& attribution() { return attribution_; }
    const CoordinatesSheetModel& model() const { return model_; }
    // Where the pin stands now (the map's own single-precision copy).
    bool hasPin() const { return pin_ != nullptr; }

private:
    void tapped(double x, double y);
    void showPoint();
    core::Context context_;
    MapSettings settings_;
    std::function<void(GeoPoint)> onPicked_;
    std::function<void()> onEnd_;
    CoordinatesSheetModel model_;
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label title_;
    Gtk::Button close_;
    Gtk::Overlay mapOverlay_;
    Gtk::Widget* map_ = nullptr;
    Gtk::EventBox attribution_;
    Gtk::Label attributionLabel_;
    Gtk::Label footer_;
    Gtk::Button confirm_;
    void* pin_ = nullptr;
    double pressX_ = 0, pressY_ = 0;
    sigc::connection pressed_, released_;
};

// Opens the sheet over the page; `onPicked` gets the confirmed point.
class PickCoordinatesButton : public Gtk::Button {
public:
    PickCoordinatesButton(const core::Context& context, std::function<void(GeoPoint)> onPicked);

private:
    core::Context context_;
    std::function<void(GeoPoint)> onPicked_;
};

}  // namespace pyrane::ui
