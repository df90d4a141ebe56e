/*
 * Carries failures as values: each struct holds the details of one kind, and AudioError wraps one
 * of them in a variant. Functions return it through std::expected; callers ask for the kind with
 * is, then read the details with as, or take the text from message.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include <te_types/channels.hpp>

namespace te_audio::error {

// Planes count from 0, so with 2 channels index 2 is the first that fails.
struct NoSuchPlane {
  std::size_t index;
  std::uint16_t channels;
  bool operator==(const NoSuchPlane&) const = default;
};
struct TooLong {
  std::size_t frames;
  std::size_t ceiling;
  bool operator==(const TooLong&) const = default;
};
struct WrongChannelCount {
  std::uint16_t wanted;
  std::uint16_t got;
  bool operator==(const WrongChannelCount&) const = default;
};
struct WrongLength {
  std::size_t wanted;
  std::size_t got;
  bool operator==(const WrongLength&) const = default;
};
struct NoSuchPosition {
  te_types::channels::ChannelPosition position;
  te_types::channels::ChannelLayout layout;
  bool operator==(const NoSuchPosition&) const = default;
};
struct UnknownChannelCount {
  std::uint16_t channels;
  bool operator==(const UnknownChannelCount&) const = default;
};
struct UnreadablePeaks {
  const char* why;
  // Not defaulted, because a defaulted comparison would compare the `why` pointers and not the
  // text they point to.
  bool operator==(const UnreadablePeaks& o) const;
};
struct UnreadableSilence {
  const char* why;
  bool operator==(const UnreadableSilence& o) const;
};
struct ImpossibleRatio {
  std::uint32_t from;
  std::uint32_t to;
  bool operator==(const ImpossibleRatio&) const = default;
};
// Sample memory could not be had; an error value rather than an exception, so it can
// travel up to the C interface.
struct OutOfMemory {
  std::size_t bytes;
  bool operator==(const OutOfMemory&) const = default;
};

using AudioErrorKind = std::variant<NoSuchPlane, TooLong, WrongChannelCount, WrongLength, NoSuchPosition,
                                    UnknownChannelCount, UnreadablePeaks, UnreadableSilence, ImpossibleRatio,
                                    OutOfMemory>;

struct AudioError {
  AudioErrorKind kind;

  // Implicit on purpose of use: a function can hand back std::unexpected(TooLong{...}) without
  // naming AudioError. The constraint turns away types the variant cannot be built from.
  template <class T>
    requires std::is_constructible_v<AudioErrorKind, T>
  AudioError(T v) : kind(std::move(v)) {}

  std::string message() const;
  bool operator==(const AudioError&) const = default;
  template <class T>
  bool is() const { return std::holds_alternative<T>(kind); }
  // Throws std::bad_variant_access if another kind is held, so check is<T>() first.
  template <class T>
  const T& as() const { return std::get<T>(kind); }
};

}  // namespace te_audio::error
