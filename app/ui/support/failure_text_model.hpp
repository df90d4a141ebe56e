#pragma once
// Why a file could not be written, in words for people.
#include <exception>
#include <string>
#include <system_error>

namespace talvo::ui::support {

// The cause of a system error: a full device, a folder that cannot be written, a locked file, or
// the system's own text.
std::string failureCause(const std::error_code& code);
// The same for a failure caught; one that carries no system error is an unnamed one.
std::string failureCause(const std::exception_ptr& failure);

}  // namespace talvo::ui::support
