#pragma once
// What the navigation chrome and the REST client ask of the sign-in service.
#include <optional>

#include "pyrane/core/task.hpp"
#include "pyrane/model/account_type.hpp"
#include "pyrane/model/jwt.hpp"

namespace pyrane::service {

class AuthenticationService {
public:
    virtual ~AuthenticationService() = default;
    // The signed-in account's type, or nothing when nobody is signed in.
    virtual core::Task<std::optional<model::AccountType>> accountType() = 0;
    virtual core::Task<void> logout() = 0;
    // The current token record, or nothing; fails when the stored one cannot be read.
    virtual core::Task<std::optional<model::JWT>> accessToken() = 0;
    // True when signed in; false when the server answered 2xx without a token record.
    virtual core::Task<bool> login(model::Credentials credentials) = 0;
};

}  // namespace pyrane::service
