#pragma once
// The one error value of the timeline document and the reference to one project object.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "te_image/error.hpp"
#include "te_image/profile.hpp"
#include "te_time/range.hpp"
#include "te_time/rational.hpp"
#include "te_time/time.hpp"
#include "te_types/anim.hpp"
#include "te_types/id.hpp"

namespace te_timeline::command {
// Defined with the command catalogue; an opaque declaration keeps this header below it.
enum class CommandKind : std::uint8_t;
// The kind's name, such as "SetClipOpacity"; defined with the command catalogue.
std::string_view kind_name(CommandKind kind) noexcept;
}  // namespace te_timeline::command

namespace te_timeline::error {

struct ProjectRef {
  friend constexpr auto operator<=>(const ProjectRef&, const ProjectRef&) noexcept = default;
};

// Ordered by case first, then by id, so touched lists sort and deduplicate.
struct ObjectRef {
  using Variant = std::variant<ProjectRef, te_types::id::SequenceId, te_types::id::TrackId, te_types::id::ClipId,
                               te_types::id::MarkerId, te_types::id::EffectId, te_types::id::SourceId,
                               te_types::id::GeneratorId>;
  Variant value;

  constexpr ObjectRef() noexcept = default;
  template <class Case>
    requires std::is_constructible_v<Variant, Case>
  constexpr ObjectRef(Case c) noexcept : value(c) {}  // NOLINT: every case converts implicitly

  static constexpr ObjectRef project() noexcept { return ObjectRef(); }
  std::size_t index() const noexcept { return value.index(); }

  friend constexpr bool operator==(const ObjectRef&, const ObjectRef&) noexcept = default;
  friend constexpr auto operator<=>(const ObjectRef&, const ObjectRef&) noexcept = default;

  // "projekt" or the id's text.
  std::string display() const;
  // "Project" or "Clip(clp_...)".
  std::string debug() const;
};

std::ostream& operator<<(std::ostream& out, const ObjectRef& ref);

// The text fields below are fixed fragments chosen by the raiser, never user data.
struct NoSuchObject {
  ObjectRef ref;
  friend bool operator==(const NoSuchObject&, const NoSuchObject&) = default;
};
struct AlreadyExists {
  ObjectRef ref;
  friend bool operator==(const AlreadyExists&, const AlreadyExists&) = default;
};
struct TooLarge {
  std::string_view what;
  std::uint64_t value = 0;  // the count it would have reached
  std::uint64_t ceiling = 0;
  friend bool operator==(const TooLarge&, const TooLarge&) = default;
};
struct BadText {
  std::string_view why;
  std::uint32_t at = 0;  // code point, byte offset or 0, depending on the raiser
  friend bool operator==(const BadText&, const BadText&) = default;
};
struct Overlap {
  ObjectRef existing;
  ObjectRef incoming;
  friend bool operator==(const Overlap&, const Overlap&) = default;
};
struct WrongTrackKind {
  std::string_view track;
  std::string_view clip;
  friend bool operator==(const WrongTrackKind&, const WrongTrackKind&) = default;
};
struct SequenceCycle {
  ObjectRef ref;
  friend bool operator==(const SequenceCycle&, const SequenceCycle&) = default;
};
struct BadMatte {
  ObjectRef track;
  std::string_view why;
  friend bool operator==(const BadMatte&, const BadMatte&) = default;
};
struct BadLocator {
  std::string_view why;
  friend bool operator==(const BadLocator&, const BadLocator&) = default;
};
struct NestedBatch {
  friend bool operator==(const NestedBatch&, const NestedBatch&) = default;
};
struct Gesture {
  std::string_view what;
  friend bool operator==(const Gesture&, const Gesture&) = default;
};
struct PayloadAbsent {
  friend bool operator==(const PayloadAbsent&, const PayloadAbsent&) = default;
};
struct UnorderedKeyframes {
  friend bool operator==(const UnorderedKeyframes&, const UnorderedKeyframes&) = default;
};
struct BadSpeed {
  friend bool operator==(const BadSpeed&, const BadSpeed&) = default;
};
struct NoMaterialForSpeed {
  ObjectRef clip;
  te_time::time::RationalTime wanted;
  te_time::time::RationalTime available;
  friend bool operator==(const NoMaterialForSpeed& a, const NoMaterialForSpeed& b) {
    return a.clip == b.clip && a.wanted.identical(b.wanted) && a.available.identical(b.available);
  }
};
struct NoTransition {
  ObjectRef ref;
  friend bool operator==(const NoTransition&, const NoTransition&) = default;
};
struct TrackLocked {
  ObjectRef track;
  command::CommandKind command{};
  friend bool operator==(const TrackLocked&, const TrackLocked&) = default;
};
struct Unsupported {
  std::string_view what;
  friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
struct Profile {
  te_image::profile::ProfileError error;
  friend bool operator==(const Profile&, const Profile&) = default;
};
struct Time {
  te_time::time::TimeError error{};
  friend bool operator==(const Time&, const Time&) = default;
};
struct Range {
  te_time::range::RangeError error{};
  friend bool operator==(const Range&, const Range&) = default;
};
struct Rational {
  te_time::rational::RationalError error{};
  friend bool operator==(const Rational&, const Rational&) = default;
};
struct Image {
  te_image::error::ImageError error;
  friend bool operator==(const Image&, const Image&) = default;
};

// The case order is fixed: the engine interface reports errors by case index.
struct TimelineError {
  using Variant = std::variant<NoSuchObject, AlreadyExists, TooLarge, BadText, Overlap, WrongTrackKind, SequenceCycle,
                               BadMatte, BadLocator, NestedBatch, Gesture, PayloadAbsent, UnorderedKeyframes, BadSpeed,
                               NoMaterialForSpeed, NoTransition, TrackLocked, Unsupported, Profile, Time, Range,
                               Rational, Image>;
  Variant value;

  template <class Case>
    requires std::is_constructible_v<Variant, Case>
  TimelineError(Case c) : value(std::move(c)) {}  // NOLINT: every case converts implicitly
  TimelineError(te_time::time::TimeError e) : value(Time{e}) {}
  TimelineError(te_time::range::RangeError e) : value(Range{e}) {}
  TimelineError(te_time::rational::RationalError e) : value(Rational{e}) {}
  TimelineError(te_image::profile::ProfileError e) : value(Profile{std::move(e)}) {}
  TimelineError(te_image::error::ImageError e) : value(Image{std::move(e)}) {}
  // Unordered (also an empty list) or too many keyframes.
  TimelineError(const te_types::anim::CurveError& e);

  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value);
  }
  template <class Case>
  const Case* get() const {
    return std::get_if<Case>(&value);
  }
  std::size_t index() const noexcept { return value.index(); }

  friend bool operator==(const TimelineError&, const TimelineError&) = default;

  // The Polish message.
  std::string display() const;
  // "TooLarge { what: \"tekst\", value: 4097, ceiling: 4096 }", "NestedBatch", "Time(Overflow)".
  std::string debug() const;
};

std::ostream& operator<<(std::ostream& out, const TimelineError& error);

}  // namespace te_timeline::error
