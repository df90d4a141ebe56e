// The crash-report consent over the editor (the start-up hands it the pending reports): the title and the previews exactly as
// they would be sent, plain and selectable; no closing by a press beside it; Escape and Don't send
// delete the reports, Send delivers them to the loopback backend.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>

#include "../support/shell_widget.hpp"
#include "pyrane/testing/glib_pump.hpp"
#include "tests/support/fake_backend.hpp"
#include "ui/widget/dialogs/crash_report_dialog.hpp"
#include "ui/widget/dialogs/crash_report_dialog_model.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
using service::diagnostics::CrashReportService;

class CrashDialog : public ShellWidgetTest {
protected:
    void prepare() override {
        service.folder = root / "reports";
        for (const auto& message : messages()) {
            auto capturing = service.capture(message, "main\nrun", "crash");
            ASSERT_TRUE(pyrane::testing::pumpUntil(loop, [&] { return capturing.done(); }));
        }
        reports = service.pending();
    }
    void TearDown() override {
        ShellWidgetTest::TearDown();
        service.folder.clear();
        ::unsetenv("TALVO_BACKEND_URL");
    }
    virtual std::vector<std::string> messages() const { return {"first failure", "second failure", "third failure"}; }
    Gtk::Label* previews() { return dynamic_cast<Gtk::Label*>(find("crash-previews")); }
    // The hook the start-up calls once the restore has settled.
    void waitForDialog() {
        ui::support::EditorHooks hooks;
        ui::dialogs::installCrashReportHook(hooks);
        asking = hooks.crashReports(shell->editorContext(), reports);
        ASSERT_TRUE(t::pumpUntil(*vl, [&] { return previews() != nullptr; }, 20s, 16ms));
    }
    bool closed() { return find("crash-content") == nullptr; }
    std::string title() {
        auto* label = dynamic_cast<Gtk::Label*>(find("dialog-title"));
        return label ? std::string(label->get_text()) : std::string();
    }

    CrashReportService& service = CrashReportService::instance();
    std::vector<service::diagnostics::CrashReport> reports;
    pyrane::core::Task<> asking;
};

TEST_F(CrashDialog, ShowsEveryReportAndEscapeDeletesThem) {
    waitForDialog();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(title(), "Talvo ran into 3 problems");
    const std::string dashes = "\n" + std::string(40, '-') + "\n";
    EXPECT_EQ(std::string(previews()->get_text()),
              reports[0].preview() + dashes + reports[1].preview() + dashes + reports[2].preview());
    EXPECT_TRUE(previews()->get_selectable());
    EXPECT_FALSE(previews()->get_use_markup());
    shot("crash-report-dialog");
    // Every text of it reads on the desktop's default theme, "Don't send" among them.
    Gtk::Widget* card = find("crash-content");
    while (card && !card->get_style_context()->has_class("talvo-dialog")) card = card->get_parent();
    ASSERT_TRUE(card);
    t::leave(*card);
    t::screenPixels(*card, "crash-report-dialog-screen");
    EXPECT_EQ(t::unreadableTexts(*card), std::vector<std::string>{});
    // A press beside the dialog leaves it open and the reports where they are.
    t::click(page, 4, 4);
    t::pumpUntil(*vl, [] { return false; }, 300ms, 16ms);
    EXPECT_FALSE(closed());
    EXPECT_EQ(service.pending().size(), 3u);
    t::key(window.window(), GDK_KEY_Escape);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return asking.done(); }, 10s, 16ms));
    EXPECT_TRUE(closed());
    EXPECT_TRUE(service.pending().empty());
}

TEST_F(CrashDialog, DontSendDeletesTheReports) {
    waitForDialog();
    t::clickCentre(*placed("crash-dont-send"));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return asking.done(); }, 10s, 16ms));
    EXPECT_TRUE(closed());
    EXPECT_TRUE(service.pending().empty());
}

TEST_F(CrashDialog, SendDeliversTheReportsToTheBackend) {
    fake_backend::FakeBackend backend;
    ::setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
    backend.script("POST", "/diagnostics/report", {fake_backend::Step{}, fake_backend::Step{}, fake_backend::Step{}});
    waitForDialog();
    t::clickCentre(*placed("crash-send"));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return asking.done(); }, 20s, 16ms));
    EXPECT_TRUE(closed());
    EXPECT_TRUE(service.pending().empty());
    ASSERT_EQ(backend.count("POST", "/diagnostics/report"), 3u);
    EXPECT_NE(backend.log()[0].body.find("first failure"), std::string::npos);
    EXPECT_NE(backend.log()[2].body.find("third failure"), std::string::npos);
}

// Texts from outside are shown as written: markup characters, a very long line, bytes that are
// not UTF-8 (a report as the dialog is handed it).
class OddCrashDialog : public CrashDialog {
protected:
    void prepare() override {
        CrashDialog::prepare();
        service::diagnostics::CrashReport odd = reports.at(0);
        odd.message = "<b>&_bold</b> " + std::string(10000, 'x') + " bad\xFF" "byte";
        reports = {odd};
    }
    std::vector<std::string> messages() const override { return {"stored"}; }
};

TEST_F(OddCrashDialog, OneReportIsShownLiterally) {
    waitForDialog();
    EXPECT_EQ(title(), "Talvo closed unexpectedly");
    const std::string text = previews()->get_text();
    EXPECT_NE(text.find("<b>&_bold</b> " + std::string(10000, 'x')), std::string::npos);
    EXPECT_NE(text.find("bad\xEF\xBF\xBD" "byte"), std::string::npos);
    // The box scrolls within its 220 px.
    EXPECT_LE(find("crash-previews-scroll")->get_allocated_height(), 220);
    shot("crash-report-dialog-odd");
    t::clickCentre(*placed("crash-dont-send"));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return service.pending().empty(); }, 10s, 16ms));
}

}  // namespace
}  // namespace talvo::testing
