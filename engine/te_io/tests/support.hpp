/*
 * Helpers shared by the te_io tests: a parser for JSON literals, two checks that turn a
 * std::expected into a gtest result with a readable message, and short builders for the errors a
 * test expects.
 */
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "te_io/error.hpp"
#include "te_io/json.hpp"

namespace te_io::testing {

using te_io::error::IoError;
namespace err = te_io::error;

// Throws on malformed text, so it suits literals known to be valid; broken input belongs in
// json::parse, which returns its error.
inline nlohmann::json J(std::string_view text) { return nlohmann::json::parse(text); }

template <class T>
::testing::AssertionResult is_error(const std::expected<T, IoError>& result, const IoError& want) {
  if (result) {
    return ::testing::AssertionFailure() << "succeeded, wanted " << err::debug(want);
  }
  // The whole error is compared, so a right kind with another path or wording still fails.
  if (!(result.error() == want)) {
    return ::testing::AssertionFailure() << "got " << err::debug(result.error()) << ", wanted " << err::debug(want);
  }
  return ::testing::AssertionSuccess();
}

template <class T>
::testing::AssertionResult ok(const std::expected<T, IoError>& result) {
  if (!result) {
    return ::testing::AssertionFailure() << err::debug(result.error());
  }
  return ::testing::AssertionSuccess();
}

inline IoError missing(std::string path) { return err::Missing{std::move(path)}; }
inline IoError expected(std::string path, std::string what) { return err::Expected{std::move(path), std::move(what)}; }
inline IoError invalid(std::string path, std::string message) {
  return err::Invalid{std::move(path), std::move(message)};
}
// Value comes before limit; both have the same type, so swapping them would still compile.
inline IoError out_of_range(std::string path, std::uint64_t value, std::uint64_t limit) {
  return err::OutOfRange{std::move(path), value, limit};
}

}  // namespace te_io::testing
