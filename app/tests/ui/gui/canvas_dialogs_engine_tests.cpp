// The editing dialogs over the engine library, rendered through the render queue: the default
// ramp baked into two pieces on a generated 4-s clip lasts 4 / 0.75 s, and a band set with the EQ
// dialog's keys changes a tone's level as the dialog's curve says.
#include <gtest/gtest.h>

#include "../support/program_under_test.hpp"
#include "../support/shell_widget.hpp"
#include "bloc/editor/render_queue_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/dialogs/canvas/canvas_dialogs.hpp"
#include "ui/widget/editor/dialogs/canvas/eq_dialog_model.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;

// Runs the dialogs end to end on a real engine: each test places a generated clip, opens a dialog
// through its hook, edits it with pointer, slider or keys, renders the timeline to a file and
// measures that file with ffmpeg's tools. The dialogs, the timeline and the render queue are
// reached through the one editor context of the shell. Imports, edits and renders finish later
// than the call that starts them, so a test pumps the window and the engine together until the
// expected state shows, and only then goes on.
class CanvasDialogsOverEngine : public ShellWidgetTest {
protected:
    bool overEngine() const override { return true; }
    void configure(ui::view::EditorShellOptions& options) override { ui::editor::installCanvasDialogHooks(options.hooks); }
    ui::support::EditorContext& context() { return shell->editorContext(); }
    // Renders the timeline to `target` (FLAC in Matroska); true when the job is done.
    bool render(const fs::path& target) {
        auto& queue = context().holders.renderQueue();
        if (!t::pumpAlongsideEngine(*vl, [&] { return queue.canRender(); }, 20s)) return false;
        project::RenderQueueEntry job;
        job.id = queue.newJobId();
        job.label = target.filename().string();
        job.output = target.string();
        job.video = "h264";
        job.audio = "flac";
        job.fpsNum = 25;
        job.fpsDen = 1;
        job.hardware = false;
        queue.addJob(job);
        (void)queue.processAll();
        // Matched by id because one test renders several times and the list may still hold an
        // earlier finished job. A failed job ends the wait too, so it is reported at once rather
        // than after 300 s.
        if (!t::pumpAlongsideEngine(*vl, [&] {
                const auto& jobs = queue.state().jobs;
                return !jobs.empty() && jobs.back().id == job.id &&
                       (jobs.back().status == project::RenderJobStatus::done ||
                        jobs.back().status == project::RenderJobStatus::failed);
            }, 300s))
            return false;
        return queue.state().jobs.back().status == project::RenderJobStatus::done && fs::exists(target);
    }
};

// The overall RMS level of the file's sound in dB, as ffmpeg's astats measures it.
double rmsDb(const fs::path& file) {
    // ffmpeg logs to stderr, and astats reports at info level, hence both `-v info` and the
    // redirect. With the per-channel figures off, the overall ones are left.
    const std::string out = runCommand("ffmpeg -nostdin -v info -i " + shellQuoted(file.string()) +
                                       " -af astats=measure_perchannel=none -f null - 2>&1");
    const auto at = out.rfind("RMS level dB:");
    // NAN makes any EXPECT_NEAR on the result fail, so a missing measurement cannot pass as a
    // level.
    if (at == std::string::npos) return NAN;
    // 13 is the length of "RMS level dB:"; stod skips the blank that follows.
    return std::stod(out.substr(at + 13));
}

TEST_F(CanvasDialogsOverEngine, TheBakedDefaultRampRendersAtItsSpeeds) {
    const fs::path clip = t::makeMediaFixture(root, "take.mkv", {.seconds = 4});
    auto& timeline = context().holders.timeline();
    auto adding = timeline.addMediaClip("take", clip.string(), true, 4);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return adding.done(); }, 60s));
    ASSERT_FALSE(timeline.current().clips->empty());
    // Both are kept from before the bake, which replaces the clip: the wait below needs the old id
    // gone and two pieces on the same track.
    const std::string id = timeline.current().clips->front()->id;
    const std::string track = timeline.current().clips->front()->trackId;

    context().hooks.openDialogFor(context(), "speed_ramp", id);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return find("speed-ramp-bake") != nullptr; }, 20s));
    auto* segments = dynamic_cast<Gtk::Scale*>(find("speed-ramp-segments"));
    ASSERT_NE(segments, nullptr);
    segments->set_value(2);
    // Lets the dialog take in the new segment count before Bake is clicked.
    t::pump();
    t::shoot(window.window(), "speed_ramp_engine");
    t::clickCentre(*find("speed-ramp-bake"));
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] {
        std::size_t pieces = 0;
        for (const auto& c : *timeline.current().clips)
            if (c->trackId == track) ++pieces;
        return pieces == 2 && !bloc::editor::byId(*timeline.current().clips, id);
    }, 60s));

    const fs::path target = root / "baked.mkv";
    ASSERT_TRUE(render(target));
    // `csv=p=0` prints the bare number, which stod can read.
    const double duration = std::stod(runCommand("ffprobe -v error -select_streams v:0 -show_entries format=duration -of csv=p=0 " +
                                                 shellQuoted(target.string())));
    // The ramp goes from 1 down to 0.5 at the middle and back, so each 2-s half averages 0.75: 2 /
    // 0.75 twice is about 5.33 s. The tolerance is one frame at 25 fps.
    EXPECT_NEAR(duration, 4 / 0.75, 0.04);
}

TEST_F(CanvasDialogsOverEngine, AnEqBandSetInTheDialogIsHeardAsDrawn) {
    // One tone for each band; the sign of `steps` picks the arrow key and its size the number of
    // presses.
    struct Case {
        double tone;
        const char* row;
        int steps;  // key steps of 1 dB, up or down
    } cases[] = {{1000, "eq-gain-mid", 6}, {100, "eq-gain-low", 12}, {8000, "eq-gain-high", -12}};
    auto& timeline = context().holders.timeline();
    for (const auto& c : cases) {
        const std::string name = "tone" + std::to_string(static_cast<int>(c.tone));
        const fs::path clip = root / (name + ".mkv");
        runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=" +
                   std::to_string(static_cast<int>(c.tone)) + ":sample_rate=48000 -t 1 -pix_fmt yuv420p -c:v libx264 " +
                   "-preset ultrafast -c:a flac " + shellQuoted(clip.string()));
        ASSERT_TRUE(fs::exists(clip)) << name;
        // One clip at a time: the last one is removed before the next is placed.
        timeline.selectAll();
        timeline.removeSelected();
        auto adding = timeline.addMediaClip(name, clip.string(), true, 1);
        ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return adding.done(); }, 60s));
        // The EQ is set on the clip that lies on an audio track, so that one is picked among those
        // made from this file.
        std::string audioId;
        for (const auto& k : *timeline.current().clips)
            if (k->path && *k->path == clip.string() && timeline.current().trackById(k->trackId)->kind ==
                                                             bloc::editor::timeline::TrackKind::audio)
                audioId = k->id;
        ASSERT_FALSE(audioId.empty()) << name;
        // Rendered before any edit, as the level the shaped render is compared with.
        const fs::path plain = root / (name + "_plain.mkv");
        ASSERT_TRUE(render(plain)) << name;

        context().hooks.openDialogFor(context(), "clip_eq", audioId);
        ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return find(c.row) != nullptr; }, 20s));
        Gtk::Scale* scale = t::findAll<Gtk::Scale>(*find(c.row)).front();
        scale->grab_focus();
        // Each key step is one edit; the next waits for the engine's answer to show on the slider.
        for (int i = 1; i <= std::abs(c.steps); ++i) {
            t::key(window.window(), c.steps > 0 ? GDK_KEY_Right : GDK_KEY_Left);
            ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] {
                const auto v = ui::editor::eqRecord(timeline.current(), true, audioId)->values;
                // The bands start at 0 and one moves, so after press i the sum's size is i: -3
                // after three presses of Left.
                return std::abs(v.low + v.mid + v.high) == i;
            }, 20s)) << name << " step " << i;
        }
        if (c.tone == 1000) t::shoot(window.window(), "clip_eq_engine");
        t::key(window.window(), GDK_KEY_Escape);
        ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return find(c.row) == nullptr; }, 20s));
        // Read from the timeline once the dialog has closed, so these are the stored values that
        // the render gets.
        const auto values = ui::editor::eqRecord(timeline.current(), true, audioId)->values;
        const fs::path shaped = root / (name + "_eq.mkv");
        ASSERT_TRUE(render(shaped)) << name;
        const double heard = rmsDb(shaped) - rmsDb(plain);
        // The curve is taken at the tone's own frequency, where it need not equal the band's full
        // gain.
        const double drawn = ui::editor::eqResponseDb(values, c.tone);
        // The loop compared sizes only; this checks the direction as well.
        EXPECT_EQ(values.low + values.mid + values.high, c.steps) << name;
        EXPECT_NEAR(heard, drawn, 0.5) << name << ": low " << values.low << " mid " << values.mid << " high " << values.high;
    }
}

}  // namespace
}  // namespace talvo::testing
