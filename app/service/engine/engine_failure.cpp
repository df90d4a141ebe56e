/*
 * Turns the engine's status and event-kind numbers into enumerations, gives them names and
 * composes the text of a failed call. Everything goes by position: a number is checked against the
 * length of its name table and cast to the mirror, a status mirror is cast on to EngineStatus, and
 * each value indexes its own table. The tables therefore have to keep the order and length of the
 * enumerations they name.
 */
#include "service/engine/engine_failure.hpp"

#include <array>

namespace talvo::service::engine {

namespace {

constexpr std::array<std::string_view, 7> kStatusNames{"TE_STATUS_OK",    "TE_STATUS_ARGUMENT",    "TE_STATUS_DOCUMENT",
                                                       "TE_STATUS_UNSUPPORTED", "TE_STATUS_STATE", "TE_STATUS_RESOURCE",
                                                       "TE_STATUS_INTERNAL"};
constexpr std::array<std::string_view, 6> kKindNames{"TE_EVENT_KIND_NONE",     "TE_EVENT_KIND_STARTED",
                                                     "TE_EVENT_KIND_PROGRESS", "TE_EVENT_KIND_FINISHED",
                                                     "TE_EVENT_KIND_FAILED",   "TE_EVENT_KIND_CANCELLED"};
constexpr std::array<std::string_view, 7> kEngineNames{"ok",    "argument", "document", "unsupported",
                                                       "state", "resource", "internal"};

std::string failureText(EngineStatus status, std::uint32_t detail, std::int64_t value, const std::string& subject,
                        const std::string& call) {
    return "EngineFailure(" + call + ": " + toString(status) + "/" + std::to_string(detail) +
           ", value=" + std::to_string(value) + ", subject=\"" + subject + "\")";
}

}  // namespace

TeStatusMirror teStatusFromValue(std::int64_t n) {
    // The signed parameter lets a negative number be refused before the cast could wrap it; 6 is
    // the last status accepted and 7 throws.
    if (n < 0 || n >= static_cast<std::int64_t>(kStatusNames.size()))
        throw ArgumentError("Unknown value for TeStatus: " + std::to_string(n));
    return static_cast<TeStatusMirror>(n);
}

TeEventKindMirror teEventKindFromValue(std::int64_t n) {
    if (n < 0 || n >= static_cast<std::int64_t>(kKindNames.size()))
        throw ArgumentError("Unknown value for TeEventKind: " + std::to_string(n));
    return static_cast<TeEventKindMirror>(n);
}

std::string toString(TeStatusMirror s) { return "TeStatus." + std::string(kStatusNames.at(static_cast<std::size_t>(s))); }
std::string toString(TeEventKindMirror k) {
    return "TeEventKind." + std::string(kKindNames.at(static_cast<std::size_t>(k)));
}
std::string toString(EngineStatus s) { return "EngineStatus." + std::string(kEngineNames.at(static_cast<std::size_t>(s))); }

// Holds only while both enumerations list the same members in the same order; document is 2 in
// each.
EngineStatus engineStatusOf(TeStatusMirror s) { return static_cast<EngineStatus>(s); }

// The base class is initialised first, so the text is built from `subject` and `call` before they
// are moved into the members.
EngineFailure::EngineFailure(EngineStatus status, std::uint32_t detail, std::int64_t value, std::string subject,
                             std::string call)
    : std::runtime_error(failureText(status, detail, value, subject, call)),
      status_(status),
      detail_(detail),
      value_(value),
      subject_(std::move(subject)),
      call_(std::move(call)) {}

}  // namespace talvo::service::engine
