// Crash reports: merged repeats, the cap of ten, atomic private files, damaged files, the hook chain
// and sending to the loopback fake.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "pyrane/core/errors.hpp"
#include "pyrane/testing/glib_pump.hpp"
#include "service/account/backend_config.hpp"
#include "service/diagnostics/crash_reports.hpp"
#include "service/diagnostics/error_log.hpp"
#include "tests/support/fake_backend.hpp"

using namespace pyrane;
using namespace talvo::service::diagnostics;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Exercises the crash report service from capture to sending: how repeats merge, how many reports
// are held, how files are written and cleaned up, and which hooks feed it. A captured error
// becomes a JSON file in the service's folder, pending() reads the files back, and sending removes
// those that the backend accepts. The service is a single shared instance and the error hooks are
// global, so the fixture points the service at a folder of its own and puts the hooks back
// afterwards. Captures finish asynchronously, so tests pump the loop before they look at the
// folder.
struct CrashTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    // Copied before the test body runs, so it holds the hooks as they were before a test or
    // install() changed them.
    core::ErrorHooks savedHooks = core::errorHooks();
    // The process id keeps test processes that run at the same time out of each other's files.
    fs::path dir = fs::path(::testing::TempDir()) / ("crash_" + std::to_string(getpid()));
    CrashReportService& service = CrashReportService::instance();

    CrashTest() {
        fs::remove_all(dir);
        // The folder is only named here, not created, so the first capture has to make it; the
        // permission test relies on that.
        service.folder = dir / "reports";
        service.appVersion = "1.0.0";
        service.platform = "linux";
    }
    ~CrashTest() override {
        // Hooks set by a test refer to its local variables, so they must not stay in place for
        // later tests.
        core::errorHooks() = savedHooks;
        talvo::service::account::AuthToken::set(std::nullopt);
        service.folder.clear();
        fs::remove_all(dir);
    }
    void capture(std::string message, std::string stack, std::string kind = "crash") {
        auto task = service.capture(message, stack, kind);
        // Waits until the capture has finished, so a following pending() sees its outcome.
        ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }));
    }
    // The condition is never true, so this pumps for the whole 30 ms. It suits work that has no
    // visible result to wait for.
    void settle() { pyrane::testing::pumpUntil(vloop, [] { return false; }, 30ms); }
};

// Blank lines and indentation don't count, so the first two stacks share a, b, c, d, e and differ
// only in the sixth line: they merge. The third differs in its fifth line, X against e, and the
// last has another kind, so both stay separate and three reports remain.
TEST_F(CrashTest, StacksDifferingAfterTheFifthLineMerge) {
    capture("boom", "a\n  b\n\nc\nd\ne\nf1");
    capture("boom", "a\nb\nc\nd\ne\nf2");
    capture("boom", "a\nb\nc\nd\nX\nf1");
    capture("boom", "a\nb\nc\nd\ne", "error");
    auto reports = service.pending();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].count, 2);
    EXPECT_EQ(reports[0].stack, "a\n  b\n\nc\nd\ne\nf1");  // the first occurrence's text stays
    // A repeat may move the last time forward but never before the first. The two can be equal
    // when captures fall close together.
    EXPECT_GE(reports[0].when, reports[0].first);
    EXPECT_EQ(reports[0].context, Json({{"app_version", "1.0.0"}, {"platform", "linux"}}));
    // The preview mentions occurrences only for a report that was seen more than once.
    EXPECT_NE(reports[0].preview().find("occurrences: 2\n"), std::string::npos);
    EXPECT_EQ(reports[1].count, 1);
    EXPECT_EQ(reports[1].preview().find("occurrences"), std::string::npos);
}

TEST_F(CrashTest, AReportWithBytesThatAreNotUtf8IsKept) {
    // An exception's text may hold any bytes (a file name, say): the report is stored all the same.
    capture("cannot open /m/caf\xe9.mp4", "at \xff\xfe");
    const auto reports = service.pending();
    ASSERT_EQ(reports.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check:
    // the text before the bad byte is intact.
    EXPECT_EQ(reports[0].message.rfind("cannot open /m/caf", 0), 0u);
    EXPECT_NE(reports[0].message.find("\xEF\xBF\xBD"), std::string::npos);  // the replacement character
}

// The cap limits distinct reports, not captures. With ten held, a new error is dropped and the
// oldest ones stay, but a repeat of "error 3" still raises its count to 2 and keeps its place.
TEST_F(CrashTest, TenPendingDropAnEleventhButRepeatsStillCount) {
    // The stacks are empty, so the message alone keeps these reports apart.
    for (int i = 0; i < 10; ++i) capture("error " + std::to_string(i), "");
    capture("error 11", "");
    capture("error 3", "");
    auto reports = service.pending();
    ASSERT_EQ(reports.size(), 10u);
    for (const auto& r : reports) EXPECT_NE(r.message, "error 11");
    EXPECT_EQ(reports[3].count, 2);
    // Ids are distinct and sort in capture order.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LT(reports[i - 1].id, reports[i].id);
    EXPECT_EQ(reports[0].message, "error 0");
    EXPECT_EQ(reports[9].message, "error 9");
}

TEST_F(CrashTest, FilesArePrivateAndWrittenThroughATemporaryName) {
    capture("boom", "s");
    struct stat folder {};
    ASSERT_EQ(stat(service.folder.c_str(), &folder), 0);
    // The mask leaves the permission bits and drops the file type that st_mode also holds. Reports
    // can contain private text, so only the owner gets access.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    auto reports = service.pending();
    ASSERT_EQ(reports.size(), 1u);
    struct stat file {};
    ASSERT_EQ(stat((service.folder / (reports[0].id + ".json")).c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    // A half-written repeat left by an interrupted write is ignored and removed; the report survives.
    std::ofstream(service.folder / (reports[0].id + ".json.tmp")) << "{\"id\":";
    // Reading the list is also what does the cleanup; no separate call is needed.
    EXPECT_EQ(service.pending().size(), 1u);
    EXPECT_FALSE(fs::exists(service.folder / (reports[0].id + ".json.tmp")));
}

// A file that parses but has no id is taken as someone else's: it is kept and not listed, like one
// with another extension. Broken JSON, a field of the wrong type or a file over the size limit is
// deleted. The oversized case is valid JSON with 1,048,586 letters in its message, so only its
// length can be the reason.
TEST_F(CrashTest, DamagedFilesAreDeletedAndForeignOnesKept) {
    fs::create_directories(service.folder);
    struct Case {
        const char* name;
        std::string text;
        bool kept;
        bool listed;
    } cases[] = {
        {"a.json", R"({"id":"a","when":"2026-01-02T03:04:05.006","count":3.7,"context":{"k":1}})", true, true},
        {"b.json", R"({"id":"b"})", true, true},
        {"c.json", R"({"no_id":1})", true, false},
        {"d.json", "[1,2]", true, false},
        {"e.json", "{bad", false, false},
        {"f.json", R"({"id":"f","count":"many"})", false, false},
        {"g.json", R"({"id":"g","context":[]})", false, false},
        {"h.json", "{\"id\":\"h\",\"message\":\"" + std::string((1 << 20) + 10, 'x') + "\"}", false, false},
        {"i.txt", "{}", true, false},
    };
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before pending() reads them.
    for (const auto& c : cases) std::ofstream(service.folder / c.name) << c.text;
    auto reports = service.pending();
    std::vector<std::string> ids;
    for (const auto& r : reports) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
    // A fractional count is cut, not rounded: 3.7 becomes 3. The second report shows the defaults
    // for a missing kind and first time.
    EXPECT_EQ(reports[0].count, 3);
    EXPECT_EQ(reports[1].kind, "error");
    EXPECT_EQ(reports[1].first, reports[1].when);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(service.folder / c.name), c.kept) << c.name;
    // As a path this would lead back to a.json, so the file's survival shows that an id with path
    // parts is not followed.
    service.discard("../reports/a");
    EXPECT_TRUE(fs::exists(service.folder / "a.json"));
    service.discard("a");
    EXPECT_FALSE(fs::exists(service.folder / "a.json"));
    service.discardAll();
    EXPECT_TRUE(service.pending().empty());
}

// The earlier hooks are put in place first, then the log, then the reports, because each install
// has to find the hooks it will pass errors on to. One error goes through the loop and one through
// the framework hook, and both must still reach the earlier hooks.
TEST_F(CrashTest, HookErrorsReachReportsThenTheLogThenThePreviousHooks) {
    std::vector<std::string> order;
    // Starting from empty hooks makes the recorded order depend on this test alone.
    core::errorHooks() = {};
    core::errorHooks().onUncaughtError = [&](std::exception_ptr, const std::string&) {
        order.push_back("previous");
        return true;
    };
    core::errorHooks().onFrameworkError = [&](const core::FrameworkErrorDetails&) { order.push_back("previous ui"); };
    std::string log = (dir / "errors.log").string();
    fs::create_directories(dir);
    ASSERT_TRUE(installErrorFileDump(log));
    service.install();
    talvo::service::account::AuthToken::set("tok123");
    // An error thrown in posted work, and one the UI layer reports.
    core::loop().post([] { throw std::runtime_error("posted failure tok123"); });
    // Reports are written asynchronously: wait for each rather than for a stretch of time.
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return service.pending().size() == 1; }));
    core::reportFrameworkError(std::make_exception_ptr(std::runtime_error("view failed")), "widgets");
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return service.pending().size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"previous", "previous ui"}));
    auto reports = service.pending();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].kind, "crash");
    // The current token is masked in the message before it is stored, and the log file below gets
    // the same treatment.
    EXPECT_EQ(reports[0].message, "posted failure ***");
    EXPECT_NE(reports[0].stack, "");  // taken here when the hook had none
    // Addresses can change from run to run, and as merging compares the first five stack lines,
    // they would keep repeats of one crash apart.
    EXPECT_EQ(reports[0].stack.find("0x7f"), std::string::npos);
    EXPECT_EQ(reports[1].kind, "error");
    EXPECT_EQ(reports[1].context["library"], "widgets");
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("posted failure ***"), std::string::npos);
    EXPECT_EQ(text.find("tok123"), std::string::npos);
    // A hook never lets an error out, even when the folder cannot be written.
    service.folder = "/proc/no-such-folder/reports";
    // The true comes from the earlier hook set above, so the chain still runs to its end when the
    // report can't be stored.
    EXPECT_TRUE(core::errorHooks().onUncaughtError(std::make_exception_ptr(std::runtime_error("x")), ""));
    settle();
}

// The two answers are used in order: the first report gets a 200 and is deleted, the second gets a
// 500 and stays for a later try. The result counts accepted reports, so it is 1.
TEST_F(CrashTest, SendDeletesOnlyAcceptedReports) {
    fake_backend::FakeBackend backend;
    setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
    backend.script("POST", "/diagnostics/report", {fake_backend::Step{200, "{}"}, fake_backend::Step{500, "{}"}});
    capture("one", "s1");
    capture("two", "s2");
    auto task = service.sendAll(service.pending());
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }));
    EXPECT_EQ(task.result(), 1);
    auto left = service.pending();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].message, "two");
    auto body = Json::parse(backend.log().at(0).body);
    // The list is compared in order, so this fixes the sequence of the keys as well as their
    // names.
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "message", "stack", "count", "first", "app_version", "platform",
                                              "context"}));
    unsetenv("TALVO_BACKEND_URL");
}

}  // namespace
