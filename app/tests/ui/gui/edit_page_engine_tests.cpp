// The Edit page over the real engine: a restored clip's programme picture reaches the monitor,
// which draws the engine's pixels as they came.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <unistd.h>

#include "../support/engine_edit_page.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "service/engine/editor_engine.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "tests/ui/support/shell_teardown.hpp"
#include "ui/view/editor_shell.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"
#include "ui/widget/editor/video_preview.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;

// Two seconds of test picture, made once per run; not under a test's own folder, which goes.
const std::string& generatedClip() {
    static const fs::path dir = fs::path("/tmp") / ("talvo-edit-page-media-" + std::to_string(::getpid()));
    static const std::string file = [] {
        fs::create_directories(dir);
        return ui::testing::makeMediaFixture(dir, "take.webm", {.seconds = 2}).string();
    }();
    return file;
}

class EnginePage : public EngineEditPageTest {
protected:
    project::ProjectSnapshot recoveryCopy() override { return copyWithClip(std::nullopt, generatedClip(), 2); }
};

TEST_F(EnginePage, TheMonitorDrawsTheEnginesPicture) {
    auto& playback = shell->editorContext().holders.playback();
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return playback.state().picture && !playback.state().loading; }));
    auto& monitor = page->monitor();
    // The test picture is colourful: some pixels of the fitted box are far from black. A picture
    // of the sequence before the restore settled is black, so the one after it is waited for.
    const auto lit = [&] {
        t::pump();
        auto pixels = t::shoot(monitor.pictureArea(), "edit-page-engine-picture");
        int count = 0;
        const int w = pixels->get_width(), h = pixels->get_height();
        for (int y = h / 4; y < 3 * h / 4; y += 7)
            for (int x = w / 4; x < 3 * w / 4; x += 7) count += t::colourDistance(t::pixelAt(pixels, x, y), 0xFF000000) > 60;
        return count;
    };
    EXPECT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return monitor.pictureSurface() && lit() > 20; }, 60s));
    ASSERT_TRUE(monitor.pictureSurface());
    EXPECT_EQ(monitor.pictureSurface()->get_data(), playback.state().picture->pixels.get()) << "drawn as it came";
    t::shoot(shell->widget(), "edit-page-engine");
}

}  // namespace
}  // namespace talvo::testing
