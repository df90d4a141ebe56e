/*
 * Parses and writes JSON text, and gives checked, typed access to the parsed values. An At pairs a
 * value with a path node, and stepping into a member or element makes a new At whose node points
 * back to its parent's. The path text is built from that chain only when an error needs it.
 * Because the links are plain pointers, the value tree and the parent positions must outlive the
 * positions made from them.
 */
#include "te_io/json.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "lazy.hpp"
#include "te_io/messages.hpp"

namespace te_io::json {

namespace err = te_io::error;
namespace msg = te_io::messages;

// The links run from leaf to root, so they are collected first and printed in reverse: a root, the
// key tracks and the index 2 give $.tracks[2].
std::string path_text(const PathNode& node) {
  std::vector<const PathNode*> chain;
  for (const PathNode* n = &node; n != nullptr; n = n->parent) {
    chain.push_back(n);
  }
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const PathNode& n = **it;
    switch (n.step) {
      case PathNode::Step::Root: out += '$'; break;
      case PathNode::Step::Key:
        out += '.';
        out += n.key;
        break;
      case PathNode::Step::Index:
        out += '[';
        out += std::to_string(n.index);
        out += ']';
        break;
    }
  }
  return out;
}

std::size_t Elements::size() const noexcept { return array_->size(); }

// The index is not checked, so it must be below size().
At Elements::operator[](std::size_t index) const {
  return At((*array_)[index], PathNode{&parent_, PathNode::Step::Index, {}, index});
}

bool At::is_null() const noexcept { return value_->is_null(); }

// Only an absent key gives Missing, with the path of the member that was looked for; a member that
// is null is returned like any other.
std::expected<At, IoError> At::field(std::string_view key) const {
  if (!value_->is_object()) {
    return std::unexpected(expected_error(msg::object));
  }
  auto it = value_->find(key);
  if (it == value_->end()) {
    return std::unexpected(IoError(err::Missing{path() + "." + std::string(key)}));
  }
  // The node views the key stored in the object, not the caller's argument, which may be gone
  // before the path is printed.
  return At(*it, PathNode{&node_, PathNode::Step::Key, std::string_view(it.key()), 0});
}

// An absent member and a null one both give an empty optional, but a value that is not an object
// is still an error.
std::expected<std::optional<At>, IoError> At::optional(std::string_view key) const {
  if (!value_->is_object()) {
    return std::unexpected(expected_error(msg::object));
  }
  auto it = value_->find(key);
  if (it == value_->end() || it->is_null()) {
    return std::optional<At>();
  }
  return std::optional<At>(At(*it, PathNode{&node_, PathNode::Step::Key, std::string_view(it.key()), 0}));
}

// The view points into the value tree and is valid only while that string stays unchanged.
std::expected<std::string_view, IoError> At::string() const {
  if (!value_->is_string()) {
    return std::unexpected(expected_error(msg::string));
  }
  return std::string_view(value_->get_ref<const std::string&>());
}

std::expected<std::int64_t, IoError> At::integer() const {
  // The unsigned test comes first because is_number_integer is true for unsigned values too.
  // 9223372036854775808 is refused here instead of turning negative in the cast.
  if (value_->is_number_unsigned()) {
    auto u = value_->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(expected_error(msg::integer));
    }
    return static_cast<std::int64_t>(u);
  }
  if (value_->is_number_integer()) {
    return value_->get<std::int64_t>();
  }
  return std::unexpected(expected_error(msg::integer));
}

// Goes by the stored type, so -1 and 2.0 are both refused.
std::expected<std::uint64_t, IoError> At::unsigned_int() const {
  if (!value_->is_number_unsigned()) {
    return std::unexpected(expected_error(msg::unsigned_int));
  }
  return value_->get<std::uint64_t>();
}

// The limit is inclusive: with a limit of 10, 10 passes and 11 gives OutOfRange.
std::expected<std::uint64_t, IoError> At::unsigned_within(std::uint64_t limit) const {
  auto v = unsigned_int();
  if (!v) {
    return v;
  }
  if (*v > limit) {
    return std::unexpected(out_of_range(*v, limit));
  }
  return v;
}

// Accepts all number types; integers beyond 2^53 may be rounded to the nearest double.
std::expected<double, IoError> At::real() const {
  double d = 0;
  if (value_->is_number_unsigned()) {
    d = static_cast<double>(value_->get<std::uint64_t>());
  } else if (value_->is_number_integer()) {
    d = static_cast<double>(value_->get<std::int64_t>());
  } else if (value_->is_number_float()) {
    d = value_->get<double>();
  } else {
    return std::unexpected(expected_error(msg::number));
  }
  if (!std::isfinite(d)) {
    return std::unexpected(bad(msg::not_finite));
  }
  return d;
}

std::expected<bool, IoError> At::boolean() const {
  if (!value_->is_boolean()) {
    return std::unexpected(expected_error(msg::boolean));
  }
  return value_->get<bool>();
}

std::expected<Elements, IoError> At::array(std::size_t limit) const {
  if (!value_->is_array()) {
    return std::unexpected(expected_error(msg::array));
  }
  // An array of exactly limit elements passes; a longer one reports its size as the value out of
  // range.
  if (value_->size() > limit) {
    return std::unexpected(out_of_range(value_->size(), limit));
  }
  return Elements(*value_, node_);
}

// The views borrow the object's own keys and follow its iteration order.
std::expected<std::vector<std::string_view>, IoError> At::keys() const {
  if (!value_->is_object()) {
    return std::unexpected(expected_error(msg::object));
  }
  std::vector<std::string_view> out;
  out.reserve(value_->size());
  for (auto it = value_->begin(); it != value_->end(); ++it) {
    out.emplace_back(it.key());
  }
  return out;
}

IoError At::bad(std::string_view message) const { return err::Invalid{path(), std::string(message)}; }

IoError At::expected_error(std::string_view what) const { return err::Expected{path(), std::string(what)}; }

IoError At::out_of_range(std::uint64_t value, std::uint64_t limit) const {
  return err::OutOfRange{path(), value, limit};
}

// Nesting depth of a JSON text, counted outside strings. Malformed text is
// left for the parser to describe; this only keeps deep input out.
bool lazy::too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is skipped, so in "a\"[" the escaped quote does not end
      // the string and the bracket is not counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        // Exactly max_depth open levels pass; the next opening bracket ends the scan.
        if (++depth > max_depth) {
          return true;
        }
        break;
      case ']':
      case '}':
        // A stray closer leaves the depth at zero. Otherwise the unsigned count would wrap, and
        // ]][ would be reported as too deep instead of being left to the parser.
        if (depth > 0) {
          --depth;
        }
        break;
      default: break;
    }
  }
  return false;
}

std::expected<Value, IoError> parse(std::string_view bytes, std::string_view syntax_prefix) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
  }
  // Runs before the parser, so text that is too deep is refused without building a tree.
  if (lazy::too_deep(bytes)) {
    return std::unexpected(IoError(err::Syntax{std::string(syntax_prefix) + std::string(msg::too_deep)}));
  }
  try {
    return Value::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception& e) {
    // The library's exceptions stop here and become Syntax errors, with the caller's prefix in
    // front as in the depth error.
    return std::unexpected(IoError(err::Syntax{std::string(syntax_prefix) + e.what()}));
  }
}

// dump throws on strings that are not valid UTF-8, which comes back as a Syntax error.
std::expected<std::string, IoError> compact(const Value& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(IoError(err::Syntax{e.what()}));
  }
}

std::expected<std::string, IoError> pretty(const Value& value) {
  try {
    return value.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(IoError(err::Syntax{e.what()}));
  }
}

}  // namespace te_io::json
