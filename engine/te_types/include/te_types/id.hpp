#pragma once
// Typed identifiers: a kind prefix, "_" and a 128-bit ULID in Crockford base-32.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace te_types::id {

// 128 bits as two words, high first, so that member-wise order is the numeric order.
struct Ulid {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  friend constexpr auto operator<=>(const Ulid&, const Ulid&) noexcept = default;
};

// A fresh ULID: 48 bits of Unix milliseconds, 80 random bits from a thread-local generator
// seeded by the operating system. No counter: ids of one millisecond differ by chance only.
Ulid generate_ulid() noexcept;
// 26 upper-case Crockford digits.
std::string ulid_text(Ulid value);
// Exactly 26 Crockford digits (either case, no I/L/O/U aliasing), the first at most 7.
std::optional<Ulid> parse_ulid(std::string_view text) noexcept;

struct IdParseError {
  enum class Kind : std::uint8_t { MissingPrefix, WrongPrefix, BadUlid };
  Kind kind = Kind::BadUlid;
  std::string found;           // WrongPrefix: the text before the first underscore
  std::string_view expected;   // MissingPrefix, WrongPrefix: the kind's prefix

  friend bool operator==(const IdParseError&, const IdParseError&) = default;
};

std::string to_string(const IdParseError& error);
// "MissingPrefix { expected: \"clp\" }", "WrongPrefix { found: \"trk\", expected: \"clp\" }", "BadUlid"
std::string debug(const IdParseError& error);
std::ostream& operator<<(std::ostream& out, const IdParseError& error);

namespace detail {
std::expected<Ulid, IdParseError> parse_prefixed(std::string_view text, std::string_view prefix);
std::string prefixed_text(std::string_view prefix, Ulid value);
}  // namespace detail

// Tag types name the prefix and whether the kind is ever read from text.
template <typename Tag>
class Id {
 public:
  static constexpr std::string_view prefix = Tag::prefix;

  constexpr Id() noexcept = default;
  static constexpr Id from_ulid(Ulid value) noexcept { return Id(value); }
  static Id generate() noexcept { return Id(generate_ulid()); }

  static std::expected<Id, IdParseError> parse(std::string_view text)
    requires Tag::parsable
  {
    auto value = detail::parse_prefixed(text, prefix);
    if (!value) {
      return std::unexpected(std::move(value.error()));
    }
    return Id(*value);
  }

  constexpr Ulid ulid() const noexcept { return value_; }
  std::string to_string() const { return detail::prefixed_text(prefix, value_); }

  friend constexpr auto operator<=>(const Id&, const Id&) noexcept = default;

 private:
  constexpr explicit Id(Ulid value) noexcept : value_(value) {}
  Ulid value_;
};

template <typename Tag>
std::string to_string(const Id<Tag>& id) {
  return id.to_string();
}
template <typename Tag>
std::string debug(const Id<Tag>& id) {
  return id.to_string();
}
template <typename Tag>
std::ostream& operator<<(std::ostream& out, const Id<Tag>& id) {
  return out << id.to_string();
}

struct SequenceTag { static constexpr std::string_view prefix = "seq"; static constexpr bool parsable = true; };
struct TrackTag { static constexpr std::string_view prefix = "trk"; static constexpr bool parsable = true; };
struct ClipTag { static constexpr std::string_view prefix = "clp"; static constexpr bool parsable = true; };
struct EffectTag { static constexpr std::string_view prefix = "efx"; static constexpr bool parsable = true; };
struct MarkerTag { static constexpr std::string_view prefix = "mrk"; static constexpr bool parsable = true; };
struct SourceTag { static constexpr std::string_view prefix = "src"; static constexpr bool parsable = true; };
struct GeneratorTag { static constexpr std::string_view prefix = "gen"; static constexpr bool parsable = true; };
struct NodeTag { static constexpr std::string_view prefix = "nod"; static constexpr bool parsable = false; };
struct DeviceTag { static constexpr std::string_view prefix = "dev"; static constexpr bool parsable = true; };

using SequenceId = Id<SequenceTag>;
using TrackId = Id<TrackTag>;
using ClipId = Id<ClipTag>;
using EffectId = Id<EffectTag>;
using MarkerId = Id<MarkerTag>;
using SourceId = Id<SourceTag>;
using GeneratorId = Id<GeneratorTag>;
using NodeId = Id<NodeTag>;
using DeviceId = Id<DeviceTag>;

}  // namespace te_types::id

template <typename Tag>
struct std::hash<te_types::id::Id<Tag>> {
  std::size_t operator()(const te_types::id::Id<Tag>& id) const noexcept {
    auto u = id.ulid();
    return std::hash<std::uint64_t>{}(u.high ^ (u.low * 0x9E3779B97F4A7C15ULL));
  }
};
