// The display elements and the picture fetcher: their rules without a display, then the real
// widgets against a loopback picture server.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include "pyrane/client/http.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/platform/plugins.hpp"
#include "pyrane/ui/network_image.hpp"
#include "pyrane/ui/picture_cache.hpp"
#include "pyrane/ui/widget/carousel.hpp"
#include "pyrane/ui/widget/description.hpp"
#include "pyrane/ui/widget/display_models.hpp"
#include "pyrane/ui/widget/engagement_action.hpp"
#include "pyrane/ui/widget/location.hpp"
#include "pyrane/ui/widget/social_media.hpp"
#include "pyrane/util/text.hpp"
#include "gui_loop.hpp"
#include "services/fake_server.hpp"
#include "test_paths.hpp"

using namespace pyrane;
namespace fs = std::filesystem;

namespace {

std::string pngBytes(int w, int h, double r = 0.2, double g = 0.5, double b = 0.8) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, w, h);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(r, g, b);
    cr->paint();
    std::string out;
    surface->write_to_png_stream([&out](const unsigned char* data, unsigned int length) {
        out.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    });
    return out;
}

// A PNG that claims `w` x `h` pixels in its header; the decoder learns the size before any pixel.
std::string pngHeaderClaiming(std::uint32_t w, std::uint32_t h) {
    auto be = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    auto crc = [](const std::string& data) {
        std::uint32_t c = 0xFFFFFFFF;
        for (unsigned char byte : data) {
            c ^= byte;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return c ^ 0xFFFFFFFF;
    };
    std::string ihdr = "IHDR" + be(w) + be(h) + std::string{8, 2, 0, 0, 0};
    std::string idat = "IDAT";
    return std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + ihdr + be(crc(ihdr)) + be(0) + idat + be(crc(idat));
}

std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

TEST(DisplayModels, LocationLines) {
    using model::Location;
    auto nan = std::numeric_limits<double>::quiet_NaN();
    auto inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<Location> location;
        std::string text;
    };
    const Case cases[] = {
        {std::nullopt, ""},
        {Location{}, ""},
        {Location{"Warsaw", std::nullopt, "00-001", std::nullopt, std::nullopt}, "Warsaw, 00-001"},
        {Location{"Warsaw", "", "00-001", 1.0, 2.0}, "Warsaw, 00-001"},  // a named place wins over coordinates
        {Location{std::nullopt, "Mazovia", std::nullopt, std::nullopt, std::nullopt}, "Mazovia"},
        {Location{std::nullopt, std::nullopt, std::nullopt, 52.1, 21.0}, "52.100000, 21.000000"},
        {Location{"", "", "", -0.5, 179.9999999}, "-0.500000, 180.000000"},
        {Location{std::nullopt, std::nullopt, std::nullopt, 52.1, std::nullopt}, ""},
        {Location{std::nullopt, std::nullopt, std::nullopt, nan, 21.0}, ""},
        {Location{std::nullopt, std::nullopt, std::nullopt, 52.1, inf}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::locationText(c.location), c.text) << c.text;
}

TEST(DisplayModels, SectionOrderCarouselRulesAndPhoneTexts) {
    model::Description d;
    for (auto [order, title] : {std::pair{3, "c"}, {1, "a"}, {2, "b1"}, {2, "b2"}}) {
        model::DescriptionSection s;
        s.order = order;
        s.title = title;
        d.sections.push_back(s);
    }
    std::string shown;
    for (const auto* s : ui::orderedSections(d)) shown += *s->title + " ";
    EXPECT_EQ(shown, "a b1 b2 c ");
    EXPECT_EQ(*d.sections[0].title, "c");  // the description itself keeps its order

    EXPECT_DOUBLE_EQ(ui::CarouselModel::pageWidth(1000, 801), 450);
    EXPECT_DOUBLE_EQ(ui::CarouselModel::pageWidth(1000, 800), 800);
    ui::CarouselModel c(3);
    EXPECT_TRUE(c.autoplay());
    c.setTouched(true);
    EXPECT_FALSE(c.autoplayTick());  // held while touched
    c.setTouched(false);
    EXPECT_TRUE(c.autoplayTick());
    EXPECT_TRUE(c.autoplayTick());
    EXPECT_TRUE(c.autoplayTick());
    EXPECT_EQ(c.index(), 0u);  // wrapped
    c.swipe(-1);
    EXPECT_EQ(c.index(), 2u);
    EXPECT_FALSE(c.autoplay());
    EXPECT_FALSE(c.autoplayTick());
    c.press(7);  // no such page: nothing moves
    EXPECT_EQ(c.index(), 2u);

    auto translate = [](const std::string& key) { return key == "unknown" ? "unknown" : "show phone number"; };
    EXPECT_EQ(ui::phoneButtonText(translate), "Show phone number");
    model::Offer offer;
    EXPECT_EQ(ui::revealedPhoneText(offer, translate), "Unknown");
    offer.contact = model::Contact{};
    EXPECT_EQ(ui::revealedPhoneText(offer, translate), "Unknown");
    offer.contact->phone = "+48 600 700 800";
    EXPECT_EQ(ui::revealedPhoneText(offer, translate), "+48 600 700 800");
}

// The strip of a 1000-wide carousel with 450-wide pages: where each page shows, and how large.
TEST(DisplayModels, CarouselStripPeeksScalesSlidesAndWraps) {
    using ms = std::chrono::milliseconds;
    using Slots = std::vector<ui::CarouselSlot>;
    struct Case {
        const char* what;
        std::size_t pages;
        std::function<void(ui::CarouselMotion&)> moves;  // made at time 0
        ms at;
        double position;
        Slots slots;
    };
    const std::vector<Case> cases = {
        {"at rest: the neighbours peek in smaller at both sides, the last page on the left",
         3, [](auto&) {}, ms(0), 0, {{2, 50, 0.7}, {0, 500, 1}, {1, 950, 0.7}}},
        {"a step eases in slowly", 3, [](auto& m) { m.step(1, {}); }, ms(200), 0.0625,
         {{2, 21.875, 0.7}, {0, 471.875, 0.98125}, {1, 921.875, 0.71875}}},
        {"half way both pages are alike and the far ones are out of sight", 3, [](auto& m) { m.step(1, {}); },
         ms(400), 0.5, {{0, 275, 0.85}, {1, 725, 0.85}}},
        {"the step ends on the next page", 3, [](auto& m) { m.step(1, {}); }, ms(800), 1,
         {{0, 50, 0.7}, {1, 500, 1}, {2, 950, 0.7}}},
        {"from the last page it moves on to the first", 3, [](auto& m) { m.toPage(2, {}); m.step(1, ms(800)); },
         ms(1600), 3, {{2, 50, 0.7}, {0, 500, 1}, {1, 950, 0.7}}},
        {"a page button goes back within the round", 3, [](auto& m) { m.toPage(2, {}); m.toPage(0, ms(800)); },
         ms(1200), 1, {{0, 50, 0.7}, {1, 500, 1}, {2, 950, 0.7}}},
        {"a drag holds the strip off the page, with no easing", 3, [](auto& m) { m.follow(0.25); }, ms(0), 0.25,
         {{2, -62.5, 0.7}, {0, 387.5, 0.925}, {1, 837.5, 0.775}}},
        {"a short drag settles back", 3, [](auto& m) { m.follow(0.25); m.settle({}); }, ms(800), 0,
         {{2, 50, 0.7}, {0, 500, 1}, {1, 950, 0.7}}},
        {"two pages: the other one shows on both sides", 2, [](auto&) {}, ms(0), 0,
         {{1, 50, 0.7}, {0, 500, 1}, {1, 950, 0.7}}},
        {"one page stays put in the middle", 1, [](auto& m) { m.step(1, {}); }, ms(400), 0, {{0, 500, 1}}},
        {"no pages show nothing", 0, [](auto& m) { m.step(1, {}); }, ms(0), 0, {}},
    };
    for (const auto& c : cases) {
        ui::CarouselMotion motion(c.pages);
        c.moves(motion);
        EXPECT_NEAR(motion.position(c.at), c.position, 1e-9) << c.what;
        auto slots = motion.slots(1000, 450, c.at);
        ASSERT_EQ(slots.size(), c.slots.size()) << c.what;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            EXPECT_EQ(slots[i].page, c.slots[i].page) << c.what << " #" << i;
            EXPECT_NEAR(slots[i].centre, c.slots[i].centre, 1e-6) << c.what << " #" << i;
            EXPECT_NEAR(slots[i].scale, c.slots[i].scale, 1e-6) << c.what << " #" << i;
        }
    }
    ui::CarouselMotion motion(3);
    motion.step(1, {});
    EXPECT_TRUE(motion.moving(std::chrono::milliseconds(799)));
    EXPECT_FALSE(motion.moving(std::chrono::milliseconds(800)));
}

TEST(DisplayModels, AnchorsOpenOnlyWebAndMailAddresses) {
    struct Case {
        std::string url;
        std::optional<std::string> label;
        bool shown, opens;
        std::string text;
    };
    const Case cases[] = {
        {"https://example.com/a?b=1", "Shop", true, true, "Shop"},
        {"http://example.com", std::nullopt, true, true, "http://example.com"},
        {"HTTP://EXAMPLE.COM/x", std::nullopt, true, true, "HTTP://EXAMPLE.COM/x"},
        {"mailto:ada@example.com", "Write", true, true, "Write"},
        {"file:///etc/passwd", "Terms", true, false, "Terms"},
        {"javascript:alert(1)", std::nullopt, true, false, "javascript:alert(1)"},
        {"smb://server/share", std::nullopt, true, false, "smb://server/share"},
        {"http:///nohost", std::nullopt, true, false, "http:///nohost"},
        {"mailto:", std::nullopt, true, false, "mailto:"},
        {"example.com/page", std::nullopt, true, false, "example.com/page"},
        {"http://[::1", std::nullopt, false, false, ""},
        {"", std::nullopt, false, false, ""},
    };
    for (const auto& c : cases) {
        auto v = ui::anchorView({"anchor", c.url, c.label});
        EXPECT_EQ(v.shown, c.shown) << c.url;
        EXPECT_EQ(v.opens, c.opens) << c.url;
        if (c.shown) EXPECT_EQ(v.text, c.text) << c.url;
    }
    EXPECT_EQ(ui::anchorView({"anchor", "https://example.com/a b", "x"}).address, "https://example.com/a%20b");
}

TEST(PictureRules, AddressesOriginsAndProgress) {
    const std::string host = "http://127.0.0.1:8084";
    struct Case {
        std::string source;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"https://cdn.example/p.png", "https://cdn.example/p.png"},
        {"http://cdn.example/p.png", "http://cdn.example/p.png"},
        {"httpx://cdn.example/p.png", std::nullopt},
        {"http:relative", std::nullopt},
        {"https:///nohost", std::nullopt},
        {"http", std::nullopt},
        {"a1b2", host + "/api/v1/assets/a1b2"},
        {"a/b", host + "/api/v1/assets/a%2Fb"},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"...", host + "/api/v1/assets/..."},
        {"x?y", host + "/api/v1/assets/x%3Fy"},
        {"#", host + "/api/v1/assets/%23"},
        {"file:///etc/passwd", host + "/api/v1/assets/file%3A%2F%2F%2Fetc%2Fpasswd"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::pictureAddress(c.source, host), c.address) << c.source;

    EXPECT_TRUE(ui::sameOrigin("http://127.0.0.1:8084/api/v1/assets/x", host));
    EXPECT_TRUE(ui::sameOrigin("HTTP://127.0.0.1:8084/p", host));
    EXPECT_FALSE(ui::sameOrigin("http://127.0.0.1:8085/p", host));
    EXPECT_FALSE(ui::sameOrigin("https://127.0.0.1:8084/p", host));
    EXPECT_FALSE(ui::sameOrigin("http://localhost:8084/p", host));
    EXPECT_FALSE(ui::sameOrigin("http://127.0.0.1:8084@evil.example/p", host));

    struct Progress {
        std::int64_t received, total;
        std::optional<double> fraction;
    };
    for (const auto& p : {Progress{0, 0, std::nullopt}, Progress{10, -1, std::nullopt}, Progress{10, 5, std::nullopt},
                          Progress{0, 100, 0.0}, Progress{25, 100, 0.25}, Progress{100, 100, 1.0},
                          Progress{-5, 100, 0.0}}) {
        auto f = ui::downloadFraction(p.received, p.total);
        EXPECT_EQ(f, p.fraction) << p.received << "/" << p.total;
    }
}

TEST(PictureRules, DecodingScalesCutsAndRefuses) {
    auto wide = ui::decodePictureNow(pngBytes(400, 100), 100, 100);
    EXPECT_EQ(gdk_pixbuf_get_width(wide.get()), 100);
    EXPECT_EQ(gdk_pixbuf_get_height(wide.get()), 100);
    auto small = ui::decodePictureNow(pngBytes(16, 9), 160, 90);  // scaled up to cover
    EXPECT_EQ(gdk_pixbuf_get_width(small.get()), 160);
    EXPECT_EQ(gdk_pixbuf_get_height(small.get()), 90);
    // Noise compresses badly, so half of the file is half of the rows.
    auto noise = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 64, 64);
    std::uint32_t seed = 7;
    for (int i = 0; i < noise->get_stride() * 64; ++i) noise->get_data()[i] = (seed = seed * 1103515245 + 12345) >> 24;
    noise->mark_dirty();
    std::string png;
    noise->write_to_png_stream([&png](const unsigned char* data, unsigned int length) {
        png.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    });
    const std::pair<std::string, std::string> refused[] = {
        {"not a picture", "not a picture"},
        {png.substr(0, png.size() / 2), "not a picture"},
        {pngHeaderClaiming(9000, 9000), "picture has too many pixels"},
    };
    for (const auto& [bytes, message] : refused)
        EXPECT_EQ(failureOf([&] { ui::decodePictureNow(bytes, 50, 50); }), message) << bytes.size();
}

TEST(PictureRules, DiskCacheIsPrivateAtomicAndBounded) {
    auto folder = fs::temp_directory_path() / ("pyrane-pictures-" + std::to_string(::getpid())) / "pictures";
    fs::remove_all(folder.parent_path());
    ui::PictureDiskCache cache(folder, 250);
    EXPECT_EQ(ui::PictureDiskCache::keyOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(cache.read("http://a/1"));
    cache.store("http://a/1", std::string(100, '1'));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    fs::last_write_time(folder / ui::PictureDiskCache::keyOf("http://a/1"), old);
    cache.store("http://a/2", std::string(100, '2'));
    fs::last_write_time(folder / ui::PictureDiskCache::keyOf("http://a/2"), old + std::chrono::hours(1));
    EXPECT_EQ(cache.read("http://a/1"), std::string(100, '1'));  // read: young again
    cache.store("http://a/3", std::string(100, '3'));            // 300 bytes: the oldest goes
    EXPECT_TRUE(cache.read("http://a/1"));
    EXPECT_FALSE(cache.read("http://a/2"));
    EXPECT_TRUE(cache.read("http://a/3"));
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);  // no temporary file left behind
    fs::remove_all(folder.parent_path());
}

// A REST client with a signed-in user: its headers carry a token. Only its headers are used here.
class FakeSignedInClient final : public client::HttpClient {
public:
    explicit FakeSignedInClient(std::string base) { host = std::move(base); }
    core::Task<client::HttpResponse> get(std::string) override { throw std::logic_error("unused"); }
    core::Task<client::HttpResponse> post(std::string, client::PostOptions) override { throw std::logic_error("unused"); }
    core::Task<client::HttpResponse> patch(std::string, client::Json) override { throw std::logic_error("unused"); }
    core::Task<client::HttpResponse> del(std::string) override { throw std::logic_error("unused"); }
    core::Task<client::HttpResponse> multipartRequest(std::string, client::MultipartOptions) override {
        throw std::logic_error("unused");
    }
    core::Task<client::Headers> headersBase(client::Headers extra) override {
        client::Headers h{{"authorization", "Bearer secret-token"}, {"content-type", "application/json; charset=utf-8"}};
        h.merge(extra);
        co_return h;
    }
    core::Task<std::optional<std::string>> jwtAccessToken() override { co_return "secret-token"; }
    core::Task<std::optional<std::string>> tokenType() override { co_return "Bearer"; }
};

class RecordingLauncher final : public platform::UrlLauncher {
public:
    std::vector<std::string> opened;
    core::Task<bool> canLaunch(std::string) override { co_return true; }
    core::Task<bool> launch(std::string url) override {
        opened.push_back(url);
        co_return true;
    }
};

struct DisplayGui : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    fs::path cacheRoot = fs::temp_directory_path() / ("pyrane-display-" + std::to_string(::getpid()));
    std::string previousCache = g_getenv("XDG_CACHE_HOME") ? g_getenv("XDG_CACHE_HOME") : "";
    fake::Server rest, foreign;
    std::shared_ptr<FakeSignedInClient> http = std::make_shared<FakeSignedInClient>(rest.base());
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::shared_ptr<platform::UrlLauncher> previousLauncher = platform::plugins().urlLauncher;
    core::Context root;
    Gtk::Window window;

    DisplayGui() {
        fs::remove_all(cacheRoot);
        g_setenv("XDG_CACHE_HOME", cacheRoot.c_str(), TRUE);
        root.provide<client::HttpClient>(http);
        platform::plugins().urlLauncher = launcher;
        auto pictures = [](const fake::Request& r) {
            if (r.path.ends_with(".jpg") || r.path.find("/api/v1/assets/") == 0)
                return fake::Reply(200, pngBytes(64, 36), "image/png");
            return fake::Reply(404, "{}");
        };
        rest.handler = pictures;
        foreign.handler = pictures;
        window.set_default_size(900, 600);
    }
    ~DisplayGui() override {
        platform::plugins().urlLauncher = previousLauncher;
        if (previousCache.empty()) g_unsetenv("XDG_CACHE_HOME");
        else g_setenv("XDG_CACHE_HOME", previousCache.c_str(), TRUE);
        fs::remove_all(cacheRoot);
    }
    bool pumpUntil(const std::function<bool()>& done) { return guiloop::pumpUntil(vloop, done); }
    void pump() { guiloop::pump(vloop); }
    void show(Gtk::Widget& w) {
        window.add(w);
        window.show_all();
        pump();
    }
    bool settled(const ui::AppNetworkImage& image) {
        return pumpUntil([&] { return image.state() != ui::AppNetworkImage::State::loading; });
    }
    // The widget's pixels, written under build/ui-shots/framework/.
    Cairo::RefPtr<Cairo::ImageSurface> shoot(Gtk::Widget& w, const std::string& name) {
        pump();
        // A picture that just arrived may still wait for its layout: draw only what is laid out.
        window.check_resize();
        int width = std::max(1, w.get_allocated_width()), height = std::max(1, w.get_allocated_height());
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
        auto cr = Cairo::Context::create(surface);
        cr->set_source_rgb(1, 1, 1);
        cr->paint();
        gtk_widget_draw(GTK_WIDGET(w.gobj()), cr->cobj());
        auto dir = fs::path(talvo::test_paths::sourceDir()) / "build" / "ui-shots" / "framework";
        fs::create_directories(dir);
        surface->write_to_png((dir / (name + ".png")).string());
        return surface;
    }
    // The widget's pixels as the X server shows them.
    Cairo::RefPtr<Cairo::ImageSurface> grab(Gtk::Widget& w) {
        pump();
        Gtk::Allocation a = w.get_allocation();
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(1, a.get_width()), std::max(1, a.get_height()));
        GdkPixbuf* shown = gdk_pixbuf_get_from_window(w.get_window()->gobj(), a.get_x(), a.get_y(), a.get_width(), a.get_height());
        if (!shown) return surface;
        auto cr = Cairo::Context::create(surface);
        gdk_cairo_set_source_pixbuf(cr->cobj(), shown, 0, 0);
        cr->paint();
        g_object_unref(shown);
        return surface;
    }
    static std::uint32_t pixel(const Cairo::RefPtr<Cairo::ImageSurface>& s, int x, int y) {
        s->flush();
        return reinterpret_cast<const std::uint32_t*>(s->get_data())[y * s->get_stride() / 4 + x];
    }
    // A press, a pointer motion and a release on the widget's window, as a drag would send them.
    void drag(Gtk::Widget& w, double dx) {
        GdkWindow* target = w.get_window()->gobj();
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
        double x = 100;
        for (auto [type, at] : {std::pair{GDK_BUTTON_PRESS, x}, {GDK_MOTION_NOTIFY, x + dx / 2}, {GDK_MOTION_NOTIFY, x + dx},
                                {GDK_BUTTON_RELEASE, x + dx}}) {
            GdkEvent* e = gdk_event_new(type);
            if (type == GDK_MOTION_NOTIFY) {
                e->motion.window = GDK_WINDOW(g_object_ref(target));
                e->motion.send_event = TRUE;
                e->motion.time = GDK_CURRENT_TIME;
                e->motion.x = at;
                e->motion.y = 40;
                e->motion.state = GDK_BUTTON1_MASK;
            } else {
                e->button.window = GDK_WINDOW(g_object_ref(target));
                e->button.send_event = TRUE;
                e->button.time = GDK_CURRENT_TIME;
                e->button.button = 1;
                e->button.x = at;
                e->button.y = 40;
            }
            gdk_event_set_device(e, gdk_seat_get_pointer(seat));
            gtk_main_do_event(e);
            gdk_event_free(e);
        }
        pump();
    }
    static constexpr std::uint32_t kRed = 0xFFE01010, kGreen = 0xFF10C010, kBlue = 0xFF1010E0;
    // "m1", "m2" and "m3" in red, green and blue.
    ui::AppNetworkImage::Fetch colouredPictures() {
        return [](std::string source) -> core::Task<std::string> {
            std::uint32_t colour = source == "m1" ? kRed : source == "m2" ? kGreen : kBlue;
            auto channel = [colour](int shift) { return double((colour >> shift) & 0xFF) / 255.0; };
            co_return pngBytes(160, 90, channel(16), channel(8), channel(0));
        };
    }
    ui::AppNetworkImage::Fetch localPictures() {
        return [](std::string source) -> core::Task<std::string> {
            double shade = double(std::hash<std::string>{}(source) % 100) / 100.0;
            co_return pngBytes(160, 90, shade, 0.4, 1 - shade);
        };
    }
};

TEST_F(DisplayGui, NetworkImageFetchesByAddressOrAssetWithHeadersOnlyForTheRestHost) {
    ui::AppNetworkImage asset(root, "a/b", 64);
    ui::AppNetworkImage own(root, rest.base() + "/pictures/own.jpg", 64);
    ui::AppNetworkImage elsewhere(root, foreign.base() + "/pictures/other.jpg", 64);
    ui::AppNetworkImage refused(root, "httpz://x/y.jpg", 64);
    ui::AppNetworkImage dots(root, "..", 64);
    for (auto* image : {&asset, &own, &elsewhere, &refused, &dots}) ASSERT_TRUE(settled(*image));
    EXPECT_EQ(asset.state(), ui::AppNetworkImage::State::shown);
    EXPECT_EQ(own.state(), ui::AppNetworkImage::State::shown);
    EXPECT_EQ(elsewhere.state(), ui::AppNetworkImage::State::shown);
    EXPECT_EQ(refused.state(), ui::AppNetworkImage::State::failed);
    EXPECT_EQ(dots.state(), ui::AppNetworkImage::State::failed);  // no way to say ".." as a name
    ASSERT_EQ(rest.requests.size(), 2u);
    ASSERT_EQ(foreign.requests.size(), 1u);
    std::set<std::string> restPaths;
    for (const auto& r : rest.requests) restPaths.insert(r.rawPath);
    // An id stays one segment under the assets.
    EXPECT_EQ(restPaths, (std::set<std::string>{"/api/v1/assets/a%2Fb", "/pictures/own.jpg"}));
    for (const auto& r : rest.requests) EXPECT_EQ(r.headers.at("authorization"), "Bearer secret-token");
    EXPECT_EQ(foreign.requests[0].rawPath, "/pictures/other.jpg");
    EXPECT_FALSE(foreign.requests[0].has("authorization"));
    EXPECT_FALSE(foreign.requests[0].has("cookie"));

    // A second showing comes from the disk cache, without a request.
    ui::AppNetworkImage again(root, foreign.base() + "/pictures/other.jpg", 64);
    ASSERT_TRUE(settled(again));
    EXPECT_EQ(again.state(), ui::AppNetworkImage::State::shown);
    EXPECT_EQ(foreign.requests.size(), 1u);
    auto cached = ui::PictureDiskCache::defaultFolder() / ui::PictureDiskCache::keyOf(foreign.base() + "/pictures/other.jpg");
    EXPECT_TRUE(fs::exists(cached)) << cached;
}

TEST_F(DisplayGui, FetcherProgressLimitsAndRedirects) {
    auto body = pngBytes(32, 32);
    rest.handler = [&](const fake::Request& r) -> fake::Reply {
        if (r.path == "/sized.png") return {200, body, "image/png"};
        if (r.path == "/chunked.png") {
            fake::Reply reply(200, body, "image/png");
            reply.chunked = true;
            return reply;
        }
        if (r.path == "/huge.png") return {200, std::string((32 << 20) + 1, 'x'), "image/png"};
        if (r.path == "/to-file") return {302, "", std::nullopt, {{"Location", "file:///etc/passwd"}}};
        if (r.path == "/to-foreign") return {302, "", std::nullopt, {{"Location", foreign.base() + "/x.jpg"}}};
        if (r.path == "/failing.png") return {500, "{}"};
        return {404, "{}"};
    };
    auto fetch = [&](const std::string& path, std::vector<std::pair<std::int64_t, std::int64_t>>* seen = nullptr) {
        auto task = ui::PictureFetcher::shared().fetch(rest.base() + path, http, [seen](std::int64_t r, std::int64_t t) {
            if (seen) seen->emplace_back(r, t);
        });
        EXPECT_TRUE(pumpUntil([&] { return task.done(); })) << path;
        return task;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> sized, chunked;
    EXPECT_EQ(*fetch("/sized.png", &sized).result(), body);
    ASSERT_FALSE(sized.empty());
    EXPECT_EQ(sized.back(), (std::pair<std::int64_t, std::int64_t>(std::int64_t(body.size()), std::int64_t(body.size()))));
    EXPECT_EQ(*fetch("/chunked.png", &chunked).result(), body);
    ASSERT_FALSE(chunked.empty());
    EXPECT_EQ(chunked.back().second, -1);  // no Content-Length: the indicator stays indeterminate
    EXPECT_FALSE(ui::downloadFraction(chunked.back().first, chunked.back().second));
    for (const char* path : {"/huge.png", "/to-file", "/failing.png", "/missing.png"})
        EXPECT_TRUE(fetch(path).failed()) << path;
    // A redirect to another host is judged again: no token follows it.
    EXPECT_TRUE(fetch("/to-foreign").done());
    ASSERT_EQ(foreign.requests.size(), 1u);
    EXPECT_FALSE(foreign.requests[0].has("authorization"));
}

TEST_F(DisplayGui, CarouselButtonsAutoplaySwipeAndEmpty) {
    Gtk::Box column(Gtk::ORIENTATION_VERTICAL, 16);
    ui::MediaCarousel carousel(root, model::TextSet{"m1", "m2", "m3"}, 600, 900, colouredPictures());
    ui::MediaCarousel empty(root, model::TextSet{}, 600, 900);
    column.pack_start(carousel, false, false);
    column.pack_start(empty, false, false);
    show(column);
    ASSERT_EQ(carousel.buttons().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(carousel.buttons()[i]->get_label(), std::to_string(i + 1));
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(pumpUntil([&] { return carousel.page(i)->state() == ui::AppNetworkImage::State::shown; }));
    EXPECT_EQ(carousel.page(0)->get_allocated_width(), 270);  // 45 % of 600 in a window wider than 800
    EXPECT_EQ(carousel.page(0)->get_allocated_height(), 152);
    EXPECT_EQ(carousel.strip().get_allocated_width(), 600);
    auto current = [&](std::size_t i) { return carousel.buttons()[i]->get_style_context()->has_class("pyrane-current"); };
    EXPECT_TRUE(current(0));

    // What the X server shows of the strip (its own window does not draw offscreen), at points of
    // the strip: the middle of the full-size page, and the middle and the top of each side.
    struct Look {
        std::optional<std::uint32_t> left, middle, right;  // none: the background shows
        std::optional<std::uint32_t> leftTop;
    };
    auto stripPixel = [&](const Cairo::RefPtr<Cairo::ImageSurface>& shot, int x, int y) {
        int cx = 0, cy = 0;
        carousel.strip().translate_coordinates(column, x, y, cx, cy);
        return pixel(shot, cx, cy);
    };
    auto looks = [&](const Look& want) {
        return pumpUntil([&] {
            auto shot = grab(column);
            auto is = [&](int x, int y, std::optional<std::uint32_t> colour) {
                auto p = stripPixel(shot, x, y);
                return colour ? p == *colour : p != kRed && p != kGreen && p != kBlue;
            };
            return is(30, 76, want.left) && is(300, 76, want.middle) && is(570, 76, want.right) &&
                   is(30, 10, want.leftTop);
        });
    };
    // At rest the neighbours peek in at 70 %: the last page on the left, the second on the right.
    EXPECT_TRUE(looks({kBlue, kRed, kGreen, std::nullopt}));
    vloop.advance(std::chrono::milliseconds(4999));
    EXPECT_EQ(carousel.model().index(), 0u);
    vloop.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(carousel.model().index(), 1u);
    EXPECT_TRUE(carousel.buttons()[1]->get_style_context()->has_class("pyrane-current"));
    // Half way through the 800-ms slide both pages are at 85 %, with a gap between them.
    vloop.advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(carousel.motion().moving(vloop.now()));
    EXPECT_TRUE(looks({std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    Cairo::RefPtr<Cairo::ImageSurface> sliding;
    EXPECT_TRUE(pumpUntil([&] {
        sliding = grab(column);
        return stripPixel(sliding, 165, 76) == kRed && stripPixel(sliding, 435, 76) == kGreen;
    }));
    // This test can run first in a fresh tree, before any other shot has made the folder.
    const auto shots = fs::path(talvo::test_paths::sourceDir()) / "build" / "ui-shots" / "framework";
    fs::create_directories(shots);
    sliding->write_to_png((shots / "media_carousel_sliding.png").string());
    vloop.advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(carousel.motion().moving(vloop.now()));
    EXPECT_TRUE(looks({kRed, kGreen, kBlue, std::nullopt}));
    vloop.advance(std::chrono::milliseconds(4200));
    EXPECT_EQ(carousel.model().index(), 2u);
    vloop.advance(std::chrono::seconds(5));
    EXPECT_EQ(carousel.model().index(), 0u);
    vloop.advance(std::chrono::milliseconds(800));
    // From the last page the strip moved on to the first, not back across the others.
    EXPECT_EQ(carousel.motion().target(), 3);
    EXPECT_TRUE(looks({kBlue, kRed, kGreen, std::nullopt}));
    int bx = 0, by = 0;
    empty.translate_coordinates(column, empty.get_allocated_width() / 2, 20, bx, by);
    Cairo::RefPtr<Cairo::ImageSurface> shot;
    // The empty box below paints only itself: the strip above stays visible.
    int px = 0, py = 0;
    carousel.strip().translate_coordinates(column, 300, 76, px, py);
    EXPECT_TRUE(pumpUntil([&] {
        shot = grab(column);
        return pixel(shot, px, py) == kRed;
    }));
    shot->write_to_png((shots / "media_carousel.png").string());
    EXPECT_EQ(empty.get_allocated_height(), 152);
    EXPECT_EQ(pixel(shot, bx, by), 0xFFFFFFFFu);

    carousel.buttons()[2]->clicked();
    pump();
    EXPECT_FALSE(carousel.model().autoplay());
    EXPECT_EQ(carousel.model().index(), 2u);
    EXPECT_TRUE(current(2));
    EXPECT_FALSE(current(0));
    vloop.advance(std::chrono::seconds(20));
    EXPECT_EQ(carousel.model().index(), 2u);  // stopped for good

    // The empty carousel is a white box of the page's size.
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(empty.buttons().empty());
    window.remove();

    ui::MediaCarousel swiped(root, model::TextSet{"m1", "m2", "m3"}, 600, 700, localPictures());
    show(swiped);
    EXPECT_TRUE(pumpUntil([&] { return swiped.page(0)->get_allocated_width() > 1 && swiped.strip().get_realized(); }));
    EXPECT_EQ(swiped.page(0)->get_allocated_width(), 480);  // 80 % at 800 and below
    drag(swiped.strip(), -120);
    EXPECT_FALSE(swiped.model().autoplay());
    EXPECT_EQ(swiped.model().index(), 1u);
    EXPECT_EQ(swiped.motion().target(), 1);  // the strip slides on from where the drag left it
    vloop.advance(std::chrono::seconds(10));
    EXPECT_EQ(swiped.model().index(), 1u);
    window.remove();
}

TEST_F(DisplayGui, DescriptionAnchorsLocationSocialRowAndPhoneButton) {
    auto description = model::Description::fromJson(client::Json::parse(R"({"sections":[
        {"order":2,"title":"Details","content":[
            {"type":"list","items":["Frame 54 cm","Disc brakes, serviced in May; a long item that wraps onto the next line"]},
            {"type":"image","imageUrl":"https://pictures.example/bike.jpg","caption":"Left side"},
            {"type":"image","imageUrl":"https://pictures.example/back.jpg","caption":""},
            {"type":"anchor","url":"https://shop.example/bike","label":"Manufacturer"},
            {"type":"anchor","url":"file:///etc/passwd","label":"Terms"},
            {"type":"anchor","url":"https://shop.example/plain"},
            {"type":"anchor","url":"http://[::1"}]},
        {"order":1,"title":"","content":[
            {"type":"text","text":"Bold only","bold":true,"italic":false,"underline":false},
            {"type":"text","text":"Italic and underlined","bold":false,"italic":true,"underline":true}]}]})"));
    Gtk::Box column(Gtk::ORIENTATION_VERTICAL, 16);
    column.set_border_width(12);
    ui::DescriptionWidget view(root, description, 320, localPictures());
    column.pack_start(view, false, false);
    show(column);
    std::vector<ui::AnchorElementWidget*> anchors;
    std::vector<ui::AppNetworkImage*> images;
    std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& w) {
        if (auto* a = dynamic_cast<ui::AnchorElementWidget*>(&w)) anchors.push_back(a);
        if (auto* i = dynamic_cast<ui::AppNetworkImage*>(&w)) images.push_back(i);
        if (auto* c = dynamic_cast<Gtk::Container*>(&w))
            for (auto* child : c->get_children()) collect(*child);
    };
    collect(view);
    ASSERT_EQ(anchors.size(), 3u);  // the unparsable address shows nothing
    ASSERT_EQ(view.get_children().size(), 2u);
    // Order 1 first; its empty title gives no title line, so its first child is the bold text.
    auto* first = dynamic_cast<Gtk::Box*>(view.get_children()[0]);
    ASSERT_NE(first, nullptr);
    auto* bold = dynamic_cast<Gtk::Label*>(first->get_children()[0]);
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->get_text(), "Bold only");
    EXPECT_EQ(first->get_children().size(), 2u);
    EXPECT_EQ(anchors[0]->label().get_text(), "Manufacturer");
    EXPECT_TRUE(anchors[0]->opens());
    EXPECT_EQ(anchors[1]->label().get_text(), "Terms");
    EXPECT_FALSE(anchors[1]->opens());
    EXPECT_EQ(anchors[1]->get_tooltip_text(), "file:///etc/passwd");
    EXPECT_EQ(anchors[2]->label().get_text(), "https://shop.example/plain");
    for (auto* a : anchors) a->activate();
    EXPECT_EQ(launcher->opened, (std::vector<std::string>{"https://shop.example/bike", "https://shop.example/plain"}));
    ASSERT_EQ(images.size(), 2u);
    for (auto* i : images) ASSERT_TRUE(settled(*i));

    model::Location place;
    place.city = "Warsaw";
    place.postalCode = "00-001";
    model::Location coordinates;
    coordinates.latitude = 52.1;
    coordinates.longitude = 21;
    ui::LocationWidget city(place), point(coordinates), nothing(std::nullopt);
    EXPECT_EQ(city.text().get_text(), "Warsaw, 00-001");
    EXPECT_EQ(point.text().get_text(), "52.100000, 21.000000");
    EXPECT_TRUE(nothing.showsNothing());
    ui::SocialMedia social;
    ASSERT_EQ(social.buttons().size(), 4u);
    EXPECT_EQ(social.buttons()[2]->icon(), ui::BrandIcon::linkedIn);
    EXPECT_TRUE(social.buttons()[2]->address().ends_with("company/"));
    EXPECT_TRUE(social.buttons()[3]->address().ends_with("channel/"));
    social.buttons()[0]->clicked();
    EXPECT_EQ(launcher->opened.back(), "https://www.facebook.com/");

    model::Offer withPhone, withoutContact;
    withPhone.contact = model::Contact{"+48 600 700 800", std::nullopt};
    ui::EngagementAction reveal(root, withPhone), unknown(root, withoutContact);
    EXPECT_EQ(std::string(reveal.text().get_text()), util::capitalize(platform::tr("show-phone-number")));
    for (auto* b : {&reveal, &unknown}) b->clicked();
    pump();
    EXPECT_EQ(std::string(reveal.text().get_text()), "+48 600 700 800");
    EXPECT_EQ(std::string(unknown.text().get_text()), util::capitalize(platform::tr("unknown")));

    for (auto* w : std::initializer_list<Gtk::Widget*>{&city, &point, &social, &reveal, &unknown})
        column.pack_start(*w, false, false);
    column.show_all();
    // The rows packed last are laid out in the same pass as the rest: then the column is drawable.
    ASSERT_TRUE(pumpUntil([&] { return unknown.get_allocated_width() > 1 && city.get_allocated_width() > 1; }));
    auto shot = shoot(column, "description_location_social_phone");
    // The pictures have rounded corners: the page shows through at a corner, not at the edge's middle.
    for (auto* i : images) {
        int cx = 0, cy = 0, mx = 0, my = 0;
        i->translate_coordinates(column, 1, 1, cx, cy);
        i->translate_coordinates(column, i->get_allocated_width() / 2, 1, mx, my);
        EXPECT_EQ(pixel(shot, cx, cy), 0xFFFFFFFFu);
        EXPECT_NE(pixel(shot, mx, my), 0xFFFFFFFFu);
    }
    window.remove();
}

TEST_F(DisplayGui, PictureStatesLoadingErrorAndShown) {
    Gtk::Box row(Gtk::ORIENTATION_HORIZONTAL, 12);
    row.set_border_width(12);
    core::Completer<std::string> never;
    ui::AppNetworkImage loading(root, "slow", 96, [never](std::string) { return never.task(); });
    ui::AppNetworkImage broken(root, "x", 96, [](std::string) -> core::Task<std::string> { co_return "not a picture"; });
    ui::AppNetworkImage shown(root, "y", 96, localPictures());
    for (auto* w : {&loading, &broken, &shown}) row.pack_start(*w, false, false);
    show(row);
    ASSERT_TRUE(settled(broken));
    ASSERT_TRUE(settled(shown));
    EXPECT_EQ(loading.state(), ui::AppNetworkImage::State::loading);
    ASSERT_NE(loading.progress(), nullptr);
    EXPECT_FALSE(loading.progress()->fraction());
    EXPECT_EQ(broken.state(), ui::AppNetworkImage::State::failed);
    EXPECT_EQ(shown.state(), ui::AppNetworkImage::State::shown);
    shoot(row, "picture_states");
    window.remove();
}

TEST_F(DisplayGui, ManyDescriptionElementsDisplay) {
    model::Description big;
    big.sections.resize(1);
    for (int i = 0; i < 3000; ++i) {
        model::TextDescriptionElement t;
        t.text = "line " + std::to_string(i);
        big.sections[0].content.push_back({t});
        big.sections[0].content.push_back({model::AnchorDescriptionElement{"anchor", "gopher://x/" + std::to_string(i), {}}});
    }
    Gtk::ScrolledWindow scroller;
    ui::DescriptionWidget view(root, big, 320);
    scroller.add(view);
    show(scroller);
    EXPECT_EQ(dynamic_cast<Gtk::Box*>(view.get_children()[0])->get_children().size(), 6000u);
    window.remove();
}

// Real pointer input: xdotool presses page button 2 of a carousel in a toplevel window.
TEST_F(DisplayGui, RealClickOnAPageButton) {
    ui::MediaCarousel carousel(root, model::TextSet{"m1", "m2", "m3"}, 600, 900, localPictures());
    window.move(0, 0);
    show(carousel);
    ASSERT_TRUE(pumpUntil([&] { return window.get_window() && window.get_window()->is_viewable(); }));
    auto& button = *carousel.buttons()[1];
    int ox = 0, oy = 0;
    button.get_window()->get_origin(ox, oy);
    Gtk::Allocation a = button.get_allocation();
    const int x = ox + a.get_x() + a.get_width() / 2, y = oy + a.get_y() + a.get_height() / 2;
    Glib::Pid pointer = 0;
    Glib::spawn_async("", std::vector<std::string>{"sh", "-c", "xdotool mousemove " + std::to_string(x) + " " +
                                                                   std::to_string(y) + " sleep 0.2 click 1"},
                      Glib::SPAWN_SEARCH_PATH, Glib::SlotSpawnChildSetup(), &pointer);
    EXPECT_TRUE(pumpUntil([&] { return carousel.model().index() == 1; }));
    EXPECT_FALSE(carousel.model().autoplay());
    EXPECT_TRUE(carousel.buttons()[1]->get_style_context()->has_class("pyrane-current"));
    Glib::spawn_close_pid(pointer);
    window.remove();
}

}  // namespace
