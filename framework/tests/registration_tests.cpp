/*
 * Checks the path of registration data from form rows to finished creation forms, together with
 * the field validators and the birth date chooser. Row handlers write typed text and flags into a
 * transitional form, and tryTransform turns that form into a creation form or yields nothing and
 * logs what is missing. The log is captured around the call, so both the result and the exact
 * lines can be compared. The validators return no value for good input and a message key
 * otherwise. The date chooser keeps state between calls, so its steps depend on their order.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>

#include "pyrane/model/registration.hpp"
#include "pyrane/service/security.hpp"
#include "pyrane/util/log.hpp"
#include "log_capture.hpp"

using namespace pyrane;
using pyrane::testing::logged;
using model::PropertyHandler;
using service::InputValidator;

namespace {

// Fills a customer form through its own rows, as typing and clicking would.
void fillCustomer(std::vector<PropertyHandler>& rows) {
    using Kind = PropertyHandler::Kind;
    // Both password rows get the same text, so they match. The flag rows are left alone, which
    // lets each case decide whether they count as answered.
    for (auto& r : rows) {
        if (r.kind == Kind::email) r.onText("ada@x.pl");
        if (r.kind == Kind::password || r.kind == Kind::repeatPassword) r.onText("Secret#12");
        if (r.kind == Kind::personNames) {
            r.onText("Ada");
            r.onSecondText("Nowak");
        }
    }
}

}  // namespace

TEST(RegistrationFormsTest, RowsComeInTheFormsOrderAndSortingKeepsIt) {
    model::CustomerTransitionalCreationForm customer;
    model::OrganizationTransitionalCreationForm organization;
    auto labels = [](std::vector<PropertyHandler> rows) {
        // Labels are read only after the sort. Rows that compare equal keep the order
        // propertyHandlers gave them, so ties cannot shuffle the list.
        std::stable_sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (auto& r : rows) out.push_back(r.labelKey);
        return out;
    };
    std::vector<std::string> base{"enter-your-email", "enter-your-password", "re-enter-your-password", "accept-rules"};
    auto customerRows = base;
    customerRows.insert(customerRows.end(), {"name", "phone", "description", "social-media", "work-history",
                                             "profession", "competencies", "who-are-you", "date-of-birth",
                                             "agree-to-marketing"});
    auto organizationRows = base;
    organizationRows.insert(organizationRows.end(),
                            {"name", "description", "category", "size", "phone", "social-media",
                             "business_identifiers", "quarters", "competencies", "country", "agree-to-marketing"});
    EXPECT_EQ(labels(customer.propertyHandlers()), customerRows);
    EXPECT_EQ(labels(organization.propertyHandlers()), organizationRows);
}

TEST(RegistrationFormsTest, TransformNeedsEveryRequiredValueAndSaysWhichIsMissing) {
    struct Case {
        const char* name;
        std::function<void(model::CustomerTransitionalCreationForm&, std::vector<PropertyHandler>&)> edit;
        std::optional<std::string> missing;  // none: the form transforms
    };
    // Rows are found by label key because the form has more than one flag. A key that matches no
    // row changes nothing.
    auto flag = [](std::vector<PropertyHandler>& rows, const std::string& key, bool on) {
        for (auto& r : rows)
            if (r.labelKey == key) r.onFlag(on);
    };
    const Case cases[] = {
        {"complete, rules toggled on and off again", [&](auto&, auto& rows) {
             // On and then off leaves an explicit false, which counts as an answer. Only a flag
             // that was never touched is reported as missing.
             flag(rows, "accept-rules", true);
             flag(rows, "accept-rules", false);
             flag(rows, "agree-to-marketing", true);
         }, std::nullopt},
        {"rules never touched", [&](auto&, auto& rows) { flag(rows, "agree-to-marketing", true); }, "acceptRules"},
        {"marketing never touched", [&](auto&, auto& rows) { flag(rows, "accept-rules", true); }, "agreeToMarketing"},
        {"no repetition", [&](auto& f, auto& rows) {
             // An absent repetition is reported as a mismatch with the password, not under the
             // field's own name.
             f.repeatPassword.reset();
             flag(rows, "accept-rules", true);
             flag(rows, "agree-to-marketing", true);
         }, "password != repeatPassword"},
        {"no last name", [&](auto& f, auto& rows) {
             f.lastName.reset();
             flag(rows, "accept-rules", true);
             flag(rows, "agree-to-marketing", true);
         }, "lastName"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh form, so no edit leaks into the next. The rows act on this form,
        // so it is declared first and outlives them.
        model::CustomerTransitionalCreationForm form;
        auto rows = form.propertyHandlers();
        fillCustomer(rows);
        c.edit(form, rows);
        std::optional<model::CustomerCreationForm> result;
        auto lines = logged([&] { result = form.tryTransform(); });
        EXPECT_EQ(result.has_value(), !c.missing) << c.name;
        if (c.missing) {
            // The whole list is compared, so a second logged line would fail too. The two bytes
            // are the UTF-8 form of », and the space after them ends the hex escape.
            EXPECT_EQ(lines, (std::vector<std::string>{"\xC2\xBB " + *c.missing})) << c.name;
        } else {
            EXPECT_TRUE(lines.empty()) << c.name;
            EXPECT_EQ(result->email, "ada@x.pl");
            EXPECT_FALSE(result->acceptRules);
            EXPECT_TRUE(result->agreeToMarketing);
            EXPECT_EQ(result->firstName, "Ada");
            // Never carried by a customer's registration, whatever the form holds.
            form.categories = model::TextSet{"x"};
            form.englishLevel = model::LanguageLevel::b2;
            auto again = form.tryTransform();
            EXPECT_FALSE(again->categories || again->englishLevel || again->locations);
        }
    }

    // Here the fields are set directly, without rows. Everything required except the country is
    // filled, so it alone is logged.
    model::OrganizationTransitionalCreationForm organization;
    organization.email = "o@x.pl";
    organization.password = organization.repeatPassword = "Secret#12";
    organization.acceptRules = organization.agreeToMarketing = true;
    organization.name = "Firma";
    auto lines = logged([&] { EXPECT_FALSE(organization.tryTransform()); });
    EXPECT_EQ(lines, (std::vector<std::string>{"\xC2\xBB country"}));
    organization.country = "";  // present, though empty
    organization.quarters = model::TextSet{"Kraków", "Gdańsk"};
    auto form = organization.tryTransform();
    ASSERT_TRUE(form);
    // The form's quarters arrive under the name offices, and the type is filled in although
    // nothing here sets it.
    EXPECT_EQ(form->offices, organization.quarters);
    EXPECT_EQ(form->type, "organization");
}

TEST(RegistrationFormsTest, FieldChecks) {
    EXPECT_EQ(InputValidator::validatePassword("Abcdef1!"), std::nullopt);
    // Upper case, lower case, digit and sign are all present, so length is what fails this one.
    EXPECT_EQ(InputValidator::validatePassword("Abcdefghijklmnopqr1!x"), "please-enter-valid-password");  // 21
    EXPECT_EQ(InputValidator::validatePassword("Abc def1!"), "please-enter-valid-password");
    EXPECT_EQ(InputValidator::validateRepeatPassword("Abcdef1!", std::string("Abcdef1!")), std::nullopt);
    // Equal texts are not enough: a repetition that is itself too weak gets the same message as a
    // mismatch.
    EXPECT_EQ(InputValidator::validateRepeatPassword("weak", std::string("weak")), "passwords-must-be-the-same");
    EXPECT_EQ(InputValidator::validateRepeatPassword("Abcdef1!", std::nullopt), "passwords-must-be-the-same");
    EXPECT_EQ(InputValidator::validateEmail(std::string("  ada@x.pl ")), std::nullopt);
    EXPECT_EQ(InputValidator::validateEmail(std::nullopt), "please-enter-valid-email");
    // A space inside the name is refused, while spaces around it, as in the last name below, are
    // accepted.
    EXPECT_EQ(InputValidator::validateFirstname(std::string("Ada Maria")), "please-enter-your-name");
    EXPECT_EQ(InputValidator::validateLastname(std::string(" Nowak ")), std::nullopt);
    EXPECT_EQ(InputValidator::validateLastname(std::string("de Vries")), "please-enter-your-lastname");
    for (const char* ok : {"+48 123 456 789", "123-456-789", "tel. 123456789 please"})
        EXPECT_EQ(InputValidator::validatePhoneNumber(ok), std::nullopt) << ok;
    // Eight digits, one fewer than the shortest number accepted above.
    EXPECT_EQ(InputValidator::validatePhoneNumber("12345678"), "please-enter-valid-phone-number");
}

TEST(BirthDateTest, OnlyRealDatesAreOfferedAndReported) {
    GDateTime* now = g_date_time_new_now_local();
    int year = g_date_time_get_year(now);
    g_date_time_unref(now);
    auto years = model::DateTimeUtils::years();
    // Both end years are included, hence the extra one: 2020 would give 51 entries, newest first.
    EXPECT_EQ(years.size(), std::size_t(year - 1970 + 1));
    EXPECT_EQ(years.front(), year);
    EXPECT_EQ(years.back(), 1970);
    EXPECT_EQ(model::DateTimeUtils::daysForMount(4).back(), 30);
    // Only the month is passed here, and February still lists 31 days. The chooser below offers 29
    // or 28, so the two lists are not interchangeable.
    EXPECT_EQ(model::DateTimeUtils::daysForMount(2).back(), 31);
    EXPECT_EQ(model::DateTimeUtils::mounts().size(), 12u);

    model::BirthDateChoice c;
    EXPECT_EQ(c.offeredDays().size(), 31u);
    EXPECT_FALSE(c.chooseDay(5));
    EXPECT_FALSE(c.chooseMonth(1));  // day and month alone report nothing
    // The year is the last missing part, so this call is the first to report a date, at midnight.
    auto date = c.chooseYear(1990);
    ASSERT_TRUE(date);
    EXPECT_EQ(*date, model::DateTime::parse("1990-01-05T00:00:00"));
    EXPECT_TRUE(c.chooseMonth(3));  // every later change reports again

    // Day 31 then February: the day is impossible, so it is cleared and nothing is reported.
    struct Step {
        char what;
        int value;
        bool reports;
        std::optional<int> day;
        std::size_t offered;
    };
    model::BirthDateChoice leap;
    // All steps act on the same chooser. February without a year offers 29 days, since the year
    // may be a leap year. 2000 keeps day 29 and reports; 2001 offers 28, so the day is cleared and
    // nothing is reported until 28 is chosen. April then keeps that day and offers 30.
    for (const Step& s : {Step{'d', 31, false, 31, 31}, Step{'m', 2, false, std::nullopt, 29},
                          Step{'d', 29, false, 29, 29}, Step{'y', 2000, true, 29, 29},
                          Step{'y', 2001, false, std::nullopt, 28}, Step{'d', 28, true, 28, 28},
                          Step{'m', 4, true, 28, 30}}) {
        auto reported = s.what == 'd' ? leap.chooseDay(s.value)
                        : s.what == 'm' ? leap.chooseMonth(s.value)
                                        : leap.chooseYear(s.value);
        EXPECT_EQ(reported.has_value(), s.reports) << s.what << s.value;
        EXPECT_EQ(leap.day, s.day) << s.what << s.value;
        EXPECT_EQ(leap.offeredDays().size(), s.offered) << s.what << s.value;
    }
}
