// The transcript dialog over the real engine: a row click moves the monitor to the segment's frame,
// and the picture it shows is the file's picture at that frame's time, as ffmpeg decodes it on its own.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "../support/engine_edit_page.hpp"
#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "tests/ui/support/shots.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_dialog.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_dialog_model.hpp"
#include "ui/widget/editor/monitor/video_preview.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace be = bloc::editor;

// The project runs at 30 frames a second and the file at 25, so a programme frame shows the
// file's picture of its time, not the file's frame of the same number.
constexpr int kProjectRate = 30, kFileRate = 25;

// Three seconds of moving test picture in the sequence's 16:9, so it fills the programme frame.
const std::string& generatedClip() {
    static const fs::path dir = talvo::ui::testing::runFolder("transcript-engine");
    static const std::string file = [] {
        fs::create_directories(dir);
        return t::makeMediaFixture(dir, "talk.mp4",
                                   {.seconds = 3, .sound = false, .width = 320, .height = 180, .fps = kFileRate})
            .string();
    }();
    return file;
}

// Frame `n` of the file as ffmpeg decodes it, scaled to w × h, as B, G, R, A bytes.
std::string ffmpegFrame(const std::string& file, std::int64_t n, int w, int h) {
    const auto command = "ffmpeg -nostdin -v error -i '" + file + "' -vf \"select=eq(n\\," + std::to_string(n) +
                         "),scale=" + std::to_string(w) + ":" + std::to_string(h) +
                         "\" -frames:v 1 -f rawvideo -pix_fmt bgra - 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[65536];
        while (std::size_t got = std::fread(buf, 1, sizeof buf, p)) out.append(buf, got);
        ::pclose(p);
    }
    return out;
}

// How many points of a 16 × 12 grid differ clearly between the monitor's picture and the frame.
int differing(const Cairo::RefPtr<Cairo::ImageSurface>& shown, const std::string& frame) {
    const int w = shown->get_width(), h = shown->get_height();
    int count = 0;
    for (int gy = 0; gy < 12; ++gy)
        for (int gx = 0; gx < 16; ++gx) {
            const int x = (2 * gx + 1) * w / 32, y = (2 * gy + 1) * h / 24;
            const auto* p = reinterpret_cast<const unsigned char*>(frame.data()) + (static_cast<std::size_t>(y) * w + x) * 4;
            const std::uint32_t want = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
            count += t::colourDistance(t::pixelAt(shown, x, y), want) > 48;
        }
    return count;
}

class TranscriptOnEngine : public EngineEditPageTest {
protected:
    project::ProjectSnapshot recoveryCopy() override {
        auto copy = copyWithClip(std::nullopt, generatedClip(), 3);
        copy.settings.fpsNum = kProjectRate;
        copy.settings.fpsDen = 1;
        return copy;
    }
    void installHooks(ui::support::EditorHooks& hooks) override { ui::editor::installTranscriptDialogHooks(hooks); }
};

TEST_F(TranscriptOnEngine, ARowClickShowsTheSegmentsFrame) {
    auto& context = shell->editorContext();
    auto& playback = context.holders.playback();
    auto& monitor = page->monitor();
    // The restored programme's own picture, not the empty sequence's black one from before the
    // restore settled: a seek made before that would be undone by the programme's opening.
    const auto lit = [&] {
        const auto& shown = monitor.pictureSurface();
        if (!shown) return 0;
        int count = 0;
        const int w = shown->get_width(), h = shown->get_height();
        for (int y = h / 4; y < 3 * h / 4; y += 7)
            for (int x = w / 4; x < 3 * w / 4; x += 7) count += t::colourDistance(t::pixelAt(shown, x, y), 0xFF000000) > 60;
        return count;
    };
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] {
        return playback.state().picture && !playback.state().loading && playback.state().rate > 0 &&
               playback.state().frames > 0 && lit() > 20;
    }, 90s));
    be::TranscriptSegment first{.start = 0.2, .end = 1, .text = "The first words"};
    be::TranscriptSegment second{.start = 1.84, .end = 2.6, .text = "And what follows them"};
    context.holders.transcript().setSegments({first, second});
    context.hooks.openDialog(context, "transcript");
    Gtk::Widget* canvas = nullptr;
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] {
        for (auto* w : t::findAllByName(window.window(), "transcript-canvas"))
            if (w->get_mapped() && w->get_allocated_width() > 1) canvas = w;
        return canvas != nullptr;
    }));
    ASSERT_EQ(playback.state().rate, kProjectRate);
    t::click(*canvas, 150, 1.5 * ui::editor::kTranscriptRowHeight);
    // The segment's start on the programme's frames, and the file's picture on screen then: the
    // last one that began at or before that time (1.84 s is frame 55, at 1.833 s: picture 45).
    const auto want = be::roundToInt(1.84 * kProjectRate);
    const auto filePicture =
        static_cast<std::int64_t>(std::floor(static_cast<double>(want) * kFileRate / kProjectRate + 1e-9));
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] {
        const auto& picture = playback.state().picture;
        return playback.state().position == want && picture && picture->frame == want && !playback.state().loading &&
               monitor.pictureSurface() && monitor.pictureSurface()->get_data() == picture->pixels.get();
    }, 90s)) << "at " << playback.state().position;
    t::shoot(shell->widget(), "transcript-engine-seek");
    const auto& shown = monitor.pictureSurface();
    const int w = shown->get_width(), h = shown->get_height();
    const auto right = ffmpegFrame(generatedClip(), filePicture, w, h);
    const auto early = ffmpegFrame(generatedClip(), 5, w, h);
    ASSERT_EQ(right.size(), static_cast<std::size_t>(w) * h * 4);
    ASSERT_EQ(early.size(), right.size());
    const int off = differing(shown, right);
    EXPECT_LE(off, 6) << "of 192 points";
    // The check tells frames apart: an early frame of the same pattern differs at more points.
    EXPECT_GT(differing(shown, early), off);
}

}  // namespace
}  // namespace talvo::testing
