/*
 * Keeps the most recent error of each thread and maps the typed errors of te_io and te_timeline to
 * a status, a detail number, a value and a message. note_io and note_timeline pick the numbers by
 * the error's type and pass them to note_with, which fills the thread's record and returns the
 * same status, so a caller can record and return in one expression. last() then shows that record
 * to C without copying the message.
 */
#include "te_ffi/error.hpp"

#include <charconv>
#include <string>
#include <variant>

#include "te_io/error.hpp"
#include "te_timeline/error.hpp"

namespace te_ffi::error {
namespace {

// One per thread; the message keeps its capacity from one error to the next.
struct Last {
  std::string message;
  std::uint64_t value = 0;
  std::uint32_t status = 0;
  std::uint32_t detail = 0;
};

// Built on a thread's first use. An error noted on one thread can't be read from another, so a
// caller has to ask on the thread where the call failed.
Last& record() noexcept {
  thread_local Last last;
  return last;
}

std::string object_text(const te_timeline::error::ObjectRef& ref) { return ref.display(); }

}  // namespace

TeStatus note_with(TeStatus status, std::uint32_t detail, std::uint64_t value, std::string_view message) noexcept {
  Last& last = record();
  // The numbers go in first because storing them can't fail. Copying the message may allocate and
  // throw; the message is then emptied and the status, detail and value still stand.
  last.status = status;
  last.detail = detail;
  last.value = value;
  try {
    last.message.assign(message);
  } catch (...) {
    last.message.clear();
  }
  return status;
}

// The message pointer borrows the record's string. It holds until the next error noted on this
// thread or the thread's end, and the caller must not free it. With no message, data stays null
// and len 0.
TeError last() noexcept {
  const Last& last = record();
  TeError out{};
  out.status = last.status;
  out.detail = last.detail;
  out.value = last.value;
  if (!last.message.empty()) {
    out.message.data = reinterpret_cast<const std::uint8_t*>(last.message.data());
    out.message.len = last.message.size();
  }
  return out;
}

TeStatus note_io(const te_io::error::IoError& error) noexcept {
  namespace e = te_io::error;
  constexpr TeStatus doc = TE_STATUS_DOCUMENT;
  try {
    // The cast to the base variant is what std::visit works on. An alternative without a branch of
    // its own falls to the last one and gets detail 10.
    return std::visit(
        [](const auto& c) -> TeStatus {
          using C = std::decay_t<decltype(c)>;
          // A detail has meaning only together with its status: Syntax and TooLarge both use 1,
          // the first under TE_STATUS_DOCUMENT and the second under TE_STATUS_RESOURCE, with the
          // limit as its value.
          if constexpr (std::is_same_v<C, e::Syntax>) return note_with(doc, 1, 0, {});
          else if constexpr (std::is_same_v<C, e::TooLarge>) return note_with(TE_STATUS_RESOURCE, 1, c.limit, {});
          else if constexpr (std::is_same_v<C, e::WrongFormat>) return note_with(doc, 2, 0, {});
          else if constexpr (std::is_same_v<C, e::Missing>) return note_with(doc, 3, 0, c.path);
          else if constexpr (std::is_same_v<C, e::Expected>) return note_with(doc, 4, 0, c.path);
          else if constexpr (std::is_same_v<C, e::Invalid>) return note_with(doc, 5, 0, c.path);
          else if constexpr (std::is_same_v<C, e::OutOfRange>) return note_with(doc, 6, c.limit, c.path);
          else if constexpr (std::is_same_v<C, e::UnknownRoot>) return note_with(doc, 7, 0, c.name);
          else if constexpr (std::is_same_v<C, e::SchemaTooNew>) return note_with(doc, 8, 0, c.found);
          else if constexpr (std::is_same_v<C, e::SchemaTooOld>) return note_with(doc, 9, 0, c.found);
          else return note_with(doc, 10, 0, {});
        },
        static_cast<const e::IoErrorVariant&>(error));
  } catch (...) {
    // Detail 0 is used by no branch above, so it marks an error that could not be examined.
    return note_with(doc, 0, 0, {});
  }
}

TeStatus note_timeline(const te_timeline::error::TimelineError& error) noexcept {
  namespace t = te_timeline::error;
  constexpr TeStatus arg = TE_STATUS_ARGUMENT;
  constexpr TeStatus state = TE_STATUS_STATE;
  try {
    return std::visit(
        [](const auto& c) -> TeStatus {
          using C = std::decay_t<decltype(c)>;
          // Here the details 1 to 14 are unique across the statuses, unlike in note_io; only Time
          // and Range share one, 14. The text from object_text is a temporary, which is fine
          // because note_with copies it before the statement ends.
          if constexpr (std::is_same_v<C, t::NoSuchObject>) return note_with(state, 1, 0, object_text(c.ref));
          else if constexpr (std::is_same_v<C, t::AlreadyExists>) return note_with(state, 2, 0, object_text(c.ref));
          else if constexpr (std::is_same_v<C, t::Overlap>) return note_with(state, 3, 0, object_text(c.existing));
          else if constexpr (std::is_same_v<C, t::WrongTrackKind>) return note_with(arg, 4, 0, c.track);
          else if constexpr (std::is_same_v<C, t::TrackLocked>) return note_with(state, 5, 0, object_text(c.track));
          else if constexpr (std::is_same_v<C, t::TooLarge>) return note_with(TE_STATUS_RESOURCE, 6, c.ceiling, c.what);
          else if constexpr (std::is_same_v<C, t::Gesture>) return note_with(state, 7, 0, c.what);
          else if constexpr (std::is_same_v<C, t::BadMatte>) return note_with(arg, 8, 0, object_text(c.track));
          else if constexpr (std::is_same_v<C, t::NoMaterialForSpeed>) return note_with(state, 9, 0, object_text(c.clip));
          else if constexpr (std::is_same_v<C, t::NoTransition>) return note_with(state, 10, 0, object_text(c.ref));
          else if constexpr (std::is_same_v<C, t::Unsupported>) return note_with(TE_STATUS_UNSUPPORTED, 11, 0, c.what);
          else if constexpr (std::is_same_v<C, t::BadText>) return note_with(arg, 12, c.at, c.why);
          else if constexpr (std::is_same_v<C, t::Profile>) return note_with(arg, 13, 0, "profile");
          else if constexpr (std::is_same_v<C, t::Time> || std::is_same_v<C, t::Range>)
            return note_with(arg, 14, 0, "time");
          else return note_with(arg, 0, 0, {});
        },
        error.value);
  } catch (...) {
    // Reached when building a message throws, for example when memory runs out. It looks the same
    // to the caller as an alternative without its own branch.
    return note_with(arg, 0, 0, {});
  }
}

// The result may point into scratch, so the caller's buffer must outlive it, and it has no
// terminating zero. Status 2 gives "Document", 9 gives the text "9".
std::string_view status_name(std::int64_t status, char (&scratch)[24]) noexcept {
  static constexpr std::string_view names[] = {"Ok", "Argument", "Document", "Unsupported", "State", "Resource", "Internal"};
  if (status >= 0 && status <= 6) return names[status];
  // The longest 64-bit value, the most negative one, takes 20 characters, so 24 always suffice and
  // the error result needs no check.
  auto end = std::to_chars(scratch, scratch + sizeof scratch, status).ptr;
  return {scratch, static_cast<std::size_t>(end - scratch)};
}

}  // namespace te_ffi::error
