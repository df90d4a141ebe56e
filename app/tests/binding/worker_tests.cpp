// The engine worker: order, barrier, errors and the shared start, driven on a virtual loop.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "service/engine/engine_worker.hpp"
#include "test_paths.hpp"
#include "real_engine.hpp"

namespace eng = talvo::service::engine;
namespace fs = std::filesystem;
using pyrane::core::Task;
using talvo::json::Json;

using talvo::testing::kWorkerPatience;
using talvo::testing::kReal;

namespace {

const fs::path kFake = (fs::path(talvo::test_paths::binaryDir()) / "tests" / "fake_engines") / "abi13";

// Reads the fake engine's own counter. Opening a library that is already loaded gives the same
// copy with one more reference, so the number includes projects the worker made, and dlclose gives
// back just this reference. Without the symbol the answer is -1.
int projectsMade() {
    void* lib = dlopen((kFake / "libte_engine.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* f = reinterpret_cast<int (*)()>(dlsym(lib, "fake_projects_made"));
    const int n = f ? f() : -1;
    dlclose(lib);
    return n;
}

// Six arguments, all spelled std::int64_t so that each picks the integer alternative of the
// variant; the worker checks kinds and does not convert.
eng::WorkerArgs newProject(std::int64_t width) {
    return {width, std::int64_t{48}, std::int64_t{25}, std::int64_t{1}, std::int64_t{48000}, std::int64_t{1}};
}

// The member order matters: scoped refers to loop, so it is built after it and destroyed before
// it.
struct Loop {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    // Runs the loop until the task is done or the patience runs out. It returns the reference it
    // was given, so a temporary task must be used or copied within the same expression, as the
    // callers do.
    template <class T>
    const Task<T>& settle(const Task<T>& t) {
        EXPECT_TRUE(loop.runUntil([&] { return t.done(); }, kWorkerPatience));
        return t;
    }
    eng::EngineWorker* worker(const fs::path& folder) { return settle(eng::EngineWorker::instance(folder)).result(); }
};

// Returns a copy of the expected error. The handler for E stands first, since E may itself derive
// from std::exception. A different error, or none, ends in logic_error, so a test cannot go on
// with an error that never came.
template <class E>
E errorOf(const Task<eng::WorkerValue>& t) {
    try {
        t.result();
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another error: " << e.what();
    }
    throw std::logic_error("no error");
}

}  // namespace

TEST(EngineWorker, SecondInstanceWaitsForTheSameStart) {
    Loop l;
    // Both requests are made before either is settled, so the second arrives while the first start
    // is still pending. Once that start has finished, a further instance() has its result at once,
    // without running the loop.
    const auto first = eng::EngineWorker::instance(kFake);
    const auto second = eng::EngineWorker::instance(kFake);
    l.settle(first);
    l.settle(second);
    EXPECT_EQ(first.result(), second.result());
    EXPECT_EQ(eng::EngineWorker::instance(kFake).result(), first.result());
}

TEST(EngineWorker, RequestsRunInOrderAndABarrierAnswersLast) {
    Loop l;
    auto* w = l.worker(kFake);
    // The counter lives as long as the loaded library and other tests raise it too, so the checks
    // are relative to this baseline.
    const int before = projectsMade();
    std::vector<std::string> answered;
    std::vector<Task<eng::WorkerValue>> calls;
    for (int i = 0; i < 3; ++i) {
        calls.push_back(w->call("projectNew", newProject(64)));
        calls.back().onComplete([&answered, i] { answered.push_back("new" + std::to_string(i)); });
    }
    const auto idle = w->barrier();
    idle.onComplete([&] { answered.push_back("barrier"); });
    // Settling just the barrier is enough: if it answered before one of the calls, the list would
    // be short or out of order.
    l.settle(idle);
    EXPECT_EQ(answered, (std::vector<std::string>{"new0", "new1", "new2", "barrier"}));
    // The fake numbers its projects 1000 plus the running count, so with before at 0 the calls
    // give 1001, 1002 and 1003, which shows they also ran in the order sent.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::get<std::int64_t>(calls[i].result()), 1000 + before + 1 + i);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(idle.result()));
}

TEST(EngineWorker, BadRequestsAreStateErrorsAndTheWorkerGoesOn) {
    Loop l;
    auto* w = l.worker(kFake);
    const int before = projectsMade();
    struct Case {
        const char* name;
        std::string op;
        eng::WorkerArgs args;
        const char* message;
    };
    auto shortOfOne = newProject(64);
    shortOfOne.pop_back();
    auto wrongKind = newProject(64);
    wrongKind[1] = std::string("48");
    // Argument positions in the messages count from one: dropping the last of six names argument
    // 6, and changing index 1 names argument 2. A null message means that just the error's type is
    // checked.
    const Case cases[] = {
        {"unknown op", "render", {},
         "the engine worker was asked for \"render\", which it has no entry for \xe2\x80\x94 add one beside the "
         "symbol it calls"},
        {"short of an argument", "projectNew", shortOfOne, "the engine worker's \"projectNew\" is missing argument 6"},
        {"argument of another kind", "projectNew", wrongKind,
         "the engine worker's \"projectNew\" has argument 2 of another kind"},
        {"scopes short of its kinds", "scopes",
         {std::int64_t{1}, std::int64_t{0}, std::int64_t{0}, std::int64_t{1}, std::int64_t{25}},
         "the engine worker's \"scopes\" is missing argument 6"},
        {"a missing export", "save", {std::int64_t{1}}, nullptr},
        {"a malformed answer", "fontCatalog", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = l.settle(w->call(c.op, c.args));
        const auto e = errorOf<eng::StateError>(t);
        if (c.message) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // The malformed projectNew requests were turned down before they reached the engine, and the
    // worker still serves a good one afterwards.
    EXPECT_EQ(projectsMade(), before);
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(l.settle(w->call("projectNew", newProject(64))).result()));
}

// Makes the same failing import directly and through the worker, then compares the two errors
// field by field, so nothing may be lost or reworded on the way. The project made by the worker is
// used through the direct binding as well, so its handle has to be valid for both.
TEST(EngineWorker, AnEngineFailureArrivesUnchanged) {
    Loop l;
    auto* w = l.worker(kReal);
    eng::BindingSlot slot(kReal);
    auto& direct = slot.instance();
    const std::int64_t p = std::get<std::int64_t>(l.settle(w->call("projectNew", newProject(64))).result());
    std::optional<eng::EngineFailure> here;
    try {
        direct.projectImport(p, eng::EngineWorker::locator("nowhere", "missing.webm"), "");
    } catch (const eng::EngineFailure& f) {
        here = f;
    }
    ASSERT_TRUE(here.has_value());
    const auto there = errorOf<eng::EngineFailure>(
        l.settle(w->call("projectImport", {p, std::string("nowhere"), std::string("missing.webm"), std::string()})));
    EXPECT_EQ(there.status(), here->status());
    EXPECT_EQ(there.detail(), here->detail());
    EXPECT_EQ(there.value(), here->value());
    EXPECT_EQ(there.subject(), here->subject());
    EXPECT_EQ(there.call(), "te_project_import");
    EXPECT_TRUE(l.settle(w->call("capabilities", {})).result().index() == 4);
    // The barrier makes sure the worker has answered what was queued before the project is freed
    // from this side, outside the worker's order.
    l.settle(w->barrier());
    direct.projectFree(p);
}
