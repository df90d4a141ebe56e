/*
 * Gives the codec a single error type: a variant with one small struct per failure, wrapped in a
 * class that adds a kind, a path lookup and equality. The kind is not stored but computed from the
 * variant's index, so the enum and the variant's type list must keep the same order.
 */
#pragma once

// The codec's one error value. The case order is fixed: the engine interface
// reports the case index as a detail code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "te_timeline/error.hpp"

namespace te_io::error {

using te_timeline::error::TimelineError;

// Numbered from zero in step with IoErrorVariant: OutOfRange is seventh in both, so index 6 casts
// to Kind::OutOfRange. Inserting or moving a case in one list alone would mislabel errors without
// a compile error.
enum class Kind : std::uint8_t {
  Syntax,
  TooLarge,
  WrongFormat,
  Missing,
  Expected,
  Invalid,
  OutOfRange,
  UnknownRoot,
  SchemaTooNew,
  SchemaTooOld,
  Timeline,
};

struct Syntax {
  std::string message;
  friend bool operator==(const Syntax&, const Syntax&) = default;
};
// Carries no path because size limits are checked on the raw bytes, before parsing has produced a
// tree to point into.
struct TooLarge {
  std::uint64_t size = 0;
  std::uint64_t limit = 0;
  friend bool operator==(const TooLarge&, const TooLarge&) = default;
};
struct WrongFormat {
  friend bool operator==(const WrongFormat&, const WrongFormat&) = default;
};
struct Missing {
  std::string path;
  friend bool operator==(const Missing&, const Missing&) = default;
};
struct Expected {
  std::string path;
  std::string what;
  friend bool operator==(const Expected&, const Expected&) = default;
};
struct Invalid {
  std::string path;
  std::string message;
  friend bool operator==(const Invalid&, const Invalid&) = default;
};
struct OutOfRange {
  std::string path;
  std::uint64_t value = 0;
  std::uint64_t limit = 0;
  friend bool operator==(const OutOfRange&, const OutOfRange&) = default;
};
struct UnknownRoot {
  std::string path;
  std::string name;
  friend bool operator==(const UnknownRoot&, const UnknownRoot&) = default;
};
struct SchemaTooNew {
  std::string found;
  std::string supported;
  friend bool operator==(const SchemaTooNew&, const SchemaTooNew&) = default;
};
struct SchemaTooOld {
  std::string found;
  friend bool operator==(const SchemaTooOld&, const SchemaTooOld&) = default;
};
struct Timeline {
  TimelineError error;
};
// The variant's own == needs an == for every alternative, so IoError's comparison depends on this
// one too.
bool operator==(const Timeline& a, const Timeline& b);

using IoErrorVariant = std::variant<Syntax, TooLarge, WrongFormat, Missing, Expected, Invalid, OutOfRange,
                                    UnknownRoot, SchemaTooNew, SchemaTooOld, Timeline>;

class IoError : public IoErrorVariant {
 public:
  using IoErrorVariant::IoErrorVariant;
  // Deliberately usable as an implicit conversion: a TimelineError becomes an IoError of kind
  // Timeline with no wrapping at the call site.
  IoError(TimelineError error) : IoErrorVariant(Timeline{std::move(error)}) {}

  Kind kind() const noexcept { return static_cast<Kind>(index()); }
  // The JSON path of the offending value, for the cases that carry one.
  std::optional<std::string_view> path() const noexcept;

  // The casts select std::variant's ==, which compares the index first and then the held struct.
  // Without them a == b would pick this same function and recurse without end.
  friend bool operator==(const IoError& a, const IoError& b) {
    return static_cast<const IoErrorVariant&>(a) == static_cast<const IoErrorVariant&>(b);
  }
};

std::string_view kind_name(Kind kind) noexcept;
// Diagnostics only: `Name { field: value }`.
std::string debug(const IoError& error);

}  // namespace te_io::error
