#pragma once
// The calling thread's last error, the export envelope and the mappings of the
// document reader's and the timeline model's errors.

#include <cstdint>
#include <string_view>

#include "te_engine.h"

namespace te_io::error {
class IoError;
}
namespace te_timeline::error {
struct TimelineError;
}

namespace te_ffi::error {

enum class Status : std::uint32_t { Ok = 0, Argument = 1, Document = 2, Unsupported = 3, State = 4, Resource = 5, Internal = 6 };

// Overwrites the calling thread's record; never throws (a message that cannot be
// stored is dropped, the numbers still land).
TeStatus note_with(TeStatus status, std::uint32_t detail, std::uint64_t value, std::string_view message) noexcept;
inline void clear() noexcept { note_with(TE_STATUS_OK, 0, 0, {}); }
inline TeStatus argument(std::string_view name) noexcept { return note_with(TE_STATUS_ARGUMENT, 0, 0, name); }
// The thread's record as the C view; the message borrows the record.
TeError last() noexcept;

TeStatus note_io(const te_io::error::IoError& error) noexcept;
TeStatus note_timeline(const te_timeline::error::TimelineError& error) noexcept;

// "Argument", "Document", ...; a number outside the enumeration in decimal.
std::string_view status_name(std::int64_t status, char (&scratch)[24]) noexcept;

// Runs an export body: clears first (unless `clears` is false: the release exports),
// turns every escaping exception, std::bad_alloc included, into INTERNAL with the
// export's name.
template <class Body>
TeStatus guarded(const char* name, bool clears, Body&& body) noexcept {
  if (clears) clear();
  try {
    return body();
  } catch (...) {
    return note_with(TE_STATUS_INTERNAL, 0, 0, name);
  }
}

template <class Body>
TeStatus envelope(const char* name, Body&& body) noexcept {
  return guarded(name, true, static_cast<Body&&>(body));
}

}  // namespace te_ffi::error
