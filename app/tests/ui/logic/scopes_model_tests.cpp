// The scopes panel's model: engine answers are checked before they are read, pictures are counted
// by the engine's rules, and the poll asks only for new pictures and mode changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "tests/ui/support/pictures.hpp"
#include "ui/widget/editor/monitor/scopes_model.hpp"

namespace {

using namespace talvo::ui::editor;
namespace t = talvo::ui::testing;

// Appends the value with its lowest byte first, whatever the byte order of the machine: 0x1234
// becomes 34 12 00 00.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One block's header as four 32-bit numbers. The kind is a single bit, so kinds can be joined into
// a request mask; the width is the number of bytes per count.
struct Header {
    std::uint32_t kind, columns, rows, width;
};
// An answer of blocks with the given headers, their counts zero except the first, set to `first`.
std::vector<std::uint8_t> answer(const std::vector<Header>& blocks, std::uint32_t first = 7) {
    // Layout: the number of blocks, then for each block its 16-byte header followed directly by
    // columns × rows × width bytes of counts.
    std::vector<std::uint8_t> out;
    putU32(out, static_cast<std::uint32_t>(blocks.size()));
    for (const auto& b : blocks) {
        putU32(out, b.kind);
        putU32(out, b.columns);
        putU32(out, b.rows);
        putU32(out, b.width);
        // The offset is kept as an index because resize() may move the buffer. Widening columns to
        // size_t first keeps the product from wrapping in 32 bits.
        const std::size_t at = out.size();
        out.resize(at + std::size_t{b.columns} * b.rows * b.width, 0);
        // Two bytes are written whatever the width, and the rest stay zero. That reads back
        // correctly as a two-byte or four-byte count as long as `first` is at most 65535.
        if (b.width >= 2 && b.columns * b.rows > 0) {
            out[at] = static_cast<std::uint8_t>(first);
            out[at + 1] = static_cast<std::uint8_t>(first >> 8);
        }
    }
    return out;
}

// The parade has 768 rows because it holds three grids of 256 rows, one after the other, for red,
// green and blue.
const Header kHist{1, 256, 4, 4}, kWave{2, 256, 256, 2}, kParade{4, 256, 768, 2}, kVector{8, 256, 256, 2};

TEST(ScopesDecode, AllFourBlocksReadInOrderWithTheirCounts) {
    auto bytes = answer({kHist, kWave, kParade, kVector}, 0x1234);
    // 4 bytes for the block count, 4 × 16 for the headers, then 4,096 + 131,072 + 393,216 +
    // 131,072 bytes of counts.
    ASSERT_EQ(bytes.size(), 659'524u);
    const auto d = decodeScopeBlocks(bytes);
    ASSERT_TRUE(d.blocks) << d.problem;
    for (auto m : kScopeModes) EXPECT_TRUE(d.blocks->has(m));
    EXPECT_EQ((*d.blocks->histogram)[0][0], 0x1234u);
    EXPECT_EQ(d.blocks->waveform[0], 0x1234);
    EXPECT_EQ(d.blocks->parade.size(), 3 * kGridCells);
    EXPECT_EQ(d.blocks->vector[0], 0x1234);
    // An answer may hold fewer than four blocks; the grids it lacks must read as absent, not as
    // zero counts.
    const auto one = decodeScopeBlocks(answer({kWave}));
    ASSERT_TRUE(one.blocks);
    EXPECT_TRUE(one.blocks->has(ScopeMode::waveform));
    EXPECT_FALSE(one.blocks->has(ScopeMode::histogram));
}

TEST(ScopesDecode, MisshapenAnswersGiveNoData) {
    auto full = answer({kHist, kWave});
    auto longer = full;
    longer.push_back(0);
    auto cut = full;
    cut.pop_back();
    auto five = answer({kHist, kWave, kParade, kVector});
    // Changes the lowest byte of the block count, so it claims five while four blocks follow.
    five[0] = 5;
    std::vector<std::uint8_t> zero{0, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // The cut header ends after 12 bytes: the block count and half of a 16-byte header. The cases
    // built by answer() alone have the right total length for what their headers claim, so they
    // fail on kind, order or shape and not on size.
    const std::vector<Case> cases{
        {"empty", {}},
        {"three bytes", {1, 0, 0}},
        {"no blocks", zero},
        {"five blocks", five},
        {"one byte too many", longer},
        {"one byte short", cut},
        {"header cut", std::vector<std::uint8_t>(full.begin(), full.begin() + 12)},
        {"unknown kind", answer({{16, 256, 4, 4}})},
        {"kinds out of order", answer({kWave, kHist})},
        {"kind twice", answer({kWave, kWave})},
        {"columns not 256", answer({{1, 255, 4, 4}})},
        {"histogram rows", answer({{1, 256, 5, 4}})},
        {"histogram two-byte counts", answer({{1, 256, 4, 2}})},
        {"parade rows of a waveform", answer({{4, 256, 256, 2}})},
        {"vector four-byte counts", answer({{8, 256, 256, 4}})},
        {"count says two, one present", [&] {
             auto b = answer({kHist});
             b[0] = 2;
             return b;
         }()},
    };
    for (const auto& c : cases) {
        const auto d = decodeScopeBlocks(c.bytes);
        EXPECT_FALSE(d.blocks) << c.what;
        // A refusal has to come with a reason, which other tests print when decoding fails
        // unexpectedly.
        EXPECT_FALSE(d.problem.empty()) << c.what;
    }
}

// Builds an opaque colour. The parts are not masked, so a value outside 0 to 255 would spill into
// its neighbours.
std::uint32_t argb(int r, int g, int b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

TEST(ScopesMeasure, SolidPicturesLandWhereTheEngineCountsThem) {
    struct Case {
        const char* what;
        std::uint32_t colour;
        std::array<int, 4> bins;  // red, green, blue, luma
        int cb, cr;
    };
    // Pure red: Cb = -0.2126 / 1.8556 → round((0.5 - 0.11457) 255) = 98; Cr = 0.7874 / 1.5748 = 0.5 → 255.
    const std::vector<Case> cases{
        {"black", argb(0, 0, 0), {0, 0, 0, 0}, 128, 128},
        {"grey 128", argb(128, 128, 128), {128, 128, 128, 128}, 128, 128},
        {"white", argb(255, 255, 255), {255, 255, 255, 255}, 128, 128},
        {"red", argb(255, 0, 0), {255, 0, 0, 54}, 98, 255},
    };
    for (const auto& c : cases) {
        auto pic = t::solidPicture(40, 30, c.colour);
        // 15 is 1 + 2 + 4 + 8, which asks for the four grids at once.
        const auto b = measurePicture(*pic, 15);
        ASSERT_TRUE(b) << c.what;
        // A solid picture puts its 40 × 30 = 1200 pixels into one bin per channel.
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ((*b->histogram)[ch][c.bins[ch]], 1200u) << c.what << " channel " << ch;
        // The vectorscope is indexed with Cr as the row and Cb as the column; swapping them would
        // show up in the red case, where they differ.
        EXPECT_EQ(b->vector[c.cr * 256 + c.cb], 1200) << c.what;
        // 40 columns spread over buckets column × 256 / 40: 30 rows each.
        EXPECT_EQ(b->waveform[0 * 256 + c.bins[3]], 30) << c.what;
        // Column 1 goes to bucket 1 × 256 / 40 = 6, so buckets 1 to 5 receive nothing.
        EXPECT_EQ(b->waveform[6 * 256 + c.bins[3]], 30) << c.what;
        EXPECT_EQ(b->waveform[1 * 256 + c.bins[3]], 0) << c.what << ": buckets between used ones stay empty";
        // Skipping one whole grid reaches the green part of the parade.
        EXPECT_EQ(b->parade[kGridCells + 0 * 256 + c.bins[1]], 30) << c.what;
    }
}

TEST(ScopesMeasure, OnePixelWidePutsEveryPixelInBucketZeroAndPremultipliedIsUndone) {
    auto tall = t::solidPicture(1, 300, argb(128, 128, 128));
    // The mask 2 asks for the waveform alone, so the histogram must stay unset.
    const auto b = measurePicture(*tall, 2);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->waveform[128], 300);
    EXPECT_FALSE(b->histogram);
    // Half-transparent white premultiplied to 128: counted as white.
    auto half = t::solidPicture(2, 2, 0x80808080);
    // Undoing the premultiplication gives (128 × 255 + 64) / 128 = 255 in whole numbers.
    const auto h = measurePicture(*half, 1);
    ASSERT_TRUE(h);
    EXPECT_EQ((*h->histogram)[0][255], 4u);
}

// The counting rules one pixel at a time, as plainly as they read.
ScopeBlocks countedPlainly(const talvo::service::engine::PreviewPicture& p) {
    ScopeBlocks out;
    out.histogram.emplace();
    out.waveform.assign(kGridCells, 0);
    out.parade.assign(3 * kGridCells, 0);
    out.vector.assign(kGridCells, 0);
    // Clamping comes before rounding, so the result is a valid index from 0 to 255. Halves round
    // up here: 127.5 gives 128.
    const auto code = [](double x) { return static_cast<int>(std::round(std::clamp(x * 255.0, 0.0, 255.0))); };
    // Grid counts have 16 bits and stop at 65535; a plain increment would wrap a very full cell
    // back to zero.
    const auto bump = [](std::uint16_t& n) { n = n == 65535 ? n : n + 1; };
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Pixel bytes lie as blue, green, red, alpha. Rows are reached through the stride, so
            // padding at their ends is skipped.
            const std::uint8_t* px = p.pixels.get() + y * p.stride + 4 * x;
            const int a = px[3];
            // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128. Alpha 0 returns 0 to avoid dividing by zero, and the cap covers a colour larger
            // than its alpha.
            const auto undo = [a](int c) { return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a); };
            const int R = undo(px[2]), G = undo(px[1]), B = undo(px[0]);
            // The grids are compared cell by cell without tolerance, so the float arithmetic
            // matters: another rounding close to a half would put a pixel one level away.
            const float r = R / 255.0f, g = G / 255.0f, b = B / 255.0f;
            const float Y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            // The column is already multiplied by 256, making it the offset of the bucket's first
            // cell, to which a level is added.
            const int luma = code(Y), column = std::min(255, x * 256 / p.width) * 256;
            ++(*out.histogram)[0][R];
            ++(*out.histogram)[1][G];
            ++(*out.histogram)[2][B];
            ++(*out.histogram)[3][luma];
            bump(out.waveform[column + luma]);
            for (int c = 0; c < 3; ++c) bump(out.parade[c * kGridCells + column + (c == 0 ? R : c == 1 ? G : B)]);
            // The colour difference runs from -0.5 to 0.5; adding 0.5 puts neutral colours in the
            // middle of the grid.
            const int cb = code(static_cast<double>((b - Y) / 1.8556f) + 0.5);
            const int cr = code(static_cast<double>((r - Y) / 1.5748f) + 0.5);
            bump(out.vector[cr * 256 + cb]);
        }
    return out;
}

TEST(ScopesMeasure, LargePicturesCountAsEveryPixelOneByOne) {
    // Counted whole and in parts; noise, premultiplied rows below the first third, and
    // padded rows. A solid one fills one vectorscope cell far past what a count holds.
    std::uint32_t seed = 12345;
    // Unsigned arithmetic wraps by definition, so the fixed seed gives the same noise in each run.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    auto noisy = t::makePicture(1200, 900, [&](int, int y) {
        const std::uint32_t v = next();
        if (y < 300) return v | 0xFF000000u;
        const std::uint32_t a = v >> 24;
        // Premultiplies one channel and puts it back in its place: 200 at alpha 128 becomes 25600
        // / 255 = 100. The shift binds last, after the division.
        const auto part = [&](int shift) { return ((v >> shift) & 0xFF) * a / 255 << shift; };
        return a << 24 | part(16) | part(8) | part(0);
    });
    // A width of 1001 does not divide evenly into 256 buckets, so some get three columns and
    // others four.
    auto ramps = t::makePicture(1001, 700, [](int x, int y) {
        return 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF);
    });
    // The same rows 12 bytes apart from each other.
    auto padded = std::make_shared<talvo::service::engine::PreviewPicture>();
    padded->width = ramps->width;
    padded->height = ramps->height;
    padded->stride = ramps->stride + 12;
    padded->bytes = static_cast<std::size_t>(padded->stride) * padded->height;
    // The array starts zeroed, so the 12 padding bytes stay zero. Counting them as pixels would
    // add black and break the comparison.
    padded->pixels = std::make_unique<std::uint8_t[]>(padded->bytes);
    for (int y = 0; y < ramps->height; ++y)
        std::memcpy(padded->pixels.get() + y * padded->stride, ramps->pixels.get() + y * ramps->stride, ramps->stride);
    // One vectorscope cell gets 1200 × 900 = 1,080,000 hits. A waveform bucket gets at most 5
    // columns of 900 pixels, or 4,500, and stays below the limit.
    auto solid = t::solidPicture(1200, 900, argb(200, 40, 90));
    using Shown = const talvo::service::engine::PreviewPicture*;
    for (Shown pic : std::initializer_list<Shown>{noisy.get(), padded.get(), solid.get()}) {
        const ScopeBlocks plain = countedPlainly(*pic);
        // Counting in three parts must give the same result as in one. For the solid picture this
        // also means that adding up the parts has to stop at 65535 and not wrap.
        for (std::size_t parts : {1, 3}) {
            const auto b = measurePicture(*pic, 15, parts);
            ASSERT_TRUE(b);
            EXPECT_EQ(*b->histogram, *plain.histogram) << pic->width << " in " << parts;
            EXPECT_EQ(b->waveform, plain.waveform) << pic->width << " in " << parts;
            EXPECT_EQ(b->parade, plain.parade) << pic->width << " in " << parts;
            EXPECT_EQ(b->vector, plain.vector) << pic->width << " in " << parts;
        }
    }
    // 9 is 1 + 8: the histogram, with its wider counts, and the vectorscope.
    const auto full = measurePicture(*solid, 9, 3);
    EXPECT_EQ((*full->histogram)[0][200], 1'080'000u) << "the histogram counts in full";
    EXPECT_EQ(*std::max_element(full->vector.begin(), full->vector.end()), 65535) << "a grid cell stops at its top";
}

TEST(ScopesMeasure, PicturesThatDoNotFitTheirBytesGiveNothing) {
    struct Case {
        const char* what;
        std::function<void(talvo::service::engine::PreviewPicture&)> spoil;
    };
    const std::vector<Case> cases{
        {"0 x 0", [](auto& p) { p.width = p.height = 0; }},
        {"negative width", [](auto& p) { p.width = -4; }},
        {"stride below the width", [](auto& p) { p.stride = 4 * p.width - 1; }},
        {"one row too many", [](auto& p) { p.height += 1; }},
        {"bytes one short", [](auto& p) { p.bytes -= 1; }},
        {"no pixels", [](auto& p) { p.pixels.reset(); }},
    };
    for (const auto& c : cases) {
        // A new picture for each case, since spoiling changes it in place.
        auto pic = t::makePicture(8, 6, [](int, int) { return 0xFF336699u; });
        c.spoil(*pic);
        EXPECT_FALSE(measurePicture(*pic, 15)) << c.what;
    }
    // The same picture unspoiled is accepted, which shows that the refusals above come from the
    // changed field.
    auto ok = t::makePicture(8, 6, [](int, int) { return 0xFF336699u; });
    EXPECT_TRUE(measurePicture(*ok, 15));
    EXPECT_FALSE(measurePicture(*ok, 16)) << "no known kind asked";
}

TEST(ScopesHeights, BlackFramePeaksAtOneAndSpikesBinZero) {
    // The 16 × 9 = 144 pixels all sit in bin 0, which must reach full height while the empty bins
    // stay at exactly zero.
    auto black = measurePicture(*t::solidPicture(16, 9, argb(0, 0, 0)), 1);
    const auto hgt = histogramHeights(*black->histogram);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(hgt[c][0], 1.0);
        for (int j = 1; j < 256; ++j) ASSERT_EQ(hgt[c][j], 0.0);
    }
    ScopeHistogram h{};
    // The peak is 100 in bin 200, so bin 10 gets 50 / 100 = 0.5. Bin 255 would reach 10,000 / 100
    // = 100 and is cut to 1.
    h[0][10] = 50;
    h[0][200] = 100;
    h[0][255] = 10'000;
    const auto v = histogramHeights(h);
    EXPECT_DOUBLE_EQ(v[0][10], 0.5);
    EXPECT_DOUBLE_EQ(v[0][200], 1.0);
    EXPECT_DOUBLE_EQ(v[0][255], 1.0) << "clipped whites are clamped, not the peak";
}

TEST(ScopesImages, CellsAddAsDotsWouldAndSaturate) {
    ScopeBlocks b;
    b.waveform.assign(kGridCells, 0);
    b.waveform[0 * 256 + 255] = 1;  // bucket 0, level 255: top left
    b.waveform[255 * 256 + 0] = 100;  // bucket 255, level 0: bottom right
    // Grid cells are stored bucket by bucket, image pixels row by row with level 255 on top. Cell
    // (0, 255) therefore becomes pixel 0 and cell (255, 0) the last one.
    const auto img = waveformImage(b, 0xFFFF0000, 0.22);
    ASSERT_EQ(img.pixels.size(), kGridCells);
    // 0.22 × 255 = 56.1, or 0x38, in both alpha and red, because the image is premultiplied. A
    // hundred such dots would add up far past 255.
    EXPECT_EQ(img.pixels[0], 0x38380000u) << "one dot: 22 % of red";
    EXPECT_EQ(img.pixels[255 * 256 + 255], 0xFFFF0000u) << "a hundred dots saturate";
    EXPECT_EQ(img.pixels[1], 0u);
    b.vector.assign(kGridCells, 0);
    b.vector[255 * 256 + 98] = 1;  // pure red: Cr 255 on the top row, Cb 98
    const auto vec = vectorImage(b, 0xFF8BC34A, 0.25);
    EXPECT_NE(vec.pixels[98], 0u);
    EXPECT_TRUE(paradeImage(b, {1, 2, 3}, 0.2).pixels.empty()) << "a grid not measured draws nothing";
}

TEST(ScopesPollRules, RequestsOnlyForNewPicturesAndModeChanges) {
    ScopesPoll poll;
    EXPECT_FALSE(poll.tick(nullptr)) << "no picture, no request";
    // Kept in a variable because later calls pass this same picture again and compare against it.
    talvo::service::engine::Picture a = t::solidPicture(4, 4, argb(1, 2, 3));
    auto first = poll.tick(a);
    ASSERT_TRUE(first) << "opening over a paused preview measures at once";
    EXPECT_EQ(first->mode, ScopeMode::histogram);
    EXPECT_FALSE(poll.tick(t::solidPicture(4, 4, 0xFF000000))) << "busy: nothing more";
    EXPECT_TRUE(poll.showsSpinner());
    poll.answered(*first, measurePicture(*a, 1));
    EXPECT_FALSE(poll.showsSpinner());
    EXPECT_FALSE(poll.tick(a)) << "an unchanged picture costs nothing";

    // setMode() returns the request itself, so the caller need not wait for the next tick.
    auto switched = poll.setMode(ScopeMode::vectorscope);
    ASSERT_TRUE(switched) << "a mode change measures the kept picture without a new one";
    EXPECT_TRUE(poll.showsSpinner()) << "the old data belongs to the old mode";
    EXPECT_EQ(switched->picture, a);
    poll.answered(*first, measurePicture(*a, 1));
    EXPECT_TRUE(poll.showsSpinner()) << "a late answer for the old mode is dropped";
    // One request is answered three times here. The refusal and the blocks without a vectorscope
    // leave the spinner on, and the matching grid then clears it.
    poll.answered(*switched, std::nullopt);
    EXPECT_TRUE(poll.showsSpinner()) << "a refused answer keeps the spinner";
    poll.answered(*switched, measurePicture(*a, 1));
    EXPECT_TRUE(poll.showsSpinner()) << "blocks without the mode's grid are no data for it";
    poll.answered(*switched, measurePicture(*a, 8));
    EXPECT_FALSE(poll.showsSpinner());
    EXPECT_FALSE(poll.busy());
}

TEST(ScopesGeometry, AreaIsFourToThreeOrSquare) {
    const auto l = scopesLayout(ScopeMode::histogram);
    // 234 × 3 / 4 = 175.5, rounded to 176.
    EXPECT_EQ(l.area.w, 234);
    EXPECT_EQ(l.area.h, 176);
    EXPECT_EQ(scopesLayout(ScopeMode::vectorscope).area.h, 234);
    // The tabs follow the order of kScopeModes, so the centre of tab i must give mode i.
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& tab = l.tabs[i];
        EXPECT_EQ(scopeTabAt(l, tab.x + tab.w / 2, tab.y + tab.h / 2), kScopeModes[i]);
    }
    EXPECT_FALSE(scopeTabAt(l, l.area.x + 5, l.area.y + 5));
}

// Over a picture lower than the panel, the area shrinks to the height given, keeping its ratio,
// centred under the tabs; the header and tabs stay put.
TEST(ScopesGeometry, ALowPictureShrinksTheAreaNotThePanelsWidth) {
    // The full panel is 238 high with an area of 176, which leaves 62 for the header, tabs and
    // spacing. At 200 the area gets 138, and 4:3 makes it 184 wide. At 40 nothing is left for the
    // area, and the height stays at 62 instead of shrinking further.
    struct Case {
        ScopeMode mode;
        double maxHeight;
        double height, areaW, areaH;
    } cases[] = {
        {ScopeMode::histogram, 1000, 238, 234, 176},
        {ScopeMode::histogram, 238, 238, 234, 176},
        {ScopeMode::histogram, 200, 200, 184, 138},
        {ScopeMode::vectorscope, 200, 200, 138, 138},
        {ScopeMode::vectorscope, 40, 62, 0, 0},
    };
    for (const auto& c : cases) {
        const auto full = scopesLayout(c.mode);
        const auto l = scopesLayout(c.mode, c.maxHeight);
        EXPECT_EQ(l.height, c.height) << c.maxHeight;
        EXPECT_EQ(l.area.w, c.areaW) << c.maxHeight;
        EXPECT_EQ(l.area.h, c.areaH) << c.maxHeight;
        EXPECT_EQ(l.area.y, full.area.y) << c.maxHeight;
        // Half a pixel of tolerance leaves room for a left edge placed on whole pixels.
        EXPECT_NEAR(l.area.x + l.area.w / 2, full.area.x + full.area.w / 2, 0.5) << c.maxHeight;
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(l.tabs[i].x, full.tabs[i].x) << c.maxHeight;
    }
}

}  // namespace

namespace {

using pyrane::core::Completer;
using pyrane::core::Task;
using pyrane::core::VirtualEventLoop;

// A scripted engine behind the driver: records every request and answers what the test says.
struct ScriptedScopes {
    VirtualEventLoop loop;
    ScopesView view;
    // The frame and kind mask of each request, in the order they came in.
    std::vector<std::pair<std::int64_t, std::uint32_t>> asked;
    std::function<Task<std::vector<std::uint8_t>>(std::uint32_t)> answer;
    int redraws = 0;

    // The ports capture this object's address, so it has to outlive the driver and stay where it
    // is; the tests declare it before the driver. The view is read anew on each call, which lets a
    // test change it between polls.
    ScopesPorts ports() {
        ScopesPorts p;
        p.view = [this] { return view; };
        p.programme = [this](std::int64_t frame, std::uint32_t kinds) {
            // Recorded before answering, so a request whose answer throws is still counted.
            asked.emplace_back(frame, kinds);
            return answer(kinds);
        };
        // Runs the work at once on the calling thread, so counting needs no real threads or
        // waiting.
        p.offThread = [](std::function<void()> work) { work(); };
        p.redraw = [this] { ++redraws; };
        return p;
    }
};

std::vector<std::uint8_t> engineAnswer(std::uint32_t kinds) {
    std::vector<Header> hs;
    // Listed by rising kind, because the decoder refuses blocks in another order.
    for (const auto& h : {kHist, kWave, kParade, kVector})
        if (kinds & h.kind) hs.push_back(h);
    return answer(hs);
}

TEST(ScopesDriverRules, AsksTheEngineForTheShownFrameOnlyWhenThePictureIsNew) {
    ScriptedScopes e;
    e.answer = [](std::uint32_t k) { return Task<std::vector<std::uint8_t>>::fromValue(engineAnswer(k)); };
    auto pic = t::makePicture(4, 4, [](int, int) { return 0xFF000000u; });
    // The picture's own frame differs from the 7 in the view, so the request shows which of the
    // two was used.
    pic->frame = 42;
    e.view = {pic, true, 7};
    {
        // The inner scope ends the driver's life before the last check, as closing the panel
        // would.
        ScopesDriver d(e.ports(), e.loop);
        e.loop.runUntilIdle();
        ASSERT_EQ(e.asked.size(), 1u) << "opening over a paused preview asks at once";
        EXPECT_EQ(e.asked[0], (std::pair<std::int64_t, std::uint32_t>{42, 1}));
        EXPECT_FALSE(d.poll().showsSpinner());
        e.loop.advance(std::chrono::milliseconds(450));
        EXPECT_EQ(e.asked.size(), 1u) << "an unchanged picture is not asked for again";

        d.setMode(ScopeMode::parade);
        // The mode change asks straight away, before the loop runs again.
        EXPECT_EQ(e.asked.size(), 2u);
        EXPECT_EQ(e.asked[1].second, 4u) << "the mode's own kind bit";
        e.loop.runUntilIdle();
        EXPECT_FALSE(d.poll().showsSpinner());

        auto next = t::makePicture(4, 4, [](int, int) { return 0xFF000000u; });  // frame unknown: the playhead
        e.view = {next, true, 9};
        e.loop.advance(kScopesPoll);
        ASSERT_EQ(e.asked.size(), 3u);
        // Without a frame of its own the picture takes the view's 9, and the mask is still the
        // parade's 4.
        EXPECT_EQ(e.asked[2], (std::pair<std::int64_t, std::uint32_t>{9, 4}));
    }
    // A new picture would cause a request if a poll were still running after the driver is gone.
    e.view.picture = t::makePicture(4, 4, [](int, int) { return 0xFF000000u; });
    e.loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(e.asked.size(), 3u) << "a closed panel asks nothing";
}

TEST(ScopesDriverRules, ModeSwitchWhilePausedShowsTheSpinnerUntilItsAnswer) {
    ScriptedScopes e;
    std::vector<Completer<std::vector<std::uint8_t>>> held;
    // Answers are held open so that the test decides when each one arrives.
    e.answer = [&](std::uint32_t) {
        held.emplace_back(e.loop);
        return held.back().task();
    };
    e.view = {t::solidPicture(4, 4, 0xFF808080), true, 0};
    ScopesDriver d(e.ports(), e.loop);
    // The loop has not run yet, so held[0] exists because the driver already asked while being
    // constructed.
    held[0].complete(engineAnswer(1));
    e.loop.runUntilIdle();
    EXPECT_FALSE(d.poll().showsSpinner());
    d.setMode(ScopeMode::waveform);
    e.loop.advance(std::chrono::milliseconds(600));
    EXPECT_TRUE(d.poll().showsSpinner());
    // Polls during the wait add no request: one from opening and one from the mode switch.
    EXPECT_EQ(held.size(), 2u);
    held[1].complete(engineAnswer(2));
    e.loop.runUntilIdle();
    EXPECT_FALSE(d.poll().showsSpinner());
}

TEST(ScopesDriverRules, RefusedOrMisshapenAnswersLeaveNoData) {
    struct Case {
        const char* what;
        std::function<Task<std::vector<std::uint8_t>>(std::uint32_t)> answer;
    };
    // The refusal arrives through the task, while the last case throws before a task exists; both
    // must end the busy state. The kind 8 answer is well formed but lacks the histogram that was
    // asked for.
    const std::vector<Case> cases{
        {"engine refusal",
         [](std::uint32_t) {
             return Task<std::vector<std::uint8_t>>::fromError(std::make_exception_ptr(std::runtime_error("scopes.frame")));
         }},
        {"empty", [](std::uint32_t) { return Task<std::vector<std::uint8_t>>::fromValue({}); }},
        {"short",
         [](std::uint32_t k) {
             auto b = engineAnswer(k);
             b.resize(b.size() / 2);
             return Task<std::vector<std::uint8_t>>::fromValue(b);
         }},
        {"another kind than asked", [](std::uint32_t) { return Task<std::vector<std::uint8_t>>::fromValue(engineAnswer(8)); }},
        {"asking throws", [](std::uint32_t) -> Task<std::vector<std::uint8_t>> { throw std::runtime_error("gone"); }},
    };
    for (const auto& c : cases) {
        ScriptedScopes e;
        e.answer = c.answer;
        e.view = {t::solidPicture(4, 4, 0xFF808080), true, 0};
        ScopesDriver d(e.ports(), e.loop);
        e.loop.runUntilIdle();
        EXPECT_TRUE(d.poll().showsSpinner()) << c.what;
        EXPECT_FALSE(d.poll().busy()) << c.what << ": the next picture is asked for";
    }
}

TEST(ScopesDriverRules, FilePreviewsAreCountedFromThePictureWithoutTheEngine) {
    ScriptedScopes e;
    e.answer = [](std::uint32_t k) { return Task<std::vector<std::uint8_t>>::fromValue(engineAnswer(k)); };
    // The false flag marks a picture to be counted locally. The scripted engine would still
    // answer, so an empty request list shows it was left alone.
    e.view = {t::solidPicture(10, 10, 0xFF808080), false, 0};
    ScopesDriver d(e.ports(), e.loop);
    e.loop.runUntilIdle();
    EXPECT_TRUE(e.asked.empty());
    ASSERT_TRUE(d.poll().data());
    // Channel 3 is luma, and 10 × 10 grey pixels fall into bin 128.
    EXPECT_EQ((*d.poll().data()->blocks->histogram)[3][128], 100u);
    // A 0 × 0 picture: nothing counted, nothing drawn.
    ScriptedScopes z;
    z.view = {std::make_shared<talvo::service::engine::PreviewPicture>(), false, 0};
    ScopesDriver none(z.ports(), z.loop);
    z.loop.runUntilIdle();
    EXPECT_TRUE(none.poll().showsSpinner());
    // An uncountable picture must not leave the poll busy, or later pictures would not be
    // measured.
    EXPECT_FALSE(none.poll().busy());
}

}  // namespace
