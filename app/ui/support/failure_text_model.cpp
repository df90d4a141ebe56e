/*
 * Turns errno-style codes into translated causes and leaves the rest to the code's own message;
 * the exception overload unwraps a std::system_error and passes its code to the first.
 */
#include "ui/support/failure_text_model.hpp"

#include <cerrno>

#include "pyrane/platform/localization.hpp"

namespace talvo::ui::support {

std::string failureCause(const std::error_code& code) {
    using pyrane::platform::tr;
    // The cases below are errno numbers; in another category the same number can mean a different
    // error.
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        switch (code.value()) {
            case ENOSPC:
            case EDQUOT: return tr("cause_no_space");
            case EACCES:
            case EPERM: return tr("cause_not_writable");
            case EROFS: return tr("cause_read_only");
            case EAGAIN:
            case EBUSY:
            case ETXTBSY: return tr("cause_locked");
            default: break;
        }
    }
    return code.message();
}

std::string failureCause(const std::exception_ptr& failure) {
    try {
        // Rethrowing a null pointer is undefined, so null skips it and ends at the unknown cause,
        // as does an exception of another type.
        if (failure) std::rethrow_exception(failure);
    } catch (const std::system_error& e) {
        return failureCause(e.code());
    } catch (...) {
    }
    return pyrane::platform::tr("cause_unknown");
}

}  // namespace talvo::ui::support
