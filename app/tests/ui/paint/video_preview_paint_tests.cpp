// Pixels of the preview monitor's picture area (fitted, zoomed, loading, placeholder, pixels that
// do not fit their bytes) and of the transport row's shuttle badge and volume bar.
#include <gtest/gtest.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <cstring>
#include <functional>
#include <memory>

#include "tests/ui/support/pictures.hpp"
#include "tests/ui/support/shots.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/monitor/transport_paint.hpp"
#include "ui/widget/editor/monitor/video_preview_paint.hpp"

namespace {

namespace t = talvo::ui::testing;
namespace eng = talvo::service::engine;
namespace theme = talvo::ui::support::theme;
using namespace talvo::ui::editor;
using talvo::bloc::editor::PictureSize;
using talvo::bloc::editor::PlaybackState;

// Opaque ARGB colours far enough apart that near() cannot take one for another, so a probe that
// matches names exactly one source: the bars, or one area of the picture.
constexpr std::uint32_t kPictureBlack = 0xFF000000, kPictureRed = 0xFFE02020, kPictureGreen = 0xFF20C020, kPictureBlue = 0xFF2040E0;

using t::solidPicture;
auto picture = t::makePicture;
eng::Picture solid(int w, int h, std::uint32_t argb) { return solidPicture(w, h, argb); }

// Only what the picture area depends on is set. Leaving zoom at nullopt means the picture is
// fitted, and a test that needs loading, a rate or a position sets it on the returned state.
PlaybackState showing(eng::Picture pic, std::optional<PictureSize> size, std::optional<double> zoom = std::nullopt) {
    PlaybackState s;
    s.picture = std::move(pic);
    s.size = size;
    s.previewZoom = zoom;
    s.frames = 100;
    return s;
}

// The picture area of `state` painted into w × h, as the monitor paints it.
Cairo::RefPtr<Cairo::ImageSurface> paintArea(const PlaybackState& state, int w, int h, const std::string& shot) {
    // The mid grey backdrop is neither black nor one of the picture colours, so a pixel that the
    // paint leaves untouched fails a probe for black bars as well as a probe for the picture.
    auto surface = t::makeSurface(w, h, 0xFF808080);
    auto cr = Cairo::Context::create(surface);
    PictureAreaPaint p;
    p.canvas = canvasOf(state);
    // This is null when the picture's pixels do not fit their bytes. The canvas was chosen from
    // the same state, so both values describe the same picture.
    p.surface = pictureSurface(state.picture);
    p.aspect = pictureAspect(state.size);
    p.zoom = state.previewZoom;
    paintPictureArea(cr, w, h, p);
    // Cairo may still hold drawing back, so the surface is flushed before pixelAt and the shot
    // read its memory directly.
    surface->flush();
    t::writeShot(surface, shot);
    return surface;
}

// The small tolerance takes up rounding from scaling. Probes are still placed a few pixels away
// from edges, where two colours blend.
bool near(std::uint32_t a, std::uint32_t b) { return t::colourDistance(a, b) <= 8; }

TEST(MonitorPicture, APortraitPictureIsCentredWithBlackSides) {
    const auto s = paintArea(showing(solid(9, 16, kPictureRed), PictureSize{1080, 1920}), 320, 180, "monitor-portrait");
    // The box is 101.25 × 180 from x = 109.4.
    EXPECT_TRUE(near(t::pixelAt(s, 160, 90), kPictureRed));
    // The box ends at 109.375 + 101.25 = 210.625, so 112 and 207 lie just inside it while 106 and
    // 214 below lie just outside. Together they pin both edges to within a few pixels.
    EXPECT_TRUE(near(t::pixelAt(s, 112, 5), kPictureRed));
    EXPECT_TRUE(near(t::pixelAt(s, 207, 175), kPictureRed));
    for (int x : {0, 60, 106, 214, 260, 319}) EXPECT_TRUE(near(t::pixelAt(s, x, 90), kPictureBlack)) << x;
    // The aspect is width over height: 1080 / 1920 = 0.5625, and 180 × 0.5625 = 101.25. The height
    // is the limiting side, so it stays exactly 180.
    const PictureBox box = fittedBox(320, 180, pictureAspect(PictureSize{1080, 1920}), std::nullopt);
    EXPECT_NEAR(box.width, 101.25, 1e-9);
    EXPECT_NEAR(box.x, (320 - 101.25) / 2, 1e-9);
    EXPECT_EQ(box.height, 180);
}

TEST(MonitorPicture, ASizeWithoutHeightIsSixteenByNine) {
    // A height of zero would make the division meaningless, so it gets the same 16:9 shape as a
    // size that is not known at all.
    EXPECT_DOUBLE_EQ(pictureAspect(PictureSize{1920, 0}), 16.0 / 9.0);
    EXPECT_DOUBLE_EQ(pictureAspect(std::nullopt), 16.0 / 9.0);
    EXPECT_DOUBLE_EQ(pictureAspect(PictureSize{1920, 1080}), 16.0 / 9.0);
    // The picture is 4 × 4 but is drawn 400 × 225: the shape comes from the size told with it, not
    // from its pixel counts. The bottom edge is at 87.5 + 225 = 312.5, which puts 315 in the
    // black.
    const auto s = paintArea(showing(solid(4, 4, kPictureGreen), PictureSize{1920, 0}), 400, 400, "monitor-no-height");
    // 400 × 225 from y = 87.5.
    EXPECT_TRUE(near(t::pixelAt(s, 200, 200), kPictureGreen));
    EXPECT_TRUE(near(t::pixelAt(s, 200, 90), kPictureGreen));
    EXPECT_TRUE(near(t::pixelAt(s, 200, 85), kPictureBlack));
    EXPECT_TRUE(near(t::pixelAt(s, 200, 315), kPictureBlack));
}

TEST(MonitorPicture, ZoomScalesTheFittedBoxAboutItsCentre) {
    // Columns: the outer quarters green and blue, the middle half red.
    auto columns = picture(64, 36, [](int x, int) { return x < 16 ? kPictureGreen : x < 48 ? kPictureRed : kPictureBlue; });
    const PictureSize size{1920, 1080};
    // Each picture pixel covers 5 px here, so green runs to x = 80, red to 240 and blue to 320.
    const auto fit = paintArea(showing(columns, size), 320, 180, "monitor-zoom-fit");
    EXPECT_TRUE(near(t::pixelAt(fit, 4, 90), kPictureGreen));
    EXPECT_TRUE(near(t::pixelAt(fit, 316, 90), kPictureBlue));

    const auto half = paintArea(showing(columns, size, 0.5), 320, 180, "monitor-zoom-50");
    // Half of 320 × 180 is 160 × 90, and the space left over is split evenly: (320 - 160) / 2 = 80
    // and (180 - 90) / 2 = 45. The probes that follow sit about 4 or 5 px on either side of those
    // edges.
    EXPECT_EQ(fittedBox(320, 180, 16.0 / 9, 0.5), (PictureBox{80, 45, 160, 90}));
    EXPECT_TRUE(near(t::pixelAt(half, 76, 90), kPictureBlack));
    EXPECT_TRUE(near(t::pixelAt(half, 84, 90), kPictureGreen));
    EXPECT_TRUE(near(t::pixelAt(half, 160, 40), kPictureBlack));
    EXPECT_TRUE(near(t::pixelAt(half, 160, 50), kPictureRed));
    EXPECT_TRUE(near(t::pixelAt(half, 236, 90), kPictureBlue));
    EXPECT_TRUE(near(t::pixelAt(half, 244, 90), kPictureBlack));

    // Twice the size: only the middle half of each direction is in the area.
    const auto twice = paintArea(showing(columns, size, 2.0), 320, 180, "monitor-zoom-200");
    // The box is 640 × 360 from (-160, -90). Its red half runs from 160 to 480 within the box,
    // which is 0 to 320 in the area, so green and blue fall outside on both sides.
    for (int x : {8, 80, 160, 240, 312}) EXPECT_TRUE(near(t::pixelAt(twice, x, 90), kPictureRed)) << x;
    for (int y : {2, 177}) EXPECT_TRUE(near(t::pixelAt(twice, 160, y), kPictureRed)) << y;
}

TEST(MonitorPicture, LoadingShowsTheSpinnerNotThePicture) {
    // The state keeps a good picture and size, so finding no red below shows that loading outranks
    // a picture that could have been drawn.
    auto state = showing(solid(16, 9, kPictureRed), PictureSize{1920, 1080});
    state.loading = true;
    EXPECT_EQ(canvasOf(state), MonitorCanvas::spinner);
    const auto s = paintArea(state, 320, 180, "monitor-loading");
    int red = 0, accent = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) {
            red += near(t::pixelAt(s, x, y), kPictureRed);
            // The tolerance is wider than in near(), so softened pixels along the thin ring count
            // too.
            accent += t::colourDistance(t::pixelAt(s, x, y), theme::selectionBlue) < 40;
        }
    EXPECT_EQ(red, 0);
    EXPECT_GT(accent, 20);
    EXPECT_TRUE(near(t::pixelAt(s, 160, 90), kPictureBlack)) << "the ring is hollow";
}

// Over a clip whose file is missing the programme shows the offline canvas instead of its last
// picture; beside the clip, while loading, or while a file is previewed, it does not.
TEST(MonitorPicture, APlayheadOverAMissingFileShowsTheOfflineCanvas) {
    using talvo::bloc::editor::OfflineSpan;
    // With a rate of 25 and a span from second 1 to second 3, the missing clip covers frames 25 to
    // 74. The end is exclusive, so frame 75 already shows the picture again.
    struct Case {
        const char* what;
        std::int64_t position;
        bool loading, file;
        MonitorCanvas canvas;
    };
    const Case cases[] = {
        {"on the clip", 50, false, false, MonitorCanvas::offline},
        {"its first frame", 25, false, false, MonitorCanvas::offline},
        {"the frame before it", 24, false, false, MonitorCanvas::picture},
        {"the frame after it", 75, false, false, MonitorCanvas::picture},
        {"loading", 50, true, false, MonitorCanvas::spinner},
        {"a file previewed", 50, false, true, MonitorCanvas::picture},
    };
    for (const auto& c : cases) {
        auto state = showing(solid(16, 9, kPictureRed), PictureSize{1920, 1080});
        state.rate = 25;
        state.position = c.position;
        state.loading = c.loading;
        // A path here means that a single file is being previewed. The offline spans describe the
        // timeline, so they must not cover that file's picture, even at the same position.
        if (c.file) state.videoPath = "/media/other.mkv";
        state.offline = std::make_shared<const std::vector<OfflineSpan>>(std::vector<OfflineSpan>{{1, 3, "/media/cam.mkv"}});
        // The spinner wins over the offline canvas, yet the key checked next still carries the
        // offline span while loading. It leaves the span out only when the playhead is outside it
        // or a file is previewed.
        EXPECT_EQ(canvasOf(state), c.canvas) << c.what;
        // The picture area redraws when the playhead enters or leaves the clip.
        EXPECT_EQ(pictureKeyOf(state).offline.has_value(), c.position >= 25 && c.position < 75 && !c.file) << c.what;
    }
    auto state = showing(solid(16, 9, kPictureRed), PictureSize{1920, 1080});
    state.rate = 25;
    state.position = 50;
    state.offline = std::make_shared<const std::vector<OfflineSpan>>(std::vector<OfflineSpan>{{1, 3, "/media/cam.mkv"}});
    auto surface = t::makeSurface(320, 180, 0xFF808080);
    auto cr = Cairo::Context::create(surface);
    paintPictureArea(cr, 320, 180, {.canvas = canvasOf(state), .offlineName = "cam.mkv"});
    surface->flush();
    t::writeShot(surface, "monitor-offline");
    int red = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) red += near(t::pixelAt(surface, x, y), kPictureRed);
    EXPECT_EQ(red, 0) << "no picture drawn";
}

TEST(MonitorPicture, PlaceholderRowsFollowTheHeight) {
    struct Case {
        double height;
        PlaceholderRows rows;
    };
    // The heights sit on both sides of the steps: the 28 px icon comes in at 40 and the first line
    // at 76. The icon is 48 px by 100, and the second line is there by 116 but not yet at 100.
    const Case cases[] = {{30, {0, false, false}},  {39.9, {0, false, false}}, {40, {28, false, false}},
                          {75, {28, false, false}}, {76, {28, true, false}},   {90, {28, true, false}},
                          {100, {48, true, false}}, {116, {48, true, true}},   {120, {48, true, true}}};
    for (const Case& c : cases) EXPECT_EQ(placeholderRows(c.height), c.rows) << c.height;

    // What is drawn: nothing at 30 px; at 90 the small icon and one line; at 120 taller, two lines.
    auto inkRows = [](const Cairo::RefPtr<Cairo::ImageSurface>& s) {
        int rows = 0;
        for (int y = 0; y < s->get_height(); ++y) {
            bool ink = false;
            // The scan of a row stops at its first pixel that is not black, so this counts rows
            // with something in them, however wide the drawing is.
            for (int x = 0; x < s->get_width() && !ink; ++x) ink = !near(t::pixelAt(s, x, y), kPictureBlack);
            rows += ink;
        }
        return rows;
    };
    PlaybackState empty;
    EXPECT_EQ(inkRows(paintArea(empty, 400, 30, "monitor-placeholder-30")), 0);
    const int at90 = inkRows(paintArea(empty, 400, 90, "monitor-placeholder-90"));
    const int at120 = inkRows(paintArea(empty, 400, 120, "monitor-placeholder-120"));
    // A 28 px icon cannot fill more than 28 rows, so a higher count means that the text line was
    // drawn as well. At 120 the icon alone is 20 px taller, and the second line has to add to
    // that.
    EXPECT_GT(at90, 28);
    EXPECT_GT(at120, at90 + 20);
    // A picture without a size is the placeholder too.
    EXPECT_EQ(canvasOf(showing(solid(4, 4, kPictureRed), std::nullopt)), MonitorCanvas::placeholder);
}

TEST(MonitorPicture, PixelsThatDoNotFitTheirBytesAreNotDrawn) {
    auto make = [](const std::function<void(eng::PreviewPicture&)>& spoil) {
        // The picture type is shared as const, so the cast is what lets a case damage its fields.
        // Each case makes its own picture, and the others keep their good values.
        auto p = std::const_pointer_cast<eng::PreviewPicture>(solid(16, 9, kPictureRed));
        spoil(*p);
        return eng::Picture(p);
    };
    struct Case {
        const char* name;
        std::function<void(eng::PreviewPicture&)> spoil;
    };
    // The good picture has 16 × 4 = 64 bytes a row and 9 rows, 576 in all. Ten rows would need 640
    // bytes, a width of 17 needs 68 a row, and a stride of 66 is not a multiple of four. Cairo's
    // image surfaces end at 32767 px a side.
    const Case cases[] = {
        {"stride shorter than a row", [](eng::PreviewPicture& p) { p.stride = 60; }},
        {"stride not whole pixels", [](eng::PreviewPicture& p) { p.stride = 66; }},
        {"rows past the bytes", [](eng::PreviewPicture& p) { p.height = 10; }},
        {"wider than the stride", [](eng::PreviewPicture& p) { p.width = 17; }},
        {"stride past the bytes", [](eng::PreviewPicture& p) { p.stride = 128; }},
        {"no bytes told", [](eng::PreviewPicture& p) { p.bytes = 0; }},
        {"no pixels", [](eng::PreviewPicture& p) { p.pixels.reset(); }},
        {"no width", [](eng::PreviewPicture& p) { p.width = 0; }},
        {"negative height", [](eng::PreviewPicture& p) { p.height = -9; }},
        {"past the surface limit", [](eng::PreviewPicture& p) { p.width = 40000; p.stride = 160000; p.height = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pic = make(c.spoil);
        EXPECT_FALSE(pictureFits(*pic));
        EXPECT_FALSE(pictureSurface(pic));
        const auto state = showing(pic, PictureSize{1920, 1080});
        // The size is valid, so the placeholder can only come from the pixels. The probe at (160,
        // 20) would be red if the picture were drawn, since 16:9 fills the whole area.
        EXPECT_EQ(canvasOf(state), MonitorCanvas::placeholder);
        const auto s = paintArea(state, 320, 180, "monitor-spoilt");
        EXPECT_FALSE(near(t::pixelAt(s, 160, 20), kPictureRed));
    }
    // Rows with padding at their ends are fine.
    auto padded = std::const_pointer_cast<eng::PreviewPicture>(solid(16, 9, kPictureRed));
    // Fifteen pixels use 60 of the 64 bytes in a row. The stride may be larger than the row, as
    // long as it is whole pixels and all rows fit the bytes.
    padded->width = 15;
    EXPECT_TRUE(pictureFits(*padded));
}

TEST(MonitorPicture, TheSurfaceWrapsThePixelsAndKeepsThePictureAlive) {
    auto pic = solid(16, 9, kPictureBlue);
    const std::uint8_t* pixels = pic->pixels.get();
    // The weak pointer sees whether the picture is alive without keeping it alive, which a second
    // shared pointer would do.
    std::weak_ptr<const eng::PreviewPicture> watch = pic;
    auto surface = pictureSurface(pic);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->get_data(), pixels) << "no copy";
    EXPECT_EQ(surface->get_stride(), 64);
    // The test gives up its own reference, so from here only the surface can keep the pixels
    // valid.
    pic.reset();
    EXPECT_FALSE(watch.expired()) << "the surface holds the picture";
    EXPECT_TRUE(near(t::pixelAt(surface, 3, 3), kPictureBlue));
    // Dropping the last reference to the surface must release the picture too, otherwise each
    // shown frame would stay in memory.
    surface.clear();
    EXPECT_TRUE(watch.expired());
}

TEST(TransportPaint, ShuttleBadgeAndMutedBar) {
    auto accentIn = [](int shuttle) {
        auto s = t::makeSurface(240, 40, 0xFF18181C);
        auto cr = Cairo::Context::create(s);
        paintTransportButtons(cr, 240, 40, false, shuttle);
        s->flush();
        t::writeShot(s, "transport-buttons-shuttle-" + std::to_string(shuttle));
        // The layout is asked for the same 240 × 40 that was painted, so the counted columns are
        // those of the badge and blue elsewhere in the row does not count.
        const auto b = transportButtons(240, 40);
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = static_cast<int>(b.shuttle.x); x < static_cast<int>(b.shuttle.x + b.shuttle.width); ++x)
                n += t::colourDistance(t::pixelAt(s, x, y), theme::selectionBlue) < 40;
        return n;
    };
    EXPECT_GT(accentIn(-4), 20);
    EXPECT_EQ(accentIn(0), 0);

    auto bar = [](double volume, bool muted, const std::string& shot) {
        auto s = t::makeSurface(88, 40, 0xFF18181C);
        auto cr = Cairo::Context::create(s);
        paintVolume(cr, 88, 40, volume, muted);
        s->flush();
        t::writeShot(s, shot);
        const auto v = volumeLayout(88, 40);
        int fill = 0;
        // One row of pixels is read, 2 px below the bar's top, so the count is the filled length
        // in pixels: 64 × 0.75 = 48. When muted, the same volume must leave no pixel in the audio
        // colour.
        for (int x = static_cast<int>(v.bar.x); x < static_cast<int>(v.bar.x + v.bar.width); ++x)
            fill += t::colourDistance(t::pixelAt(s, x, static_cast<int>(v.bar.y + 2)), theme::audio) < 20;
        return fill;
    };
    EXPECT_EQ(bar(0.75, true, "transport-volume-muted"), 0);
    EXPECT_EQ(bar(0.75, false, "transport-volume-75"), 48);  // 0.75 of the 64-px bar
}

}  // namespace
