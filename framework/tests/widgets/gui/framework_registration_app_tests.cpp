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

}  // namespace
