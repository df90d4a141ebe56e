/*
 * Turns an IoError into something callers can read: the path it carries, the name of its kind, and
 * a one-line debug text. The error is visited as a variant of small structs, one for each kind of
 * failure. The debug text starts with the kind's name and appends that struct's fields in braces.
 */
#include "te_io/error.hpp"

#include <string>

namespace te_io::error {

bool operator==(const Timeline& a, const Timeline& b) { return a.error == b.error; }

// The view borrows the error's own path text, so it must not outlive the error.
std::optional<std::string_view> IoError::path() const noexcept {
  return std::visit(
      [](const auto& e) -> std::optional<std::string_view> {
        // Chosen at compile time by whether the alternative has a path member, so a new
        // alternative that has one is covered without a change here.
        if constexpr (requires { e.path; }) {
          return std::string_view(e.path);
        } else {
          return std::nullopt;
        }
      },
      static_cast<const IoErrorVariant&>(*this));
}

std::string_view kind_name(Kind kind) noexcept {
  switch (kind) {
    case Kind::Syntax: return "Syntax";
    case Kind::TooLarge: return "TooLarge";
    case Kind::WrongFormat: return "WrongFormat";
    case Kind::Missing: return "Missing";
    case Kind::Expected: return "Expected";
    case Kind::Invalid: return "Invalid";
    case Kind::OutOfRange: return "OutOfRange";
    case Kind::UnknownRoot: return "UnknownRoot";
    case Kind::SchemaTooNew: return "SchemaTooNew";
    case Kind::SchemaTooOld: return "SchemaTooOld";
    case Kind::Timeline: return "Timeline";
  }
  // Reached only by a value outside the listed kinds; with no default case, the compiler can warn
  // when an enumerator is not handled.
  return "?";
}

namespace {
// The text is copied as it is, without escaping quotes or line breaks inside it.
std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }
}  // namespace

// For example, an OutOfRange with path $.a[2], value 9 and limit 5 gives OutOfRange { path:
// "$.a[2]", value: 9, limit: 5 }. The visitor needs an overload for each alternative, or
// std::visit does not compile.
std::string debug(const IoError& error) {
  std::string name(kind_name(error.kind()));
  struct V {
    std::string operator()(const Syntax& e) const { return " { message: " + in_quotes(e.message) + " }"; }
    std::string operator()(const TooLarge& e) const {
      return " { size: " + std::to_string(e.size) + ", limit: " + std::to_string(e.limit) + " }";
    }
    std::string operator()(const WrongFormat&) const { return ""; }
    std::string operator()(const Missing& e) const { return " { path: " + in_quotes(e.path) + " }"; }
    std::string operator()(const Expected& e) const {
      return " { path: " + in_quotes(e.path) + ", what: " + in_quotes(e.what) + " }";
    }
    std::string operator()(const Invalid& e) const {
      return " { path: " + in_quotes(e.path) + ", message: " + in_quotes(e.message) + " }";
    }
    std::string operator()(const OutOfRange& e) const {
      return " { path: " + in_quotes(e.path) + ", value: " + std::to_string(e.value) +
             ", limit: " + std::to_string(e.limit) + " }";
    }
    std::string operator()(const UnknownRoot& e) const {
      return " { path: " + in_quotes(e.path) + ", name: " + in_quotes(e.name) + " }";
    }
    std::string operator()(const SchemaTooNew& e) const {
      return " { found: " + in_quotes(e.found) + ", supported: " + in_quotes(e.supported) + " }";
    }
    std::string operator()(const SchemaTooOld& e) const { return " { found: " + in_quotes(e.found) + " }"; }
    std::string operator()(const Timeline& e) const {
      return " { error: " + in_quotes(e.error.display()) + " }";
    }
  };
  return name + std::visit(V{}, static_cast<const IoErrorVariant&>(error));
}

}  // namespace te_io::error
