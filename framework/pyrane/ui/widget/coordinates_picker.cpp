/*
 * Lets the user choose a point on a map. The button reads the settings and opens a sheet on a page
 * layer; in the sheet, a tap is converted to coordinates, stored in model_ and shown as a pin and
 * a footer line. Confirming passes the point to onPicked_, and both confirming and closing run
 * onEnd_, which closes the layer. The map widget can outlive its sheet, because its tile downloads
 * may still call back into it.
 */
#include "pyrane/ui/widget/coordinates_picker.hpp"

#include <osm-gps-map.h>

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/platform/registry.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/layers/page_layers.hpp"
#include "pyrane/ui/widget/display_models.hpp"

namespace pyrane::ui {

// Does not wait: a record that is not registered as ready, still loading or failed gives default
// settings.
MapSettings mapSettings() {
    auto& registry = launch::registry();
    if (!registry.isReady<MapSettings>()) return {};
    auto getting = registry.get<MapSettings>();
    if (!getting.done() || getting.failed()) return {};
    return *getting.result();
}

Glib::RefPtr<Gdk::Pixbuf> locationPointer() {
    auto theme = Gtk::IconTheme::get_default();
    Glib::RefPtr<Gdk::Pixbuf> pin;
    // A theme error is swallowed on purpose: pin stays null and the disc below is drawn instead.
    try {
        auto info = theme->lookup_icon("mark-location-symbolic", 40, Gtk::ICON_LOOKUP_FORCE_SIZE);
        if (info) {
            bool symbolic = false;
            pin = info.load_symbolic(Gdk::RGBA("#E53935"), Gdk::RGBA(), Gdk::RGBA(), Gdk::RGBA(), symbolic);
        }
    } catch (const Glib::Error&) {
    }
    if (!pin || pin->get_width() != 40 || pin->get_height() != 40) {
        // Without the icon a plain red disc stands in, at the same size.
        pin = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 40, 40);
        pin->fill(0x00000000);
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 40, 40);
        auto cr = Cairo::Context::create(surface);
        // The same red as the icon's tint, #E53935, as a disc of radius 12 in the middle of the 40
        // by 40 image.
        cr->set_source_rgb(0xE5 / 255.0, 0x39 / 255.0, 0x35 / 255.0);
        cr->arc(20, 20, 12, 0, 2 * G_PI);
        cr->fill();
        pin = Gdk::Pixbuf::create(surface, 0, 0, 40, 40);
    }
    return pin;
}

namespace {

// The map library's downloads call back into the map that started them, also when they end after
// the map was destroyed. So a map whose sheet goes lives on, in no window, until no tile is queued,
// and is then let go (never, for a tile whose TLS handshake failed: the library's retry of it fails
// and leaves it queued).
void releaseWhenNoTileIsQueued(GObject* map, GParamSpec*, gpointer) {
    // Called directly once and then on each change of the queue's length; it returns until that
    // length reaches 0.
    int queued = 0;
    g_object_get(map, "tiles-queued", &queued, nullptr);
    if (queued > 0) return;
    // Disconnected before the release is scheduled, so a later change cannot schedule a second one
    // for the single reference held.
    g_signal_handlers_disconnect_by_func(map, reinterpret_cast<gpointer>(&releaseWhenNoTileIsQueued), nullptr);
    // Not from inside the library's own callback.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer m) -> gboolean {
            g_object_unref(m);
            return G_SOURCE_REMOVE;
        },
        map, nullptr);
}

// On its holder's destruction, before the holder destroys its children.
void keepTheMapWhileItDownloads(GtkWidget* holder, gpointer mapWidget) {
    auto* map = GTK_WIDGET(mapWidget);
    // A map that has already left this holder is not touched.
    if (gtk_widget_get_parent(map) != holder) return;
    // The reference comes before the removal, which drops the container's own and could otherwise
    // destroy the map. releaseWhenNoTileIsQueued() gives it back.
    g_object_ref(map);
    gtk_container_remove(GTK_CONTAINER(holder), map);
    g_signal_connect(map, "notify::tiles-queued", G_CALLBACK(&releaseWhenNoTileIsQueued), nullptr);
    // If no tile is queued now, no change would be signalled and the map would stay forever, so
    // the check is also made by hand.
    releaseWhenNoTileIsQueued(G_OBJECT(map), nullptr, nullptr);
}

}  // namespace

PickCoordinatesMapBottomSheet::PickCoordinatesMapBottomSheet(const core::Context& context, const MapSettings& settings,
                                                             std::function<void(GeoPoint)> onPicked,
                                                             std::function<void()> onEnd)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      context_(&context),
      settings_(settings),
      onPicked_(std::move(onPicked)),
      onEnd_(std::move(onEnd)) {
    set_border_width(12);
    set_size_request(-1, 480);
    title_.set_markup("<big><b>" + Glib::Markup::escape_text(text("pick-location")) + "</b></big>");
    title_.set_xalign(0);
    close_.set_image_from_icon_name("window-close-symbolic");
    close_.set_relief(Gtk::RELIEF_NONE);
    // The layer closes a moment later, from an idle callback, so another click can still arrive;
    // ended() keeps onEnd_ from running again.
    close_.signal_clicked().connect([this] {
        if (model_.ended()) return;
        model_.close();
        if (onEnd_) onEnd_();
    });
    header_.pack_start(title_, true, true);
    header_.pack_start(close_, false, false);
    pack_start(header_, false, false);

    // The map library fills in zoom, column and row: zoom 3, x 4, y 2 asks for "/3/4/2.png" under
    // the base URL.
    const std::string uri = settings_.tileBaseUrl + "/#Z/#X/#Y.png";
    // kNoTileCache repeats the library's constant; the build stops should the two differ.
    static_assert(std::string_view(kNoTileCache) == OSM_GPS_MAP_CACHE_DISABLED);
    const std::string cache = settings_.tileCache.empty() ? OSM_GPS_MAP_CACHE_DISABLED : settings_.tileCache;
    // The custom source must come with the template in one construction, or the template is dropped.
    GtkWidget* map = GTK_WIDGET(g_object_new(OSM_TYPE_GPS_MAP, "map-source", OSM_GPS_MAP_SOURCE_LAST, "repo-uri",
                                             uri.c_str(), "user-agent", settings_.userAgent.c_str(), "max-zoom",
                                             kMapMaxZoom, "tile-cache", cache.c_str(), nullptr));
    map_ = Gtk::manage(Glib::wrap(map));
    map_->set_hexpand(true);
    map_->set_vexpand(true);
    osm_gps_map_set_center_and_zoom(OSM_GPS_MAP(map), static_cast<float>(CoordinatesSheetModel::kStart.latitude),
                                    static_cast<float>(CoordinatesSheetModel::kStart.longitude), kMapMaxZoom);
    // Runs before the map's own handler and notes where the press began, so that the release can
    // tell a tap from a pan.
    pressed_ = map_->signal_button_press_event().connect(
        [this](GdkEventButton* e) {
            pressX_ = e->x;
            pressY_ = e->y;
            return false;  // the map pans on its own
        },
        false);
    released_ = map_->signal_button_release_event().connect(
        [this](GdkEventButton* e) {
            // Only the first button picks a point, and only when press and release are close
            // enough for isTap().
            if (e->button == 1 && isTap(pressX_, pressY_, e->x, e->y)) tapped(e->x, e->y);
            return false;
        },
        false);
    mapOverlay_.add(*map_);
    g_signal_connect(mapOverlay_.gobj(), "destroy", G_CALLBACK(&keepTheMapWhileItDownloads), map);
    attributionLabel_.set_markup("<u>OpenStreetMap contributors</u>");
    attribution_.add(attributionLabel_);
    attribution_.set_halign(Gtk::ALIGN_END);
    attribution_.set_valign(Gtk::ALIGN_END);
    attribution_.set_margin_end(6);
    attribution_.set_margin_bottom(4);
    attribution_.signal_button_release_event().connect([this](GdkEventButton*) {
        openThroughLauncher(settings_.licenceUrl);
        return true;
    });
    mapOverlay_.add_overlay(attribution_);
    pack_start(mapOverlay_, true, true);
    footer_.set_halign(Gtk::ALIGN_CENTER);
    pack_start(footer_, false, false);
    confirm_.set_label(text("confirm-location"));
    confirm_.get_style_context()->add_class("suggested-action");
    confirm_.signal_clicked().connect([this] {
        if (model_.ended()) return;  // closing again is a no-op
        // There may be no point to hand over; the sheet ends all the same. onPicked_ runs before
        // onEnd_, while the sheet is still open.
        auto point = model_.confirm();
        if (point && onPicked_) onPicked_(*point);
        if (onEnd_) onEnd_();
    });
    pack_start(confirm_, false, false);
    // Shows the model's starting point before any tap; it needs the map and the footer built
    // above.
    showPoint();
}

// The two handlers hold a pointer to the sheet, so an event on a map that lives on must not reach
// them.
PickCoordinatesMapBottomSheet::~PickCoordinatesMapBottomSheet() {
    // The map may outlive the sheet.
    pressed_.disconnect();
    released_.disconnect();
}

void PickCoordinatesMapBottomSheet::tapped(double x, double y) {
    auto* map = OSM_GPS_MAP(map_->gobj());
    int zoom = 0, mapX = 0, mapY = 0;
    // Read at each tap, since panning and zooming change which coordinates lie under a pixel.
    g_object_get(map, "zoom", &zoom, "map-x", &mapX, "map-y", &mapY, nullptr);
    model_.tap(pointAtPixel(x, y, zoom, mapX, mapY));
    showPoint();
}

void PickCoordinatesMapBottomSheet::showPoint() {
    auto* map = OSM_GPS_MAP(map_->gobj());
    // The old pin goes first, so the map shows one pin at a time.
    if (pin_) osm_gps_map_image_remove(map, static_cast<OsmGpsMapImage*>(pin_));
    const auto& p = model_.chosen();
    // Alignment 0.5, 0.5 puts the image's middle on the point, 20 pixels from each edge.
    pin_ = osm_gps_map_image_add_with_alignment(map, static_cast<float>(p.latitude), static_cast<float>(p.longitude),
                                                locationPointer()->gobj(), 0.5, 0.5);
    footer_.set_text(coordinatesLine(p, text("latitude"), text("longitude")));
}

PickCoordinatesButton::PickCoordinatesButton(const core::Context& context, std::function<void(GeoPoint)> onPicked)
    : context_(&context), onPicked_(std::move(onPicked)) {
    set_image_from_icon_name("mark-location-symbolic");
    set_always_show_image(true);
    set_label(text("pick-location"));
    signal_clicked().connect([this] {
        // Made before the sheet, whose end callback must capture it, and filled in once
        // openSheet() returns. The shared pointer keeps the layer alive until the idle callback
        // has closed it.
        auto layer = std::make_shared<layers::PageLayer>(layers::PageLayer(nullptr));
        // Read on each click, so settings that became ready after the button was built are used.
        auto settings = mapSettings();
        // Tiles are kept in the user's cache unless the record names a folder.
        if (settings.tileCache.empty())
            settings.tileCache = Glib::build_filename(Glib::get_user_cache_dir(), "talvo", "map-tiles");
        auto* sheet = Gtk::manage(new PickCoordinatesMapBottomSheet(context_, settings, onPicked_,
                                                                    [layer] {
                                                                        // Not from inside the sheet's own handler.
                                                                        Glib::signal_idle().connect_once(
                                                                            [layer] { layer->close(); });
                                                                    }));
        *layer = layers::openSheet(context_, sheet);
    });
}

}  // namespace pyrane::ui
