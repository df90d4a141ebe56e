/*
 * Describes a failure as one of five plain structs in a variant, turned into text only on request.
 * This header and identity.hpp include each other: identity.hpp does so at its end, after
 * FontIdentity is complete, so either may be included first.
 */
#pragma once
// The error of fonts and text layout, with its Polish display text.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

#include "te_text/identity.hpp"

namespace te_text::error {

using fonts::FontIdentity;

struct NoFace {
  FontIdentity requested;
  bool operator==(const NoFace&) const = default;
};
struct BadName {
  // Does not own its characters, so it must point to text that outlives the error.
  std::string_view reason;  // one of the fixed reasons of messages.hpp
  bool operator==(const BadName&) const = default;
};
struct BadWeight {
  std::uint16_t weight = 0;
  bool operator==(const BadWeight&) const = default;
};
struct TooLong {
  std::size_t length = 0;
  std::size_t limit = 0;
  bool operator==(const TooLong&) const = default;
};
struct Unreadable {
  FontIdentity requested;
  bool operator==(const Unreadable&) const = default;
};

using TextErrorKind = std::variant<NoFace, BadName, BadWeight, TooLong, Unreadable>;

struct TextError {
  TextErrorKind kind;

  // Not explicit, so a function can return a bare NoFace or BadWeight where a TextError is
  // expected.
  template <class T>
    requires std::is_constructible_v<TextErrorKind, T>
  TextError(T v) : kind(std::move(v)) {}

  std::string message() const;
  bool operator==(const TextError&) const = default;
  template <class T>
  bool is() const { return std::holds_alternative<T>(kind); }
  // Throws std::bad_variant_access when the error is of another kind, so test with is first.
  template <class T>
  const T& as() const { return std::get<T>(kind); }
};

inline std::string to_string(const TextError& e) { return e.message(); }
std::ostream& operator<<(std::ostream& out, const TextError& e);

}  // namespace te_text::error
