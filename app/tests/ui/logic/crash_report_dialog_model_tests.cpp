// What the crash-report consent says over the stored reports, and what each way of closing it does
// to them: Send against the loopback backend, every other ending deletes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "pyrane/testing/glib_pump.hpp"
#include "shell_fixture.hpp"
#include "tests/support/fake_backend.hpp"
#include "ui/widget/dialogs/crash_report_dialog_model.hpp"

namespace talvo::testing {
namespace {

using service::diagnostics::CrashReportService;
namespace dialogs = ui::dialogs;

// The report service is one shared instance, so each test points it at a folder under its own root
// and takes that setting back afterwards.
class CrashReportConsent : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        service.folder = root / "reports";
    }
    // The folder and the environment variable would both outlive the test. Unsetting a variable
    // that was never set does no harm, so the tests without a backend share this teardown.
    void TearDown() override {
        service.folder.clear();
        ::unsetenv("TALVO_BACKEND_URL");
        ShellTest::TearDown();
    }
    // Captures run one at a time, each finished before the next begins, so the number in "failure
    // i" follows the order of storing. The final check expects exactly n pending reports and
    // therefore also needs an empty folder at the start.
    void store(int n) {
        for (int i = 0; i < n; ++i) {
            auto capturing = service.capture("failure " + std::to_string(i), "frame " + std::to_string(i), "crash",
                                             service::diagnostics::Json{{"page", "edit"}});
            ASSERT_TRUE(pyrane::testing::pumpUntil(loop, [&] { return capturing.done(); }));
        }
        ASSERT_EQ(service.pending().size(), std::size_t(n));
    }
    // Settles whatever is pending at the moment of the call. True means Send, false a refusal, and
    // an empty optional a dialog closed without an answer.
    void settle(std::optional<bool> answer) {
        auto settling = dialogs::settleCrashReports(answer, service.pending(), service);
        ASSERT_TRUE(pyrane::testing::pumpUntil(loop, [&] { return settling.done(); }));
        settling.result();
    }
    CrashReportService& service = CrashReportService::instance();
};

TEST_F(CrashReportConsent, ThreeReportsAreCountedAndShownOldestFirstBetweenDashedLines) {
    store(3);
    const auto reports = service.pending();
    EXPECT_EQ(dialogs::crashReportTitle(reports.size()), "Talvo ran into 3 problems");
    EXPECT_EQ(dialogs::crashReportTitle(1), "Talvo closed unexpectedly");
    // The line of 40 dashes stands only between previews; none follows the last one.
    const std::string dashes = "\n" + std::string(40, '-') + "\n";
    EXPECT_EQ(dialogs::crashReportPreviews(reports),
              reports[0].preview() + dashes + reports[1].preview() + dashes + reports[2].preview());
    EXPECT_NE(reports[0].preview().find("failure 0"), std::string::npos);
    EXPECT_NE(reports[2].preview().find("failure 2"), std::string::npos);
    EXPECT_NE(reports[0].preview().find("page: edit"), std::string::npos);
}

TEST_F(CrashReportConsent, EveryEndingButSendDeletesThePendingReports) {
    // The second round also checks the first: store(2) expects exactly two pending reports, so
    // anything left over would fail there.
    for (std::optional<bool> answer : {std::optional<bool>(false), std::optional<bool>()}) {
        store(2);
        settle(answer);
        EXPECT_TRUE(service.pending().empty());
    }
}

TEST_F(CrashReportConsent, SendDeliversEachReportAndKeepsThoseRefused) {
    fake_backend::FakeBackend backend;
    ::setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
    // The replies are used in order of arrival: the first and third reports are accepted, the
    // second gets a 500.
    backend.script("POST", "/diagnostics/report",
                   {fake_backend::Step{200, "{}"}, fake_backend::Step{500, "{}"}, fake_backend::Step{200, "{}"}});
    store(3);
    settle(true);
    // Three requests show that the refusal in the middle does not stop the sending, and that the
    // refused report is not tried again within the same run.
    EXPECT_EQ(backend.count("POST", "/diagnostics/report"), 3u);
    const auto left = service.pending();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].message, "failure 1");
    // Log entry 2 is the third request, so the reports also went out in the order they were
    // stored.
    EXPECT_NE(backend.log().at(2).body.find("failure 2"), std::string::npos);
}

}  // namespace
}  // namespace talvo::testing
