// Pixels of a transcript row: the delete glyph in the warning colour at the row's end, the speaker
// chip's fill behind its text, and the divider under the row, with a shot of each kind of row.
#include <gtest/gtest.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include "tests/ui/support/shots.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_dialog_model.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_list_paint.hpp"

namespace {

namespace t = talvo::ui::testing;
using namespace talvo::ui::editor;

constexpr int kListW = 480;
constexpr int kListH = static_cast<int>(kTranscriptRowHeight);
constexpr std::uint32_t kSurface = 0xFF26262C;

int count(const Cairo::RefPtr<Cairo::ImageSurface>& s, int x0, int y0, int x1, int y1, std::uint32_t want,
          int tolerance = 30) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += t::colourDistance(t::pixelAt(s, x, y), want) <= tolerance ? 1 : 0;
    return n;
}

Cairo::RefPtr<Cairo::ImageSurface> row(const TranscriptRowLook& look, const std::string& shot) {
    auto surface = t::makeSurface(kListW, kListH, kSurface);
    auto cr = Cairo::Context::create(surface);
    paintTranscriptRow(cr, look, 0, kListW);
    surface->flush();
    t::writeShot(surface, shot);
    return surface;
}

TEST(TranscriptRowPaint, DeleteGlyphChipAndDivider) {
    const auto plain = row({.time = "01:02", .text = "Good morning and welcome to the show."}, "transcript-row-plain");
    const auto full = row({.time = "01:02", .speaker = "Speaker 1", .text = "Good morning and welcome to the show.",
                           .deletable = true, .divider = true},
                          "transcript-row-full");
    // The glyph's square at the end, vertically centred.
    const int gx = kListW - static_cast<int>(kTranscriptRowPad + kTranscriptDeleteSize);
    const int gy = static_cast<int>((kTranscriptRowHeight - kTranscriptDeleteSize) / 2);
    const int g = static_cast<int>(kTranscriptDeleteSize);
    EXPECT_GT(count(full, gx, gy, gx + g, gy + g, 0xFFE0726E), 20);
    EXPECT_EQ(count(plain, gx, gy, gx + g, gy + g, 0xFFE0726E), 0);
    // The chip's fill right after the time column; without a speaker only the text's soft edges
    // come near its colour there.
    const int cx = static_cast<int>(kTranscriptRowPad + kTranscriptTimeColumn);
    EXPECT_GT(count(full, cx, 8, cx + 50, 22, 0xFF2E2E2E, 4), 350);
    EXPECT_LT(count(plain, cx, 8, cx + 50, 22, 0xFF2E2E2E, 4), 60);
    // The divider: the row's last line, edge to edge.
    EXPECT_EQ(count(full, 0, kListH - 1, kListW, kListH, 0xFF333333, 4), kListW);
    EXPECT_EQ(count(plain, 0, kListH - 1, kListW, kListH, 0xFF333333, 4), 0);
}

}  // namespace
