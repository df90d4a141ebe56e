// Media places: which folders become roots, under which names, and which paths give nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "service/engine/engine.hpp"
#include "service/engine/media_places.hpp"
#include "test_paths.hpp"
#include "real_engine.hpp"

namespace eng = talvo::service::engine;
using Located = std::optional<std::pair<std::string, std::string>>;

using talvo::testing::kWorkerPatience;

namespace {

// Checks how a media path becomes a file name and a root name, first on MediaPlaces alone and then
// through the Engine facade loaded from the build's bin/lib folder. Host supplies the callback
// that is asked about a new folder; it records what it accepts, so a test can see which folders
// were declared and in what order. The facade tests also cover two orders of calls: the encoders
// are listed only after the warm-up, and previews and renders work only once a session provider is
// installed.
struct Host {
    std::vector<std::pair<std::string, std::string>> declared;
    std::string refuse;  // a folder the host refuses
    // The callback holds this, so a Host must stay where it was made; a copy would still write to
    // the old object. The two members it uses are declared first and so outlive places.
    eng::MediaPlaces places{[this](const std::string& name, const std::string& folder) {
        if (folder == refuse) return false;
        declared.emplace_back(name, folder);
        return true;
    }};
};

}  // namespace

TEST(MediaPlaces, PathsAndTheRootsTheyGet) {
    Host h;
    struct Case {
        std::string_view path;
        Located want;
    };
    // The rows share one host and run in order, which fixes the names: /a/b is met first and
    // becomes m0, /c becomes m1. Doubled slashes and single dots are dropped, but a path with ".."
    // is refused, not resolved. A file directly under / gets nothing either. The explicit lengths
    // 13 and 12 keep the NUL inside the view.
    const Case cases[] = {
        {"/a/b/x.webm", Located{{"x.webm", "m0"}}},
        {"/a//b/x.webm", Located{{"x.webm", "m0"}}},
        {"/a/./b/y.webm", Located{{"y.webm", "m0"}}},
        {"/a/b/", Located{{"", "m0"}}},
        {"/c/z.mkv", Located{{"z.mkv", "m1"}}},
        {"x.webm", std::nullopt},
        {"/x.webm", std::nullopt},
        {"/a/../b/x.webm", std::nullopt},
        {"a/b/x.webm", std::nullopt},
        {"/a/b/..", std::nullopt},
        {std::string_view("/a/b\0c/x.webm", 13), std::nullopt},
        {std::string_view("/a/b/x\0.webm", 12), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(h.places.locate(c.path), c.want);
    }
    // Each folder declared once, under its normal text.
    EXPECT_EQ(h.declared, (std::vector<std::pair<std::string, std::string>>{{"m0", "/a/b"}, {"m1", "/c"}}));
}

TEST(MediaPlaces, AFullTableAndARefusedFolderGiveNothing) {
    Host h;
    h.refuse = "/refused";
    // Taken while the table is empty and checked again at the end: a snapshot must not change when
    // roots are added later.
    const auto snapshot = h.places.snapshot();
    EXPECT_EQ(h.places.locate("/refused/x.webm"), std::nullopt);
    // Fills the table: 32 folders take the names m0 to m31.
    for (int i = 0; i < 32; ++i) {
        const auto at = h.places.locate("/f" + std::to_string(i) + "/x.webm");
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(at->second, "m" + std::to_string(i));  // the refused folder took no name
    }
    // The 33rd folder finds no free name. The folders already known still get theirs from the full
    // table, and the count of 32 shows that asking again declares nothing twice.
    EXPECT_EQ(h.places.locate("/f32/x.webm"), std::nullopt);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(h.places.placeFor("/f" + std::to_string(i)), "m" + std::to_string(i));
    EXPECT_EQ(h.declared.size(), 32u);
    EXPECT_TRUE(snapshot.empty());
    EXPECT_EQ(h.places.snapshot().size(), 32u);
}

TEST(EngineFacade, ReadsTheCatalogueLocatesAndWarmsUp) {
    const std::filesystem::path lib = std::filesystem::path(talvo::test_paths::binaryDir()) / "bin" / "lib";
    // The engine is built on the binding that this slot owns, so the slot comes first and is
    // destroyed last.
    eng::BindingSlot slot(lib);
    eng::Engine engine(slot.instance(), lib);
    EXPECT_FALSE(engine.catalogue().effects.empty());
    EXPECT_TRUE(engine.capabilities().encoders.empty());
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped(loop);
    eng::EngineAccess& access = engine;
    EXPECT_TRUE(access.available());
    const auto warming = access.warmUp();
    // The loop has to run for the warm-up to finish, for at most kWorkerPatience. The assert keeps
    // result() from being called on an unfinished task.
    ASSERT_TRUE(loop.runUntil([&] { return warming.done(); }, kWorkerPatience));
    EXPECT_NO_THROW(warming.result());
    // The list was empty before the warm-up, so finding vp9 shows that the warm-up filled it. The
    // assert guards the pointer used in the next line.
    ASSERT_NE(access.capabilities().encoderFor("vp9"), nullptr);
    EXPECT_TRUE(access.capabilities().encoderFor("vp9")->available());
    const auto at = engine.locate("/tmp/facade_places/x.webm");
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->second, "m0");
    EXPECT_EQ(engine.places().size(), 1u);
    EXPECT_EQ(engine.newId().substr(0, 4), "seq_");
}

namespace {

// The smallest session that can be made: the tests compare only its address, and nextFrame is
// already complete with a null picture.
struct NoPreview : eng::PreviewSession {
    eng::PreviewDescription d;
    const eng::PreviewDescription& description() const override { return d; }
    void play() override {}
    void pause() override {}
    void shuttle(int) override {}
    void seekToFrame(std::int64_t) override {}
    pyrane::core::Task<eng::Picture> nextFrame() override { return pyrane::core::Task<eng::Picture>::fromValue(nullptr); }
    std::int64_t frame() const override { return 0; }
    void close() override {}
};

// Records what reached it and answers one session for every open.
struct ScriptedSessions : eng::EngineSessions {
    std::vector<std::string> asked;
    // One session for both kinds of opening, so a test can tell by the pointer that the answer
    // came from here.
    std::shared_ptr<eng::PreviewSession> session = std::make_shared<NoPreview>();
    pyrane::core::Task<std::shared_ptr<eng::PreviewSession>> openPreview(eng::Engine&, const talvo::json::Json& options,
                                                                         std::shared_ptr<eng::ProjectSession>) override {
        asked.push_back("preview " + options.dump());
        return pyrane::core::Task<std::shared_ptr<eng::PreviewSession>>::fromValue(session);
    }
    pyrane::core::Task<std::shared_ptr<eng::PreviewSession>> openSource(eng::Engine&, const std::string& path,
                                                                        const talvo::json::Json&,
                                                                        std::shared_ptr<eng::ProjectSession>) override {
        asked.push_back("source " + path);
        return pyrane::core::Task<std::shared_ptr<eng::PreviewSession>>::fromValue(session);
    }
    std::shared_ptr<eng::RenderJob> startRender(eng::Engine&, const talvo::json::Json&, const std::string& output,
                                                std::shared_ptr<eng::ProjectSession>) override {
        asked.push_back("render " + output);
        // No job is made; the caller in this file drops the result and looks only at what was
        // asked.
        return nullptr;
    }
};

}  // namespace

TEST(EngineFacade, PreviewsAndRenderJobsComeFromTheInstalledSessions) {
    const std::filesystem::path lib = std::filesystem::path(talvo::test_paths::binaryDir()) / "bin" / "lib";
    eng::BindingSlot slot(lib);
    eng::Engine engine(slot.instance(), lib);
    eng::EngineAccess& access = engine;
    const talvo::json::Json options = {{"width", 64}};
    // Without installed sessions each request is a StateError. The first two are read through
    // result(), since they answer with a task; startRender answers with a job directly and has to
    // throw by itself.
    EXPECT_THROW(access.openPreview(options, nullptr).result(), eng::StateError);
    EXPECT_THROW(access.openSource("/a/x.webm", options, nullptr).result(), eng::StateError);
    EXPECT_THROW(access.startRender(options, "/a/out.webm", nullptr), eng::StateError);

    auto sessions = std::make_shared<ScriptedSessions>();
    engine.useSessions(sessions);
    EXPECT_EQ(access.openPreview(options, nullptr).result(), sessions->session);
    EXPECT_EQ(access.openSource("/a/x.webm", options, nullptr).result(), sessions->session);
    access.startRender(options, "/a/out.webm", nullptr);
    // Shows that the options and paths arrive unchanged and in the order of the calls, one request
    // for each call.
    EXPECT_EQ(sessions->asked,
              (std::vector<std::string>{"preview {\"width\":64}", "source /a/x.webm", "render /a/out.webm"}));
}
