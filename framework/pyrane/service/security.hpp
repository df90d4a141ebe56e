#pragma once
// Account creation, activation and password reset on the REST service, and the input checks the
// forms use.
#include <memory>
#include <optional>
#include <string>

#include "pyrane/model/forms.hpp"
#include "pyrane/service/access.hpp"

namespace pyrane::service {

struct SecurityUtils {
    // The WHATWG "valid e-mail address" grammar.
    static bool validateEmail(const std::optional<std::string>& email);
    // A Polish phone number (optionally with 48, +48 or 0048) somewhere in the text.
    static bool validatePhoneNumber(const std::string& phone);
    static bool validateName(const std::optional<std::string>& name);
    // 8 to 20 characters with a capital, a small letter, a digit and one of "!@#&*~", no blank.
    static bool validatePassword(const std::optional<std::string>& password);

    static constexpr const char* kEmailPattern =
        "^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
        "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$";
    static constexpr const char* kPhonePattern =
        "(?<!\\w)(\\(?(\\+|00)?48\\)?)?[ -]?\\d{3}[ -]?\\d{3}[ -]?\\d{3}(?!\\w)";
    static constexpr const char* kPasswordPattern = "^(?=.*?[A-Z])(?=.*?[a-z])(?=.*?[0-9])(?=.*?[!@#&*~]).{8,20}$";
};

// The form fields' checks: nothing when the input passes, else the message key (the view shows it
// translated and capitalised).
struct InputValidator {
    static std::optional<std::string> validateEmail(const std::optional<std::string>& value);  // trimmed
    static std::optional<std::string> validatePhoneNumber(const std::string& value);          // trimmed
    static std::optional<std::string> validatePassword(const std::string& value);             // as typed
    static std::optional<std::string> validateRepeatPassword(const std::string& password,
                                                             const std::optional<std::string>& repeated);
    static std::optional<std::string> validateFirstname(const std::optional<std::string>& value);  // trimmed
    static std::optional<std::string> validateLastname(const std::optional<std::string>& value);   // trimmed
};

template <class Form>
class AbstractRegistrationService : public HttpService {
public:
    using HttpService::HttpService;
    // The form's JSON as it writes it; true for a 2xx answer (others fail in the client).
    core::Task<bool> registerAccount(Form form) {
        client::PostOptions options;
        options.body = form.toJson();
        options.secret = true;
        auto posting = httpClient->post(host() + path, std::move(options));
        auto response = co_await posting;
        co_return response.statusCode >= 200 && response.statusCode < 300;
    }
    core::Task<bool> completeAccountActivation(std::string email, std::string code) {
        client::PostOptions options;
        options.body = Json{{"email", email}, {"code", code}};
        options.secret = true;
        auto posting = httpClient->post(host() + path + "activate", std::move(options));
        auto response = co_await posting;
        co_return response.statusCode >= 200 && response.statusCode < 300;
    }
};

class AbstractPasswordService : public HttpService {
public:
    using HttpService::HttpService;
    // Sends the reset code and the new password; an empty password is refused before sending.
    core::Task<bool> finishResetPasswordProcess(std::string email, std::string resetCode, std::string newPassword);
};

class EmptyPassword : public std::invalid_argument {
public:
    EmptyPassword() : std::invalid_argument("the new password is empty") {}
};

#define PYRANE_SERVICE(Name, Base, Path)                                                           \
    class Default##Name final : public Base {                                                       \
    public:                                                                                         \
        explicit Default##Name(std::shared_ptr<HttpClient> http) : Base(std::move(http), Path) {}  \
        static core::Task<std::shared_ptr<Default##Name>> create(std::shared_ptr<HttpClient> http) { \
            co_return std::make_shared<Default##Name>(std::move(http));                              \
        }                                                                                           \
    };                                                                                              \
    using Name = Default##Name;
PYRANE_SERVICE(CustomerRegistrationService, AbstractRegistrationService<model::CustomerCreationForm>,
               "/api/v1/security/registration/customers/")
PYRANE_SERVICE(OperatorRegistrationService, AbstractRegistrationService<model::OperatorCreationForm>,
               "/api/v1/security/registration/operators/")
PYRANE_SERVICE(OrganizationRegistrationService, AbstractRegistrationService<model::OrganizationCreationForm>,
               "/api/v1/security/registration/organizations/")
PYRANE_SERVICE(CustomerPasswordService, AbstractPasswordService, "/api/v1/security/password/customers/")
PYRANE_SERVICE(OperatorPasswordService, AbstractPasswordService, "/api/v1/security/password/operators/")
#undef PYRANE_SERVICE

}  // namespace pyrane::service
