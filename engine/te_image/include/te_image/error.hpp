/*
 * Gathers the ways an image operation can fail into one value: each case is a small struct with
 * whatever numbers or text describe it, and ImageError holds one of them in a variant. A function
 * can hand back the bare case, which converts implicitly, and its caller tests it with is or reads
 * the details through get. Whole errors compare equal only when both the case and its details
 * match.
 */
#pragma once
// The error of every image operation, with its Polish display text.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "te_image/format.hpp"
#include "te_image/size.hpp"
#include "te_time/time.hpp"

namespace te_image::error {

using format::PixelFormat;
using size::Size;

struct ZeroDimension {
  bool operator==(const ZeroDimension&) const = default;
};
struct DimensionTooLarge {
  std::uint32_t value = 0;
  std::uint32_t ceiling = 0;
  bool operator==(const DimensionTooLarge&) const = default;
};
struct OddDimension {
  PixelFormat format{};
  Size size{};
  bool operator==(const OddDimension&) const = default;
};
struct FrameTooLarge {
  // 128 bits keep the size exact: two full 32-bit sides at 16 bytes a pixel come to about 2^68,
  // which would wrap in 64.
  unsigned __int128 bytes = 0;
  bool operator==(const FrameTooLarge&) const = default;
};
struct NoSuchPlane {
  std::uint64_t index = 0;
  std::uint64_t planes = 0;
  bool operator==(const NoSuchPlane&) const = default;
};
struct NoSuchRow {
  std::uint32_t index = 0;
  std::uint32_t rows = 0;
  bool operator==(const NoSuchRow&) const = default;
};
struct WrongSampleType {
  PixelFormat format{};
  std::string_view wanted;  // static text: "f32" or "u16"
  bool operator==(const WrongSampleType&) const = default;
};
struct NotOnCpu {
  bool operator==(const NotOnCpu&) const = default;
};
struct UnsupportedFormat {
  PixelFormat format{};
  std::string_view wanted;  // static text: what the operation needs
  bool operator==(const UnsupportedFormat&) const = default;
};
struct InvalidParameter {
  std::string_view what;  // static text naming the parameter
  bool operator==(const InvalidParameter&) const = default;
};
struct SizeMismatch {
  Size left{};
  Size right{};
  bool operator==(const SizeMismatch&) const = default;
};
struct Time {
  te_time::time::TimeError error{};
  bool operator==(const Time&) const = default;
};

struct ImageError {
  using Variant = std::variant<ZeroDimension, DimensionTooLarge, OddDimension, FrameTooLarge,
                               NoSuchPlane, NoSuchRow, WrongSampleType, NotOnCpu,
                               UnsupportedFormat, InvalidParameter, SizeMismatch, Time>;
  Variant value;

  template <class Case>
    requires std::is_constructible_v<Variant, Case>
  ImageError(Case c) : value(std::move(c)) {}  // NOLINT: every case converts implicitly
  // For a plain TimeError this non-template constructor wins over the template above and wraps it
  // as Time.
  ImageError(te_time::time::TimeError e) : value(Time{e}) {}

  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value);
  }
  template <class Case>
  const Case* get() const {
    // Null when another case is held; the pointer aims into this error and dies with it.
    return std::get_if<Case>(&value);
  }
  // Follows the order of Variant, from 0 for ZeroDimension to 11 for Time, so reordering the cases
  // renumbers them.
  std::size_t index() const { return value.index(); }

  bool operator==(const ImageError&) const = default;

  // The Polish message.
  std::string display() const;
  // "NoSuchRow { index: 1080, rows: 1080 }", "ZeroDimension".
  std::string debug() const;
};

}  // namespace te_image::error
