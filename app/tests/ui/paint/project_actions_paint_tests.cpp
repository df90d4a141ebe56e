// The project thumbnail made from the monitor's still (scaled off the UI thread, stored as PNG),
// and the pin of the recent-projects rows.
#include <gtest/gtest.h>

#include <cstring>

#include "../../state/state_fixture.hpp"
#include "service/project/small_stores.hpp"
#include "tests/ui/support/shots.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/shell/project_actions_paint.hpp"

namespace talvo::testing {
namespace {

namespace shots = ui::testing;
using service::engine::Picture;
using service::engine::PreviewPicture;

// A still of one colour, as the monitor holds it (premultiplied ARGB32 rows).
Picture still(int width, int height, std::uint32_t argb) {
    auto picture = std::make_shared<PreviewPicture>();
    picture->width = width;
    picture->height = height;
    // Rows are packed with no padding, so the pixels are one run of width * 4 * height bytes and
    // the loop below can fill them without stepping row by row.
    picture->stride = width * 4;
    picture->bytes = std::size_t(picture->stride) * height;
    picture->pixels = std::make_unique<std::uint8_t[]>(picture->bytes);
    // The colour is copied in the machine's own byte order, which is how Cairo reads ARGB32. It
    // must already be premultiplied; an opaque colour such as 0xFF3366CC is the same either way.
    for (std::size_t i = 0; i < picture->bytes; i += 4) std::memcpy(&picture->pixels[i], &argb, 4);
    return picture;
}

class ProjectThumb : public StateTest {};

TEST_F(ProjectThumb, ThumbnailsKeepTheAspectWithinThreeHundredTwentyPixels) {
    struct Case {
        int width, height;
        // The size expected in the stored PNG, or nullopt where no thumbnail may be stored at all.
        std::optional<std::pair<int, int>> stored;
    };
    // 1920 x 1080 shrinks by 320 / 1920 = 1/6 to 320 x 180. 300 x 200 already fits and is not
    // enlarged. 1000 x 1 would shrink to a height of 0.32 px, less than one row, so no file is
    // expected.
    const Case cases[] = {{1920, 1080, std::pair{320, 180}}, {300, 200, std::pair{300, 200}}, {1000, 1, std::nullopt}};
    for (const auto& c : cases) {
        // The size goes into the project's name so that each case looks up its own thumbnail and
        // cannot find one left by the case before.
        const std::string project = (home / (std::to_string(c.width) + "x" + std::to_string(c.height) + ".apv")).string();
        auto picture = still(c.width, c.height, 0xFF3366CC);
        await(ui::editor::captureProjectThumb(project, picture));
        // The still is let go of once the thumbnail is made.
        EXPECT_EQ(picture.use_count(), 1);
        const auto file = await(project::RecentProjectsStore::findThumb(project));
        ASSERT_EQ(file.has_value(), c.stored.has_value()) << c.width << "x" << c.height;
        if (!file) continue;
        auto png = Cairo::ImageSurface::create_from_png(file->string());
        EXPECT_EQ(std::pair(png->get_width(), png->get_height()), *c.stored);
        // The middle and the corner are both read: a filter that mixed in transparency from beyond
        // the still would change the corner first. A distance of 2 allows for rounding.
        EXPECT_LE(shots::colourDistance(shots::pixelAt(png, png->get_width() / 2, png->get_height() / 2), 0xFF3366CC), 2);
        EXPECT_LE(shots::colourDistance(shots::pixelAt(png, 0, 0), 0xFF3366CC), 2);
    }
}

TEST_F(ProjectThumb, AStillThatCannotBeDrawnLeavesThePreviousThumbnail) {
    const std::string project = (home / "film.apv").string();
    // The seed is plain text and not a PNG, so any rewrite by the calls below would show in the
    // final comparison.
    await(project::RecentProjectsStore::saveThumb(project, "previous"));
    auto broken = std::make_shared<PreviewPicture>();
    broken->width = 640;
    broken->height = 360;
    broken->stride = 640 * 4;
    broken->bytes = 16;  // far fewer bytes than the rows claim
    broken->pixels = std::make_unique<std::uint8_t[]>(16);
    await(ui::editor::captureProjectThumb(project, broken));
    // A null still is the second undrawable input. Both calls run before the single check, so a
    // write or a removal by either one fails it.
    await(ui::editor::captureProjectThumb(project, nullptr));
    EXPECT_EQ(readFile(*await(project::RecentProjectsStore::findThumb(project))), "previous");
}

TEST(RecentPin, FilledInTheAccentWhenPinnedAnOutlineOtherwise) {
    // Both pins are drawn at the same size on the same background, which lets the loop compare
    // them pixel by pixel.
    auto pinned = shots::makeSurface(36, 36, ui::support::theme::dialogSurface);
    ui::editor::paintPin(Cairo::Context::create(pinned), true, 36);
    auto unpinned = shots::makeSurface(36, 36, ui::support::theme::dialogSurface);
    ui::editor::paintPin(Cairo::Context::create(unpinned), false, 36);
    shots::writeShot(pinned, "pin-pinned");
    shots::writeShot(unpinned, "pin-unpinned");
    int accent = 0, grey = 0, inside = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x) {
            if (shots::colourDistance(shots::pixelAt(pinned, x, y), ui::support::theme::selectionBlue) < 10) ++accent;
            if (shots::colourDistance(shots::pixelAt(unpinned, x, y), ui::support::theme::grey) < 40) ++grey;
            // Counts pixels painted in the pinned icon but untouched in the unpinned one. The
            // comparison is exact, so a faintly antialiased outline pixel does not count as
            // unfilled.
            if (shots::pixelAt(pinned, x, y) != ui::support::theme::dialogSurface &&
                shots::pixelAt(unpinned, x, y) == ui::support::theme::dialogSurface)
                ++inside;
        }
    EXPECT_GT(accent, 60);
    EXPECT_GT(grey, 10);
    // The outline leaves the pin's body unfilled.
    EXPECT_GT(inside, 30);
}

}  // namespace
}  // namespace talvo::testing
