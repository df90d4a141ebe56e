// The project session over a scripted port: which engine calls each view event leads to, the
// revision rule, and the session's refusals once closed.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "service/engine/project_session.hpp"

namespace eng = talvo::service::engine;
using pyrane::core::Task;
using talvo::json::Json;

namespace {

// Answers what the test queued; records every call by name.
struct ScriptedPort final : eng::ProjectPort {
    std::vector<std::string> calls;
    // Answered one per viewEvents call, oldest first. Once taken, an event is gone, even if the
    // session then fails to read it.
    std::deque<Json> events;
    std::map<std::string, Json> descriptions;  // request text to answer
    Json depths = {{"undo", 0}, {"redo", 0}};
    Json undoAnswer = {{"applied", false}};
    // A call is recorded before its flag makes it throw, so a failed attempt still shows in calls.
    bool failBind = false, failApply = false, failDescribe = false;
    int freed = 0;

    Task<std::int64_t> projectNew(std::uint64_t) override {
        calls.push_back("projectNew");
        // The task is already complete, so create can finish without a turn of the loop.
        return Task<std::int64_t>::fromValue(7);
    }
    void bindHost(std::int64_t) override {
        calls.push_back("bindHost");
        if (failBind) throw eng::EngineFailure(eng::EngineStatus::state, 0, 0, "media", "te_project_set_media");
    }
    Json apply(std::int64_t, const Json&) override {
        calls.push_back("apply");
        if (failApply) throw eng::EngineFailure(eng::EngineStatus::document, 0, 0, "overlap", "te_project_apply");
        return Json::object();
    }
    Json viewEvents(std::int64_t) override {
        calls.push_back("viewEvents");
        if (events.empty()) return Json::object();
        Json e = events.front();
        events.pop_front();
        return e;
    }
    Json describe(std::int64_t, const Json& request) override {
        calls.push_back("describe " + request.dump());
        if (failDescribe) throw eng::EngineFailure(eng::EngineStatus::internal, 0, 0, "x", "te_project_describe");
        // The lookup is by the exact dumped text, so a key must be written without spaces, as in
        // {"clip":"c"}. A request without an entry gets null, which the session takes as an object
        // that no longer exists.
        auto it = descriptions.find(request.dump());
        return it == descriptions.end() ? Json() : it->second;
    }
    Json historyDepth(std::int64_t) override {
        calls.push_back("historyDepth");
        return depths;
    }
    Json undo(std::int64_t) override {
        calls.push_back("undo");
        return undoAnswer;
    }
    Json redo(std::int64_t) override {
        calls.push_back("redo");
        return undoAnswer;
    }
    void projectFree(std::int64_t) override {
        calls.push_back("projectFree");
        ++freed;
    }
    Task<std::string> import(std::int64_t, std::string, std::string, std::string) override {
        calls.push_back("import");
        return Task<std::string>::fromValue("src_1");
    }
    Task<Json> probe(std::int64_t, std::string, std::string) override {
        calls.push_back("probe");
        return Task<Json>::fromValue(Json::object());
    }
    Task<> barrier() override {
        calls.push_back("barrier");
        return Task<>::completed();
    }
    // This and locate are not recorded, so they never show up in an expected call list.
    std::string newSequenceId() override { return "seq_1"; }
    std::optional<std::pair<std::string, std::string>> locate(std::string_view path) override {
        // A bare name such as "lut.cube" has no folder and gets no place; "/a/lut.cube" gives
        // "lut.cube" under m0.
        if (path.find('/') == std::string_view::npos) return std::nullopt;
        return std::pair<std::string, std::string>{std::string(path.substr(path.rfind('/') + 1)), "m0"};
    }
    std::string importAsset(std::int64_t, std::string_view, std::string_view) override {
        calls.push_back("importAsset");
        return "sha256:00";
    }
};

// Members are destroyed from last to first: the subscription goes before the session, and the
// session before the port and the loop they run on.
struct Fixture {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>();
    std::shared_ptr<eng::LiveProjectSession> session;
    int heard = 0;
    pyrane::core::Subscription sub;

    Fixture() {
        // Set before create, so that a project overview finds revision 0 and no sequences.
        port->descriptions[R"({"project":true})"] = {{"revision", 0}, {"sequences", Json::array()}};
        auto made = eng::LiveProjectSession::create(port, 1);
        EXPECT_TRUE(made.done());
        session = made.result();
        sub = session->onChange([this] { ++heard; });
        // Lets pending notifications run, then the record is cleared, so a test sees only the
        // calls it causes itself.
        loop.runUntilIdle();
        port->calls.clear();
    }
    ~Fixture() {
        // The closing needs turns of the loop, so it is driven to its end here while the loop and
        // the port still exist. A test may have closed the session already; a second close does no
        // harm.
        auto closing = session->close();
        loop.runUntilIdle();
    }
};

}  // namespace

TEST(ProjectSession, ViewEventsLeadToTheseCalls) {
    struct Case {
        const char* name;
        const char* events;
        std::int64_t revisionBefore;
        std::vector<std::string> calls;
        std::int64_t revisionAfter;
        int heard;
    };
    const std::string depth = "historyDepth", overview = R"(describe {"project":true})";
    // An entry without an id can't be described by itself: a touched sequence leads to the project
    // overview instead, and a gone one is passed over. The history depth is read last, and only if
    // something was touched.
    const Case cases[] = {
        {"project only", R"({"touched":[{"kind":"project","id":"","revision":30}]})", 12,
         {"viewEvents", overview, depth}, 30, 1},
        {"nothing", R"({"touched":[],"gone":[]})", 12, {"viewEvents"}, 12, 0},
        {"sequence without id", R"({"touched":[{"kind":"sequence","id":"","revision":3}]})", 12,
         {"viewEvents", overview, depth}, 13, 1},
        {"gone without id", R"({"gone":[{"kind":"sequence","id":""}],"touched":[{"kind":"clip","id":"c"}]})", 12,
         {"viewEvents", R"(describe {"clip":"c"})", depth}, 13, 1},
        {"revisions 7 and 40", R"({"touched":[{"kind":"clip","id":"a","revision":7},{"kind":"clip","id":"b","revision":40}]})",
         12, {"viewEvents", R"(describe {"clip":"a"})", R"(describe {"clip":"b"})", depth}, 40, 1},
        {"revision 5", R"({"touched":[{"kind":"marker","id":"m","revision":5}]})", 12,
         {"viewEvents", R"(describe {"marker":"m"})", depth}, 13, 1},
        {"effect with unmirrored owner", R"({"touched":[{"kind":"effect","id":"e"}]})", 12,
         {"viewEvents", R"(describe {"effect":"e"})", depth}, 13, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Bring the local revision to the starting value with empty project events.
        while (f.session->revision() < c.revisionBefore) {
            // An event without a revision raises the local one by exactly one, so 12 rounds lead
            // from 0 to 12.
            f.port->events.push_back(Json::parse(R"({"touched":[{"kind":"project","id":""}]})"));
            f.session->poll();
        }
        ASSERT_EQ(f.session->revision(), c.revisionBefore);
        // The notifications of the preparation must run before heard is set to zero, or they would
        // be counted for the case itself.
        f.loop.runUntilIdle();
        f.heard = 0;
        f.port->calls.clear();
        f.port->events.push_back(Json::parse(c.events));
        f.session->poll();
        EXPECT_EQ(f.port->calls, c.calls);
        // The new revision is the larger of the old one plus one and the highest one reported.
        // From 12, a reported 30 gives 30, 7 and 40 give 40, and 5 gives 13, so it never goes
        // back. A poll that finds nothing leaves it at 12.
        EXPECT_EQ(f.session->revision(), c.revisionAfter);
        EXPECT_EQ(f.heard, 0) << "a listener ran inside the operation";
        f.loop.runUntilIdle();
        // Listeners are called from the loop, once for the whole poll, even when it touched two
        // clips.
        EXPECT_EQ(f.heard, c.heard);
    }
}

TEST(ProjectSession, MirrorFollowsDescriptions) {
    Fixture f;
    // This description lists effect e inside clip c, which is how the session can later tell which
    // clip the effect belongs to.
    f.port->descriptions[R"({"clip":"c"})"] = {{"id", "c"}, {"effects", Json::array({{{"id", "e"}}})}};
    f.port->events.push_back(Json::parse(R"({"touched":[{"kind":"clip","id":"c"}]})"));
    f.session->poll();
    ASSERT_NE(f.session->mirror().find("c"), nullptr);
    // An effect of a mirrored clip describes the clip again.
    f.port->descriptions[R"({"effect":"e"})"] = {{"id", "e"}};
    // The added x makes it visible that the clip was read again and not kept from before.
    f.port->descriptions[R"({"clip":"c"})"] = {{"id", "c"}, {"effects", Json::array({{{"id", "e"}, {"x", 1}}})}};
    f.port->calls.clear();
    f.port->events.push_back(Json::parse(R"({"touched":[{"kind":"effect","id":"e"}]})"));
    f.session->poll();
    // The third call, after viewEvents and the description of the effect itself.
    EXPECT_EQ(f.port->calls[2], R"(describe {"clip":"c"})");
    EXPECT_EQ(f.session->mirror().find("c")->json["effects"][0]["x"], 1);
    // A touched object with an empty description leaves the mirror.
    f.port->descriptions.erase(R"({"clip":"c"})");
    f.port->events.push_back(Json::parse(R"({"touched":[{"kind":"clip","id":"c"}]})"));
    f.session->poll();
    EXPECT_EQ(f.session->mirror().find("c"), nullptr);
}

TEST(ProjectSession, AFailedPollMakesTheNextOneRebuild) {
    Fixture f;
    // The 5 is no object, so reading the list fails. The port has already given the event away, so
    // its changes can't be asked for a second time.
    f.port->events.push_back(Json::parse(R"({"touched":[{"kind":"clip","id":"c"}, 5]})"));
    EXPECT_THROW(f.session->poll(), talvo::json::DecodeError);
    const auto revision = f.session->revision();
    f.port->calls.clear();
    f.session->poll();
    // Though no event is waiting, the session reads the whole project again to make up for what it
    // lost. The poll after that asks only for events, so the rebuild happens once.
    EXPECT_EQ(f.port->calls, (std::vector<std::string>{"viewEvents", R"(describe {"project":true})", "historyDepth"}));
    EXPECT_EQ(f.session->revision(), revision + 1);
    f.port->calls.clear();
    f.session->poll();
    EXPECT_EQ(f.port->calls, std::vector<std::string>{"viewEvents"});
}

TEST(ProjectSession, RefusalsAndClosing) {
    Fixture f;
    f.port->failApply = true;
    EXPECT_THROW(f.session->applyOne(Json::object()), eng::EngineFailure);
    // After a refused change the session does not ask for events, and the same holds below for an
    // undo that was not applied.
    EXPECT_EQ(f.port->calls, std::vector<std::string>{"apply"});
    f.port->calls.clear();
    EXPECT_FALSE(f.session->undo());
    EXPECT_EQ(f.port->calls, std::vector<std::string>{"undo"});
    // The second import of the same path is answered from what the session remembers: the port
    // sees one call, and both give the same id.
    EXPECT_EQ(f.session->importAsset("/a/lut.cube"), "sha256:00");
    EXPECT_EQ(f.session->importAsset("/a/lut.cube"), "sha256:00");
    EXPECT_EQ(std::count(f.port->calls.begin(), f.port->calls.end(), "importAsset"), 1);
    EXPECT_EQ(f.session->assetPathOf("sha256:00"), "/a/lut.cube");
    // The port finds no place for a bare name, so this fails before any import is asked for.
    EXPECT_THROW(f.session->importAsset("lut.cube"), eng::StateError);

    auto closing = f.session->close();
    f.loop.runUntilIdle();
    EXPECT_EQ(f.port->freed, 1);
    f.port->calls.clear();
    auto again = f.session->close();
    // On a closed session poll and a second close do nothing, while the operations that would
    // change the project throw. None of them may reach the port, whose project is already freed.
    f.session->poll();
    EXPECT_THROW(f.session->applyOne(Json::object()), eng::StateError);
    EXPECT_THROW(f.session->undo(), eng::StateError);
    EXPECT_THROW(f.session->redo(), eng::StateError);
    EXPECT_THROW(f.session->importAsset("/a/b.cube"), eng::StateError);
    EXPECT_TRUE(f.port->calls.empty());
    EXPECT_EQ(f.port->freed, 1);
}

TEST(ProjectSession, AFailedHostBindingFreesTheProject) {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    auto port = std::make_shared<ScriptedPort>();
    // The project exists by the time the binding to the host fails, and there is no session yet
    // that could free it, so create has to do so itself.
    port->failBind = true;
    auto made = eng::LiveProjectSession::create(port, 1);
    ASSERT_TRUE(made.done());
    // The failure travels in the finished task and shows only when the result is read.
    EXPECT_THROW(made.result(), eng::EngineFailure);
    EXPECT_EQ(port->freed, 1);
}
