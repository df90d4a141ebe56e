#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pyrane::model {

// The framework's kinds of account; `operator` is a C++ keyword, hence `operator_`.
enum class AccountType { customer, operator_ };

inline const char* accountTypeName(AccountType t) { return t == AccountType::customer ? "customer" : "operator"; }

// Exact match of "customer" or "operator".
inline std::optional<AccountType> accountTypeFromName(std::string_view text) {
    if (text == "customer") return AccountType::customer;
    if (text == "operator") return AccountType::operator_;
    return std::nullopt;
}

}  // namespace pyrane::model
