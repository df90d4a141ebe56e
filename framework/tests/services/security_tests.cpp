/*
 * Checks the input validators and the account requests built on them. The phone and password
 * patterns are compared with the external pcre2grep tool as well as with expected results, so the
 * validators cannot drift from the patterns they stand for. The request test runs registration,
 * activation and password reset against a recording client on a virtual loop, then reads back the
 * URL, body and secret mark of each request.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "fake_server.hpp"
#include "pyrane/service/security.hpp"
#include "recording_client.hpp"

using namespace pyrane;
using service::SecurityUtils;

namespace {

// The lines of `lines` that pcre2grep finds `pattern` in.
std::vector<bool> pcre2grep(const char* pattern, const std::vector<std::string>& lines) {
    // g_mkstemp fills in the name in place and returns an open descriptor. That is closed at once,
    // because the stream below opens the file by name.
    char tmpl[] = "/tmp/pyrane-pcre-XXXXXX";
    int fd = g_mkstemp(tmpl);
    close(fd);
    {
        // The inner block closes the stream, which flushes the lines to disk before pcre2grep
        // reads them.
        std::ofstream out(tmpl);
        for (auto& l : lines) out << l << "\n";
    }
    // The pattern is full of characters the shell would interpret, so it is quoted first, and "--"
    // keeps a leading dash from being taken as an option.
    gchar* quoted = g_shell_quote(pattern);
    std::string command = std::string("pcre2grep -n -- ") + quoted + " " + tmpl;
    g_free(quoted);
    std::vector<bool> found(lines.size(), false);
    FILE* p = popen(command.c_str(), "r");
    char buffer[512];
    while (p && fgets(buffer, sizeof buffer, p)) found[std::size_t(std::atoi(buffer) - 1)] = true;
    if (p) pclose(p);
    std::remove(tmpl);
    return found;
}

}  // namespace

TEST(SecurityUtilsTest, PhoneAndPasswordPatternsAgreeWithPcre2) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The number may stand inside other text, but a letter, digit or underscore touching it spoils
    // the match. Nine digits pass without a prefix; eight or ten do not.
    const std::vector<Case> phones = {
        {"+48 123 456 789", true}, {"0048123456789", true}, {"(48)-123-456-789", true},
        {"call me at 123456789 please", true}, {"12345678", false}, {"1234567890", false},
        {"a123456789", false}, {"123 456 789_", false}, {"123-456-789", true}, {"+48123456789", true}};
    // Covers both sides of the upper length limit, 20 characters accepted and 21 refused, then
    // passwords lacking a special character, a capital, a small letter or a digit.
    const std::vector<Case> passwords = {
        {"Abcdef1#", true},  {"Abc def1#", false}, {"Abcdefghijklmnopq1#x", true}, {"Abcdefghijklmnopq1#xy", false},
        {"Abcdefg1", false}, {"abcdef1#", false},  {"ABCDEF1#", false},           {"Abcdefg#", false},
        {"Ab1~%żółw", true}, {"", false}};
    // The blank rule of passwords is checked beside the pattern, so pcre2grep accepts "Abc def1#".
    auto check = [](const char* pattern, const std::vector<Case>& cases, bool (*ours)(const std::string&),
                    bool blanksPass) {
        std::vector<std::string> lines;
        for (auto& c : cases) lines.push_back(c.text);
        auto reference = pcre2grep(pattern, lines);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(ours(cases[i].text), cases[i].valid) << cases[i].text;
            // For "Abc def1#" valid is false, but blanksPass and the space make this true, as the
            // pattern alone accepts it. Phones pass false, so "123 456 789_" must be refused by
            // both.
            bool patternMatches = cases[i].valid || (blanksPass && cases[i].text.find(' ') != std::string::npos);
            // The empty text is left out of the comparison and checked only against the validator
            // above.
            if (!cases[i].text.empty()) EXPECT_EQ(reference[i], patternMatches) << "pcre2grep: " << cases[i].text;
        }
    };
    check(SecurityUtils::kPhonePattern, phones, &SecurityUtils::validatePhoneNumber, false);
    // validatePassword also takes nullopt, so a lambda without captures adapts it to the plain
    // function pointer that check expects.
    check(SecurityUtils::kPasswordPattern, passwords, [](const std::string& s) { return SecurityUtils::validatePassword(s); }, true);
    // Tested apart from the table, because pcre2grep works line by line and would never see the
    // newline. In PCRE2 a plain $ also matches just before a final newline, so this case needs its
    // own check.
    EXPECT_FALSE(SecurityUtils::validatePassword("Abcdef1#\n"));
    EXPECT_FALSE(SecurityUtils::validatePassword(std::nullopt));
}

TEST(SecurityUtilsTest, NamesAndEmails) {
    EXPECT_FALSE(SecurityUtils::validateName("Anna Maria"));
    EXPECT_TRUE(SecurityUtils::validateName("Anna-Maria"));
    // Only the space is refused here; a tab inside a name is accepted.
    EXPECT_TRUE(SecurityUtils::validateName("Anna\tMaria"));
    EXPECT_FALSE(SecurityUtils::validateName(""));
    EXPECT_FALSE(SecurityUtils::validateName(std::nullopt));
    // A domain needs no dot, so "a@b" passes.
    for (const char* ok : {"a@b", "first.last+tag@sub.example.pl", "x!#$%&'*/=?^_`{|}~-@h-1.io"})
        EXPECT_TRUE(SecurityUtils::validateEmail(std::string(ok))) << ok;
    // Besides missing parts and blanks, these cover domain labels that are empty or that begin or
    // end with a hyphen, and a trailing newline.
    for (const char* bad : {"", "a@", "@b", "a b@c", "a@-b.pl", "a@b-.pl", "a@b..pl", "a@b.pl\n", "a@b@c"})
        EXPECT_FALSE(SecurityUtils::validateEmail(std::string(bad))) << bad;
    EXPECT_FALSE(SecurityUtils::validateEmail(std::nullopt));
}

TEST(SecurityServicesTest, RegistrationActivationAndResetRequests) {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    auto http = std::make_shared<fake::RecordingClient>();
    // A generic lambda, so one helper serves tasks of different result types; a failed task throws
    // from result().
    auto run = [&](auto task) {
        EXPECT_TRUE(vloop.runUntil([&] { return task.done(); }));
        return task.result();
    };
    service::DefaultOperatorRegistrationService operators(http);
    EXPECT_TRUE(run(operators.completeAccountActivation("op@x.pl", "123456")));
    EXPECT_EQ(http->sent.back().url, "http://127.0.0.1:8084/api/v1/security/registration/operators/activate");
    EXPECT_EQ(http->sent.back().body->dump(), R"({"email":"op@x.pl","code":"123456"})");
    // The request carries an activation code, so it has to be marked secret.
    EXPECT_TRUE(http->sent.back().secret);

    service::DefaultCustomerRegistrationService customers(http);
    model::CustomerCreationForm form;
    form.email = "c@x.pl";
    form.password = "Abcdef1#";
    form.acceptRules = true;
    form.firstName = "A";
    form.lastName = " ";  // sent as the form writes it, not cleaned
    EXPECT_TRUE(run(customers.registerAccount(form)));
    EXPECT_EQ(http->sent.back().url, "http://127.0.0.1:8084/api/v1/security/registration/customers/");
    auto body = *http->sent.back().body;
    EXPECT_EQ(body.begin().key(), "email");
    EXPECT_EQ(body["lastName"], " ");
    EXPECT_EQ(body["type"], "customer");

    service::DefaultCustomerPasswordService passwords(http);
    EXPECT_TRUE(run(passwords.finishResetPasswordProcess("c@x.pl", "9876", "Newpass1!")));
    // This refers to the entry inside sent, so finish reading it before the next request adds
    // another.
    const auto& reset = http->sent.back();
    EXPECT_EQ(reset.url, "http://127.0.0.1:8084/api/v1/security/password/customers/c@x.pl");
    EXPECT_EQ(reset.multipart.fields,
              (std::vector<std::pair<std::string, std::string>>{{"resetCode", "9876"}, {"newPassword", "Newpass1!"}}));
    EXPECT_TRUE(reset.secret);
    // The address is one path segment: its slash is encoded while the "@" stays as it is.
    run(passwords.finishResetPasswordProcess("a/b@x.pl", "1", "Newpass1!"));
    EXPECT_EQ(http->sent.back().url, "http://127.0.0.1:8084/api/v1/security/password/customers/a%2Fb@x.pl");
    auto sentBefore = http->sent.size();
    // An empty new password is refused through the task and not by the call itself, and the
    // request count shows that nothing was sent.
    auto refused = passwords.finishResetPasswordProcess("c@x.pl", "9876", "");
    EXPECT_TRUE(vloop.runUntil([&] { return refused.done(); }));
    EXPECT_THROW(refused.result(), service::EmptyPassword);
    EXPECT_EQ(http->sent.size(), sentBefore);
}
