#pragma once
// What the navigation chrome asks of the sign-in service.
#include <optional>

#include "pyrane/core/task.hpp"
#include "pyrane/model/account_type.hpp"

namespace pyrane::service {

class AuthenticationService {
public:
    virtual ~AuthenticationService() = default;
    // The signed-in account's type, or nothing when nobody is signed in.
    virtual core::Task<std::optional<model::AccountType>> accountType() = 0;
    virtual core::Task<void> logout() = 0;
};

}  // namespace pyrane::service
