/*
 * Wraps a byte string of limited size in shared, immutable storage; empty input leaves the pointer
 * unset, so nothing is allocated for it.
 */
#include "te_timeline/preserved.hpp"

#include "fail.hpp"
#include "te_timeline/messages.hpp"

namespace te_timeline::preserved {

std::expected<Preserved, error::TimelineError> Preserved::make(std::string bytes) {
    if (bytes.size() > max_preserved_bytes) {
        return std::unexpected(detail::too_large(messages::what_preserved, bytes.size(), max_preserved_bytes));
    }
    Preserved p;
    if (!bytes.empty()) p.bytes_ = std::make_shared<const std::string>(std::move(bytes));
    return p;
}

}  // namespace te_timeline::preserved
