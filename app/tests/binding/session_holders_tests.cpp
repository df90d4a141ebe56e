// The editor's playback and render queue holders over the real engine facade and live sessions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>
#include <thread>

#include "../state/state_fixture.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/render_queue_cubit.hpp"
#include "service/engine/edits.hpp"
#include "service/engine/engine.hpp"
#include "service/engine/engine_worker.hpp"
#include "service/engine/project_session.hpp"
#include "service/engine/render_job.hpp"
#include "service/platform/app_preferences.hpp"
#include "test_paths.hpp"
#include "real_engine.hpp"

namespace eng = talvo::service::engine;
namespace fs = std::filesystem;
using namespace talvo::bloc::editor;
using talvo::json::Json;

using talvo::testing::kReal;

namespace {

// Drives the playback and render queue cubits on live sessions and checks what they publish and
// the files they write. Holders::project opens a session through the one shared facade, imports
// the ffmpeg clip and lays it on a track; the test then hands facade and session to a cubit. The
// cubits' work is waited for with live and settled, which move the test loop's time along with the
// real clock. A session has to be closed before it is replaced, and TearDown closes the last one
// before the base fixture goes.
const fs::path& clipFolder() {
    static const fs::path folder = [] {
        // A fixed /tmp, because temp_directory_path follows TMPDIR, which the fixture points at a
        // folder it later removes. This folder is shared by all the tests, so it must outlast each
        // of them.
        const fs::path f = fs::path("/tmp") / ("holders_media_" + std::to_string(getpid()));
        fs::create_directories(f);
        const std::string cmd =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 "
            "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p '" + (f / "clip.webm").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return f;
    }();
    return folder;
}

std::shared_ptr<eng::Engine> facade() {
    // Static like the engine below, which keeps working on the slot's binding.
    static eng::BindingSlot slot(kReal);
    // Made on the first call and never deleted. The sessions are set inside the initialiser, so no
    // caller gets an engine without them.
    static auto* e = [] {
        auto* made = new eng::Engine(slot.instance(), kReal);
        made->useSessions(std::make_shared<eng::LiveEngineSessions>());
        return made;
    }();
    // The deleter does nothing: holders may drop their pointer at will and the engine stays for
    // the next test.
    return std::shared_ptr<eng::Engine>(e, [](eng::Engine*) {});
}

// The fixture points HOME, XDG_DATA_HOME and TMPDIR at folders it removes; the binary's later
// tests get the process's own back.
struct SavedEnvironment {
    // An empty optional stands for a variable that was not set, which is then unset again and not
    // set to an empty string.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    SavedEnvironment() {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "TMPDIR"}) {
            const char* v = std::getenv(name);
            // Copies the text, since the pointer from getenv may not survive a later setenv.
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~SavedEnvironment() {
        for (const auto& [name, v] : saved) {
            if (v) ::setenv(name, v->c_str(), 1);
            else ::unsetenv(name);
        }
    }
};

struct Holders : talvo::testing::StateTest {
    // Built with the test object, before gtest calls SetUp, and destroyed after TearDown, so the
    // values are put back once the test is over.
    SavedEnvironment environment;
    // Null until project() is called, and again after a test has closed and reset it; TearDown
    // relies on that.
    std::shared_ptr<eng::LiveProjectSession> session;

    // A project holding `seconds` of the test clip on one picture track, at a small size.
    void project(double seconds, eng::TimeGrid rate = {25, 1}) {
        auto engine = facade();
        eng::EngineWorker* worker = await(eng::EngineWorker::instance(kReal));
        // Engine and worker are passed by reference. The local shared pointer may end with this
        // method, because the engine behind it is never destroyed.
        session = await(eng::LiveProjectSession::create(std::make_shared<eng::LiveProjectPort>(*engine, *worker, rate.num, rate.den), 5));
        auto place = *engine->locate((clipFolder() / "clip.webm").string());
        const std::string source = await(session->import("clip", place.first, place.second));
        const std::string track = engine->binding().newId("track");
        session->applyOne(eng::Commands::setProfileSize(160, 90));
        // A new session already has a sequence; its id is the first key of the mirror, and the
        // track goes there.
        const std::string seq = session->mirror().begin()->first;
        // Before the insert, which names this track.
        session->applyOne(eng::Edits::addTrack(track, "V", true, 0, 0, seq));
        session->applyOne(eng::Edits::insert(engine->binding().newId("clip"), rate, "A", source, track, 0, seconds, 0));
    }
    // The holders' timers run on the test's loop: its time is moved on with the clock, so their
    // waits last as long as they would in the editor, while the engine works on its own threads.
    bool live(const std::function<bool()>& done) {
        // The limit is measured on the real clock, so a wait that never comes true ends after 120
        // s with false and the test can report it.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            // Each round moves the loop 10 ms and then sleeps 10 ms. With the sleep alone the
            // holders' timers would never fire; with the advance alone they would run far ahead of
            // the engine's threads.
            loop.advance(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Waits for a holder's task by way of live, so timers the task depends on can fire, and then
    // hands on its result.
    template <class T>
    T settled(pyrane::core::Task<T> task) {
        EXPECT_TRUE(live([&] { return task.done(); }));
        if constexpr (std::is_void_v<T>) task.result();
        else return task.result();
    }
    void TearDown() override {
        // Closed while the base fixture is still up, since await needs its loop.
        if (session) await(session->close());
        StateTest::TearDown();
    }
};

// A picture-only entry in the shape the tests share. Hardware is off, so the outcome does not hang
// on the encoders a machine has.
RenderQueueEntry webm(std::string id, const fs::path& output) {
    RenderQueueEntry e;
    e.id = std::move(id);
    e.output = output.string();
    e.video = "vp9";
    e.audio = "";
    e.hardware = false;
    return e;
}

TEST_F(Holders, ASecondOfPreviewThroughPlayback) {
    project(1);
    PlaybackCubit playback(facade(), std::make_shared<talvo::platform::AppPreferences>(), loop);
    settled(playback.attachEngine(session));
    // The first picture is pulled after the open returns.
    ASSERT_TRUE(live([&] { return playback.state().picture != nullptr; })) << playback.state().error.value_or("");
    // One second at 25 frames a second.
    EXPECT_EQ(playback.state().frames, 25);
    // Counts distinct pictures by address. A new picture at the address of a freed one is not
    // counted again, so the size is a lower bound.
    std::set<const eng::PreviewPicture*> seen;
    auto sub = playback.listen([&](const PlaybackState& s) {
        if (s.picture) seen.insert(s.picture.get());
    });
    settled(playback.play());
    // Also ends when playback stops by itself: on a slow machine the second may be over before
    // five pictures were seen, which is why only two are required.
    EXPECT_TRUE(live([&] { return !playback.state().isPlaying || seen.size() >= 5; }));
    EXPECT_GE(seen.size(), 2u);
    playback.close();
}

// One line of ffprobe about the first picture stream of a file.
std::string probed(const fs::path& file, const std::string& entries) {
    // csv=p=0 leaves out the section name, so the line is the bare value, such as 50 or
    // 30000/1001.
    const std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + entries +
                            " -of csv=p=0 '" + file.string() + "'";
    FILE* f = popen(cmd.c_str(), "r");
    char line[128] = {};
    if (!f) return {};
    if (!fgets(line, sizeof line, f)) line[0] = 0;
    pclose(f);
    // The line still has its newline, which is trimmed so that the value can be compared and
    // split.
    std::string out = line;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST_F(Holders, AProjectPlaysAndExportsAZoneAtItsOwnRate) {
    const fs::path out = root / "exports";
    fs::create_directories(out);
    // Two whole rates and a fractional one: 30000/1001 is about 29.97.
    for (const eng::TimeGrid rate : {eng::TimeGrid{25, 1}, eng::TimeGrid{30, 1}, eng::TimeGrid{30000, 1001}}) {
        SCOPED_TRACE(rate.num);
        const double fps = static_cast<double>(rate.num) / static_cast<double>(rate.den);
        project(2, rate);
        EXPECT_EQ(session->grid(), rate);
        {
            PlaybackCubit playback(facade(), std::make_shared<talvo::platform::AppPreferences>(), loop);
            settled(playback.attachEngine(session));
            EXPECT_NEAR(playback.state().rate, fps, 1e-9) << "the monitor's rate";
            // 2 s give 50, 60 and 59.94 frames. A count is whole, so it may be off by up to one.
            EXPECT_NEAR(static_cast<double>(playback.state().frames), 2 * fps, 1.0);
            playback.close();
        }
        // Queued under another rate: the range still covers its seconds, 1 s to 2 s.
        RenderQueueCubit queue(loop);
        queue.renderFrom(facade(), session);
        auto zone = webm("job_0", out / ("zone" + std::to_string(rate.num) + ".webm"));
        // The entry says 25 whatever the project's rate is, so a range counted in the entry's
        // frames would show up as a wrong length at the other two.
        zone.fpsNum = 25;
        zone.fpsDen = 1;
        zone.inSec = 1;
        zone.outSec = 2;
        queue.addJob(zone);
        settled(queue.processAll());
        ASSERT_EQ(queue.state().jobs[0].status, RenderJobStatus::done);
        // One second of output: 25, 30, and 29.97 rounded to 30 frames.
        EXPECT_EQ(std::atoi(probed(zone.output, "nb_read_frames").c_str()), std::lround(fps));
        const std::string written = probed(zone.output, "r_frame_rate");
        // ffprobe gives the rate as a fraction, so the two sides of the slash are read apart and
        // divided: 30000/1001 gives 29.97.
        const auto slash = written.find('/');
        ASSERT_NE(slash, std::string::npos) << written;
        EXPECT_NEAR(std::atof(written.substr(0, slash).c_str()) / std::atof(written.substr(slash + 1).c_str()), fps, 0.01) << written;
        // Closed in every round, because project() puts a new session in its place. The reset
        // keeps TearDown from closing the last one twice.
        settled(session->close());
        session.reset();
    }
}

TEST_F(Holders, RenderQueueEntriesFinishOrLeaveNoFile) {
    project(2);
    const fs::path out = root / "exports";
    fs::create_directories(out);
    RenderQueueCubit queue(loop);
    queue.renderFrom(facade(), session);
    queue.addJob(webm("job_0", out / "two.webm"));
    settled(queue.processAll());
    ASSERT_EQ(queue.state().jobs[0].status, RenderJobStatus::done);
    EXPECT_TRUE(fs::exists(out / "two.webm"));
    // A finished job leaves only the file under its final name.
    EXPECT_FALSE(fs::exists(out / "two.webm.part"));
    const std::string probe = "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                              "-of csv=p=0 '" + (out / "two.webm").string() + "'";
    FILE* f = popen(probe.c_str(), "r");
    char frames[32] = {};
    ASSERT_TRUE(f && fgets(frames, sizeof frames, f));
    pclose(f);
    // 2 s at 25 frames a second.
    EXPECT_EQ(std::atoi(frames), 50);

    queue.addJob(webm("job_1", out / "cancelled.webm"));
    // The task is kept and not awaited, so that the cancel can reach a job that is still
    // rendering.
    auto running = queue.processAll();
    ASSERT_TRUE(live([&] { return activeRenderingJob(queue.state().jobs).has_value(); }));
    // The loop does not turn between the wait above and this call, so the queue still shows the
    // job as active.
    EXPECT_TRUE(queue.cancelActive());
    settled(std::move(running));
    // The finished job stays in the list, so this one is at index 1.
    EXPECT_NE(queue.state().jobs[1].status, RenderJobStatus::rendering);
    // A job that beat the cancel rightly leaves its file, and the checks below would not apply to
    // it.
    if (queue.state().jobs[1].status == RenderJobStatus::done) GTEST_SKIP() << "finished before the cancel arrived";
    EXPECT_FALSE(fs::exists(out / "cancelled.webm"));
    EXPECT_FALSE(fs::exists(out / "cancelled.webm.part"));
}

}  // namespace
