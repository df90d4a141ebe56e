// The coordinates sheet over a loopback tile server: the tiles it asks for and the User-Agent it
// sends, the footer, taps, confirming and closing, the attribution's link, an untrusted TLS
// server, and the one HTTP library in the process.
#include <gtest/gtest.h>
#include <gdkmm.h>
#include <gdk/gdkkeysyms.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../services/fake_server.hpp"
#include "real_input.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/platform/plugins.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/widget/coordinates_picker.hpp"
#include "tests/ui/support/gui.hpp"

namespace core = pyrane::core;
namespace t = talvo::ui::testing;
namespace layers = pyrane::ui::layers;
using namespace pyrane::ui;

namespace {

// Stands in for the platform's launcher: it writes each address down and reports success, so no
// browser opens and a test can compare what was asked for.
class RecordingLauncher final : public pyrane::platform::UrlLauncher {
public:
    std::vector<std::string> opened;
    core::Task<bool> canLaunch(std::string) override { co_return true; }
    core::Task<bool> launch(std::string url) override {
        opened.push_back(url);
        co_return true;
    }
};

// One flat tile of 256 by 256 pixels, the tile size the index sums below also use. The fill colour
// is written as red, green, blue and alpha, one byte each.
std::string tilePng() {
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 256, 256);
    pixbuf->fill(0x88CC88FF);
    gchar* data = nullptr;
    gsize size = 0;
    // The library allocates the buffer and leaves it to the caller. The bytes are copied into the
    // string by length, as PNG data contains zero bytes, and the buffer is then freed.
    pixbuf->save_to_buffer(data, size, "png");
    std::string bytes(data, size);
    g_free(data);
    return bytes;
}

// Opens the sheet in a small window against the local tile server and records what its two
// callbacks report. The members depend on their order: the loop comes before the scope that
// installs it, and the window before the sheets a test puts into it.
struct MapPicker : ::testing::Test {
    core::VirtualEventLoop loop;
    core::ScopedLoop scoped{loop};
    core::Context context;
    t::TestWindow window{640, 560};
    fake::Server tiles;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    // Initialised before the constructor's body runs, so this is the launcher that was there
    // before the test's own replaced it; the destructor puts it back.
    std::shared_ptr<pyrane::platform::UrlLauncher> previous = pyrane::platform::plugins().urlLauncher;
    std::vector<GeoPoint> picked;
    // Counts the sheet's second callback, which reports the end of a sheet after confirming as
    // well as after closing.
    int ended = 0;
    MapPicker() {
        // The map's HTTP library honours proxy variables; the tile server is local.
        g_setenv("no_proxy", "127.0.0.1,localhost", TRUE);
        pyrane::platform::plugins().urlLauncher = launcher;
        // Shots are drawn off screen: the sheet paints the theme's background itself.
        auto css = Gtk::CssProvider::create();
        css->load_from_data(".map-shot { background-color: @theme_bg_color; }");
        Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                                   GTK_STYLE_PROVIDER_PRIORITY_USER);
        const std::string png = tilePng();
        // The tile is encoded once and captured by value, because the handler is called long after
        // the constructor's local has gone.
        tiles.handler = [png](const fake::Request&) { return fake::Reply(200, png, "image/png"); };
    }
    ~MapPicker() override { pyrane::platform::plugins().urlLauncher = previous; }
    // Everything points to local or recognisable test values; the tile address is a parameter so
    // that a test can choose a broken, held or TLS server.
    MapSettings settings(const std::string& base) {
        MapSettings s;
        s.tileBaseUrl = base;
        s.licenceUrl = "https://licence.example/copyright";
        s.userAgent = "talvo/1.0";
        return s;
    }
    MapPicker(const MapPicker&) = delete;
    // The caller owns the sheet, and the window just holds it as its child. Tests therefore take
    // it out of the window before their pointer destroys it.
    std::unique_ptr<PickCoordinatesMapBottomSheet> open(const MapSettings& s) {
        auto sheet = std::make_unique<PickCoordinatesMapBottomSheet>(
            context, s, [this](GeoPoint p) { picked.push_back(p); }, [this] { ++ended; });
        sheet->get_style_context()->add_class("map-shot");
        window.setChild(*sheet);
        window.present();
        sheet->show_all();
        // A widget that has not been laid out reports a width of 1, so anything above shows that
        // the map has its size and that taps will land where expected.
        t::pumpUntil(loop, [&] { return sheet->map().get_allocated_width() > 1; }, std::chrono::seconds(60));
        return sheet;
    }
    // Builds the expected line with the same function and labels as the sheet, so the check does
    // not depend on the language.
    std::string footerFor(const GeoPoint& p) { return coordinatesLine(p, text("latitude"), text("longitude")); }
};

}  // namespace

TEST_F(MapPicker, TilesTapsAndConfirming) {
    auto sheet = open(settings(tiles.base()));
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return tiles.requests.size() >= 4; }, std::chrono::seconds(90),
                             core::Duration(std::chrono::milliseconds(16))));
    // Tiles of zoom 18 around (52, 20).
    double wx = 0, wy = 0;
    // Gives the point's position in pixels on the whole world map at zoom 18. Divided by the tile
    // edge of 256 it gives the tile; in the usual web map projection longitude 20 falls into
    // column (20 + 180) / 360 * 2^18, which is 145635.
    pixelOfPoint({52.0, 20.0}, 18, wx, wy);
    const long tx = static_cast<long>(wx / 256), ty = static_cast<long>(wy / 256);
    for (const auto& r : tiles.requests) {
        long z = -1, x = -1, y = -1;
        // All three numbers have to be read; a path of another shape fails here before its values
        // are compared.
        ASSERT_EQ(std::sscanf(r.path.c_str(), "/%ld/%ld/%ld.png", &z, &x, &y), 3) << r.path;
        EXPECT_EQ(z, 18) << r.path;
        // Half the 640 px window is 1.25 tiles, so a visible tile is at most 2 away from the
        // centre's. The limit of 3 leaves room for one more at the edge.
        EXPECT_LE(std::labs(x - tx), 3) << r.path;
        EXPECT_LE(std::labs(y - ty), 3) << r.path;
        // The map library puts its own name first and adds the one from the settings after it.
        EXPECT_EQ(r.headers.at("user-agent"), "libosmgpsmap/1.2.0 talvo/1.0");
    }
    EXPECT_EQ(sheet->footer().get_text(), footerFor({52.0, 20.0}));
    // Looks for the literal numbers too, as the comparison above would also pass if the shared
    // function formatted them wrongly; six decimals are expected.
    EXPECT_NE(sheet->footer().get_text().find("52.000000"), std::string::npos);
    EXPECT_NE(sheet->footer().get_text().find("20.000000"), std::string::npos);
    EXPECT_TRUE(sheet->hasPin());

    // Taps move the point and the footer; only the last one is reported, once.
    auto& map = sheet->map();
    int zoom = 0, mapX = 0, mapY = 0;
    // Reads the zoom and the map's pixel offset before the tap. Together with a position in the
    // widget they determine a point on the earth; the null ends the list of properties.
    g_object_get(map.gobj(), "zoom", &zoom, "map-x", &mapX, "map-y", &mapY, nullptr);
    EXPECT_EQ(zoom, 18);
    t::click(map, 100, 80);
    t::pump();
    // Works out the point under pixel (100, 80) independently of the sheet. It matches only as
    // long as the tap leaves the map where it is.
    auto first = pointAtPixel(100, 80, zoom, mapX, mapY);
    EXPECT_EQ(sheet->model().chosen(), first);
    EXPECT_EQ(sheet->footer().get_text(), footerFor(first));
    t::click(map, 300, 200);
    t::pump();
    auto last = sheet->model().chosen();
    EXPECT_NE(last, first);
    t::clickCentre(sheet->attribution());
    t::pump();
    // The attribution opens the licence address from the settings, exactly once, through the
    // recording launcher.
    EXPECT_EQ(launcher->opened, (std::vector<std::string>{"https://licence.example/copyright"}));
    t::shoot(*sheet, "map_sheet");
    // The second click comes after the sheet has reported, and must not report the point again.
    sheet->confirmButton().clicked();
    sheet->confirmButton().clicked();
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], last);

    // The process holds one HTTP library.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    bool soup2 = false;
    // The kernel lists each library mapped into the process here. libsoup 2 and 3 cannot share a
    // process, so version 3 must not appear at all and version 2, which the map uses, has to.
    while (std::getline(maps, line)) {
        EXPECT_EQ(line.find("libsoup-3"), std::string::npos) << line;
        soup2 = soup2 || line.find("libsoup-2.4") != std::string::npos;
    }
    EXPECT_TRUE(soup2);
    window.window().remove();
}

TEST_F(MapPicker, ConfirmWithoutTapAndClosing) {
    {
        auto sheet = open(settings(tiles.base()));
        sheet->confirmButton().clicked();
        ASSERT_EQ(picked.size(), 1u);
        // Without a tap the sheet reports the point it starts with.
        EXPECT_EQ(picked[0], (GeoPoint{52.0, 20.0}));
        window.window().remove();
    }
    {
        auto sheet = open(settings(tiles.base()));
        sheet->closeButton().clicked();
        // A confirm after closing must do nothing, so the single point from the first sheet stays
        // the only one.
        sheet->confirmButton().clicked();
        EXPECT_EQ(picked.size(), 1u);  // closing reports nothing, nor does anything after it
        // One end from the confirmed sheet and one from the closed one.
        EXPECT_EQ(ended, 2);
        window.window().remove();
    }
}

TEST_F(MapPicker, BadTileServersLeaveTheMapUsable) {
    fake::Server broken;
    int served = 0;
    broken.handler = [&](const fake::Request& r) {
        ++served;
        // The count alternates the answers: for tiles of zoom 18 the first and third request get a
        // 404, the second and fourth a success whose body is no picture. The map meets both kinds
        // of failure.
        return r.path.find("/18/") == 0 && served % 2 ? fake::Reply(404, "no") : fake::Reply(200, "garbage", "image/png");
    };
    auto sheet = open(settings(broken.base()));
    // Two requests are enough for both answers to have been given.
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return served >= 2; }, std::chrono::seconds(90),
                             core::Duration(std::chrono::milliseconds(16))));
    t::click(sheet->map(), 50, 50);
    t::pump();
    sheet->confirmButton().clicked();
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_NE(picked[0], (GeoPoint{52.0, 20.0}));
    window.window().remove();
}

// A tile server that takes connections and answers none until `answer()`; then every request,
// held or new, gets a 404 and the connection is closed.
class HeldTileServer {
public:
    // Binds to port 0, so the system picks a free port, which getsockname then reads back. Once
    // listening, the kernel completes connections on its own: clients connect, send and wait
    // although nothing accepts them yet.
    HeldTileServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&at), size), 0);
        EXPECT_EQ(::listen(listener_, 64), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
        port_ = ntohs(at.sin_port);
    }
    // The order matters: the shutdown makes the waiting accept fail, which ends the thread's loop;
    // the join then returns, and the descriptor is closed when no thread uses it any more. If
    // answer() was never called there is nothing to join.
    ~HeldTileServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (serving_.joinable()) serving_.join();
        ::close(listener_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // To be called once at most, since assigning to a thread that is still running ends the
    // program.
    void answer() {
        serving_ = std::thread([this] {
            // Takes one connection at a time, those held so far first. The step of the loop closes
            // each one, and a negative result, as after the shutdown, ends it.
            for (int c; (c = ::accept(listener_, nullptr, nullptr)) >= 0; ::close(c)) {
                char request[4096];
                (void)!::read(c, request, sizeof request);
                static const char reply[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                (void)!::write(c, reply, sizeof reply - 1);
            }
        });
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread serving_;
};

// Closing the sheet while its tiles download keeps the map alive until the downloads end: the
// map library's downloads call back into their map.
TEST_F(MapPicker, TheMapOutlivesItsSheetUntilItsDownloadsEnd) {
    HeldTileServer held;
    auto sheet = open(settings(held.base()));
    // The bare C object is used from here on, because the C++ wrapper goes away with the sheet
    // while the map itself has to live on.
    GtkWidget* map = sheet->map().gobj();
    auto queued = [map] {
        int n = 0;
        g_object_get(map, "tiles-queued", &n, nullptr);
        return n;
    };
    // Closing means something only while downloads are under way, so the test waits until the map
    // has queued some.
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return queued() > 0; }, std::chrono::seconds(60)));
    bool destroyed = false, finalized = false;
    // The plus turns the lambda into a plain function pointer for the C interface, so the flag
    // travels as user data and not as a capture.
    const gulong watch = g_signal_connect(map, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) {
                                              *static_cast<bool*>(flag) = true;
                                          }), &destroyed);
    GWeakNotify gone = [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; };
    // A weak reference tells when the object goes but does not keep it alive, so watching does not
    // alter what is being tested.
    g_object_weak_ref(G_OBJECT(map), gone, &finalized);
    window.window().remove();
    sheet.reset();
    t::pump();
    // With the sheet gone and no answer sent, the map must be neither destroyed nor done with its
    // queue.
    EXPECT_FALSE(destroyed);
    EXPECT_GT(queued(), 0);
    held.answer();
    // The 404s end the downloads, and with the last of them nothing may hold the map any longer.
    EXPECT_TRUE(t::pumpUntil(loop, [&] { return finalized; }, std::chrono::seconds(60)));
    if (!finalized) {  // the flags are this test's
        g_signal_handler_disconnect(map, watch);
        g_object_weak_unref(G_OBJECT(map), gone, &finalized);
    }
}

TEST_F(MapPicker, AnUntrustedCertificateShowsNoTile) {
    // The template has to be a writable array, because g_mkdtemp replaces the six X in place with
    // the name it chose.
    char tmpl[] = "/tmp/pyrane-map-tls-XXXXXX";
    std::string dir = g_mkdtemp(tmpl);
    const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
    // Makes a self-signed certificate whose name and alternative name both match the server's
    // address, so the missing trust is the reason left to refuse it.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
                                " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fake::Server secure({{cert, key}});
    const std::string png = tilePng();
    secure.handler = [png](const fake::Request&) { return fake::Reply(200, png, "image/png"); };
    auto sheet = open(settings(secure.base()));
    // Nothing can come: the handshake fails. A trusted server answers well within this bound.
    t::waitUntil([&] { return !secure.requests.empty(); }, std::chrono::seconds(3));
    // The server logs a request after the TLS handshake, so an empty log shows that the client
    // broke off before it sent anything.
    EXPECT_TRUE(secure.requests.empty());
    t::click(sheet->map(), 40, 40);
    t::pump();
    EXPECT_NE(sheet->model().chosen(), (GeoPoint{52.0, 20.0}));  // the map stays usable
    window.window().remove();
    std::filesystem::remove_all(dir);
}

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/model/forms.hpp"
#include "pyrane/platform/registry.hpp"
#include "pyrane/ui/form/build_editor.hpp"
#include "pyrane/ui/form/editors.hpp"
#include "pyrane/ui/layers/layer_stack.hpp"

// The location editor's button opens the sheet over the page; the confirmed point lands in the
// coordinate fields as its shortest text; Escape closes the sheet and reports nothing.
TEST_F(MapPicker, TheLocationEditorsButtonWritesThePickedPoint) {
    const std::string base = tiles.base();
    // The editor gets its map settings from the registry and not from the test, so they are
    // registered first. Registering is asynchronous, hence the wait for it to finish.
    auto registering = pyrane::launch::registry().registerPreResolved<MapSettings>(
        [this, base]() -> core::Task<std::shared_ptr<MapSettings>> {
            auto s = std::make_shared<MapSettings>(settings(base));
            s->tileCache = pyrane::ui::kNoTileCache;
            co_return s;
        });
    t::pumpUntil(loop, [&] { return registering.done(); });
    pyrane::model::OfferTransitionalCreationForm offer;
    auto handlers = offer.propertyHandlers();
    Gtk::Box page(Gtk::ORIENTATION_VERTICAL);
    t::LayeredWindow shown(700, 700, page);
    // The window owns its layers, so the shared pointer gets a deleter that does nothing; a normal
    // one would free them a second time.
    context.provide<layers::LayerStack>(std::shared_ptr<layers::LayerStack>(&shown.layers(), [](auto*) {}));
    auto editor = pyrane::ui::form::buildEditor(context, handlers[4]);
    // The form's handlers are picked by position; the cast and the check after it make the test
    // stop if the fifth is no longer the location.
    auto* location = dynamic_cast<pyrane::ui::form::LocationEditor*>(editor.widget);
    ASSERT_TRUE(location);
    page.pack_start(*location, false, false);
    shown.testWindow().present();
    page.show_all();
    t::pumpUntil(loop, [&] { return location->pickButton().get_allocated_width() > 1; }, std::chrono::seconds(60));

    // Searches the window each time and gives null when no sheet is open, so no pointer to a
    // closed sheet is used by the waits.
    auto sheetShown = [&]() -> PickCoordinatesMapBottomSheet* {
        auto all = t::findAll<PickCoordinatesMapBottomSheet>(shown.window());
        return all.empty() ? nullptr : all.front();
    };
    location->pickButton().clicked();
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return sheetShown() && sheetShown()->map().get_allocated_width() > 1; },
                             std::chrono::seconds(60)));
    auto* sheet = sheetShown();
    t::click(sheet->map(), 120, 90);
    t::pump();
    // Copied before confirming, as the sheet and its model are gone by the time the fields are
    // compared.
    const GeoPoint chosen = sheet->model().chosen();
    sheet->confirmButton().clicked();
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return !sheetShown(); }, std::chrono::seconds(60)));
    EXPECT_EQ(location->latitude().entry().get_text(), pyrane::ui::form::coordinateText(chosen.latitude));
    EXPECT_EQ(location->longitude().entry().get_text(), pyrane::ui::form::coordinateText(chosen.longitude));
    // The point has to reach the form's data too, not just the two text fields.
    ASSERT_TRUE(offer.location);
    EXPECT_EQ(offer.location->latitude, chosen.latitude);
    EXPECT_EQ(offer.location->longitude, chosen.longitude);

    // Each opening starts again at (52, 20); Escape ends it without a report.
    location->pickButton().clicked();
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return sheetShown() != nullptr; }, std::chrono::seconds(60)));
    EXPECT_EQ(sheetShown()->model().chosen(), (GeoPoint{52.0, 20.0}));
    t::key(shown.window(), GDK_KEY_Escape);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return !sheetShown(); }, std::chrono::seconds(60)));
    // The field still shows the point from the first opening, so the cancelled sheet has not
    // written its starting point over it.
    EXPECT_EQ(location->latitude().entry().get_text(), pyrane::ui::form::coordinateText(chosen.latitude));
}

// Real input: xdotool taps the map and then the confirm button.
TEST_F(MapPicker, RealTapAndConfirm) {
    window.window().set_title("framework-map");
    auto sheet = open(settings(tiles.base()));
    int zoom = 0, mapX = 0, mapY = 0;
    // Read before the tap, so that the expected point can be worked out from the same offset the
    // tap meets.
    g_object_get(sheet->map().gobj(), "zoom", &zoom, "map-x", &mapX, "map-y", &mapY, nullptr);
    int mx = 0, my = 0, cx = 0, cy = 0;
    framework_tests::screenPoint(sheet->map(), 200, 150, mx, my);
    framework_tests::screenPoint(sheet->confirmButton(), 20, sheet->confirmButton().get_allocated_height() / 2, cx, cy);
    // Both taps run in one command. The pause of 0.3 seconds lets the map take the first before
    // the button is pressed; without it the starting point might be confirmed.
    ASSERT_TRUE(framework_tests::runWhilePumping(
        loop, "xdotool search --sync --onlyvisible --name framework-map >/dev/null && xdotool mousemove " +
                  std::to_string(mx) + " " + std::to_string(my) + " click 1 sleep 0.3 mousemove " +
                  std::to_string(cx) + " " + std::to_string(cy) + " click 1"));
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return !picked.empty(); }, std::chrono::seconds(60)));
    ASSERT_EQ(picked.size(), 1u);
    auto expected = pointAtPixel(200, 150, zoom, mapX, mapY);
    // The expected point comes from the pixel that was tapped; agreement to 1e-9 degrees leaves
    // room for rounding but not for a tap that is one pixel off.
    EXPECT_NEAR(picked[0].latitude, expected.latitude, 1e-9);
    EXPECT_NEAR(picked[0].longitude, expected.longitude, 1e-9);
    window.window().remove();
}
