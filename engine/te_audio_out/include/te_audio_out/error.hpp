/*
 * Gathers the failures of the audio output into one value type. Each failure is a small struct
 * carrying its own details, a variant holds one of them, and OutputError wraps that variant so
 * callers can test the kind, read its details or ask for a text.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include <te_audio/error.hpp>
#include <te_time/time.hpp>

namespace te_audio_out::error {

struct ZeroCapacity {
  bool operator==(const ZeroCapacity&) const = default;
};
struct CapacityTooLarge {
  std::size_t requested;
  std::size_t ceiling;
  bool operator==(const CapacityTooLarge&) const = default;
};
struct ChannelMismatch {
  std::uint16_t device;
  std::uint16_t block;
  bool operator==(const ChannelMismatch&) const = default;
};
struct PartialWrite {
  std::size_t written;
  std::size_t offered;
  bool operator==(const PartialWrite&) const = default;
};
struct NoClock {
  bool operator==(const NoClock&) const = default;
};
struct Unavailable {
  std::string reason;
  bool operator==(const Unavailable&) const = default;
};
// Has its own comparison because a defaulted one would compare call by address, not by its
// characters.
struct Driver {
  const char* call;
  std::string message;
  std::int32_t code;
  bool operator==(const Driver& o) const;
};
struct AlreadyPlaying {
  bool operator==(const AlreadyPlaying&) const = default;
};
struct ThreadSpawn {
  bool operator==(const ThreadSpawn&) const = default;
};
struct Audio {
  te_audio::error::AudioError error;
  bool operator==(const Audio&) const = default;
};
struct Time {
  te_time::time::TimeError error;
  bool operator==(const Time&) const = default;
};

using OutputErrorKind = std::variant<ZeroCapacity, CapacityTooLarge, ChannelMismatch, PartialWrite, NoClock,
                                     Unavailable, Driver, AlreadyPlaying, ThreadSpawn, Audio, Time>;

struct OutputError {
  OutputErrorKind kind;

  // Implicit on purpose of use: a function returning OutputError can return Unavailable{...}
  // directly. The constraint keeps unrelated types out of overload resolution.
  template <class T>
    requires std::is_constructible_v<OutputErrorKind, T>
  OutputError(T v) : kind(std::move(v)) {}

  std::string message() const;
  bool operator==(const OutputError&) const = default;
  template <class T>
  bool is() const { return std::holds_alternative<T>(kind); }
  // Throws std::bad_variant_access when another kind is held, so check with is first.
  template <class T>
  const T& as() const { return std::get<T>(kind); }
};

}  // namespace te_audio_out::error
