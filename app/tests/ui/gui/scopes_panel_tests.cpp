// The monitor's scopes over the real engine: a restored colour-bars clip's programme frame is
// measured by the engine, and its RGB histogram is the one of the engine's own copy of that frame.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <unistd.h>

#include "../logic/shell_fixture.hpp"
#include "../support/program_under_test.hpp"
#include "../support/shell_widget.hpp"
#include "../support/real_engine.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "service/engine/editor_engine.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "tests/ui/support/shell_teardown.hpp"
#include "ui/view/editor_shell.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"
#include "ui/widget/editor/monitor/video_preview.hpp"
#include "ui/widget/editor/monitor/scopes_panel.hpp"
#include "service/engine/engine_worker.hpp"
#include "service/engine/programme_scopes.hpp"
#include "service/engine/timeline_engine.hpp"
#include <cstdio>
#include <sstream>

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;

// Two seconds of colour bars, made once per run; not under a test's own folder, which goes.
const std::string& generatedClip() {
    static const fs::path dir = talvo::ui::testing::runFolder("scopes-media");
    static const std::string file = [] {
        fs::create_directories(dir);
        const auto out = dir / "bars.webm";
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i smptehdbars=s=320x180:d=2:r=25 -c:v libvpx-vp9 -b:v 2M '" +
                                out.string() + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg could not make the colour bars");
        return out.string();
    }();
    return file;
}

class EngineScopes : public ShellWidgetTest {
protected:
    bool overEngine() const override { return true; }
    void prepare() override {
        writeFile(*project::ProjectStore::recoveryFile(), copyWithClip(std::nullopt, generatedClip(), 2).toJson().dump());
    }
    void configure(ui::view::EditorShellOptions& options) override { ui::editor::installScopesHooks(options.hooks); }
    void SetUp() override {
        ShellWidgetTest::SetUp();
        edit = Gtk::manage(new ui::editor::EditPage(shell->editorContext()));
        shell->setChild(edit);
        t::pump();
    }
    ui::editor::EditPage* edit = nullptr;
};

using Histogram = ui::editor::ScopeHistogram;

// ImageMagick's counts of a PNG per red, green and blue value.
Histogram magickHistogram(const fs::path& png) {
    Histogram h{};
    std::istringstream lines(runCommand("convert '" + png.string() + "' -format %c histogram:info:-"));
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long count = 0;
        unsigned r = 0, g = 0, b = 0;
        if (std::sscanf(line.c_str(), " %lu: (%u,%u,%u", &count, &r, &g, &b) != 4) continue;
        if (r > 255 || g > 255 || b > 255) continue;
        h[0][r] += static_cast<std::uint32_t>(count);
        h[1][g] += static_cast<std::uint32_t>(count);
        h[2][b] += static_cast<std::uint32_t>(count);
    }
    return h;
}

// The engine's copy of the frame as an opaque PNG.
fs::path pngOf(const service::engine::CopiedFrame& f, const fs::path& to) {
    auto s = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, static_cast<int>(f.width), static_cast<int>(f.height));
    s->flush();
    for (std::uint32_t y = 0; y < f.height; ++y)
        for (std::uint32_t x = 0; x < f.width; ++x) {
            const std::uint8_t* p = f.pixels.data() + y * f.stride + 4 * x;
            const std::uint32_t v = 0xFF000000u | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
            std::memcpy(s->get_data() + y * s->get_stride() + 4 * x, &v, 4);
        }
    s->mark_dirty();
    s->write_to_png(to.string());
    return to;
}

TEST_F(EngineScopes, TheEnginesHistogramIsTheOneOfItsFrameCopy) {
    auto& holders = shell->editorContext().holders;
    auto& playback = holders.playback();
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return playback.state().picture && !playback.state().loading; }, 60s));
    holders.layout().toggleScopes();
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return edit->monitor().scopes() != nullptr; }));
    auto* panel = dynamic_cast<ui::editor::ScopesPanel*>(edit->monitor().scopes());
    ASSERT_NE(panel, nullptr) << "the program's hook fills the monitor's scopes slot";
    // A picture of the sequence before the restore settled is black: wait for the bars.
    const auto lit = [&] {
        const auto& d = panel->driver().poll().data();
        if (!d || !d->blocks->histogram) return false;
        std::uint64_t bright = 0;
        for (int j = 128; j < 256; ++j) bright += (*d->blocks->histogram)[3][j];
        return bright > 0;
    };
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, lit, 60s))
        << "data: " << panel->driver().poll().data().has_value() << ", requests " << panel->driver().requests();
    t::shoot(*panel, "scopes-panel-engine-histogram");

    // The presented picture may still be one from before the restore settled: wait for the bars.
    const auto presentedLit = [&] {
        const auto& p = playback.state().picture;
        const auto m = p ? ui::editor::measurePicture(*p, 1) : std::nullopt;
        if (!m) return false;
        std::uint64_t bright = 0;
        for (int j = 128; j < 256; ++j) bright += (*m->histogram)[3][j];
        return bright > 0;
    };
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, presentedLit, 60s));
    const auto picture = playback.state().picture;
    const std::int64_t frame = picture->frame >= 0 ? picture->frame : playback.state().position;
    auto* project = dynamic_cast<service::engine::SessionEngineProject*>(holders.timeline().engineProject().get());
    ASSERT_NE(project, nullptr);
    // The request the panel makes, for the presented picture's frame.
    auto measuring = service::engine::programmeScopesAsync(project->session()->handle(), project->session()->overview(),
                                                           frame, 1);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return measuring.done(); }));
    const auto decoded = ui::editor::decodeScopeBlocks(measuring.result());
    ASSERT_TRUE(decoded.blocks) << decoded.problem;
    const Histogram engine = *decoded.blocks->histogram;
    const auto at = service::engine::programmeFrameTime(project->session()->overview(), frame);
    auto starting = service::engine::EngineWorker::instance(realEngine().workerFolder());
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return starting.done(); }));
    auto copying = starting.result()->call("frameAt", {project->session()->handle(), std::int64_t{0}, at.value, at.num, at.den});
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return copying.done(); }));
    const auto* copy = std::get_if<service::engine::CopiedFrame>(&copying.result());
    ASSERT_NE(copy, nullptr);
    const fs::path png = pngOf(*copy, fs::temp_directory_path() / ("talvo-scopes-" + std::to_string(::getpid()) + ".png"));
    const Histogram magick = magickHistogram(png);
    fs::remove(png);

    // Both read the same 8-bit codes of the same frame: the bins are equal.
    const std::uint32_t pixels = copy->width * copy->height;
    for (int c = 0; c < 3; ++c) {
        std::uint64_t total = 0;
        for (int j = 0; j < 256; ++j) {
            total += engine[c][j];
            EXPECT_EQ(engine[c][j], magick[c][j]) << "channel " << c << " bin " << j;
        }
        EXPECT_EQ(total, pixels);
    }
    // The panel's own count of the presented picture agrees with the engine's.
    const auto counted = ui::editor::measurePicture(*picture, 1);
    ASSERT_TRUE(counted);
    // The presented picture is the preview's smaller size, so its counts are compared as shares of
    // its pixels, each bin with its neighbours (resampling moves edge pixels by a code or so).
    const auto shares = [](const Histogram& h, int c, int j) {
        double total = 0, near = 0;
        for (int k = 0; k < 256; ++k) total += h[c][k];
        for (int k = std::max(0, j - 1); k <= std::min(255, j + 1); ++k) near += h[c][k];
        return total > 0 ? near / total : 0.0;
    };
    for (int c = 0; c < 3; ++c) {
        double distance = 0;
        for (int j = 0; j < 256; j += 3) distance += std::abs(shares(*counted->histogram, c, j) - shares(engine, c, j));
        EXPECT_LT(distance, 0.1) << "channel " << c;
    }

    for (auto mode : {ui::editor::ScopeMode::waveform, ui::editor::ScopeMode::parade, ui::editor::ScopeMode::vectorscope}) {
        panel->setMode(mode);
        ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return !panel->driver().poll().showsSpinner(); }, 60s));
        t::pump();
        t::shoot(*panel, std::string("scopes-panel-engine-") + std::string(ui::editor::scopeModeKey(mode)));
    }
}

}  // namespace
}  // namespace talvo::testing
