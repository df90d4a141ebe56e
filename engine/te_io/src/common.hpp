/*
 * Gives the codec one way to pass errors upwards. The macros test an expected value, and on
 * failure return from the enclosing function with the error converted by to_io, so that function's
 * own result has to accept an IoError. TE_TRY is a GNU statement expression, which lets it stand
 * inside an initialiser or argument list, and it moves the value out of its operand.
 */
#pragma once

// Private helpers shared by the codec's sources.

#include <expected>
#include <utility>

#include <nlohmann/json.hpp>

#include "te_io/error.hpp"
#include "te_io/json.hpp"
#include "te_io/messages.hpp"

namespace te_io::detail {

using te_io::error::IoError;
using te_timeline::error::TimelineError;

// Overload resolution picks the conversion. Another error type needs an overload here before the
// macros accept it.
inline IoError to_io(IoError e) { return e; }
inline IoError to_io(TimelineError e) { return IoError(std::move(e)); }

}  // namespace te_io::detail

// Unwraps an expected value or returns its error (model errors become the
// codec's Timeline case).
#define TE_TRY(...)                                                              \
  ({                                                                             \
    auto&& te_try_r_ = (__VA_ARGS__);                                            \
    if (!te_try_r_) {                                                            \
      return std::unexpected(::te_io::detail::to_io(std::move(te_try_r_).error())); \
    }                                                                            \
    std::move(te_try_r_).value();                                                \
  })

// For expected<void, E>.
#define TE_CHECK(...)                                                            \
  do {                                                                           \
    auto&& te_try_r_ = (__VA_ARGS__);                                            \
    if (!te_try_r_) {                                                            \
      return std::unexpected(::te_io::detail::to_io(std::move(te_try_r_).error())); \
    }                                                                            \
  } while (false)
