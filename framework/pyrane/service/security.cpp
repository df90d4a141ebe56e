/*
 * Validates what users type into forms and sends the last step of a password reset. The checks in
 * SecurityUtils answer yes or no; InputValidator runs them on trimmed text, passwords excepted,
 * and turns a failure into a message key. An absent value counts as invalid.
 */
#include "pyrane/service/security.hpp"

#include <glibmm/regex.h>

#include <map>

#include "pyrane/util/text.hpp"

namespace pyrane::service {

namespace {

// "$" only at the very end: a trailing line feed must not pass.
Glib::RefPtr<Glib::Regex> compile(const char* pattern) {
    return Glib::Regex::create(pattern, Glib::REGEX_DOLLAR_ENDONLY);
}

// Keeps each regex after its first use. The key is the pattern's address, not its text, so pass
// only constants that live as long as the program; the map has no lock, so callers must share one
// thread.
bool matches(const char* pattern, const std::string& text) {
    static std::map<const char*, Glib::RefPtr<Glib::Regex>> cache;
    auto& re = cache[pattern];
    if (!re) re = compile(pattern);
    return re->match(text);
}

}  // namespace

bool SecurityUtils::validateEmail(const std::optional<std::string>& email) {
    return email && matches(kEmailPattern, *email);
}

// The pattern is not anchored: "call 600 700 800" passes, while "6007008001" fails because a tenth
// digit follows.
bool SecurityUtils::validatePhoneNumber(const std::string& phone) {
    return !phone.empty() && matches(kPhonePattern, phone);
}

bool SecurityUtils::validateName(const std::optional<std::string>& name) {
    return name && !name->empty() && name->find(' ') == std::string::npos;
}

// The blank needs its own test, as the dot in the pattern would accept it. "Abcdef1!" passes with
// 8 characters, "Abcde1!" fails with 7.
bool SecurityUtils::validatePassword(const std::optional<std::string>& password) {
    return password && !password->empty() && password->find(' ') == std::string::npos &&
           matches(kPasswordPattern, *password);
}

namespace {
std::optional<std::string> trimmed(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return util::trim(*value);
}
std::optional<std::string> unless(bool valid, const char* key) {
    if (valid) return std::nullopt;
    return std::string(key);
}
}  // namespace

std::optional<std::string> InputValidator::validateEmail(const std::optional<std::string>& value) {
    return unless(SecurityUtils::validateEmail(trimmed(value)), "please-enter-valid-email");
}
std::optional<std::string> InputValidator::validatePhoneNumber(const std::string& value) {
    return unless(SecurityUtils::validatePhoneNumber(util::trim(value)), "please-enter-valid-phone-number");
}
std::optional<std::string> InputValidator::validatePassword(const std::string& value) {
    return unless(SecurityUtils::validatePassword(value), "please-enter-valid-password");
}
// The first password must be valid itself, so two equal but weak entries also give this key.
std::optional<std::string> InputValidator::validateRepeatPassword(const std::string& password,
                                                                  const std::optional<std::string>& repeated) {
    return unless(SecurityUtils::validatePassword(password) && repeated && *repeated == password,
                  "passwords-must-be-the-same");
}
std::optional<std::string> InputValidator::validateFirstname(const std::optional<std::string>& value) {
    return unless(SecurityUtils::validateName(trimmed(value)), "please-enter-your-name");
}
std::optional<std::string> InputValidator::validateLastname(const std::optional<std::string>& value) {
    return unless(SecurityUtils::validateName(trimmed(value)), "please-enter-your-lastname");
}

core::Task<bool> AbstractPasswordService::finishResetPasswordProcess(std::string email, std::string resetCode,
                                                                     std::string newPassword) {
    if (newPassword.empty()) throw EmptyPassword();
    client::MultipartOptions form;
    form.fields = {{"resetCode", resetCode}, {"newPassword", newPassword}};
    form.secret = true;
    // pathSegment throws for an empty email and keeps "@" as it is.
    auto sending = httpClient->multipartRequest(host() + path + pathSegment(email), std::move(form));
    auto response = co_await sending;
    co_return response.statusCode >= 200 && response.statusCode < 300;
}

}  // namespace pyrane::service
