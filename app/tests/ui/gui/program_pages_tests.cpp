// The real program's page bar clicked through the X server on the desktop's default theme: many
// switches between the five pages touch no widget already gone, and the program still closes cleanly.
#include <gtest/gtest.h>

#include "../support/program_under_test.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;

// The pages in the bar's order, with their accents; five 74-px items centred in the 1280-px window.
struct BarPage {
    const char* name;
    unsigned accent;
};
constexpr BarPage kPages[] = {
    {"media", 0x5A8DB8}, {"edit", 0x5B8CFF}, {"transcript", 0x9B6BD6}, {"audio", 0x44A37A}, {"deliver", 0x3551A6}};
constexpr int kItem = 74, kBarTop = 800 - 56;
int itemLeft(int index) { return 640 - 5 * kItem / 2 + index * kItem; }

// The item shows its accent (its icon and the indicator's top line) once its page is the current one.
bool lit(ProgramUnderTest& p, int index) {
    const fs::path whole = p.screenshot("pages-now");
    const fs::path item = whole.parent_path() / "pages-item.png";
    runCommand("convert " + shellQuoted(whole.string()) + " -crop " + std::to_string(kItem) + "x56+" +
               std::to_string(itemLeft(index)) + "+" + std::to_string(kBarTop) + " +repage " + shellQuoted(item.string()));
    return p.findColour(item, kPages[index].accent, 6).has_value();
}

TEST(ProgramPages, TwentySwitchesThroughAllPagesRaiseNoCriticalAndCloseCleanly) {
    ProgramUnderTest program;
    // Any critical warning ends the program at once.
    ASSERT_TRUE(program.start({.openbox = true, .environment = {{"G_DEBUG", "fatal-criticals"}}})) << program.why;
    ASSERT_TRUE(waitFor([&] { return program.title() == "Untitled — Talvo"; }, 60s)) << program.title();
    ASSERT_TRUE(waitFor([&] { return lit(program, 1); }, 30s));
    const int order[] = {0, 1, 3, 1, 2, 1, 4, 1, 0, 1, 3, 1, 2, 1, 4, 1, 0, 1, 3, 1};
    for (int index : order) {
        program.clickAt(itemLeft(index) + kItem / 2, kBarTop + 28);
        EXPECT_TRUE(waitFor([&] { return !program.running() || lit(program, index); }, 30s)) << kPages[index].name;
        ASSERT_TRUE(program.running()) << "ended on the way to " << kPages[index].name;
    }
    program.requestClose();
    EXPECT_EQ(program.waitExit(30s), 0);
}

}  // namespace
}  // namespace talvo::testing
