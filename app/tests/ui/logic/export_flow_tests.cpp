/*
 * Drives the export model against a real render queue, with the disk, the opening of files and
 * publishing replaced by scripted ports. A test opens a model on a source and the ports, starts or
 * queues a job, then completes the render by hand through the completer the runner kept for that
 * job. Queue changes, progress and finished tasks reach the model through the event loop, so the
 * tests run the loop between an action and its check. Several models can share the one queue,
 * which is how closing, reopening and a second view are covered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "bloc/editor/render_queue_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/platform/preferences.hpp"
#include "shell_fixture.hpp"
#include "tests/state/state_fixture.hpp"
#include "ui/widget/editor/dialogs/export/export_model.hpp"

namespace editor = talvo::ui::editor;
namespace project = talvo::project;
namespace fs = std::filesystem;
using editor::ExportBody;
using editor::ExportButton;
using editor::ExportPhase;
using pyrane::core::Completer;
using pyrane::core::Task;
using talvo::bloc::editor::RenderQueueCubit;
using talvo::bloc::editor::RenderQueueState;

namespace {

// The queue writes its store under the test's own folders (and the fixture waits for those writes).
struct ExportFlow : talvo::testing::StateTest {
    RenderQueueCubit queue{loop};
    // Log of the calls to the ports with lasting effects, in order, so the sequence after an
    // export can be compared whole.
    std::vector<std::string> steps;
    // One completer per started render, by job id; progress reports through the queue's callback.
    std::map<std::string, std::pair<Completer<bool>, RenderQueueCubit::Progress>> renders;
    std::vector<RenderQueueState> states;
    pyrane::core::Subscription recording = queue.listen([this](const RenderQueueState& s) { states.push_back(s); });

    // The runner hands back a task that stays open until the test completes it, which lets a test
    // stop at rendering, report progress, or fail. Without this call the queue has no runner and
    // the model shows its no-engine body.
    void scriptRunner() {
        queue.setRunner([this](project::RenderQueueEntry entry, RenderQueueCubit::Progress progress) {
            Completer<bool> done(loop);
            // The map gets a copy of the completer that shares its task, so completing the copy
            // finishes the render the queue is waiting for.
            renders.emplace(entry.id, std::pair{done, std::move(progress)});
            return done.task();
        });
    }

    // Defaults for a plain run: no file exists yet, folders other than /missing can be written,
    // and no engine is there to ask for its capabilities. Tests change the returned ports before
    // open(), which takes them over.
    editor::ExportPorts ports() {
        editor::ExportPorts p;
        p.videosDir = [] { return Task<std::string>::fromValue("/videos"); };
        p.fileExists = [](const std::string&) { return std::optional<bool>{false}; };
        p.folderWritable = [](const std::string& folder) { return folder != "/missing"; };
        p.engineAvailable = [] { return false; };
        p.writeText = [this](const std::string& path, const std::string&) {
            steps.push_back("srt " + path);
            return true;
        };
        p.openPath = [this](const std::string& path) { steps.push_back("open " + path); };
        p.addToBin = [this](const std::string& path) { steps.push_back("bin " + path); };
        p.publish = [this](std::string path) {
            steps.push_back("publish " + path);
            return Task<>::completed();
        };
        p.home = "/home/u";
        // A relative output is resolved against this: "q3" ends up as /work/q3.mkv once MKV is
        // chosen.
        p.cwd = "/work";
        return p;
    }

    // One 10 s project with one media file and no cues, markers or zone added. Embedded stands for
    // the panel form, whose buttons leave out Cancel before the start.
    editor::ExportSource source(bool embedded = false) {
        editor::ExportSource s;
        s.embedded = embedded;
        s.empty = false;
        s.project.name = "Film";
        s.duration = 10;
        s.mediaPaths = {"/media/clip.mp4"};
        return s;
    }

    std::unique_ptr<editor::ExportModel> open(editor::ExportSource s, editor::ExportPorts p) {
        // The settings read s.project, so they are made before s is moved into the model.
        auto settings = editor::ExportSettings::forProject(s.project, true, false);
        auto m = std::make_unique<editor::ExportModel>(std::move(s), queue, std::move(p), std::move(settings));
        m->open();
        // Lets the answer for the videos folder arrive, so the default output is set when open()
        // returns, unless a test delays it.
        loop.runUntilIdle();
        return m;
    }
};

TEST_F(ExportFlow, StartFollowsItsJobThroughTheQueueThenRunsTheAfterExportSteps) {
    scriptRunner();
    auto s = source();
    s.cues.push_back({});
    auto m = open(s, ports());
    ASSERT_EQ(m->output(), "/videos/Film.mp4");
    EXPECT_EQ(m->buttons(), (std::vector{ExportButton::cancel, ExportButton::addToQueue, ExportButton::start}));
    m->settings().revealAfter = true;
    m->settings().playAfter = true;
    m->settings().addToBin = true;
    m->settings().publish = true;
    m->settings().splitSections = true;  // Start ignores sections
    ASSERT_TRUE(m->start());
    // The phase changes within start() itself, before the loop has run the render.
    EXPECT_EQ(m->phase(), ExportPhase::rendering);
    EXPECT_EQ(m->progress(), 0);
    loop.runUntilIdle();
    ASSERT_EQ(renders.size(), 1u);
    auto& [done, progress] = renders.begin()->second;
    progress(0.4);
    loop.runUntilIdle();
    EXPECT_EQ(m->body(), ExportBody::rendering);
    EXPECT_DOUBLE_EQ(m->progress(), 0.4);
    EXPECT_EQ(m->buttons(), (std::vector{ExportButton::cancel}));
    done.complete(true);
    loop.runUntilIdle();
    EXPECT_EQ(m->phase(), ExportPhase::done);
    EXPECT_EQ(m->progress(), 1);
    EXPECT_EQ(m->savedAt(), "/videos/Film.mp4");
    // The order matters here: subtitles first, the finished file into the bin, its folder opened,
    // then publishing, and playback last.
    EXPECT_EQ(steps, (std::vector<std::string>{"srt /videos/Film.srt", "bin /videos/Film.mp4", "open /videos",
                                               "publish /videos/Film.mp4", "open /videos/Film.mp4"}));
    EXPECT_EQ(m->buttons(), (std::vector{ExportButton::reveal, ExportButton::play, ExportButton::close}));
    EXPECT_EQ(queue.state().jobs.size(), 1u);
}

TEST_F(ExportFlow, AnOutputTypedAsSrtIsNotOverwrittenByItsSubtitles) {
    scriptRunner();
    auto s = source();
    s.cues.push_back({});
    auto m = open(s, ports());
    m->setOutput("/videos/Film.srt");
    ASSERT_TRUE(m->start());
    loop.runUntilIdle();
    ASSERT_EQ(renders.size(), 1u);
    renders.begin()->second.first.complete(true);
    loop.runUntilIdle();
    EXPECT_EQ(m->phase(), ExportPhase::done);
    // The video keeps its container's extension, so the subtitles beside it never take its place.
    ASSERT_EQ(m->savedAt(), "/videos/Film.srt.mp4");
    for (const auto& step : steps) EXPECT_NE(step, "srt " + *m->savedAt()) << step;
}

TEST_F(ExportFlow, ATypedOutputTakesTheChosenContainersExtension) {
    scriptRunner();
    const auto formats = editor::allFormats();
    const auto mkv = std::find_if(formats.begin(), formats.end(), [](const auto& f) { return f.label == "MKV (VP9 / FLAC)"; });
    ASSERT_NE(mkv, formats.end());
    struct Case {
        // What is typed, what the field shows after the action, and the absolute path the job
        // gets.
        const char *typed, *shown, *job;
    };
    const Case cases[] = {
        {"/v/q2", "/v/q2.mkv", "/v/q2.mkv"},
        {"/v/q2.mp4", "/v/q2.mkv", "/v/q2.mkv"},     // another container's extension gives way
        {"/v/Q2.MKV", "/v/Q2.MKV", "/v/Q2.MKV"},     // its own, in any case, stays
        {"/a.b/c", "/a.b/c.mkv", "/a.b/c.mkv"},      // a dot in a folder is no extension
        {"/v/take.v2", "/v/take.v2.mkv", "/v/take.v2.mkv"},
        {"/v/.hidden", "/v/.hidden.mkv", "/v/.hidden.mkv"},
        {"/v/q2.", "/v/q2.mkv", "/v/q2.mkv"},
        {"  q3 ", "q3.mkv", "/work/q3.mkv"},
    };
    for (bool queued : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (queued ? " queued" : " started"));
            auto m = open(source(true), ports());
            m->changeFormat(*mkv);
            std::optional<std::string> shown;
            m->onOutputText = [&](const std::string& text) { shown = text; };
            m->typeOutput(c.typed);
            const auto jobs = queue.state().jobs.size();
            ASSERT_TRUE(queued ? m->addToQueue() : m->start());
            ASSERT_EQ(queue.state().jobs.size(), jobs + 1);
            EXPECT_EQ(queue.state().jobs.back().output, c.job);
            EXPECT_EQ(m->output(), c.shown);
            if (std::string(c.typed) != c.shown) EXPECT_EQ(shown, c.shown);
            // Queued jobs are not rendered, so the saved path is checked for started ones alone.
            if (queued) continue;
            loop.runUntilIdle();
            ASSERT_TRUE(renders.contains(queue.state().jobs.back().id));
            // Each started render is finished here, since a job started while another runs would
            // wait behind it. The check above keeps operator[] from adding an empty entry.
            renders[queue.state().jobs.back().id].first.complete(true);
            loop.runUntilIdle();
            EXPECT_EQ(m->savedAt(), c.job);
        }
    }
    // Only blanks: no output, nothing starts or queues.
    auto m = open(source(true), ports());
    m->typeOutput("   ");
    const auto jobs = queue.state().jobs.size();
    EXPECT_FALSE(m->start());
    EXPECT_FALSE(m->addToQueue());
    EXPECT_EQ(queue.state().jobs.size(), jobs);
}

TEST_F(ExportFlow, AFailedRenderAndAnEmbeddedPanelStartingAgain) {
    scriptRunner();
    auto m = open(source(true), ports());
    EXPECT_EQ(m->buttons(), (std::vector{ExportButton::addToQueue, ExportButton::start}));
    ASSERT_TRUE(m->start());
    loop.runUntilIdle();
    renders.begin()->second.first.complete(false);
    loop.runUntilIdle();
    EXPECT_EQ(m->body(), ExportBody::failed);
    EXPECT_EQ(m->buttons(), (std::vector{ExportButton::exportNew}));
    EXPECT_TRUE(steps.empty());
    m->resetToConfig();
    EXPECT_EQ(m->phase(), ExportPhase::config);
    EXPECT_EQ(m->output(), "/videos/Film.mp4");
}

// A media file that is not there fails the export with its name: at once when it is gone before
// the start (nothing is queued), or when a render fails after it went.
TEST_F(ExportFlow, AMissingMediaFileFailsTheExportWithItsName) {
    scriptRunner();
    std::set<std::string> gone{"/media/gone.mkv"};
    auto p = ports();
    // Captures the set by reference, so files can vanish and return while one model stays open.
    p.mediaPresent = [&](const std::string& path) { return !gone.contains(path); };
    auto s = source();
    s.mediaPaths = {"/media/clip.mp4", "/media/gone.mkv"};
    auto m = open(s, p);
    // The check runs on the loop here, so start() itself can refuse.
    EXPECT_FALSE(m->start());
    EXPECT_EQ(m->body(), ExportBody::failed);
    EXPECT_EQ(m->missingMedia(), "/media/gone.mkv");
    EXPECT_TRUE(queue.state().jobs.empty());
    EXPECT_TRUE(renders.empty());
    m->resetToConfig();
    EXPECT_FALSE(m->missingMedia());

    gone.clear();
    ASSERT_TRUE(m->start());
    loop.runUntilIdle();
    ASSERT_EQ(renders.size(), 1u);
    // The file goes after the check at the start has passed, so the name has to come from a second
    // look when the render fails.
    gone.insert("/media/clip.mp4");
    renders.begin()->second.first.complete(false);
    loop.runUntilIdle();
    EXPECT_EQ(m->body(), ExportBody::failed);
    EXPECT_EQ(m->missingMedia(), "/media/clip.mp4");
}

// The dialog's own check asks the disk on a worker thread: the loop turns while it hangs, and the
// export fails naming the file, or is queued, once it answers.
// The default name's look at the disk and the subtitles' write leave the loop's thread, and their
// answers still land: the first free name is taken, the subtitles are written beside the export.
TEST_F(ExportFlow, TheDefaultNameAndTheSubtitlesTouchTheDiskOffTheLoop) {
    scriptRunner();
    // Guards diskOn and written, which the ports fill from worker threads while the test reads
    // them.
    std::mutex lock;
    std::set<std::thread::id> diskOn;
    std::vector<std::string> written;
    auto p = ports();
    p.diskOffLoop = true;
    p.fileExists = [&](const std::string& path) {
        std::lock_guard held(lock);
        diskOn.insert(std::this_thread::get_id());
        // With Film.mp4 taken, the first free name is Film_1.mp4, and the subtitles follow it as
        // Film_1.srt.
        return std::optional<bool>{path == "/videos/Film.mp4"};
    };
    p.writeText = [&](const std::string& path, const std::string&) {
        std::lock_guard held(lock);
        diskOn.insert(std::this_thread::get_id());
        written.push_back(path);
        return true;
    };
    auto s = source();
    s.cues.push_back({});
    auto m = open(s, p);
    // Waits on a condition, because an idle loop does not mean the worker has answered yet.
    ASSERT_TRUE(loop.runUntil([&] { return m->output().has_value(); }));
    EXPECT_EQ(m->output(), "/videos/Film_1.mp4");
    ASSERT_TRUE(m->start());
    ASSERT_TRUE(loop.runUntil([&] { return renders.size() == 1; }));
    renders.begin()->second.first.complete(true);
    ASSERT_TRUE(loop.runUntil([&] {
        std::lock_guard held(lock);
        return written == std::vector<std::string>{"/videos/Film_1.srt"};
    }));
    EXPECT_EQ(m->phase(), ExportPhase::done);
    std::lock_guard held(lock);
    EXPECT_FALSE(diskOn.empty());
    // The test's thread is the one that runs the loop, so it must not be among those that touched
    // the disk.
    EXPECT_FALSE(diskOn.contains(std::this_thread::get_id()));
}

TEST_F(ExportFlow, TheMediaIsLookedForOffTheLoopBeforeTheRenderIsQueued) {
    scriptRunner();
    std::mutex lock;
    std::condition_variable answer;
    // released lets the waiting check answer; back makes the missing file present for the second
    // try.
    bool released = false, back = false;
    std::set<std::thread::id> askedOn;
    auto p = ports();
    p.mediaPresent = [&](const std::string& path) {
        std::unique_lock held(lock);
        askedOn.insert(std::this_thread::get_id());
        // Bounded, so a check on the loop's own thread fails the test instead of hanging it.
        answer.wait_for(held, std::chrono::seconds(5), [&] { return released; });
        return back || path != "/media/gone.mkv";
    };
    p.mediaPresentOffLoop = true;
    auto s = source();
    s.mediaPaths = {"/media/clip.mp4", "/media/gone.mkv"};
    auto m = open(s, p);
    // True means the start was accepted; the verdict on the media comes later, and until then no
    // job may be queued.
    EXPECT_TRUE(m->start());
    EXPECT_NE(m->body(), ExportBody::failed);
    bool ticked = false;
    // A timer that fires shows that the loop is not held up by the check still waiting on the
    // condition variable.
    auto tick = loop.postDelayed(std::chrono::milliseconds(10), [&] { ticked = true; });
    loop.advance(std::chrono::milliseconds(10));
    EXPECT_TRUE(ticked) << "the loop turns while the disk is asked";
    EXPECT_TRUE(queue.state().jobs.empty());
    {
        // The lock is let go before the wake-up, since the waiting check needs it to read the
        // flag.
        std::lock_guard held(lock);
        released = true;
    }
    answer.notify_all();
    ASSERT_TRUE(loop.runUntil([&] { return m->body() == ExportBody::failed; }));
    EXPECT_EQ(m->missingMedia(), "/media/gone.mkv");
    EXPECT_TRUE(queue.state().jobs.empty());

    m->resetToConfig();
    {
        std::lock_guard held(lock);
        back = true;
    }
    EXPECT_TRUE(m->start());
    ASSERT_TRUE(loop.runUntil([&] { return renders.size() == 1; }));
    EXPECT_EQ(m->body(), ExportBody::rendering);
    EXPECT_FALSE(m->missingMedia());
    std::lock_guard held(lock);
    EXPECT_FALSE(askedOn.contains(std::this_thread::get_id()));
}

TEST_F(ExportFlow, ReopeningAdoptsTheRunningRenderAndCancelStopsOnlyWhatIsTheViewsOwn) {
    scriptRunner();
    auto first = open(source(), ports());
    ASSERT_TRUE(first->start());
    loop.runUntilIdle();
    renders.begin()->second.second(0.25);
    loop.runUntilIdle();
    bool closed = false;
    first->onClose = [&] { closed = true; };
    first.reset();  // closing the dialog leaves the render going

    auto again = open(source(), ports());
    EXPECT_EQ(again->phase(), ExportPhase::rendering);
    EXPECT_DOUBLE_EQ(again->progress(), 0.25);
    // The new model found the job in the queue; nothing was started again.
    EXPECT_EQ(again->activeJobId(), "job_0");

    // A second view's job waits behind the running one: its cancel takes it out of the queue and
    // leaves the running render alone.
    auto second = open(source(true), ports());
    second->setOutput("/videos/other.mp4");
    ASSERT_TRUE(second->start());
    loop.runUntilIdle();
    EXPECT_EQ(second->phase(), ExportPhase::rendering);
    // Its own job has not begun, so it shows 0 and not the 0.25 of the running one.
    EXPECT_EQ(second->progress(), 0);
    ASSERT_EQ(queue.state().jobs.size(), 2u);
    second->cancel();
    loop.runUntilIdle();
    EXPECT_EQ(second->phase(), ExportPhase::config);
    ASSERT_EQ(queue.state().jobs.size(), 1u);
    EXPECT_EQ(queue.state().jobs[0].status, project::RenderJobStatus::rendering);

    again->onClose = [&] { closed = true; };
    again->cancel();
    // This one is a dialog, so its Cancel closes it, while the embedded view went back to its
    // settings.
    EXPECT_TRUE(closed);
    EXPECT_FALSE(again->activeJobId());
    (void)first;
}

TEST_F(ExportFlow, AddToQueueMakesSectionJobsOrOneJobAndNeverRenders) {
    scriptRunner();
    auto s = source(true);
    // None of these cuts inside the 10 s timeline: two are on its ends and one is past it. That
    // leaves one section, 0 to 10, whose file still gets a number.
    s.markers = {0, 10, 15};
    auto edges = open(s, ports());
    EXPECT_EQ(edges->sections(), 1);
    edges->settings().splitSections = true;
    ASSERT_TRUE(edges->addToQueue());
    ASSERT_EQ(queue.state().jobs.size(), 1u);
    EXPECT_EQ(queue.state().jobs[0].output, "/videos/Film_1.mp4");
    EXPECT_EQ(queue.state().jobs[0].inSec, 0);
    EXPECT_EQ(queue.state().jobs[0].outSec, 10);

    auto cut = source(true);
    // One guide at 4 makes 0 .. 4 and 4 .. 10, two jobs on top of the first. The zone 1 .. 2 is
    // set as well, and the sections win over it.
    cut.markers = {4};
    cut.zoneIn = 1;
    cut.zoneOut = 2;
    auto split = open(cut, ports());
    split->settings().splitSections = true;
    split->settings().useZone = true;
    ASSERT_TRUE(split->addToQueue());
    ASSERT_EQ(queue.state().jobs.size(), 3u);
    EXPECT_EQ(queue.state().jobs[2].output, "/videos/Film_2.mp4");
    EXPECT_EQ(queue.state().jobs[2].inSec, 4);
    EXPECT_EQ(queue.state().jobs[2].outSec, 10);

    // No guides: one job, over the zone when asked; a zone out before in is no zone.
    auto zoned = source();
    zoned.zoneIn = 1;
    zoned.zoneOut = 2;
    auto one = open(zoned, ports());
    bool closed = false;
    one->onClose = [&] { closed = true; };
    // Without guides the count is 0, not 1, and asking for sections falls back to one job.
    EXPECT_EQ(one->sections(), 0);
    one->settings().splitSections = true;
    one->settings().useZone = true;
    ASSERT_TRUE(one->addToQueue());
    // It closes once the queue is stored.
    EXPECT_TRUE(loop.runUntil([&] { return closed; }));
    EXPECT_EQ(queue.state().jobs.back().inSec, 1);
    EXPECT_EQ(queue.state().jobs.back().outSec, 2);
    auto backwards = source();
    backwards.zoneIn = 3;
    backwards.zoneOut = 2;
    auto whole = open(backwards, ports());
    whole->settings().useZone = true;
    EXPECT_FALSE(whole->hasZone());
    ASSERT_TRUE(whole->addToQueue());
    // An out point of 0 stands for a job without a zone, over the whole timeline.
    EXPECT_EQ(queue.state().jobs.back().outSec, 0);
    loop.runUntilIdle();
    EXPECT_TRUE(renders.empty());
    EXPECT_FALSE(queue.state().running);
}

TEST_F(ExportFlow, AQueueThatCannotBeStoredKeepsTheDialogOpenAndSaysWhy) {
    // The message is compared as an English sentence; the test of refused outputs below sees bare
    // text keys instead.
    talvo::testing::EnglishTexts english;
    scriptRunner();
    auto first = open(source(), ports());
    first->setOutput("/videos/a.mp4");
    ASSERT_TRUE(first->addToQueue());
    // Lets pending store writes finish, so the file read next is complete and the fault below hits
    // just the second job.
    loop.runUntil([] { return project::detail::lanes().tails.empty(); });
    const fs::path stored = dataDir() / project::kRenderQueueFile;
    const std::string before = talvo::testing::readFile(stored);
    ASSERT_FALSE(before.empty());

    auto m = open(source(), ports());
    bool closed = false;
    m->onClose = [&] { closed = true; };
    m->setOutput("/videos/b.mp4");
    // This hook lives outside the test, so it is cleared as soon as the error shows; left set, the
    // retry would fail too.
    pyrane::platform::atomicWriteFault = [](const fs::path&) { return ENOSPC; };
    // Storing happens later, so the call still returns true; the error arrives through queueError.
    ASSERT_TRUE(m->addToQueue());
    loop.runUntil([&] { return m->queueError().has_value(); });
    pyrane::platform::atomicWriteFault = nullptr;
    loop.runUntilIdle();
    EXPECT_FALSE(closed);
    EXPECT_EQ(m->queueError(), "The job could not be added to the queue: no space left on the device.");
    // The second job was taken back out, so the list matches the file on disk, which still has the
    // first alone.
    ASSERT_EQ(queue.state().jobs.size(), 1u);
    EXPECT_EQ(queue.state().jobs[0].output, "/videos/a.mp4");
    EXPECT_EQ(talvo::testing::readFile(stored), before);

    // Asked again with room on the device, it is queued and the dialog closes.
    ASSERT_TRUE(m->addToQueue());
    EXPECT_FALSE(m->queueError());
    EXPECT_TRUE(loop.runUntil([&] { return closed; }));
    EXPECT_EQ(queue.state().jobs.size(), 2u);
}

TEST_F(ExportFlow, OutputsThatCannotBeWrittenAreRefusedAndNothingIsQueued) {
    scriptRunner();
    auto m = open(source(), ports());
    struct Case {
        const char* typed;
        std::optional<std::string> error;
    };
    // Paths are compared after . and .. are resolved: /media/./x/../clip.mp4 is /media/clip.mp4,
    // the project's own media.
    for (auto c : {Case{"/media/clip.mp4", "export_output_is_source"}, Case{"/media/./x/../clip.mp4", "export_output_is_source"},
                   Case{"/missing/out.mp4", "export_folder_missing"}}) {
        m->typeOutput(c.typed);
        EXPECT_FALSE(m->start()) << c.typed;
        EXPECT_FALSE(m->addToQueue()) << c.typed;
        EXPECT_EQ(m->fieldError(), c.error) << c.typed;
    }
    // A section output that lands on a source is refused as well; the whole-timeline output is not.
    auto s = source();
    // A guide at 5 gives film_1.mp4 and film_2.mp4, and the second is a source. Refusing it
    // refuses the whole set, so no job is left behind.
    s.markers = {5};
    s.mediaPaths = {"/media/film_2.mp4"};
    auto sections = open(s, ports());
    sections->settings().splitSections = true;
    sections->typeOutput("/media/film.mp4");
    EXPECT_FALSE(sections->addToQueue());
    EXPECT_EQ(sections->fieldError(), "export_output_is_source");
    EXPECT_TRUE(queue.state().jobs.empty());
    sections->settings().splitSections = false;
    EXPECT_TRUE(sections->addToQueue());
    // Clears the queue so that the last job below is the one m starts.
    queue.removeJob(queue.state().jobs.back().id);

    m->typeOutput("   ");
    EXPECT_FALSE(m->output());
    EXPECT_FALSE(m->actionsEnabled());
    EXPECT_FALSE(m->start());
    m->typeOutput("  -out.mp4 ");
    ASSERT_TRUE(m->start());
    // Blanks are cut and the name is made absolute, so the job's output does not begin with a
    // dash.
    EXPECT_EQ(queue.state().jobs.back().output, "/work/-out.mp4");
}

TEST_F(ExportFlow, NoEngineAndAnEmptyTimelineOfferOnlyClose) {
    auto m = open(source(), ports());  // no runner installed
    EXPECT_EQ(m->body(), ExportBody::noEngine);
    EXPECT_EQ(m->buttons(), (std::vector{ExportButton::close}));
    scriptRunner();
    auto s = source(true);
    s.empty = true;
    auto e = open(s, ports());
    EXPECT_EQ(e->body(), ExportBody::empty);
    EXPECT_TRUE(e->buttons().empty());
    EXPECT_FALSE(e->start());
}

TEST_F(ExportFlow, LateAnswersAfterClosingChangeNothing) {
    scriptRunner();
    Completer<std::string> videos(loop);
    Completer<std::optional<talvo::service::engine::EngineCapabilities>> caps(loop);
    auto p = ports();
    p.videosDir = [&] { return videos.task(); };
    p.engineAvailable = [] { return true; };
    p.capabilities = [&] { return caps.task(); };
    auto m = open(source(), p);
    EXPECT_FALSE(m->output());
    m.reset();
    videos.complete("/videos");
    caps.complete(talvo::service::engine::EngineCapabilities{});
    // Runs whatever the answers set off; a callback that still reached for the destroyed model
    // would do so here.
    loop.runUntilIdle();

    // Still open: a typed path is never replaced by the late default, and detection repoints.
    Completer<std::string> videos2(loop);
    Completer<std::optional<talvo::service::engine::EngineCapabilities>> caps2(loop);
    p.videosDir = [&] { return videos2.task(); };
    p.capabilities = [&] { return caps2.task(); };
    auto kept = open(source(), p);
    kept->typeOutput("/videos/mine.mp4");
    videos2.complete("/videos");
    talvo::service::engine::EngineCapabilities av1{
        {{"av1", "video", {"software"}, {"mp4", "webm", "mkv"}}, {"opus", "audio", {"software"}, {"webm", "mkv"}}}};
    caps2.complete(av1);
    loop.runUntilIdle();
    // Detection finds AV1 and Opus and moves the format to WebM, so the typed name keeps its stem
    // and takes the new extension.
    EXPECT_EQ(kept->settings().format.label, "WebM (AV1 / Opus)");
    EXPECT_EQ(kept->output(), "/videos/mine.webm");
}

}  // namespace
