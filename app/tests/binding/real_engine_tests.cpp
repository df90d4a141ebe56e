// Every bound operation against the engine and host libraries of the build's bin/lib, on media
// ffmpeg makes at test time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "media_folder.hpp"
#include "service/engine/engine_binding.hpp"
#include "service/engine/engine_worker.hpp"
#include "pyrane/core/event_loop.hpp"
#include "test_paths.hpp"
#include "real_engine.hpp"

namespace eng = talvo::service::engine;
namespace fs = std::filesystem;
using talvo::json::Json;

using talvo::testing::kWorkerPatience;

namespace {

// Runs the binding's calls group by group on one binding that most tests share through real(), and
// checks both the answers and the call, status or subject that failures carry. A Project gives a
// test a fresh engine project and frees it at the end of the scope. withPictures puts the ffmpeg
// clip into it, declaring the media root and binding the host before the import, and
// eventsToTheEnd follows a render job to its last event. Most calls go straight to the binding on
// the test's thread. Those through EngineWorker are answered by way of an event loop, which the
// test has to run until the answer is done.
eng::EngineBinding& real() {
    // Static, so the library is loaded on the first call and the returned reference stays good for
    // every later test.
    static eng::BindingSlot slot(fs::path(talvo::test_paths::binaryDir()) / "bin" / "lib");
    return slot.instance();
}

// A two-second 64x48 VP9 and Opus file in its own folder, declared as the root "m1".
// Made once per run and removed when the test program ends.
using talvo::testing::MediaFolder;

const fs::path& media() {
    static const MediaFolder folder{[] {
        // The process id keeps test programs running side by side out of each other's folder.
        const fs::path f = fs::temp_directory_path() / ("binding_media_" + std::to_string(getpid()));
        fs::create_directories(f);
        const std::string cmd =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 "
            "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:v libvpx-vp9 -b:v 200k "
            "-deadline realtime -cpu-used 8 -pix_fmt yuv420p -c:a libopus '" +
            (f / "small.webm").string() + "'";
        // EXPECT, not ASSERT: an ASSERT returns without a value, which a lambda answering a path
        // cannot do. When ffmpeg fails the folder is still returned, and the tests that import
        // from it fail in turn.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return f;
    }()};
    return folder.path;
}

// Collects the command's standard output in pieces of up to 4096 bytes until fread answers 0. The
// pipe's deleter is pclose, so the child process is reaped on every way out, also when append
// throws.
std::string run(const std::string& cmd) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
    return out;
}

// The id must be the one given to declareRoot, and path is relative to the folder declared there.
std::string locator(const char* path) { return eng::EngineWorker::locator("m1", path); }

// Size, rate and sample rate equal those of the fixture clip, so the tests can count frames and
// bytes without converting. b has to stay above handle: members are initialised in the order they
// are declared, and handle's initialiser calls through b.
struct Project {
    eng::EngineBinding& b = real();
    std::int64_t handle = b.projectNew(64, 48, 25, 1, 48000, 7);
    // Runs also when an ASSERT leaves the test early. The tests declare their Project first, so it
    // is destroyed after their other locals.
    ~Project() { b.projectFree(handle); }
};

// A range from zero, counted in ticks of 1/25 s: frames(10) lasts 10/25 = 0.4 s.
Json frames(int count) {
    return {{"duration", {{"rate", "25"}, {"ticks", count}}}, {"start", {{"rate", "25"}, {"ticks", 0}}}};
}

// A whole track with neutral settings. It starts without clips, because the clip follows in an
// InsertClip command of its own.
Json videoTrack(const std::string& id) {
    return {{"blend", "normal"}, {"channels", {"front-left", "front-right"}}, {"clips", Json::array()},
            {"effects", Json::array()}, {"id", id}, {"kind", "video"}, {"locked", false}, {"matte", nullptr},
            {"muted", false}, {"name", "V"}, {"opacity", {{"static", 1.0}}}, {"solo", false}, {"version", 0}};
}

// The source range and the timeline range are the same and the time map is a constant 1, so frame
// n of the clip shows frame n of the source. The fixture has 2 s at 25 = 50 frames, and count
// should stay within them.
Json clipOf(const std::string& id, const std::string& source, int count) {
    return {{"effects", Json::array()}, {"gain", {{"static", 1.0}}}, {"id", id}, {"label", ""}, {"mask", nullptr},
            {"opacity", {{"static", 1.0}}}, {"pitch_preserve", false}, {"source", {{"source", source}}},
            {"source_range", frames(count)}, {"time_map", {{"constant", "1"}}}, {"timeline", frames(count)},
            {"transition", nullptr}, {"version", 0}};
}

Json addSequence(const std::string& id);

// A project whose first sequence shows `count` frames of the fixture on one picture track;
// answers the source id.
std::string withPictures(eng::EngineBinding& b, std::int64_t project, int count) {
    // The binding is shared, so the same root is declared again by each test that comes here, and
    // that has to succeed every time.
    EXPECT_TRUE(b.declareRoot("m1", media().string()));
    b.bindHost(project);
    const std::string source = b.projectImport(project, locator("small.webm"), "Shot");
    // The ids are made before the batch, since its later commands refer to what the earlier ones
    // create.
    const std::string seq = b.newId("sequence"), track = b.newId("track");
    // One apply carries three commands in order of dependence: the sequence, the track that names
    // the sequence, the clip that names the track.
    Json batch = addSequence(seq);
    batch.push_back({{"AddTrack", {{"index", 0}, {"sequence", seq}, {"track", videoTrack(track)}}}});
    batch.push_back({{"InsertClip", {{"clip", clipOf(b.newId("clip"), source, count)}, {"track", track}}}});
    b.apply(project, batch);
    return source;
}

// The job's events up to its last, polled as the application polls them.
std::vector<eng::JobEvent> eventsToTheEnd(eng::EngineBinding& b, std::uint64_t job) {
    std::vector<eng::JobEvent> seen;
    // Only one of the three closing kinds ends the loop, so the vector is never empty and callers
    // may take front() and back() unchecked.
    for (;;) {
        auto e = b.jobEvent(job);
        // No event is waiting yet, which is not the end of the job: pause and ask again.
        if (!e) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        seen.push_back(*e);
        if (e->kind == "finished" || e->kind == "failed" || e->kind == "cancelled") return seen;
    }
}

// A batch of one command. It is an array even so, which lets withPictures push further commands
// onto it.
Json addSequence(const std::string& id) {
    return Json::array({{{"AddSequence",
                          {{"sequence",
                            {{"id", id},
                             {"markers", Json::array()},
                             {"master_gain", {{"static", 1.0}}},
                             {"name", "S"},
                             {"tracks", Json::array()},
                             {"version", 0}}}}}}});
}

}  // namespace

// Uses a slot of its own instead of the one behind real(), so the answer does not depend on what
// other tests have loaded.
TEST(RealEngine, LoadsFromBinLibWithItsVersion) {
    eng::BindingSlot slot(fs::path(talvo::test_paths::binaryDir()) / "bin" / "lib");
    EXPECT_TRUE(slot.available());
}

TEST(RealEngine, ProjectEditsHistoryAndSaving) {
    Project p;
    auto& b = p.b;
    for (const char* kind : {"sequence", "track", "clip", "marker"}) {
        SCOPED_TRACE(kind);
        const std::string id = b.newId(kind);
        EXPECT_FALSE(id.empty());
        EXPECT_NE(id, b.newId(kind));
    }
    // An unknown kind must throw, not answer an id that some later command would stumble over.
    EXPECT_THROW(b.newId("nonsense"), eng::EngineFailure);
    const std::string seq = b.newId("sequence");
    const Json applied = b.apply(p.handle, addSequence(seq));
    EXPECT_TRUE(applied.is_object());
    const Json described = b.describe(p.handle, {{"sequence", seq}});
    EXPECT_TRUE(described.is_object()) << described.dump();
    EXPECT_TRUE(b.viewEvents(p.handle).is_object());
    EXPECT_TRUE(b.historyDepth(p.handle).is_object());
    // Undo takes back the sequence applied above and redo restores it. In this order both have a
    // step to work on, and the project saved below holds the sequence again.
    EXPECT_NO_THROW(b.undo(p.handle));
    EXPECT_NO_THROW(b.redo(p.handle));
    // Removes a sequence the project does not have. The exception is caught by hand because its
    // call() is checked too: it names the engine function that refused. ADD_FAILURE covers the
    // case where nothing is thrown.
    try {
        b.apply(p.handle, Json::array({{{"RemoveSequence", {{"sequence", "seq_00000000000000000000000000"}}}}}));
        ADD_FAILURE() << "applied";
    } catch (const eng::EngineFailure& f) {
        EXPECT_EQ(f.call(), "te_project_apply");
    }
    const auto saved = b.save(p.handle);
    ASSERT_FALSE(saved.empty());
    // Loading makes a second project with its own handle. Project frees only the one it created,
    // so this one is freed here.
    const std::int64_t loaded = b.projectLoad(saved);
    EXPECT_NE(loaded, 0);
    b.projectFree(loaded);
    const auto [journal, through] = b.journalAppend(p.handle);
    EXPECT_FALSE(journal.empty());
    EXPECT_GE(through, 1u);
    // A lone brace is no complete project: the load must throw, not hand back a handle.
    EXPECT_THROW(b.projectLoad(std::vector<std::uint8_t>{'{'}), eng::EngineFailure);
}

TEST(RealEngine, CataloguesAndCapabilities) {
    auto& b = real();
    const Json catalog = b.effectCatalog();
    ASSERT_TRUE(catalog.contains("effects"));
    // A choice without options or an asset parameter without accepted kinds would leave a user
    // nothing to pick. value() falls back to an empty array, so a missing key fails just as an
    // empty list does.
    for (const char* list : {"effects", "transitions", "generators"})
        for (const auto& e : catalog[list])
            for (const auto& param : e["params"]) {
                SCOPED_TRACE(param.dump());
                if (param["type"] == "choice") {
                    EXPECT_FALSE(param.value("options", Json::array()).empty());
                }
                if (param["type"] == "asset") {
                    EXPECT_FALSE(param.value("accepts", Json::array()).empty());
                }
            }
    EXPECT_TRUE(b.fontCatalog().is_object());
    const Json caps = b.capabilities();
    std::set<std::string> available;
    // A codec can be listed with no implementation, so only those with at least one count as
    // available.
    for (const auto& e : caps["encode"])
        if (!e["implementations"].empty()) available.insert(e["codec"].get<std::string>());
    for (const char* codec : {"vp9", "av1", "opus", "flac", "mp3", "pcm"}) EXPECT_TRUE(available.contains(codec)) << codec;
}

TEST(RealEngine, ImportProbeFramesAndPreview) {
    Project p;
    auto& b = p.b;
    ASSERT_TRUE(b.declareRoot("m1", media().string()));
    b.bindHost(p.handle);
    // Probed before the import: the single source counted in the manifest below shows that probing
    // added none.
    const Json probe = b.projectProbe(p.handle, locator("small.webm"));
    EXPECT_TRUE(probe.is_object());
    const std::string source = b.projectImport(p.handle, locator("small.webm"), "Shot");
    EXPECT_EQ(source.substr(0, 4), "src_");
    EXPECT_EQ(b.mediaManifest(p.handle)["sources"].size(), 1u);
    // The root is valid and only the file is absent, so the failure comes from the file.
    EXPECT_THROW(b.projectProbe(p.handle, locator("missing.webm")), eng::EngineFailure);

    // A file's preview, played until it presents a picture (however long that takes here).
    const std::int64_t preview = b.previewOpenSource(p.handle, locator("small.webm"), Json::object());
    EXPECT_TRUE(b.previewDescribe(preview).is_object());
    b.previewTransport(preview, {{"play", Json::object()}});
    // An empty answer means no picture is ready yet, so the loop asks again every 5 ms.
    std::optional<eng::CopiedFrame> shown;
    while (!(shown = b.previewNextFrame(preview))) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(shown->width, 0u);
    EXPECT_GT(shown->height, 0u);
    // Measured by the stride, not the width, because rows may be padded.
    EXPECT_EQ(shown->pixels.size(), shown->stride * shown->height);
    const TeTime at = b.previewPosition(preview);
    EXPECT_GT(at.den, 0);
    // Closed here, before p's destructor frees the project the preview was opened on.
    b.previewClose(preview);

    // A sequence that shows nothing has no picture; an index past the end names the sequence.
    b.apply(p.handle, addSequence(b.newId("sequence")));
    struct Case {
        std::uint64_t sequence;
        eng::EngineStatus status;
        const char* subject;
    };
    // Index 0 is the sequence just added, which has no tracks. The project holds no other, so 5
    // lies past the end.
    for (const auto& c : {Case{0, eng::EngineStatus::unsupported, "sequence.video"},
                          Case{5, eng::EngineStatus::argument, "sequence"}}) {
        try {
            b.frameAt(p.handle, c.sequence, TeTime{0, 1, 25});
            ADD_FAILURE() << c.sequence;
        } catch (const eng::EngineFailure& f) {
            EXPECT_EQ(f.status(), c.status);
            EXPECT_EQ(f.subject(), c.subject);
        }
    }
}

TEST(RealEngine, ARenderJobToItsReleaseAndACancelledOne) {
    Project p;
    auto& b = p.b;
    withPictures(b, p.handle, 10);
    const fs::path out = fs::temp_directory_path() / ("binding_render_" + std::to_string(getpid()));
    fs::create_directories(out);
    // Video settings only, hence the single stream expected from ffprobe further down.
    const Json settings = {{"container", "webm"}, {"video", {{"codec", "vp9"}, {"quality", 40}}}};

    const std::uint64_t job = b.renderStart(p.handle, (out / "a.webm").string(), settings);
    // One output at a time: a second start before the release is refused by the host.
    try {
        b.renderStart(p.handle, (out / "b.webm").string(), settings);
        ADD_FAILURE() << "a second output opened";
    } catch (const eng::EngineFailure& f) {
        // The name is that of a host function, not of a te_ one: the refusal comes from opening
        // the output.
        EXPECT_EQ(f.call(), "talvo_host_sink_open");
        EXPECT_EQ(f.subject(), "sink");
    }
    const auto events = eventsToTheEnd(b, job);
    EXPECT_EQ(events.front().kind, "started");
    EXPECT_EQ(events.back().kind, "finished") << events.back().message;
    EXPECT_EQ(events.back().value, 10u);
    // The job can still be asked about after its last event. Its state goes with the release,
    // after which jobStatus throws.
    const eng::JobState state = b.jobStatus(job);
    EXPECT_FALSE(state.running);
    EXPECT_TRUE(state.succeeded);
    EXPECT_EQ(state.framesDone, 10u);
    EXPECT_EQ(state.framesTotal, 10u);

    // Released on the worker, as the application does; the file is then complete.
    pyrane::core::VirtualEventLoop loop;
    // Declared after the loop it refers to, and so destroyed before it.
    pyrane::core::ScopedLoop scoped(loop);
    const auto worker = eng::EngineWorker::instance(fs::path(talvo::test_paths::binaryDir()) / "bin" / "lib");
    ASSERT_TRUE(loop.runUntil([&] { return worker.done(); }, kWorkerPatience));
    // The job was started through b and is released through the worker, so the id has to mean the
    // same job to both. The worker takes signed 64-bit arguments, hence the cast.
    const auto released = worker.result()->call("jobRelease", {static_cast<std::int64_t>(job)});
    ASSERT_TRUE(loop.runUntil([&] { return released.done(); }, kWorkerPatience));
    EXPECT_NO_THROW(released.result());
    EXPECT_THROW(b.jobStatus(job), eng::EngineFailure);
    const Json probed = Json::parse(
        run("ffprobe -v error -count_frames -show_streams -of json '" + (out / "a.webm").string() + "'"));
    ASSERT_EQ(probed["streams"].size(), 1u);
    EXPECT_EQ(probed["streams"][0].value("codec_name", ""), "vp9");
    // ffprobe writes the counted frames as a JSON string, so the comparison is with "10" and not
    // with a number.
    EXPECT_EQ(probed["streams"][0].value("nb_read_frames", ""), "10");

    // The output is free again; a cancelled job ends cancelled (or finished, had it been quicker).
    const std::uint64_t second = b.renderStart(p.handle, (out / "b.webm").string(), settings);
    b.jobCancel(second);
    // auto copies the event out before the temporary vector is destroyed; a reference would
    // dangle.
    const auto last = eventsToTheEnd(b, second).back();
    EXPECT_TRUE(last.kind == "cancelled" || last.kind == "finished") << last.kind;
    // A cancelled job holds the output until its release too, and the next start needs it free.
    b.jobRelease(second);
    // Released straight after the start, without waiting for the end: this has to work on a job
    // that may still be running.
    EXPECT_NO_THROW(b.jobRelease(b.renderStart(p.handle, (out / "c.webm").string(), settings)));
    EXPECT_THROW(b.jobCancel(second), eng::EngineFailure);
    fs::remove_all(out);
}

TEST(RealEngine, ScopesOfAPicture) {
    Project p;
    auto& b = p.b;
    withPictures(b, p.handle, 10);
    // Two kinds are asked for in one mask, 1 and 8, at the clip's third picture: 2/25 = 0.08 s.
    const auto blocks = b.scopes(p.handle, 0, TeTime{2, 1, 25}, 1 | 8);
    // At least 4 bytes of count and 16 for each of the two blocks, 36 in all. An ASSERT, because
    // word() indexes the bytes unchecked.
    ASSERT_GE(blocks.size(), 4u + 2 * 16);
    // Puts a little-endian number together byte by byte, whatever the machine's own order or
    // alignment: 2, 0, 0, 0 gives 2. Each byte is widened first, so that the shift by 24 stays
    // unsigned.
    const auto word = [&](std::size_t at) {
        return std::uint32_t{blocks[at]} | std::uint32_t{blocks[at + 1]} << 8 | std::uint32_t{blocks[at + 2]} << 16 |
               std::uint32_t{blocks[at + 3]} << 24;
    };
    EXPECT_EQ(word(0), 2u);
    EXPECT_EQ(word(4), 1u);  // the histogram first
    try {
        // An empty mask must be refused by name, not answered with an empty result.
        b.scopes(p.handle, 0, TeTime{2, 1, 25}, 0);
        ADD_FAILURE() << "no kinds measured";
    } catch (const eng::EngineFailure& f) {
        EXPECT_EQ(f.subject(), "scopes.kinds");
    }
}

TEST(RealEngine, StabiliseRequestStateAndCommit) {
    Project p;
    auto& b = p.b;
    const std::string source = withPictures(b, p.handle, 10);
    // Nothing analysed yet: the commit has nothing to store.
    try {
        b.stabiliseCommit(p.handle, source);
        ADD_FAILURE() << "committed";
    } catch (const eng::EngineFailure& f) {
        EXPECT_EQ(f.call(), "te_project_stabilise_commit");
    }
    // The refused commit has not started an analysis by itself.
    EXPECT_EQ(b.stabiliseState(p.handle, source), "absent");
    b.stabiliseRequest(p.handle, source);
    std::string state;
    // Leaves on any state but "building", so a failed analysis shows up in the check below and
    // does not keep the loop turning.
    while ((state = b.stabiliseState(p.handle, source)) == "building")
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(state, "ready");
    EXPECT_TRUE(b.stabiliseCommit(p.handle, source).contains("revision"));
}

TEST(RealEngine, SinglePicturesOfASequence) {
    Project p;
    auto& b = p.b;
    withPictures(b, p.handle, 10);
    // The first call names the length, the second has exactly it; a hint of that length needs one.
    const auto first = b.frameAt(p.handle, 0, TeTime{3, 1, 25});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->width, 64u);
    EXPECT_EQ(first->height, 48u);
    // Four bytes a pixel and no padding: 64 * 4 = 256 bytes a row, and 48 rows make 12288.
    EXPECT_EQ(first->stride, 64u * 4);
    EXPECT_EQ(first->pixels.size(), 64u * 48 * 4);
    EXPECT_EQ(first->time.value, 3);
    // Passes when at least one byte is not zero, so an all-zero buffer does not count as a
    // picture.
    EXPECT_NE(std::count(first->pixels.begin(), first->pixels.end(), 0), static_cast<std::ptrdiff_t>(first->pixels.size()));
    // The hint is the exact length found above, and the pixels must come out the same with or
    // without it.
    const auto hinted = b.frameAt(p.handle, 0, TeTime{3, 1, 25}, first->pixels.size());
    ASSERT_TRUE(hinted.has_value());
    EXPECT_EQ(hinted->pixels, first->pixels);

    // The same picture through the worker.
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped(loop);
    const auto worker = eng::EngineWorker::instance(fs::path(talvo::test_paths::binaryDir()) / "bin" / "lib");
    ASSERT_TRUE(loop.runUntil([&] { return worker.done(); }, kWorkerPatience));
    // The worker takes the time as three separate numbers, so 3, 1, 25 here is the TeTime{3, 1,
    // 25} used above.
    const auto framed = worker.result()->call(
        "frameAt", {p.handle, std::int64_t{0}, std::int64_t{3}, std::int64_t{1}, std::int64_t{25}});
    ASSERT_TRUE(loop.runUntil([&] { return framed.done(); }, kWorkerPatience));
    // The answer is a variant: std::get throws if the worker returned another type.
    EXPECT_EQ(std::get<eng::CopiedFrame>(framed.result()).pixels, first->pixels);
    const auto measured = worker.result()->call(
        "scopes", {p.handle, std::int64_t{0}, std::int64_t{3}, std::int64_t{1}, std::int64_t{25}, std::int64_t{2}});
    ASSERT_TRUE(loop.runUntil([&] { return measured.done(); }, kWorkerPatience));
    EXPECT_FALSE(std::get<std::vector<std::uint8_t>>(measured.result()).empty());
    // Awaited like the other answers, while the loop that brings it still exists.
    const auto idle = worker.result()->barrier();
    ASSERT_TRUE(loop.runUntil([&] { return idle.done(); }, kWorkerPatience));
}
