#pragma once

// The path cursor every reader walks the JSON value tree with. A cursor is a
// borrowed value plus a link to its parent's cursor and its own key or index;
// the path text is only built when an error is raised. A child cursor points
// at its parent, so the parent must stay where it is while the child is used.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "te_io/error.hpp"

namespace te_io::json {

using Value = nlohmann::json;
using te_io::error::IoError;

struct PathNode {
  enum class Step : std::uint8_t { Root, Key, Index };
  const PathNode* parent = nullptr;
  Step step = Step::Root;
  std::string_view key;
  std::size_t index = 0;
};

std::string path_text(const PathNode& node);

class At;

// The children of an array, made on demand. It keeps its own copy of the
// array's path node, so the children point at it: keep it alive while they are used.
class Elements {
 public:
  Elements(const Value& array, const PathNode& parent) : array_(&array), parent_(parent) {}
  std::size_t size() const noexcept;
  At operator[](std::size_t index) const;

 private:
  const Value* array_;
  PathNode parent_;
};

class At {
 public:
  At(const Value& value, PathNode node) : value_(&value), node_(node) {}
  // A cursor at the root path "$".
  static At root(const Value& value) { return At(value, PathNode{}); }

  const Value& value() const noexcept { return *value_; }
  const PathNode& node() const noexcept { return node_; }
  std::string path() const { return path_text(node_); }

  bool is_null() const noexcept;

  std::expected<At, IoError> field(std::string_view key) const;
  std::expected<std::optional<At>, IoError> optional(std::string_view key) const;
  std::expected<std::string_view, IoError> string() const;
  std::expected<std::int64_t, IoError> integer() const;
  std::expected<std::uint64_t, IoError> unsigned_int() const;
  std::expected<std::uint64_t, IoError> unsigned_within(std::uint64_t limit) const;
  std::expected<double, IoError> real() const;
  std::expected<bool, IoError> boolean() const;
  std::expected<Elements, IoError> array(std::size_t limit) const;
  std::expected<std::vector<std::string_view>, IoError> keys() const;

  // Refusals at this cursor's path.
  IoError bad(std::string_view message) const;
  IoError expected_error(std::string_view what) const;
  IoError out_of_range(std::uint64_t value, std::uint64_t limit) const;

 private:
  const Value* value_;
  PathNode node_;
};

// Parses one JSON text for the entry points: a leading byte-order mark is
// skipped, nesting deeper than 256 levels and anything that is not one JSON
// value are refused with Syntax. Callers check their size limit first.
std::expected<Value, IoError> parse(std::string_view bytes, std::string_view syntax_prefix = {});

inline constexpr std::size_t max_depth = 256;

// Compact text (no whitespace) and the document's pretty text (two-space
// indent, no final line feed).
std::expected<std::string, IoError> compact(const Value& value);
std::expected<std::string, IoError> pretty(const Value& value);

}  // namespace te_io::json
