// The registration page inside the real app: reached through the framework's router, sending
// through the registry's registration service and REST client to the loopback fake. What the
// organization tab's chips, size slider and identifier editor hold is what the fake receives,
// and no debug line carries the password.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../app_window.hpp"
#include "../../log_capture.hpp"
#include "organization_rows.hpp"
#include "real_input.hpp"
#include "pyrane/ui/form/editors.hpp"
#include "pyrane/ui/form/fields.hpp"
#include "pyrane/ui/view/sign_in/register.hpp"
#include "pyrane/ui/widget/chips.hpp"
#include "pyrane/ui/widget/range_slider.hpp"
#include "pyrane/util/json.hpp"

namespace {

namespace form = pyrane::ui::form;
using namespace pyrane::ui;
using framework_tests::AppWindow;

struct RegistrationInApp : AppWindow {};

TEST_F(RegistrationInApp, TheOrganizationTabSendsItsChipsSizeAndIdentifiersToTheService) {
    auto* page = dynamic_cast<RegisterView*>(open("/register"));
    ASSERT_TRUE(page) << "the router's registration page";
    shot("registration-customer-in-app");
    page->tabs().set_current_page(1);
    pump();
    auto& rows = page->organizationPage().rows();
    auto [size, ids, quarters] = framework_tests::organizationEditors(rows);
    ASSERT_TRUE(size && ids && quarters);
    framework_tests::moveSlider(*size, 42);
    quarters->input().entry().set_text("Kraków ");
    quarters->input().entry().set_text("Gdańsk ");
    ids->field(form::BusinessIdentifiersEditorModel::country).entry().set_text("PL");
    ids->field(form::BusinessIdentifiersEditorModel::taxId).entry().set_text("5260250995");
    framework_tests::fillOrganizationRequiredRows(rows);
    pump();
    shot("registration-organization-in-app");

    const auto lines = pyrane::testing::logged([&] {
        page->organizationPage().registerButton().clicked();
        ASSERT_TRUE(pumpUntil([&] { return !requestsTo("POST", "/").empty(); }));
        // The answer comes back through the client before the log is left.
        pumpUntil([&] { return router().location() != "/register"; }, std::chrono::seconds(20));
    });
    const auto posts = requestsTo("POST", "/");
    ASSERT_EQ(posts.size(), 1u);
    const auto body = pyrane::util::Json::parse(posts[0].body);
    EXPECT_EQ(body.at("size"), 42);
    EXPECT_EQ(body.at("offices"), pyrane::util::Json::array({"Kraków", "Gdańsk"})) << "in the order typed";
    ASSERT_EQ(body.at("businessIdentifiers").size(), 1u);
    EXPECT_EQ(body.at("businessIdentifiers")[0].at("country"), "PL");
    EXPECT_EQ(body.at("businessIdentifiers")[0].at("taxId"), "5260250995");
    EXPECT_EQ(body.at("email"), "o@x.pl");
    EXPECT_FALSE(lines.empty()) << "the sending was logged";
    for (const auto& line : lines) EXPECT_EQ(line.find(framework_tests::kOrganizationPassword), std::string::npos) << line;
}

// Register, on either tab, with a wrong e-mail scrolled above the view: the e-mail row comes into
// view with its message, its entry has the keys, and nothing is sent.
TEST_F(RegistrationInApp, AWrongEmailOutOfSightIsBroughtIntoView) {
    resize(1024, 500);
    window().set_title("framework-register");
    auto* page = dynamic_cast<RegisterView*>(open("/register"));
    ASSERT_TRUE(page);
    window().present();
    ASSERT_TRUE(pumpUntil([] { return window().has_toplevel_focus(); }));
    for (int tab : {0, 1}) {
        SCOPED_TRACE(tab ? "organization" : "customer");
        page->tabs().set_current_page(tab);
        pump();
        RegisterSubview& form = tab ? page->organizationPage() : page->customerPage();
        if (tab) framework_tests::fillOrganizationRequiredRows(form.rows());
        auto& email = *dynamic_cast<CheckedField*>(form.rows()[0]);
        email.entry().set_text("o@");
        auto& button = form.registerButton();
        Gtk::Widget* up = button.get_parent();
        while (up && !dynamic_cast<Gtk::ScrolledWindow*>(up)) up = up->get_parent();
        auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(up);
        ASSERT_NE(scroller, nullptr);
        auto inSight = [&](const Gtk::Widget& shown) {
            auto& w = const_cast<Gtk::Widget&>(shown);
            int x = 0, y = 0;
            return w.translate_coordinates(*scroller, 0, 0, x, y) && y >= 0 &&
                   y + w.get_allocated_height() <= scroller->get_allocated_height();
        };
        // The tab's pages have a fixed height far past their rows: the view ends with the button
        // at its bottom, not at the end of the pages. Set again each round, as the tab just
        // shown may not be laid out yet.
        auto adjustment = scroller->get_vadjustment();
        auto* viewport = dynamic_cast<Gtk::Viewport*>(scroller->get_child());
        ASSERT_TRUE(viewport && viewport->get_child());
        Gtk::Widget& column = *viewport->get_child();  // what the view scrolls over
        ASSERT_TRUE(pumpUntil([&] {
            int bx = 0, by = 0;
            if (inSight(button) && !inSight(email)) return true;
            if (button.get_allocated_height() > 1 && button.translate_coordinates(column, 0, 0, bx, by))
                adjustment->set_value(by + button.get_allocated_height() + 16 - adjustment->get_page_size());
            return false;
        }));
        ASSERT_TRUE(drawn());
        int sx = 0, sy = 0;
        framework_tests::screenPoint(button, button.get_allocated_width() / 2, button.get_allocated_height() / 2, sx, sy);
        ASSERT_TRUE(framework_tests::runWhilePumping(
            loop(), "xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " click 1"));
        ASSERT_TRUE(pumpUntil([&] { return email.message().get_visible(); }));
        EXPECT_TRUE(pumpUntil([&] { return inSight(email) && inSight(email.message()); }));
        EXPECT_TRUE(email.entry().has_focus());
        shot(std::string("registration-wrong-email-in-sight-") + (tab ? "organization" : "customer"));
    }
    pump();
    EXPECT_TRUE(requestsTo("POST", "/").empty());
}

}  // namespace
