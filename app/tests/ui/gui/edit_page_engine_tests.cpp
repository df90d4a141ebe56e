// The Edit page over the real engine: a restored clip's programme picture reaches the monitor,
// which draws the engine's pixels as they came.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <unistd.h>

#include "../logic/shell_fixture.hpp"
#include "../support/real_engine.hpp"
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

class EnginePage : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // The engine's worker answers on the loop a call was made on: one loop for every test.
        static auto* engineLoop = new pyrane::core::VirtualEventLoop();
        vl = engineLoop;
        engineScope.emplace(*vl);
        writeFile(*project::ProjectStore::recoveryFile(), copyWithClip(std::nullopt, generatedClip(), 2).toJson().dump());
        ui::view::EditorShellOptions options;
        options.window = &window.window();
        options.timers = vl;
        options.files = std::make_unique<RecordingFilePicker>();
        options.windowManager = std::make_unique<RecordingWindowManager>();
        options.opener = std::make_unique<RecordingSystemOpener>();
        options.holders.preferences = std::make_shared<platform::AppPreferences>();
        auto& engine = realEngine();
        options.holders.engine = std::shared_ptr<service::engine::EngineAccess>(&engine, [](auto*) {});
        options.scaffold.openEngine = [&engine](std::uint64_t seed) {
            return service::engine::openEditorEngineOn(&engine, seed);
        };
        options.scaffold.environment = [](const char*) { return std::optional<std::string>(); };
        options.scaffold.startWatchdog = [] {};
        options.scaffold.exitProcess = [] {};
        shell = std::make_unique<ui::view::EditorShell>(root, std::move(options));
        page = Gtk::manage(new ui::editor::EditPage(shell->editorContext()));
        shell->setChild(page);
        window.setChild(shell->widget());
        window.present();
        ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] {
            return shell->scaffold().model().started().done() && shell->scaffold().model().loadSettled();
        }));
    }
    void TearDown() override {
        EXPECT_TRUE(t::tearDownShell(shell, *vl));
        vl->runUntil([] { return project::detail::lanes().tails.empty(); });
        engineScope.reset();
        StateTest::TearDown();
    }

    EnglishTexts english;
    pyrane::core::VirtualEventLoop* vl = nullptr;
    std::optional<pyrane::core::ScopedLoop> engineScope;
    pyrane::core::Context root;
    t::TestWindow window{1280, 800};
    std::unique_ptr<ui::view::EditorShell> shell;
    ui::editor::EditPage* page = nullptr;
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
