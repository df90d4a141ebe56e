/*
 * Checks how queued video renders are turned into engine options, run one after another, and kept
 * across sessions. Plain tests compare option and entry JSON directly, while the fixture tests own
 * a cubit bound to an event loop. In the tests that render, an engine and project are handed over
 * with renderFrom first, jobs are added, processAll starts the loop, and advancing the loop's time
 * drives the status polls that move each entry to done or failed. The store tests go through real
 * files under the fixture's directories.
 */
#include "bloc/editor/render_queue_cubit.hpp"
#include "fake_engine.hpp"
#include "service/project/small_stores.hpp"
#include "state_fixture.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::testing;
using namespace std::chrono_literals;
namespace json = talvo::json;
namespace eng = talvo::service::engine;

namespace {

// Each codec covers a different reason to be accepted or passed over: hevc has an empty
// implementation list, av1 has no list at all, and h264 fits only mp4 and mov. The webm and mkv
// cases below depend on vp9 being the video codec left over, so changing an entry here changes
// their expected output.
eng::EngineCapabilities capabilitiesFixture() {
    return eng::EngineCapabilities::fromJson(json::parse(R"({"encode":[
        {"codec":"h264","implementations":["software"],"containers":["mp4","mov"],"preferred":"software"},
        {"codec":"hevc","implementations":[],"containers":["mp4","mkv","webm"]},
        {"codec":"av1","containers":["webm"]},
        {"codec":"vp9","implementations":["software"],"containers":["webm","mkv"]},
        {"codec":"aac","kind":"audio","implementations":["software"],"containers":["mp4","mov","mkv"]},
        {"codec":"opus","kind":"audio","implementations":["software"],"containers":["webm","mkv"]}]})"));
}

// An entry starts pending, with h264, aac, hardware on, a frame rate of 0/0 and no time range.
// Tests change only the fields they care about.
RenderQueueEntry entry(std::string id, std::string output = "/out/a.mp4") {
    RenderQueueEntry e;
    e.id = std::move(id);
    e.output = std::move(output);
    return e;
}

struct Queue : StateTest {
    // Built after the StateTest base, so the loop it is bound to already exists.
    std::unique_ptr<RenderQueueCubit> cubit = std::make_unique<RenderQueueCubit>(loop);
    std::vector<RenderJobStatus> statuses() const {
        std::vector<RenderJobStatus> out;
        for (const auto& j : cubit->state().jobs) out.push_back(j.status);
        return out;
    }
    // The cubit was constructed on the fixture's loop, so it is destroyed before the base class
    // tears down its own state.
    void TearDown() override {
        cubit.reset();
        StateTest::TearDown();
    }
};

TEST(RenderSettings, OptionsAreFittedToTheEnginesEncoders) {
    const auto caps = capabilitiesFixture();
    // The extension is matched without regard to case, an unsupported one falls back to mp4, and a
    // dot in a directory name does not count as an extension.
    EXPECT_EQ(talvo::bloc::editor::detail::containerOf("/o/A.MKV"), "mkv");
    EXPECT_EQ(talvo::bloc::editor::detail::containerOf("/o/a.avi"), "mp4");
    EXPECT_EQ(talvo::bloc::editor::detail::containerOf("/o.d/a"), "mp4");

    struct Row {
        RenderQueueEntry e;
        bool known;
        const char* json;
    };
    // Generic because every row passes its own lambda type; the change works on a fresh entry, so
    // rows cannot affect each other.
    auto with = [](auto change) {
        auto e = entry("job_0");
        change(e);
        return e;
    };
    // Expected values worth tracing: 6000 kbps becomes 6000000 bits per second and replaces the
    // quality value. At 30000/1001 fps, 2 s is frame 59.94, rounded to 60, and 4 s is 119.88,
    // rounded to 120. A range with equal ends is dropped, a size needs both width and height, and
    // a rate with a zero numerator counts as 25 fps, so 1 to 2 s gives frames 25 to 50.
    const Row rows[] = {
        {with([](auto&) {}), false,
         R"({"container":"mp4","video":{"codec":"h264","quality":23,"implementation":"hardware"},"audio":{"codec":"aac"}})"},
        {with([](auto& e) { e.output = "/o/a.webm"; e.audio = "flac"; }), false,
         R"({"container":"webm","video":{"codec":"h264","quality":23,"implementation":"hardware"},"audio":{"codec":"flac"}})"},
        // h264 goes only into mp4 and mov; hevc has no implementation and av1 none listed: vp9.
        {with([](auto& e) { e.output = "/o/a.webm"; }), true,
         R"({"container":"webm","video":{"codec":"vp9","quality":30,"implementation":"hardware"},"audio":{"codec":"opus"}})"},
        {with([](auto& e) { e.output = "/o/a.MKV"; e.video = "hevc"; e.hardware = false; }), true,
         R"({"container":"mkv","video":{"codec":"vp9","quality":30,"implementation":"software"},"audio":{"codec":"aac"}})"},
        {with([](auto& e) { e.video = "hevc"; e.audio = ""; e.width = 0; e.height = 1080; }), false,
         R"({"container":"mp4","video":{"codec":"hevc","quality":23,"implementation":"hardware"},"audio":null})"},
        {with([](auto& e) { e.vbKbps = 6000; e.width = 1280; e.height = 720; e.inSec = 2; e.outSec = 4; e.fpsNum = 30000; e.fpsDen = 1001; }),
         true,
         R"({"container":"mp4","video":{"codec":"h264","bits_per_second":6000000,"implementation":"hardware"},"audio":{"codec":"aac"},"size":{"width":1280,"height":720},"from":60,"to":120})"},
        {with([](auto& e) { e.inSec = 2; e.outSec = 2; }), true,
         R"({"container":"mp4","video":{"codec":"h264","quality":23,"implementation":"hardware"},"audio":{"codec":"aac"}})"},
        {with([](auto& e) { e.inSec = 1; e.outSec = 2; e.fpsNum = 0; }), true,
         R"({"container":"mp4","video":{"codec":"h264","quality":23,"implementation":"hardware"},"audio":{"codec":"aac"},"from":25,"to":50})"},
    };
    // With default-constructed capabilities nothing is fitted, which is why flac stays in a webm
    // file. The comparison is on dumped text, so the order of the keys matters too.
    for (const auto& r : rows) EXPECT_EQ(optionsFor(r.e, r.known ? caps : eng::EngineCapabilities{}).dump(), r.json);
    // At the fallback of 25 fps, -0.02 s is frame -0.5, and the half rounds away from zero to -1.
    // A time too large for a 64-bit frame number is clamped to the maximum.
    EXPECT_EQ(talvo::bloc::editor::detail::frameOf(entry("x"), -0.02), -1);
    EXPECT_EQ(talvo::bloc::editor::detail::frameOf(entry("x"), 1e300), INT64_MAX);
}

TEST_F(Queue, RangesAreCountedInTheFramesOfTheRenderedSequence) {
    auto engine = std::make_shared<FakeEngine>();
    engine->warmCaps = capabilitiesFixture();
    auto project = std::make_shared<FakeProject>();
    project->rate = {25, 1};
    // The project runs at 25 fps, so each row expects frames at that rate whatever the entry
    // claims. In the last row 0.98 s is 24.5 and 2.02 s is 50.5, which round to 25 and 51.
    cubit->renderFrom(engine, project);
    // The entry's own rate is what the project had when it was queued; the sequence decides.
    const struct {
        std::int64_t num, den;
        double in, out;
        std::int64_t from, to;
    } rows[] = {{30, 1, 1, 2, 25, 50}, {50, 1, 2, 3, 50, 75}, {0, 0, 1, 2, 25, 50},
                {-30, -1, 1, 2, 25, 50}, {1000000, 1, 1, 2, 25, 50}, {25, 1, 0.98, 2.02, 25, 51}};
    for (const auto& r : rows) {
        auto e = entry("job_" + std::to_string(cubit->state().jobs.size()));
        e.fpsNum = r.num;
        e.fpsDen = r.den;
        e.inSec = r.in;
        e.outSec = r.out;
        cubit->addJob(e);
    }
    auto running = cubit->processAll();
    // Each pass advances one 250 ms poll interval; the limit of 200 makes a stuck queue fail the
    // assertion below instead of hanging the test.
    for (int polls = 0; polls < 200 && !running.done(); ++polls) loop.advance(250ms);
    ASSERT_TRUE(running.done());
    EXPECT_EQ(statuses(), std::vector<RenderJobStatus>(std::size(rows), RenderJobStatus::done)) << "never refused for its rate";
    ASSERT_EQ(engine->starts.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(engine->starts[i].first["from"], rows[i].from) << i;
        EXPECT_EQ(engine->starts[i].first["to"], rows[i].to) << i;
    }

    // Sections between guides at a broadcast rate meet on one frame.
    const eng::TimeGrid ntsc{30000, 1001};
    // The entry keeps its 0/0 rate, so the grid passed as third argument decides: 1 s gives frame
    // 30 here, where the 25 fps fallback would give 25.
    auto section = [&](double in, double out) {
        auto e = entry("s");
        e.inSec = in;
        e.outSec = out;
        return optionsFor(e, eng::EngineCapabilities{}, ntsc);
    };
    const double guides[] = {0, 1, 2, 3.3};
    // One section's end and the next one's start come from the same guide time, so equal rounding
    // leaves no gap or overlap. The guide at 2 s gives 60 on both sides.
    for (std::size_t i = 1; i + 1 < std::size(guides); ++i)
        EXPECT_EQ(section(guides[i - 1], guides[i])["to"], section(guides[i], guides[i + 1])["from"]) << i;
    EXPECT_EQ(section(1, 2)["from"], 30);
    EXPECT_EQ(section(1, 2)["to"], 60);
}

TEST(RenderEntries, JsonRoundTripAndRestoredStatuses) {
    auto e = entry("job_4");
    e.status = RenderJobStatus::failed;
    EXPECT_EQ(e.toJson().dump(),
              R"({"id":"job_4","label":"","output":"/out/a.mp4","video":"h264","audio":"aac","width":0,"height":0,"fpsNum":0,"fpsDen":0,"vbKbps":0,"hardware":true,"inSec":0.0,"outSec":0.0,"status":"failed"})");
    EXPECT_EQ(RenderQueueEntry::fromJson(e.toJson()), e);
    EXPECT_EQ(renderJobStatusText(RenderJobStatus::done), "RenderJobStatus.done");
    struct Row {
        const char* status;
        RenderJobStatus expect;
        double progress;
    };
    // A saved "rendering" status is read back as interrupted, since no render survives the
    // session, and an unknown word becomes pending. Progress is not written to the JSON: it is
    // derived from the status, 1 for done and 0 otherwise. A fractional width is truncated, 7.9 to
    // 7.
    for (auto r : {Row{"rendering", RenderJobStatus::interrupted, 0}, Row{"interrupted", RenderJobStatus::interrupted, 0},
                   Row{"done", RenderJobStatus::done, 1}, Row{"lost", RenderJobStatus::pending, 0}}) {
        auto read = RenderQueueEntry::fromJson(json::parse(std::string(R"({"id":"j","width":7.9,"status":")") + r.status + "\"}"));
        EXPECT_EQ(read.status, r.expect);
        EXPECT_EQ(read.progress, r.progress);
        EXPECT_EQ(read.width, 7);
    }
    // The id is the one field required here; the rows above leave out most other fields and still
    // decode.
    EXPECT_THROW(RenderQueueEntry::fromJson(json::parse(R"({"label":"no id"})")), json::DecodeError);
}

TEST_F(Queue, OnlyTheInterruptedJobsPartialFilesGo) {
    struct Row {
        const char* name;
        RenderJobStatus status;
        bool removed;
    };
    const Row rows[] = {{"cut", RenderJobStatus::interrupted, true},
                        {"waiting", RenderJobStatus::pending, false},
                        {"failed", RenderJobStatus::failed, false}};
    std::vector<RenderQueueEntry> jobs;
    for (const auto& r : rows) {
        auto e = entry(r.name);
        e.output = (home / (std::string(r.name) + ".mp4")).string();
        e.status = r.status;
        // Partial output sits beside the final path with ".part" appended. All three entries get
        // one, so only the status can explain which file disappears.
        writeFile(e.output + ".part", "partial");
        jobs.push_back(e);
    }
    await(talvo::project::RenderQueueStore::removeInterruptedParts(jobs));
    for (std::size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(fs::exists(jobs[i].output + ".part"), !rows[i].removed) << rows[i].name;
}

TEST_F(Queue, RestoreContinuesJobNumbersAndSkipsNumbersThatDoNotFit) {
    auto rendering = entry("x");
    rendering.status = RenderJobStatus::rendering;
    writeFile(dataDir() / talvo::project::kRenderQueueFile,
              talvo::project::detail::wrapList("jobs", json::Json::array({entry("job_3").toJson(), entry("job_10").toJson(),
                                                                          rendering.toJson()})));
    auto loaded = await(talvo::project::RenderQueueStore::load());
    ASSERT_TRUE(loaded);
    cubit->restore(*loaded);
    // The job a killed session was rendering is shown as interrupted, not queued to run again.
    EXPECT_EQ(statuses(), (std::vector<RenderJobStatus>{RenderJobStatus::pending, RenderJobStatus::pending,
                                                         RenderJobStatus::interrupted}));
    // Numbering continues after the highest number restored, 10, and not after the last entry or
    // the count of entries.
    EXPECT_EQ(cubit->newJobId(), "job_11");
    EXPECT_EQ(cubit->newJobId(), "job_12");
    // None of these ids yields a number: one has no prefix, one exceeds 64 bits and one has no
    // digits. Restoring also replaces the earlier numbering, so it starts again at 0.
    cubit->restore({entry("a"), entry("job_99999999999999999999"), entry("job_")});
    EXPECT_EQ(cubit->newJobId(), "job_0");
    // This is the largest signed 64-bit value, so the counter stays there instead of overflowing
    // when it is incremented.
    cubit->restore({entry("job_9223372036854775807")});
    EXPECT_EQ(cubit->newJobId(), "job_9223372036854775807");
    EXPECT_EQ(cubit->newJobId(), "job_9223372036854775807");

    // An empty queue deletes the file.
    await(talvo::project::RenderQueueStore::save({}));
    EXPECT_FALSE(fs::exists(dataDir() / talvo::project::kRenderQueueFile));
}

TEST_F(Queue, BeforeAnEngineSessionEveryPendingEntryFailsAtOnce) {
    EXPECT_FALSE(cubit->canRender());
    cubit->addJob(entry("job_0"));
    cubit->addJob(entry("job_1"));
    // With no engine attached there is nothing to wait for, so the task finishes inside the call,
    // without the loop being advanced.
    auto t = cubit->processAll();
    EXPECT_TRUE(t.done());
    EXPECT_EQ(statuses(), std::vector<RenderJobStatus>(2, RenderJobStatus::failed));
    EXPECT_FALSE(cubit->state().running);
    EXPECT_FALSE(cubit->cancelActive());
}

TEST_F(Queue, EntriesRenderOnceInOrderThroughTheEngineWithProgress) {
    auto engine = std::make_shared<FakeEngine>();
    engine->warmCaps = capabilitiesFixture();
    auto project = std::make_shared<FakeProject>();
    cubit->renderFrom(engine, project);
    EXPECT_TRUE(cubit->canRender());
    cubit->addJob(entry("job_0", "/out/a.webm"));
    cubit->addJob(entry("job_1", "/out/b.mp4"));
    std::vector<double> progress;
    // Records progress on each emitted state that has an active job. Each job contributes 0 at its
    // start, then 0.5 and 1 from two polls, so the expected list also proves that the jobs do not
    // overlap.
    auto sub = cubit->listen([&](const RenderQueueState& s) {
        if (auto a = activeRenderingJob(s.jobs)) progress.push_back(a->progress);
    });
    auto first = cubit->processAll();
    auto second = cubit->processAll();  // single-flight: returns at once
    EXPECT_TRUE(second.done());
    EXPECT_EQ(engine->warmUps, 1);
    EXPECT_EQ(activeRenderingJob(cubit->state().jobs)->id, "job_0");
    loop.advance(250ms);
    loop.advance(250ms);
    loop.advance(1s);
    ASSERT_TRUE(first.done());
    first.result();
    EXPECT_EQ(statuses(), std::vector<RenderJobStatus>(2, RenderJobStatus::done));
    ASSERT_EQ(engine->starts.size(), 2u);
    EXPECT_EQ(engine->starts[0].first["video"]["codec"], "vp9");
    EXPECT_EQ(engine->starts[0].second, "/out/a.webm");
    EXPECT_EQ(progress, (std::vector<double>{0, 0.5, 1, 0, 0.5, 1}));
    for (const auto& j : engine->jobs) EXPECT_EQ(j->releases, 1);
    // Finished entries are no longer pending, so another run starts nothing and leaves their
    // progress at 1.
    auto again = cubit->processAll();
    EXPECT_TRUE(again.done());
    EXPECT_EQ(engine->starts.size(), 2u);
    EXPECT_EQ(cubit->state().jobs[0].progress, 1);
    // The condition is never true, so this simply runs the loop for the full 200 ms.
    loop.runUntil([] { return false; }, 200ms);  // the saves land
    auto saved = await(talvo::project::RenderQueueStore::load());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 2u);
}

TEST_F(Queue, FailuresAndCancellationsMarkTheEntryFailedAndTheLoopGoesOn) {
    auto engine = std::make_shared<FakeEngine>();
    auto project = std::make_shared<FakeProject>();
    cubit->renderFrom(engine, project);
    for (int i = 0; i < 4; ++i) cubit->addJob(entry("job_" + std::to_string(i), "/out/" + std::to_string(i) + ".mp4"));
    engine->failNext = true;  // the first job ends without success
    engine->refuseOutput = "/out/2.mp4";  // the third cannot start
    auto t = cubit->processAll();
    loop.advance(500ms);
    EXPECT_EQ(engine->jobs[0]->drains, 1);
    // The second is cancelled while it runs.
    ASSERT_EQ(activeRenderingJob(cubit->state().jobs)->id, "job_1");
    // Both calls are ignored for the entry being rendered, so the index the loop is working on
    // still refers to the same job.
    cubit->placeJob(1, 3);  // a rendering entry does not move
    cubit->removeJob("job_1");
    EXPECT_EQ(cubit->state().jobs[1].id, "job_1");
    EXPECT_TRUE(cubit->cancelActive());
    // Set before advancing because the next 250 ms step ends the second job, sees the third
    // refused and moves on to the fourth.
    engine->throwNext = true;  // the fourth's status poll throws
    loop.advance(250ms);
    EXPECT_TRUE(engine->jobs[1]->cancelled);
    EXPECT_EQ(cubit->state().jobs[1].status, RenderJobStatus::failed);
    EXPECT_EQ(cubit->state().jobs[2].status, RenderJobStatus::failed);
    loop.advance(1s);
    ASSERT_TRUE(t.done());
    EXPECT_EQ(statuses(), std::vector<RenderJobStatus>(4, RenderJobStatus::failed));
    // The refused third entry never got an engine job, so index 2 here belongs to job_3. Its
    // handle is released once even though its poll threw.
    ASSERT_EQ(engine->jobs.size(), 3u);
    EXPECT_EQ(engine->jobs[2]->releases, 1);
    EXPECT_FALSE(cubit->cancelActive());

    cubit->addJob(entry("job_9"));
    // A negative target is clamped to the front of the list.
    cubit->placeJob(4, -3);
    EXPECT_EQ(cubit->state().jobs[0].id, "job_9");
    // Failed entries count as finished, so the four go and only the pending job_9 remains.
    cubit->clearFinished();
    EXPECT_EQ(cubit->state().jobs.size(), 1u);
    EXPECT_EQ(cubit->state().pendingCount(), 1u);
}

}  // namespace
