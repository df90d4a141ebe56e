#include "te_io/json.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "lazy.hpp"
#include "te_io/messages.hpp"

namespace te_io::json {

namespace err = te_io::error;
namespace msg = te_io::messages;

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

At Elements::operator[](std::size_t index) const {
  return At((*array_)[index], PathNode{&parent_, PathNode::Step::Index, {}, index});
}

bool At::is_null() const noexcept { return value_->is_null(); }

std::expected<At, IoError> At::field(std::string_view key) const {
  if (!value_->is_object()) {
    return std::unexpected(expected_error(msg::object));
  }
  auto it = value_->find(key);
  if (it == value_->end()) {
    return std::unexpected(IoError(err::Missing{path() + "." + std::string(key)}));
  }
  return At(*it, PathNode{&node_, PathNode::Step::Key, std::string_view(it.key()), 0});
}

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

std::expected<std::string_view, IoError> At::string() const {
  if (!value_->is_string()) {
    return std::unexpected(expected_error(msg::string));
  }
  return std::string_view(value_->get_ref<const std::string&>());
}

std::expected<std::int64_t, IoError> At::integer() const {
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

std::expected<std::uint64_t, IoError> At::unsigned_int() const {
  if (!value_->is_number_unsigned()) {
    return std::unexpected(expected_error(msg::unsigned_int));
  }
  return value_->get<std::uint64_t>();
}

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
  if (value_->size() > limit) {
    return std::unexpected(out_of_range(value_->size(), limit));
  }
  return Elements(*value_, node_);
}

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

namespace {

// Nesting depth of a JSON text, counted outside strings. Malformed text is
// left for the parser to describe; this only keeps deep input out.
bool too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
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
        if (++depth > max_depth) {
          return true;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) {
          --depth;
        }
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace

std::expected<Value, IoError> parse(std::string_view bytes, std::string_view syntax_prefix) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
  }
  if (too_deep(bytes)) {
    return std::unexpected(IoError(err::Syntax{std::string(syntax_prefix) + std::string(msg::too_deep)}));
  }
  try {
    return Value::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(IoError(err::Syntax{std::string(syntax_prefix) + e.what()}));
  }
}

namespace lazy {

namespace {

// The parser's input: hands out the bytes one at a time and lets the handler
// see how far it has read. After the parser reports the start or the end of an
// object it has read exactly up to and including that brace.
struct Position {
  const char* next;
  const char* end;
};

class Input {
 public:
  using char_type = char;
  explicit Input(Position* p) : p_(p) {}
  std::char_traits<char>::int_type get_character() {
    if (p_->next != p_->end) {
      return std::char_traits<char>::to_int_type(*p_->next++);
    }
    return std::char_traits<char>::eof();
  }

 private:
  Position* p_;
};

constexpr std::size_t held_bytes = sizeof(const char*) + sizeof(std::size_t);
// A subtype no JSON text can produce (a text never yields binary values at all).
constexpr std::uint64_t held_subtype = 0x7E;

// Builds the value tree as the ordinary parse does, except for clip objects,
// whose events it only counts and which it replaces with a stand-in.
class Handler {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  Handler(Value& root, const Position* at) : dom_(root, true), at_(at) {}

  bool null() { return skipping() || dom_.null(); }
  bool boolean(bool v) { return skipping() || dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return skipping() || dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return skipping() || dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return skipping() || dom_.number_float(v, s); }
  bool string(string_t& v) { return skipping() || dom_.string(v); }
  bool binary(binary_t& v) { return skipping() || dom_.binary(v); }

  bool start_object(std::size_t n) {
    if (skipping()) {
      ++skip_depth_;
      return true;
    }
    if (at_clip()) {
      skip_depth_ = 1;
      skip_from_ = at_->next - 1;
      return true;
    }
    frames_.push_back(Frame{true, {}});
    return dom_.start_object(n);
  }
  bool key(string_t& k) {
    if (skipping()) {
      return true;
    }
    frames_.back().key = k;
    return dom_.key(k);
  }
  bool end_object() {
    if (skipping()) {
      if (--skip_depth_ == 0) {
        return stand_in();
      }
      return true;
    }
    frames_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    if (skipping()) {
      ++skip_depth_;
      return true;
    }
    frames_.push_back(Frame{false, {}});
    return dom_.start_array(n);
  }
  bool end_array() {
    if (skipping()) {
      --skip_depth_;
      return true;
    }
    frames_.pop_back();
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return dom_.parse_error(position, token, e);
  }

 private:
  struct Frame {
    bool object;
    std::string key;
  };

  bool skipping() const noexcept { return skip_depth_ > 0; }

  // Inside $.sequences[i].tracks[j].clips, right at one of its elements.
  bool at_clip() const {
    static constexpr std::string_view keys[] = {"sequences", "tracks", "clips"};
    if (frames_.size() != 6) {
      return false;
    }
    for (std::size_t level = 0; level < 3; ++level) {
      const Frame& holder = frames_[level * 2];
      if (!holder.object || holder.key != keys[level] || frames_[level * 2 + 1].object) {
        return false;
      }
    }
    return true;
  }

  bool stand_in() {
    const char* from = skip_from_;
    std::size_t size = static_cast<std::size_t>(at_->next - from);
    std::vector<std::uint8_t> bytes(held_bytes);
    std::memcpy(bytes.data(), &from, sizeof from);
    std::memcpy(bytes.data() + sizeof from, &size, sizeof size);
    binary_t b(std::move(bytes), held_subtype);
    return dom_.binary(b);
  }

  nlohmann::detail::json_sax_dom_parser<Value> dom_;
  const Position* at_;
  std::vector<Frame> frames_;
  std::size_t skip_depth_ = 0;
  const char* skip_from_ = nullptr;
};

}  // namespace

std::expected<Value, IoError> parse_document(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
  }
  if (too_deep(bytes)) {
    return std::unexpected(IoError(err::Syntax{std::string(msg::too_deep)}));
  }
  try {
    Value out;
    Position at{bytes.data(), bytes.data() + bytes.size()};
    Handler handler(out, &at);
    nlohmann::detail::parser<Value, Input>(Input(&at), nullptr, true, false).sax_parse(&handler, true);
    return out;
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(IoError(err::Syntax{e.what()}));
  }
}

bool is_held(const Value& value) noexcept {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == held_subtype &&
         value.get_binary().size() == held_bytes;
}

Value held(const Value& value) {
  const char* from = nullptr;
  std::size_t size = 0;
  std::memcpy(&from, value.get_binary().data(), sizeof from);
  std::memcpy(&size, value.get_binary().data() + sizeof from, sizeof size);
  // The document parse has already checked these bytes.
  return Value::parse(from, from + size);
}

}  // namespace lazy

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
