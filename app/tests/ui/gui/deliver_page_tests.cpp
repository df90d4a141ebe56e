// The Deliver page in the editor shell: the export panel beside the render queue panel, whose
// header and rows follow the queue's states.
#include <gtest/gtest.h>

#include <fstream>

#include "../support/program_under_test.hpp"
#include "../support/shell_widget.hpp"
#include "service/project/render_queue_store.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "bloc/editor/render_queue_cubit.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/dialogs/export/export_dialog.hpp"
#include "ui/widget/editor/pages/deliver_page.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
using bloc::editor::RenderQueueCubit;
using project::RenderJobStatus;

// Each test starts with a fresh page set as the shell's child and acts on it through two handles:
// the queue holder in the shell's context, and the panel that draws it. A change to the queue
// shows in the panel only after settle(), so every check on widgets comes after one.
class DeliverPageTest : public ShellWidgetTest {
protected:
    void configure(ui::view::EditorShellOptions& options) override { ui::editor::installExportHooks(options.hooks); }
    void SetUp() override {
        ShellWidgetTest::SetUp();
        // Gtk::manage hands the page's lifetime to the container it is put in, so the member is a
        // plain pointer and must not be deleted here.
        deliver = Gtk::manage(new ui::editor::DeliverPage(shell->editorContext()));
        shell->setChild(deliver);
        t::pump();
    }
    RenderQueueCubit& queue() { return shell->editorContext().holders.renderQueue(); }
    // The id comes from the queue itself, so jobs sharing a label, as in the table below, are
    // still told apart. Fields not set here keep their defaults.
    project::RenderQueueEntry job(const std::string& label, RenderJobStatus status) {
        project::RenderQueueEntry e;
        e.id = queue().newJobId();
        e.label = label;
        e.output = "/tmp/" + label;
        e.status = status;
        return e;
    }
    ui::editor::QueuePanel& panel() { return deliver->queuePanel(); }
    // Lets the queue's states reach the page.
    void settle() {
        // The loop runs first so that the holder's notifications are delivered, then the toolkit
        // handles what they changed.
        vl->runUntilIdle();
        t::pump();
    }
    ui::editor::DeliverPage* deliver = nullptr;
};

TEST_F(DeliverPageTest, HeaderAndRowsFollowTheQueue) {
    struct Case {
        const char* what;
        std::vector<RenderJobStatus> jobs;
        bool renderAll;
        bool empty;
    };
    using S = RenderJobStatus;
    // Render all needs at least one pending job: done and failed ones do not count. The empty
    // label depends on the number of jobs alone.
    const std::vector<Case> cases{
        {"empty", {}, false, true},
        {"only done and failed", {S::done, S::failed}, false, false},
        {"one pending", {S::done, S::pending}, true, false},
    };
    for (const auto& c : cases) {
        std::vector<project::RenderQueueEntry> jobs;
        for (auto s : c.jobs) jobs.push_back(job("job.webm", s));
        // Restoring replaces the queue rather than adding to it: the last case expects 2 rows, not
        // 4, after the two jobs of the case before.
        queue().restore(jobs);
        settle();
        EXPECT_EQ(panel().renderAll().get_sensitive(), c.renderAll) << c.what;
        // Clear finished stays pressable in every case, even with nothing to clear.
        EXPECT_TRUE(panel().clearFinished().get_sensitive()) << c.what;
        EXPECT_EQ(panel().emptyLabel().get_visible(), c.empty) << c.what;
        EXPECT_EQ(panel().rows().size(), c.jobs.size()) << c.what;
    }
    // Failed counts as finished too, so clearing these two leaves no job at all.
    queue().restore({job("done.webm", S::done), job("failed.webm", S::failed)});
    settle();
    shot("deliver_page_done_and_failed");
    panel().clearFinished().clicked();
    settle();
    EXPECT_TRUE(queue().state().jobs.empty());
    EXPECT_TRUE(panel().emptyLabel().get_visible());
    EXPECT_EQ(panel().emptyLabel().get_text(), "Queue is empty");
}

TEST_F(DeliverPageTest, WhileAJobRendersRenderAllIsRunningAndItsRowStays) {
    // Filled only when the queue calls the runner, so has_value() also tells that the render has
    // begun.
    std::optional<pyrane::core::Completer<bool>> render;
    queue().setRunner([&](project::RenderQueueEntry, RenderQueueCubit::Progress report) {
        render.emplace(*vl);
        // The job reports 40% and then hangs on an unfinished task, which holds the queue in its
        // running state until the test completes it.
        report(0.4);
        return render->task();
    });
    // The label carries markup characters to check that the row keeps them as typed.
    queue().addJob(job("<b>first</b>.webm", RenderJobStatus::pending));
    queue().addJob(job("second.webm", RenderJobStatus::pending));
    settle();
    panel().renderAll().clicked();
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return render.has_value() && queue().state().running; }, 10s, 16ms));
    settle();
    EXPECT_FALSE(panel().renderAll().get_sensitive());
    // An empty tooltip stands for a button showing its words; a failure then reads "icons" against
    // "text".
    EXPECT_EQ(panel().renderAll().get_tooltip_text().empty() ? std::string("text") : std::string("icons"), "text");
    ASSERT_EQ(panel().rows().size(), 2u);
    shot("deliver_page_rendering");
    panel().rows()[0]->removeButton().clicked();
    settle();
    EXPECT_EQ(queue().state().jobs.size(), 2u) << "the rendering job is not removed";
    panel().rows()[1]->removeButton().clicked();
    settle();
    EXPECT_EQ(queue().state().jobs.size(), 1u) << "a pending job is";
    EXPECT_EQ(panel().rows()[0]->row().label, "<b>first</b>.webm");
    // The second job is gone by now, so finishing this one lets the queue stop. The loop must run
    // before the new status can be read.
    render->complete(true);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return !queue().state().running; }, 10s, 16ms));
    EXPECT_EQ(queue().state().jobs[0].status, RenderJobStatus::done);
}


// Over the real engine: the queue stored by an earlier session is restored with the editor.
class EngineDeliver : public DeliverPageTest {
protected:
    bool overEngine() const override { return true; }
    void prepare() override {
        project::RenderQueueEntry good;
        good.id = "job_1";
        good.label = "restored.webm";
        good.output = (root / "restored.webm").string();
        good.video = "av1";
        good.audio = "opus";
        good.width = 320;
        good.height = 240;
        good.fpsNum = 25;
        good.fpsDen = 1;
        good.hardware = false;
        good.status = RenderJobStatus::pending;
        // Only the id, label and output differ from the good job, so a failure comes from the path
        // and not from the settings.
        auto bad = good;
        bad.id = "job_2";
        bad.label = "nowhere.webm";
        // The temporary stream closes at the end of this statement, leaving a regular file where
        // the output path needs a folder; nothing can be created beneath it.
        std::ofstream(root / "plain-file") << "not a folder";
        bad.output = (root / "plain-file" / "nowhere.webm").string();
        auto saving = project::RenderQueueStore::save({good, bad});
        ASSERT_TRUE(vl->runUntil([&] { return saving.done(); }));
        saving.result();
    }
};

TEST_F(EngineDeliver, ARestoredPendingJobRendersThroughRenderAllAndABadFolderFails) {
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return queue().state().jobs.size() == 2 && queue().canRender(); }));
    EXPECT_EQ(queue().state().jobs[0].status, RenderJobStatus::pending);
    const auto clip = t::makeMediaFixture(root, "take.webm", {.seconds = 2});
    // Gives the restored job two seconds of programme to render, the length checked in the output
    // below.
    auto adding = shell->editorContext().holders.timeline().addMediaClip("take", clip.string(), true, 2);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return adding.done(); }));
    t::pump();
    ASSERT_TRUE(panel().renderAll().get_sensitive());
    panel().renderAll().clicked();
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] {
        const auto& jobs = queue().state().jobs;
        // Not running is also true just before the queue starts, so the wait asks for both jobs to
        // have left pending as well.
        return !queue().state().running && jobs.size() == 2 && jobs[0].status != RenderJobStatus::pending &&
               jobs[1].status != RenderJobStatus::pending && jobs[1].status != RenderJobStatus::rendering;
    }, 120s));
    t::pump();
    EXPECT_EQ(queue().state().jobs[0].status, RenderJobStatus::done);
    EXPECT_EQ(queue().state().jobs[1].status, RenderJobStatus::failed);
    ASSERT_EQ(panel().rows().size(), 2u);
    EXPECT_EQ(panel().rows()[0]->row().icon, ui::editor::QueueIcon::tick);
    EXPECT_EQ(panel().rows()[1]->row().icon, ui::editor::QueueIcon::error);
    const fs::path out = root / "restored.webm";
    ASSERT_TRUE(fs::exists(out));
    // Prints just the codec name of the first video stream; it is searched for, not compared,
    // because the output may end in a newline.
    const std::string probed = runCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 " +
                                          shellQuoted(out.string()));
    EXPECT_NE(probed.find("av1"), std::string::npos) << probed;
    const std::string duration =
        runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + shellQuoted(out.string()));
    // std::stod throws on an empty string, so a probe without output becomes 0 and fails the check
    // instead. The tolerance of 0.1 s is two and a half frames at 25 a second.
    EXPECT_NEAR(std::stod(duration.empty() ? "0" : duration), 2.0, 0.1) << duration;
    shot("deliver_page_engine_done_and_failed");
}

// These rules are plain functions of state and width, tested without a window. The limit itself
// still shows words: 419 gives icons, 420 does not.
TEST(DeliverPageRules, HeaderButtonsBecomeIconsBelow420) {
    bloc::editor::RenderQueueState s;
    EXPECT_TRUE(ui::editor::queueHeader(s, 419).iconButtons);
    EXPECT_FALSE(ui::editor::queueHeader(s, 420).iconButtons);
    s.running = true;
    EXPECT_EQ(ui::editor::queueHeader(s, 500).renderAllKey, "queue_running");
    EXPECT_TRUE(ui::editor::deliverSplit(true).stacked);
    EXPECT_DOUBLE_EQ(ui::editor::deliverSplit(true).exportShare, 0.6);
    EXPECT_DOUBLE_EQ(ui::editor::deliverSplit(false).exportShare, 0.5);
}

}  // namespace
}  // namespace talvo::testing
