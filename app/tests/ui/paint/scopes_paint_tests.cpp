// Pixels of the scopes panel: the spinner without data, the histogram's spike for a black frame,
// the vectorscope's centre for grey and its red target, and every mode on a test-pattern frame.
#include <gtest/gtest.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "tests/ui/support/pictures.hpp"
#include "tests/ui/support/shots.hpp"
#include "l10n/codegen_loader.hpp"
#include "ui/widget/editor/monitor/scopes_paint.hpp"
#include "ui/widget/editor/monitor/video_preview_paint.hpp"

namespace {

namespace t = talvo::ui::testing;
using namespace talvo::ui::editor;

// Each channel must be within 0..255. Nothing is clamped, so a larger value would spill into the
// channel above it.
std::uint32_t argb(int r, int g, int b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

// The measuring is the same for every mode; the mode is only a tag on the result. The panel draws
// the data only when that tag matches its own mode, as the spinner test shows.
ScopeData dataOf(ScopeMode mode, const talvo::service::engine::PreviewPicture& picture) {
    return ScopeData{mode, std::make_shared<const ScopeBlocks>(*measurePicture(picture, 15))};
}

// Paints just the scope's area over mid grey, so that black painted by the scope can be told from
// pixels it never touched. The data may be null, and it is held as a plain pointer, so it must
// outlive the call.
Cairo::RefPtr<Cairo::ImageSurface> area(ScopeMode mode, const ScopeData* data, int W, int H) {
    auto s = t::makeSurface(W, H, 0xFF808080);
    auto cr = Cairo::Context::create(s);
    ScopesPanelPaint p;
    p.mode = mode;
    p.data = data;
    paintScopeArea(cr, W, H, p);
    // Cairo may hold drawing back, so the surface is flushed before anyone reads its bytes.
    s->flush();
    return s;
}

// The sum of the three channels, 0 to 765, with alpha left out: mid grey 128, 128, 128 gives 384.
// The thresholds in the tests below are on this scale.
int brightness(std::uint32_t px) { return ((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF); }
// The brightest pixel within 1 px: a cell is smaller than a pixel and filtered over its neighbours.
int peakNear(const Cairo::RefPtr<Cairo::ImageSurface>& s, int x, int y) {
    int best = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // Neighbours outside the surface are skipped, so a corner such as (0, 0) can be probed
            // as well.
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < s->get_width() && py < s->get_height())
                best = std::max(best, brightness(t::pixelAt(s, px, py)));
        }
    return best;
}

TEST(ScopesPaint, NoDataOrOtherModeShowsBlackWithTheSpinner) {
    const auto grey = dataOf(ScopeMode::histogram, *t::solidPicture(8, 8, argb(128, 128, 128)));
    // Two ways to have nothing to draw: no data at all, and data measured for the histogram while
    // the waveform is asked for.
    for (const ScopeData* d : {static_cast<const ScopeData*>(nullptr), &grey}) {
        auto s = area(ScopeMode::waveform, d, 234, 176);
        EXPECT_EQ(t::pixelAt(s, 3, 3), 0xFF000000u);
        int lit = 0;
        // A window of 20 x 20 px round the middle of the area, 234 / 2 = 117 and 176 / 2 = 88.
        for (int y = 78; y < 98; ++y)
            for (int x = 107; x < 127; ++x) lit += brightness(t::pixelAt(s, x, y)) > 60;
        EXPECT_GT(lit, 4) << "the spinner's arc in the middle";
    }
}

TEST(ScopesPaint, BlackFrameHistogramSpikesAtTheLeftEdge) {
    const auto black = dataOf(ScopeMode::histogram, *t::solidPicture(32, 18, argb(0, 0, 0)));
    auto s = area(ScopeMode::histogram, &black, 234, 176);
    t::writeShot(s, "scopes_histogram_black");
    // Row 4 is close to the top of the 176 px area, so only a spike of nearly full height reaches
    // it.
    EXPECT_GT(brightness(t::pixelAt(s, 0, 4)), 200) << "full height at bin 0";
    EXPECT_LT(brightness(t::pixelAt(s, 117, 100)), 120) << "nothing in the middle but the graticule";
    EXPECT_LT(brightness(t::pixelAt(s, 200, 40)), 30);
}

TEST(ScopesPaint, VectorscopeGreyAtTheCentreRedUpAndLeft) {
    const double W = 234, H = 234;
    const auto grey = dataOf(ScopeMode::vectorscope, *t::solidPicture(20, 20, argb(128, 128, 128)));
    auto g = area(ScopeMode::vectorscope, &grey, 234, 234);
    EXPECT_GT(peakNear(g, 117, 117), 150);
    // Grey has no chroma, so nothing may be drawn away from the centre.
    EXPECT_LT(peakNear(g, 60, 60), 30);
    const auto red = dataOf(ScopeMode::vectorscope, *t::solidPicture(20, 20, argb(255, 0, 0)));
    auto r = area(ScopeMode::vectorscope, &red, 234, 234);
    // The engine's BT.709 buckets: Cb 98, Cr 255.
    const double x = (0.5 + 0.85 * (98 / 255.0 - 0.5)) * W, y = (0.5 - 0.85 * (255 / 255.0 - 0.5)) * H;
    // x is (0.5 + 0.85 * -0.1157) * 234, about 94, and y is 0.075 * 234 = 17.55. The casts cut
    // these to (93, 17), and the 1 px search of peakNear makes up for the fraction.
    EXPECT_GT(peakNear(r, static_cast<int>(x), static_cast<int>(y)), 60);
    // The limit is the same 150 that the grey frame has to exceed here, so a trace left at the
    // centre would be noticed.
    EXPECT_LT(peakNear(r, 117, 117), 150) << "only the graticule's cross at the centre";
}

TEST(ScopesPaint, OneColumnWaveformSitsOnTheLeftEdge) {
    // A frame one pixel wide has a single column to plot. White puts its trace at the top, and the
    // check at x = 6 makes sure that the column is not stretched across the panel.
    const auto one = dataOf(ScopeMode::waveform, *t::solidPicture(1, 200, argb(255, 255, 255)));
    auto s = area(ScopeMode::waveform, &one, 234, 176);
    EXPECT_GT(peakNear(s, 0, 0), 150);
    EXPECT_LT(peakNear(s, 6, 1), 30);
}

// A 320 × 180 frame of the moving test pattern, through ffmpeg; none when ffmpeg is missing.
talvo::service::engine::Picture testPattern() {
    // The file name is fixed, so a later run finds the earlier picture; the -y in the command lets
    // ffmpeg overwrite it instead of asking.
    const auto png = std::filesystem::temp_directory_path() / "talvo_scopes_testsrc2.png";
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=s=320x180 -frames:v 1 '" + png.string() + "'";
    // Any non-zero status counts, a failed run as well as a missing program. The caller then skips
    // its test.
    if (std::system(cmd.c_str()) != 0) return nullptr;
    auto image = Cairo::ImageSurface::create_from_png(png.string());
    // A PNG without alpha loads as RGB24, whose top byte is undefined. Painting it onto an ARGB32
    // surface gives every pixel a proper alpha before it is read.
    auto rgb = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, image->get_width(), image->get_height());
    auto cr = Cairo::Context::create(rgb);
    cr->set_source(image, 0, 0);
    cr->paint();
    rgb->flush();
    return t::makePicture(rgb->get_width(), rgb->get_height(), [&](int x, int y) { return t::pixelAt(rgb, x, y); });
}

TEST(ScopesPaint, EveryModeOnATestPattern) {
    auto frame = testPattern();
    if (!frame) GTEST_SKIP() << "no ffmpeg";
    // Matched to kScopeModes by index, so both must keep the same order or the shots and failure
    // messages carry the wrong name.
    const std::array<const char*, 4> names{"histogram", "waveform", "parade", "vectorscope"};
    for (std::size_t i = 0; i < 4; ++i) {
        const ScopeMode m = kScopeModes[i];
        const auto data = dataOf(m, *frame);
        const auto images = scopeImagesOf(*data.blocks);
        const auto l = scopesLayout(m);
        // The panel's height depends on the mode, so the surface is sized from the layout of the
        // mode being drawn.
        auto s = t::makeSurface(static_cast<int>(ScopesLayout::kWidth), static_cast<int>(l.height), 0xFF2A2A30);
        auto cr = Cairo::Context::create(s);
        ScopesPanelPaint p{m, &data, &images, 0, "Scopes", {"Histogram", "Waveform", "Parade", "Vectorscope"}};
        paintScopesPanel(cr, p);
        s->flush();
        t::writeShot(s, std::string("scopes_") + names[i]);
        int lit = 0;
        // Only every third pixel in both directions is read, so one lit sample stands for a block
        // of 3 x 3.
        for (int y = static_cast<int>(l.area.y); y < l.area.y + l.area.h; y += 3)
            for (int x = static_cast<int>(l.area.x); x < l.area.x + l.area.w; x += 3)
                lit += brightness(t::pixelAt(s, x, y)) > 90;
        EXPECT_GT(lit, 50) << names[i];
    }
}

// Each tab's label in every catalogue language is drawn whole inside its tab: "Vectorscope" and its
// translations are wider than a tab at the regular width and take the condensed one.
TEST(ScopesPaint, EveryTabLabelIsWholeInEveryLanguage) {
    const auto l = scopesLayout(ScopeMode::histogram);
    for (const char* locale : {"en_US", "de_DE", "pl_PL"}) {
        const auto catalogue = talvo::l10n::CodegenLoader::catalogue(locale);
        // The catalogue is dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(catalogue) << locale;
        ScopesPanelPaint p;
        p.mode = ScopeMode::vectorscope;
        for (std::size_t i = 0; i < 4; ++i) p.tabLabels[i] = catalogue->at(std::string(scopeModeKey(kScopeModes[i])));
        auto s = t::makeSurface(static_cast<int>(ScopesLayout::kWidth), static_cast<int>(scopesLayout(p.mode).height));
        auto cr = Cairo::Context::create(s);
        // This runs only after all four labels are filled in, because scopeTabStyle is given the
        // whole set along with the index.
        for (std::size_t i = 0; i < 4; ++i) {
            const double room = scopeTabRoom(l.tabs[i].w);
            const auto style = scopeTabStyle(cr, p.tabLabels, i, room, 0xFFFFFFFF);
            EXPECT_LE(textWidth(cr, p.tabLabels[i], style), room) << locale << " " << p.tabLabels[i];
            // A lower bound on the size, so that a label cannot pass the width check simply by
            // being shrunk until it is unreadable.
            EXPECT_GE(style.px, 8.5) << locale << " " << p.tabLabels[i];
        }
        paintScopesPanel(cr, p);
        t::writeShot(s, std::string("scopes-tabs-") + locale);
    }
}

}  // namespace
