// The run's error log: header, numbered entries up to ten, hooks chained, links refused, secrets masked.
#include <gtest/gtest.h>
#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "pyrane/core/errors.hpp"
#include "service/account/backend_config.hpp"
#include "service/diagnostics/error_log.hpp"

using namespace talvo::service::diagnostics;
using pyrane::core::errorHooks;
using pyrane::core::ErrorHooks;
using pyrane::core::FrameworkErrorDetails;

namespace {

// Checks the error dump through the global hooks it installs. A test installs the dump on a path
// in its own directory, raises errors by calling the hooks directly, then reads the file back as
// plain text. Hooks that are to count as the previous ones must be set before the install call.
// Hooks and auth token are process-wide, so the fixture restores the first and clears the second.
struct ErrorLogTest : ::testing::Test {
    ErrorHooks saved = errorHooks();
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("errlog_" + std::to_string(getpid()));
    std::string path = (dir / "talvo_ui_errors.log").string();
    ErrorLogTest() { std::filesystem::create_directories(dir); }
    ~ErrorLogTest() override {
        errorHooks() = saved;
        talvo::service::account::AuthToken::set(std::nullopt);
        std::filesystem::remove_all(dir);
    }
    // Reads the whole file byte for byte. A file that cannot be opened gives an empty text, not an
    // error.
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Nothing is really thrown: the exception is only wrapped in a pointer and handed to the
    // current hook, so a hook has to be installed first.
    static void uncaught(const std::string& text, const std::string& stack = "#0 f+0x1") {
        errorHooks().onUncaughtError(std::make_exception_ptr(std::runtime_error(text)), stack);
    }
};

TEST_F(ErrorLogTest, EntriesAreNumberedUpToTenAndPassedOn) {
    std::vector<std::string> framework;
    int previousUncaught = 0;
    // Both recording hooks go in before the dump, which then has to call them after writing its
    // own entry.
    errorHooks().onFrameworkError = [&](const FrameworkErrorDetails& d) { framework.push_back(d.description); };
    errorHooks().onUncaughtError = [&](std::exception_ptr, const std::string&) {
        ++previousUncaught;
        return true;
    };
    ASSERT_TRUE(installErrorFileDump(path));
    // This reports the default place in the system's temporary directory, even though the dump was
    // just installed on another path.
    EXPECT_EQ(errorLogPath(), std::string(g_get_tmp_dir()) + "/talvo_ui_errors.log");
    errorHooks().onFrameworkError(FrameworkErrorDetails{nullptr, "view failed", "", "widgets"});
    EXPECT_EQ(framework, std::vector<std::string>{"view failed"});
    // The framework error took number 1, so nine uncaught ones, 2 to 10, fill the file. Both kinds
    // share one counter.
    for (int i = 2; i <= 10; ++i) uncaught("boom " + std::to_string(i));
    EXPECT_EQ(previousUncaught, 9);
    std::string ten = read(path);
    // The eleventh error must leave the file byte for byte as it was, yet still reach the previous
    // hook.
    uncaught("eleventh");
    EXPECT_EQ(read(path), ten);
    EXPECT_EQ(previousUncaught, 10);  // still passed on
    EXPECT_TRUE(ten.starts_with("=== sesja ")) << ten;
    EXPECT_NE(ten.find(" ===\n\n--- [1] framework @ "), std::string::npos);
    EXPECT_NE(ten.find(" ---\nview failed\n\n\n--- [2] uncaught @ "), std::string::npos);  // empty stack line
    EXPECT_NE(ten.find(" ---\nboom 10\n#0 f+0x1\n"), std::string::npos);
    EXPECT_EQ(ten.find("[11]"), std::string::npos);
    // A second start keeps only its own run.
    ASSERT_TRUE(installErrorFileDump(path));
    // The first installation had used up its ten entries; the new one counts from 1 again.
    uncaught("second run");
    std::string again = read(path);
    EXPECT_EQ(again.find("boom"), std::string::npos);
    EXPECT_NE(again.find("--- [1] uncaught"), std::string::npos);
}

TEST_F(ErrorLogTest, WithoutAPreviousHookTheErrorIsNotHandled) {
    errorHooks() = {};
    ASSERT_TRUE(installErrorFileDump(path));
    // With no previous hook to ask, the result is false. In the test above the previous hook
    // answers true.
    EXPECT_FALSE(errorHooks().onUncaughtError(std::make_exception_ptr(std::runtime_error("x")), ""));
    errorHooks().onFrameworkError(FrameworkErrorDetails{nullptr, "no previous", "", ""});  // must not throw
}

TEST_F(ErrorLogTest, ALinkAtThePathTurnsTheDumpOffAndLeavesItsTargetAlone) {
    auto target = (dir / "precious.txt").string();
    std::ofstream(target) << "keep me";
    // Opening this path for writing in the ordinary way would follow the link and empty the
    // target, which is why the target's text is compared afterwards.
    std::filesystem::create_symlink(target, path);
    errorHooks() = {};
    EXPECT_FALSE(installErrorFileDump(path));
    EXPECT_EQ(read(target), "keep me");
    EXPECT_FALSE(errorHooks().onUncaughtError);  // nothing installed
    std::filesystem::remove(path);
    // Removing the path took away the link and not its target. Now a directory holds the name, a
    // second kind of entry that must be refused.
    std::filesystem::create_directory(path);
    EXPECT_FALSE(installErrorFileDump(path));
}

TEST_F(ErrorLogTest, SecretsNeverReachTheFile) {
    // The token holds + and /, so its percent-encoded form differs from the raw one. The next call
    // uses both: %2B and %2F in the address, the plain characters in the stack.
    talvo::service::account::AuthToken::set("s3cr+t/tok");
    ASSERT_TRUE(installErrorFileDump(path));
    uncaught("GET http://h/x?token=s3cr%2Bt%2Ftok failed", "raw s3cr+t/tok");
    // Neither of these secrets is the token that was set, so they have to be recognised by the
    // text around them.
    uncaught("header authorization: Bearer other.jwt.value", "url ws://h/s?a=1&token=zzz&b=2");
    std::string text = read(path);
    for (const char* secret : {"s3cr", "other.jwt", "zzz"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_NE(text.find("token=***"), std::string::npos);
    EXPECT_NE(text.find("Bearer ***"), std::string::npos);
    // Masking a query value stops at the next &, so the parameter after it survives.
    EXPECT_NE(text.find("&b=2"), std::string::npos);
    EXPECT_EQ(maskSecretText("nothing secret"), "nothing secret");
}

}  // namespace
