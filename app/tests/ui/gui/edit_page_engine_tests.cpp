// The editor's pages over the real engine: a restored clip's programme picture reaches the Edit
// page's monitor, which draws the engine's pixels as they came; a multicam cut of a red and a
// blue angle, committed from the bar, shows each angle in the monitor where it was switched to;
// words cut on the Transcript page shorten the engine's programme by exactly their span.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <unistd.h>

#include <cmath>
#include <map>

#include "../support/engine_edit_page.hpp"
#include "../support/program_under_test.hpp"
#include "bloc/editor/multicam_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "ui/widget/editor/shell/editor_tool_button.hpp"
#include "ui/widget/editor/pages/transcript_page.hpp"
#include "ui/widget/editor/transcript/transcript_document.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "service/engine/editor_engine.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "tests/ui/support/shell_teardown.hpp"
#include "tests/ui/support/word_transcript.hpp"
#include "ui/view/editor_shell.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"
#include "ui/widget/editor/monitor/video_preview.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;

// Two seconds of test picture, made once per run; not under a test's own folder, which goes.
const std::string& generatedClip() {
    static const fs::path dir = talvo::ui::testing::runFolder("edit-page-media");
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

const fs::path& mediaDir() {
    static const fs::path dir = fs::path("/tmp") / ("talvo-multicam-media-" + std::to_string(::getpid()));
    return dir;
}

// The generated clips go when every test has run.
struct RemoveColourClips final : ::testing::Environment {
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(mediaDir(), ignored);
    }
};
::testing::Environment* const removeColourClips = ::testing::AddGlobalTestEnvironment(new RemoveColourClips);

// Four seconds of one colour at 25 frames a second, made once per run.
const std::string& colourClip(const std::string& colour) {
    const fs::path& dir = mediaDir();
    static std::map<std::string, std::string> made;
    auto& file = made[colour];
    if (file.empty()) {
        fs::create_directories(dir);
        file = (dir / (colour + ".webm")).string();
        runCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=" + colour +
                   ":size=64x48:rate=25 -t 4 -c:v libvpx -deadline realtime -b:v 200k " + shellQuoted("file:" + file));
    }
    return file;
}

// The rate the projects below are saved at, and so the engine's: frames are counted in it.
constexpr int kRate = 30;

class MulticamMonitor : public EngineEditPageTest {
protected:
    // Tracks and nothing on them: the multicam programme is all there is.
    project::ProjectSnapshot recoveryCopy() override {
        auto copy = copyWithClip(std::nullopt, colourClip("red"), 4);
        copy.clips = std::make_shared<const std::vector<bloc::editor::timeline::Ptr<bloc::editor::TimelineClip>>>();
        copy.settings.fpsNum = kRate;
        copy.settings.fpsDen = 1;
        return copy;
    }
    // The colour at the centre of the monitor's picture, once the engine's picture for `frame`
    // is drawn there (the monitor keeps the previous one until then).
    std::uint32_t colourAt(std::int64_t frame, std::uint32_t expected) {
        auto& playback = shell->editorContext().holders.playback();
        auto seeking = playback.seek(frame);
        std::uint32_t seen = 0;
        t::pumpAlongsideEngine(*vl, [&] {
            if (!seeking.done() || playback.state().loading || playback.state().position != frame) return false;
            t::pump();
            auto pixels = t::shoot(page->monitor().pictureArea(), "multicam-monitor-" + std::to_string(frame));
            seen = t::pixelAt(pixels, pixels->get_width() / 2, pixels->get_height() / 2);
            return t::colourDistance(seen, expected) < 40;
        }, 60s);
        return seen;
    }
};

TEST_F(MulticamMonitor, ACommittedCutShowsRedThenBlueWhereItWasSwitched) {
    auto& holders = shell->editorContext().holders;
    auto& multicam = holders.multicam();
    multicam.addAngle({colourClip("red"), "Red", 4, false});
    multicam.addAngle({colourClip("blue"), "Blue", 4, false});
    multicam.switchTo(0, 0);
    multicam.switchTo(1, 2);
    auto* commit = t::findByName(*page, "multicam-commit");
    ASSERT_TRUE(commit);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return commit->get_mapped() && commit->get_allocated_width() > 1; }));
    t::clickCentre(*commit);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return !holders.timeline().current().clips->empty(); }));
    auto& playback = holders.playback();
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return playback.state().frames >= 4 * kRate; }, 60s))
        << "the engine's programme holds the four committed seconds";
    EXPECT_LE(t::colourDistance(colourAt(kRate, 0xFFFF0000), 0xFFFF0000), 40) << "red at one second";
    EXPECT_LE(t::colourDistance(colourAt(3 * kRate, 0xFF0000FF), 0xFF0000FF), 40) << "blue at three seconds";
    t::shoot(shell->widget(), "multicam-monitor-committed");
}

// Ten seconds of small test picture whose transcript has twenty half-second words.
constexpr double kWord = 0.5;
constexpr int kWords = 20;
const std::string& talkClip() {
    static const std::string file = [] {
        fs::create_directories(mediaDir());
        return ui::testing::makeMediaFixture(mediaDir(), "talk.webm", {.seconds = kWords * kWord, .width = 64, .height = 48})
            .string();
    }();
    return file;
}

class TranscriptCutEngine : public EngineEditPageTest {
protected:
    project::ProjectSnapshot recoveryCopy() override {
        auto copy = copyWithClip(std::nullopt, talkClip(), kWords * kWord);
        copy.settings.fpsNum = kRate;
        copy.settings.fpsDen = 1;
        return copy;
    }
};

TEST_F(TranscriptCutEngine, CutWordsShortenTheEnginesProgrammeByTheirSpan) {
    auto& holders = shell->editorContext().holders;
    auto& playback = holders.playback();
    constexpr std::int64_t whole = kWords * kWord * kRate;
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return playback.state().frames == whole && !playback.state().loading; }))
        << playback.state().frames << " frames at " << playback.state().rate;
    EXPECT_EQ(playback.state().rate, kRate);
    holders.mediaTranscripts().put(t::wordTranscript(talkClip(), kWords, kWord));
    auto* transcriptPage = Gtk::manage(new ui::editor::TranscriptPage(shell->editorContext()));
    shell->setChild(transcriptPage);
    page = nullptr;  // the Edit page went with the change of page
    auto& canvas = transcriptPage->document().canvas();
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] {
        return canvas.get_mapped() && canvas.get_allocated_width() > 100 && canvas.layoutNow().chips.size() == kWords;
    }));
    const auto chip = [&](std::size_t i) { return canvas.layoutNow().chips.at(i); };

    // The words came after the page: nothing had the document take the focus yet. Press on word 3,
    // drag to word 9, Delete.
    t::press(canvas, chip(3).x + 2, chip(3).y + chip(3).h / 2);
    for (std::size_t i = 4; i <= 9; ++i) t::movePointer(canvas, chip(i).x + 2, chip(i).y + chip(i).h / 2, GDK_BUTTON1_MASK);
    t::release(canvas, chip(9).x + 2, chip(9).y + chip(9).h / 2);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return transcriptPage->cutButton().active(); }));
    t::key(window.window(), GDK_KEY_Delete);
    const double span = 9 * kWord + kWord - 0.05 - 3 * kWord;  // word 3's start to word 9's end
    const auto timelineEnd = [&] {
        double end = 0;
        for (const auto& c : *holders.timeline().current().clips) end = std::max(end, c->start + c->duration);
        return end;
    };
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return timelineEnd() < kWords * kWord - 1; }, 30s))
        << "the timeline lost the span: " << timelineEnd();
    EXPECT_NEAR(timelineEnd(), kWords * kWord - span, 1.0 / kRate) << "cut on frame edges";
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return playback.state().frames < whole && !playback.state().loading; }, 30s))
        << playback.state().frames;
    EXPECT_NEAR(playback.state().frames, whole - span * kRate, 1.0) << "the engine's programme lost exactly the span";
    t::shoot(shell->widget(), "transcript-cut-engine");
}

// Four seconds of moving test picture with sound, made once per run.
const std::string& pairClip() {
    static const std::string file = [] {
        fs::create_directories(mediaDir());
        return ui::testing::makeMediaFixture(mediaDir(), "pair.webm", {.seconds = 4, .width = 160, .height = 90}).string();
    }();
    return file;
}

// The file's picture at `seconds` as ffmpeg decodes it, at w x h.
Glib::RefPtr<Gdk::Pixbuf> sourceFrame(double seconds, int w, int h) {
    const fs::path png = mediaDir() / ("pair-" + std::to_string(std::lround(seconds * 1000)) + ".png");
    if (!fs::exists(png)) {
        char at[32];
        std::snprintf(at, sizeof at, "%.3f", seconds);
        runCommand("ffmpeg -nostdin -v error -y -i " + shellQuoted("file:" + pairClip()) + " -ss " + at +
                   " -frames:v 1 " + shellQuoted(png.string()));
    }
    return Gdk::Pixbuf::create_from_file(png.string())->scale_simple(w, h, Gdk::INTERP_BILINEAR);
}

// The mean difference of the colour channels between the engine's picture and `frame`.
double pictureDifference(const service::engine::PreviewPicture& p, const Glib::RefPtr<Gdk::Pixbuf>& frame) {
    const guint8* rgb = frame->get_pixels();
    const int n = frame->get_n_channels(), stride = frame->get_rowstride();
    double sum = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* bgra = p.pixels.get() + y * p.stride + 4 * x;
            const guint8* q = rgb + y * stride + n * x;
            sum += std::abs(bgra[2] - q[0]) + std::abs(bgra[1] - q[1]) + std::abs(bgra[0] - q[2]);
        }
    return sum / (3.0 * p.width * p.height);
}

// A linked picture and sound of one file on V1 and A1, edited with the pointer on the timeline.
class LinkedPairEdits : public EngineEditPageTest {
protected:
    project::ProjectSnapshot recoveryCopy() override {
        auto copy = copyWithClip(std::nullopt, pairClip(), 4);
        copy.clips = std::make_shared<const std::vector<bloc::editor::timeline::Ptr<bloc::editor::TimelineClip>>>();
        bloc::editor::TimelineTrack a;
        a.id = "a1";
        a.label = "A1";
        a.kind = bloc::editor::timeline::TrackKind::audio;
        auto tracks = *copy.tracks;
        tracks.push_back(std::make_shared<const bloc::editor::TimelineTrack>(a));
        copy.tracks = std::make_shared<const std::vector<bloc::editor::timeline::Ptr<bloc::editor::TimelineTrack>>>(tracks);
        copy.settings.fpsNum = 25;
        copy.settings.fpsDen = 1;
        return copy;
    }
    void SetUp() override {
        EngineEditPageTest::SetUp();
        if (HasFatalFailure()) return;
        auto adding = timeline().addMediaClip("pair", pairClip(), true, 4);
        ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return adding.done() && timeline().current().clips->size() == 2; }, 60s));
        timeline().setZoom(100);
        ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return canvas().get_mapped() && area().layout().pps == 100; }));
    }
    bloc::editor::TimelineCubit& timeline() { return shell->editorContext().holders.timeline(); }
    ui::editor::timeline::TracksArea& area() { return *page->timelineView().parts().area; }
    ui::editor::timeline::TracksCanvas& canvas() { return area().canvas(); }
    // The clips of a track by start.
    std::vector<bloc::editor::TimelineClip> on(const std::string& label) {
        std::string id;
        for (const auto& tr : *timeline().current().tracks)
            if (tr->label == label) id = tr->id;
        std::vector<bloc::editor::TimelineClip> out;
        for (const auto& c : *timeline().current().clips)
            if (c->trackId == id) out.push_back(*c);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
        return out;
    }
    double xOf(double seconds) { return seconds * area().layout().pps - area().hOffset(); }
    double yOf(const std::string& label) {
        std::size_t row = 0;
        for (const auto& tr : *timeline().current().tracks) {
            if (tr->label == label) break;
            ++row;
        }
        const double h = area().layout().rowHeight;
        return static_cast<double>(row) * h + h * 0.6 - area().vOffset();
    }
    // A drag on the canvas through the X server, a pixel a step, then the engine's answer.
    void dragBy(double x, double y, double dx) {
        t::drag(canvas(), x, y, x + dx, y, static_cast<int>(std::abs(dx)));
        ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return settled(); }, 60s));
    }
    // Waits for the monitor's picture at `frame` and says how much nearer it lies to the file's
    // picture at `expected` seconds than to the one at `other`.
    void expectPictureAt(std::int64_t frame, double expected, double other) {
        auto& playback = shell->editorContext().holders.playback();
        auto seeking = playback.seek(frame);
        double near = 0, far = 0;
        const bool shown = t::pumpAlongsideEngine(*vl, [&] {
            const auto& ps = playback.state();
            if (!seeking.done() || ps.loading || ps.position != frame || !ps.picture) return false;
            near = pictureDifference(*ps.picture, sourceFrame(expected, ps.picture->width, ps.picture->height));
            far = pictureDifference(*ps.picture, sourceFrame(other, ps.picture->width, ps.picture->height));
            return near < far / 2;
        }, 60s);
        EXPECT_TRUE(shown) << "frame " << frame << ": " << near << " from the file at " << expected << " s, " << far
                           << " from it at " << other << " s";
    }
    bool settled() { return !timeline().current().interacting && !timeline().current().settling; }
    // Picture and sound of the pair at that place in the engine's document, once it answered.
    void expectPair(double start, double end, double sourceStart, const std::string& what) {
        const auto at = [&](const bloc::editor::TimelineClip& c) {
            return std::abs(c.start - start) < 0.021 && std::abs(c.end() - end) < 0.021 &&
                   std::abs(c.sourceStart - sourceStart) < 0.021;
        };
        t::pumpAlongsideEngine(*vl, [&] {
            const auto v = on("V1"), a = on("A1");
            return settled() && v.size() == 1 && a.size() == 1 && at(v[0]) && at(a[0]);
        }, 20s);
        for (const char* track : {"V1", "A1"}) {
            const auto clips = on(track);
            ASSERT_EQ(clips.size(), 1u) << what << " " << track;
            EXPECT_NEAR(clips[0].start, start, 0.021) << what << " " << track;
            EXPECT_NEAR(clips[0].end(), end, 0.021) << what << " " << track;
            EXPECT_NEAR(clips[0].sourceStart, sourceStart, 0.021) << what << " " << track;
        }
    }
};

// Dragged a pixel at a time, the pair lands where the pointer says: its own sound holds it nowhere.
TEST_F(LinkedPairEdits, ASlowDragLandsWhereThePointerSays) {
    dragBy(xOf(2), yOf("V1"), 50);
    expectPair(0.5, 4.5, 0, "moved");
}

}  // namespace
}  // namespace talvo::testing
