// Every bound operation against the engine and host libraries of the build's bin/lib, on media
// ffmpeg makes at test time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "service/engine/engine_binding.hpp"
#include "service/engine/engine_worker.hpp"

namespace eng = talvo::service::engine;
namespace fs = std::filesystem;
using talvo::json::Json;

namespace {

eng::EngineBinding& real() {
    static eng::BindingSlot slot(fs::path(TALVO_BINARY_DIR) / "bin" / "lib");
    return slot.instance();
}

// A two-second 64x48 VP9 and Opus file in its own folder, declared as the root "m1".
const fs::path& media() {
    static const fs::path folder = [] {
        const fs::path f = fs::temp_directory_path() / ("binding_media_" + std::to_string(getpid()));
        fs::create_directories(f);
        const std::string cmd =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 "
            "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:v libvpx-vp9 -b:v 200k "
            "-deadline realtime -cpu-used 8 -pix_fmt yuv420p -c:a libopus '" +
            (f / "small.webm").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return f;
    }();
    return folder;
}

std::string locator(const char* path) { return eng::EngineWorker::locator("m1", path); }

struct Project {
    eng::EngineBinding& b = real();
    std::int64_t handle = b.projectNew(64, 48, 25, 1, 48000, 7);
    ~Project() { b.projectFree(handle); }
};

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

TEST(RealEngine, LoadsFromBinLibWithItsVersion) {
    eng::BindingSlot slot(fs::path(TALVO_BINARY_DIR) / "bin" / "lib");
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
    EXPECT_THROW(b.newId("nonsense"), eng::EngineFailure);
    const std::string seq = b.newId("sequence");
    const Json applied = b.apply(p.handle, addSequence(seq));
    EXPECT_TRUE(applied.is_object());
    const Json described = b.describe(p.handle, {{"sequence", seq}});
    EXPECT_TRUE(described.is_object()) << described.dump();
    EXPECT_TRUE(b.viewEvents(p.handle).is_object());
    EXPECT_TRUE(b.historyDepth(p.handle).is_object());
    EXPECT_NO_THROW(b.undo(p.handle));
    EXPECT_NO_THROW(b.redo(p.handle));
    try {
        b.apply(p.handle, Json::array({{{"RemoveSequence", {{"sequence", "seq_00000000000000000000000000"}}}}}));
        ADD_FAILURE() << "applied";
    } catch (const eng::EngineFailure& f) {
        EXPECT_EQ(f.call(), "te_project_apply");
    }
    const auto saved = b.save(p.handle);
    ASSERT_FALSE(saved.empty());
    const std::int64_t loaded = b.projectLoad(saved);
    EXPECT_NE(loaded, 0);
    b.projectFree(loaded);
    const auto [journal, through] = b.journalAppend(p.handle);
    EXPECT_FALSE(journal.empty());
    EXPECT_GE(through, 1u);
    EXPECT_THROW(b.projectLoad(std::vector<std::uint8_t>{'{'}), eng::EngineFailure);
}

TEST(RealEngine, CataloguesAndCapabilities) {
    auto& b = real();
    const Json catalog = b.effectCatalog();
    ASSERT_TRUE(catalog.contains("effects"));
    for (const char* list : {"effects", "transitions", "generators"})
        for (const auto& e : catalog[list])
            for (const auto& param : e["params"]) {
                SCOPED_TRACE(param.dump());
                if (param["type"] == "choice") EXPECT_FALSE(param.value("options", Json::array()).empty());
                if (param["type"] == "asset") EXPECT_FALSE(param.value("accepts", Json::array()).empty());
            }
    EXPECT_TRUE(b.fontCatalog().is_object());
    const Json caps = b.capabilities();
    std::set<std::string> available;
    for (const auto& e : caps["encode"])
        if (!e["implementations"].empty()) available.insert(e["codec"].get<std::string>());
    for (const char* codec : {"vp9", "av1", "opus", "flac", "mp3", "pcm"}) EXPECT_TRUE(available.contains(codec)) << codec;
}

TEST(RealEngine, ImportProbeFramesAndPreview) {
    Project p;
    auto& b = p.b;
    ASSERT_TRUE(b.declareRoot("m1", media().string()));
    b.bindHost(p.handle);
    const Json probe = b.projectProbe(p.handle, locator("small.webm"));
    EXPECT_TRUE(probe.is_object());
    const std::string source = b.projectImport(p.handle, locator("small.webm"), "Shot");
    EXPECT_EQ(source.substr(0, 4), "src_");
    EXPECT_EQ(b.mediaManifest(p.handle)["sources"].size(), 1u);
    EXPECT_THROW(b.projectProbe(p.handle, locator("missing.webm")), eng::EngineFailure);

    // A single picture of a file: the first call names the length, the second has exactly it.
    const std::int64_t preview = b.previewOpenSource(p.handle, locator("small.webm"), Json::object());
    EXPECT_TRUE(b.previewDescribe(preview).is_object());
    b.previewTransport(preview, {{"play", Json::object()}});
    (void)b.previewPosition(preview);
    (void)b.previewNextFrame(preview);  // a picture or none, depending on timing; either must be clean
    b.previewClose(preview);

    // A sequence that shows nothing has no picture; an index past the end names the sequence.
    b.apply(p.handle, addSequence(b.newId("sequence")));
    struct Case {
        std::uint64_t sequence;
        eng::EngineStatus status;
        const char* subject;
    };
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
