// The real program's page bar clicked through the X server on the desktop's default theme: many
// switches between the five pages touch no widget already gone, and the program still closes cleanly.
#include <gtest/gtest.h>

#include <cstdio>

#include "../support/program_under_test.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;

// The pages in the bar's order, with their accents; five 74-px items centred in the 1280-px window.
// Deliver's active icon is a gradient, the others' is in the accent.
struct BarPage {
    const char* name;
    unsigned accent;
    bool accentIcon = true;
};
constexpr BarPage kPages[] = {{"media", 0x5A8DB8},
                              {"edit", 0x5B8CFF},
                              {"transcript", 0x9B6BD6},
                              {"audio", 0x44A37A},
                              {"deliver", 0x3551A6, false}};
constexpr int kItem = 74, kBarTop = 800 - 56, kLine = 2;
int itemLeft(int index) { return 640 - 5 * kItem / 2 + index * kItem; }

// The share of the pixels in a rectangle of the screenshot that show the colour.
double colourShare(const fs::path& png, int x, int y, int w, int h, unsigned rgb, int tolerance) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%06X", rgb & 0xFFFFFF);
    const std::string out =
        runCommand("convert " + shellQuoted(png.string()) + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                   std::to_string(x) + "+" + std::to_string(y) + " +repage -fuzz " + std::to_string(tolerance * 100 / 255) +
                   "% -fill black +opaque '" + colour + "' -fill white -opaque '" + colour + "' -format '%[fx:mean]' info: 2>/dev/null");
    double share = 0;
    return std::sscanf(out.c_str(), "%lf", &share) == 1 ? share : 0;
}

// The item shows its page is the current one once the indicator has come to rest behind it, its top
// line in the page's accent across the item's whole width, and (but on Deliver) its icon in the accent.
bool lit(ProgramUnderTest& p, int index) {
    const fs::path whole = p.screenshot("pages-now");
    if (colourShare(whole, itemLeft(index), kBarTop, kItem, kLine, kPages[index].accent, 6) < 0.95) return false;
    if (!kPages[index].accentIcon) return true;
    const fs::path item = whole.parent_path() / "pages-item.png";
    runCommand("convert " + shellQuoted(whole.string()) + " -crop " + std::to_string(kItem) + "x" +
               std::to_string(56 - kLine) + "+" + std::to_string(itemLeft(index)) + "+" + std::to_string(kBarTop + kLine) +
               " +repage " + shellQuoted(item.string()));
    return p.findColour(item, kPages[index].accent, 6).has_value();
}

TEST(ProgramPages, TwentySwitchesThroughAllPagesRaiseNoCriticalAndCloseCleanly) {
    ProgramUnderTest program;
    // Any critical warning ends the program at once.
    ASSERT_TRUE(program.start({.openbox = true, .environment = {{"G_DEBUG", "fatal-criticals"}}})) << program.why;
    ASSERT_TRUE(waitFor([&] { return program.title() == "Untitled — Talvo"; }, 60s)) << program.title();
    // A loaded machine can take long to build a page and run its indicator's slide: the bounds are generous.
    ASSERT_TRUE(waitFor([&] { return lit(program, 1); }, 60s));
    const int order[] = {0, 1, 3, 1, 2, 1, 4, 1, 0, 1, 3, 1, 2, 1, 4, 1, 0, 1, 3, 1};
    for (int index : order) {
        program.clickAt(itemLeft(index) + kItem / 2, kBarTop + 28);
        EXPECT_TRUE(waitFor([&] { return !program.running() || lit(program, index); }, 60s)) << kPages[index].name;
        ASSERT_TRUE(program.running()) << "ended on the way to " << kPages[index].name;
    }
    program.requestClose();
    EXPECT_EQ(program.waitExit(30s), 0);
}

}  // namespace
}  // namespace talvo::testing
