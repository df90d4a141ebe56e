#pragma once
// The YAML subset of colour-management configurations: block maps and sequences by indentation,
// one-line flow collections, plain and quoted scalars, verbatim tags.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace te_image::yaml {

inline constexpr std::uint32_t max_depth = 32;

struct Entry;

struct Value {
  enum class Kind : std::uint8_t { Scalar, Seq, Map };
  Kind kind = Kind::Scalar;
  std::string text;             // Scalar
  std::vector<Value> items;     // Seq
  std::vector<Entry> entries;   // Map, in file order, duplicates kept
  std::optional<std::string> tag;

  bool is_scalar() const { return kind == Kind::Scalar; }
  bool is_seq() const { return kind == Kind::Seq; }
  bool is_map() const { return kind == Kind::Map; }
  // The first entry with this key, byte for byte.
  const Value* find(std::string_view key) const;
};

struct Entry {
  std::string key;
  Value value;
};

struct NotText {
  bool operator==(const NotText&) const = default;
};
struct Syntax {
  std::uint64_t line = 0;
  std::string_view message;
  bool operator==(const Syntax&) const = default;
};
struct Unsupported {
  std::uint64_t line = 0;
  std::string_view construct;
  bool operator==(const Unsupported&) const = default;
};
struct TooDeep {
  std::uint64_t line = 0;
  bool operator==(const TooDeep&) const = default;
};

struct YamlError {
  using Variant = std::variant<NotText, Syntax, Unsupported, TooDeep>;
  Variant value;

  template <class Case>
    requires std::is_constructible_v<Variant, Case>
  YamlError(Case c) : value(std::move(c)) {}  // NOLINT: every case converts implicitly

  bool operator==(const YamlError&) const = default;
  std::string text() const;
};

struct Line {
  std::string_view text;  // comment and trailing white space removed, leading white space kept
  std::uint64_t line = 0;
  std::uint32_t indent = 0;
};

std::expected<Value, YamlError> parse(std::span<const std::uint8_t> bytes);

std::expected<Value, YamlError> block(std::span<const Line> lines, std::size_t& position, std::uint32_t indent,
                                      std::uint32_t depth);
// `flow_depth` counts the flow collections around text.
std::expected<Value, YamlError> inline_value(std::string_view text, std::uint64_t line, std::uint32_t flow_depth = 0);
std::vector<std::string_view> split_flow(std::string_view text);
std::string_view unquote(std::string_view text);
struct Tagged {
  std::optional<std::string_view> tag;
  std::string_view rest;
};
Tagged split_tag(std::string_view text);

}  // namespace te_image::yaml
