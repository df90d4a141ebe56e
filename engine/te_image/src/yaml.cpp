/*
 * Turns YAML text of a limited subset into a tree of Value nodes, or into a YamlError that carries
 * a line number where one applies. parse checks the encoding, cuts the text into Line records
 * without comments and blank lines, and hands them to block. block walks the records recursively
 * through one shared position, and passes text that stands on a key's or item's own line to
 * inline_value. inline_value recurses in turn through flow lists and maps down to scalars. The
 * helpers work on views into the input, while the finished tree owns copies of its strings.
 */
#include "te_image/yaml.hpp"

#include <fmt/format.h>

#include "te_image/messages.hpp"
#include "te_types/utf8.hpp"

namespace te_image::yaml {

namespace {

namespace m = messages;

// Joins the call operators of several lambdas into one object, so that std::visit picks the one
// matching the variant's current type.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// Also counts \v, which separator does not: a \v is trimmed away, but it neither completes a key
// colon nor lets a comment begin.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v'; }
// The bytes that may follow a key colon or precede a comment.
bool separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view ltrim(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  return s;
}
std::string_view rtrim(std::string_view s) {
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}
std::string_view trim(std::string_view s) { return rtrim(ltrim(s)); }

// Quote tracking: ' or " opens a run only the same character closes.
struct Quotes {
  char open = 0;
  // True when c counts (is outside quotes); updates the run.
  bool outside(char c) {
    if (open != 0) {
      if (c == open) open = 0;
      return false;
    }
    if (c == '\'' || c == '"') {
      open = c;
      return false;
    }
    return true;
  }
};

// Finds the first colon outside quotes that ends the text or has a separator after it, else npos.
// In "a:b: c" the colon at 1 is passed over because b follows it, and 3 is returned.
std::size_t key_colon(std::string_view t) {
  Quotes q;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!q.outside(t[i])) continue;
    if (t[i] == ':' && (i + 1 == t.size() || separator(t[i + 1]))) return i;
  }
  return std::string_view::npos;
}

Value scalar(std::string_view s) {
  Value v;
  v.text = std::string(s);
  return v;
}

}  // namespace

// Scans in document order, so the first of two equal keys wins; the parser keeps both entries. The
// pointer refers into entries and is valid only while that vector is unchanged.
const Value* Value::find(std::string_view key) const {
  for (const auto& e : entries)
    if (e.key == key) return &e.value;
  return nullptr;
}

std::string YamlError::text() const {
  // The visit has no catch-all branch, so a new error alternative that no lambda accepts fails to
  // compile here.
  return std::visit(
      Overload{
          [](const NotText&) { return std::string(m::not_text); },
          [](const Syntax& e) { return fmt::format("{}{}{}{}", m::line_prefix, e.line, m::line_sep, e.message); },
          [](const Unsupported& e) {
            return fmt::format("{}{}{}{}{}", m::line_prefix, e.line, m::line_sep, e.construct,
                               m::yaml_unsupported_suffix);
          },
          [](const TooDeep& e) { return fmt::format("{}{}{}{}", m::line_prefix, e.line, m::yaml_too_deep, max_depth); },
      },
      value);
}

// Strips one pair of equal quotes and keeps the text between them byte for byte. The length check
// leaves a lone quote character as it is, since it would otherwise match itself as both ends.
std::string_view unquote(std::string_view t) {
  if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front()) return t.substr(1, t.size() - 2);
  return t;
}

// Recognises a tag only in the "!<...>" form at the very start, so callers trim first: "!<x> 5"
// gives tag x and rest "5". Without a closing '>' the whole text comes back as rest, with no tag.
Tagged split_tag(std::string_view t) {
  if (t.starts_with("!<")) {
    const std::size_t close = t.find('>', 2);
    if (close != std::string_view::npos) return {t.substr(2, close - 2), ltrim(t.substr(close + 1))};
  }
  return {std::nullopt, t};
}

// Splits at commas outside quotes and brackets: "a, [b, c], d" gives "a", " [b, c]" and " d".
// Pieces are untrimmed, and empty input still yields one empty piece; inline_value deals with
// both.
std::vector<std::string_view> split_flow(std::string_view t) {
  std::vector<std::string_view> out;
  Quotes q;
  std::size_t depth = 0, start = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (!q.outside(c)) continue;
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      // Depth is unsigned, so a stray closing bracket at depth 0 must not wrap it around; later
      // commas would then no longer split.
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(t.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(t.substr(start));
  return out;
}

// Expects trimmed text, as it decides by the first character. Errors from nested pieces are passed
// up unchanged, all with the same line number.
std::expected<Value, YamlError> inline_value(std::string_view t, std::uint64_t line, std::uint32_t flow_depth) {
  if (t.empty()) return Value{};
  if (t[0] == '&' || t[0] == '*') return std::unexpected(Unsupported{line, m::yaml_anchors});
  if (t[0] == '[' || t[0] == '{') {
    const bool seq = t[0] == '[';
    // A value is read from a single line, so a flow collection has to close on the line that opens
    // it.
    if (t.size() < 2 || t.back() != (seq ? ']' : '}'))
      return std::unexpected(Syntax{line, seq ? m::yaml_open_bracket : m::yaml_open_brace});
    // Flow collections nest no deeper than blocks do.
    if (flow_depth >= max_depth) return std::unexpected(TooDeep{line});
    Value v;
    v.kind = seq ? Value::Kind::Seq : Value::Kind::Map;
    for (std::string_view piece : split_flow(t.substr(1, t.size() - 2))) {
      piece = trim(piece);
      // Dropping empty pieces makes "[]" an empty list and lets "[a, ]" hold one item.
      if (piece.empty()) continue;
      if (seq) {
        auto item = inline_value(piece, line, flow_depth + 1);
        if (!item) return std::unexpected(item.error());
        v.items.push_back(std::move(*item));
        continue;
      }
      // The colon rule of block keys holds here too: "{a: 1}" is an entry, while "{a:1}" has no
      // key colon and is refused.
      const std::size_t colon = key_colon(piece);
      if (colon == std::string_view::npos) return std::unexpected(Syntax{line, m::yaml_no_colon});
      auto value = inline_value(trim(piece.substr(colon + 1)), line, flow_depth + 1);
      if (!value) return std::unexpected(value.error());
      v.entries.push_back({std::string(unquote(trim(piece.substr(0, colon)))), std::move(*value)});
    }
    return v;
  }
  // Tested before unquote, so a quoted "|" is still plain text.
  if (t == "|" || t == ">") return std::unexpected(Unsupported{line, m::yaml_block_scalar});
  return scalar(unquote(t));
}

// Reads the run of lines at exactly this indent, starting at pos, which must be a valid index. On
// success pos is left at the first line not taken, and the calling level decides whether that line
// belongs to it.
std::expected<Value, YamlError> block(std::span<const Line> lines, std::size_t& pos, std::uint32_t indent,
                                      std::uint32_t depth) {
  if (depth >= max_depth) return std::unexpected(TooDeep{lines[pos].line});
  // Picks the body of a key or item: text on its own line wins, otherwise a following block
  // indented by at least min_indent, otherwise an empty Value. It looks at lines[pos], so pos must
  // already be past the owner's line.
  const auto body_of = [&](std::string_view rest, std::uint64_t line, bool nested_ok,
                           std::uint32_t min_indent) -> std::expected<Value, YamlError> {
    if (!rest.empty()) return inline_value(rest, line);
    if (nested_ok && pos < lines.size() && lines[pos].indent >= min_indent)
      return block(lines, pos, lines[pos].indent, depth + 1);
    return Value{};
  };
  const std::string_view first = ltrim(lines[pos].text);
  Value out;
  if (first.starts_with("- ") || first == "-") {
    out.kind = Value::Kind::Seq;
    while (pos < lines.size() && lines[pos].indent == indent) {
      const std::string_view t = ltrim(lines[pos].text);
      if (!t.starts_with("-")) break;
      std::string_view item = t.substr(1);
      const bool spaced = item.starts_with(" ");
      if (spaced) item.remove_prefix(1);
      // Saved before pos moves on, so that errors name the item's own line and not the one after
      // it.
      const std::uint64_t line = lines[pos].line;
      ++pos;
      const Tagged tagged = split_tag(trim(item));
      // At indent 0, "- !<t>" takes a nested body from column 2 on, and a bare "-" from column 1
      // on.
      auto body = body_of(tagged.rest, line, true, indent + (spaced ? 2 : 1));
      if (!body) return std::unexpected(body.error());
      // The tag is a view into the input and is copied so that the tree can outlive it. It is set
      // last because the body, nested or inline, is built without knowing its tag.
      body->tag = tagged.tag ? std::optional<std::string>(std::string(*tagged.tag)) : std::nullopt;
      out.items.push_back(std::move(*body));
    }
    return out;
  }
  out.kind = Value::Kind::Map;
  while (pos < lines.size() && lines[pos].indent == indent) {
    const std::string_view t = ltrim(lines[pos].text);
    if (t.starts_with("- ")) break;
    const std::uint64_t line = lines[pos].line;
    const std::size_t colon = key_colon(t);
    if (colon == std::string_view::npos) return std::unexpected(Syntax{line, m::yaml_not_key});
    std::string key(unquote(trim(t.substr(0, colon))));
    ++pos;
    const Tagged tagged = split_tag(trim(t.substr(colon + 1)));
    auto body = body_of(tagged.rest, line, true, indent + 1);
    if (!body) return std::unexpected(body.error());
    body->tag = tagged.tag ? std::optional<std::string>(std::string(*tagged.tag)) : std::nullopt;
    out.entries.push_back({std::move(key), std::move(*body)});
  }
  return out;
}

// Numbers lines from 1 and counts skipped ones too, so reported numbers match the source text.
std::expected<Value, YamlError> parse(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!te_types::utf8::valid(text)) return std::unexpected(NotText{});
  std::vector<Line> lines;
  std::size_t start = 0;
  std::uint64_t number = 0;
  while (start <= text.size()) {
    std::size_t lf = text.find('\n', start);
    const bool last = lf == std::string_view::npos;
    if (last) lf = text.size();
    std::string_view raw = text.substr(start, lf - start);
    start = lf + 1;
    ++number;
    if (!raw.empty() && raw.back() == '\r' && !last) raw.remove_suffix(1);
    const std::string_view lead = ltrim(raw);
    if (lead.starts_with("---") || lead.starts_with("...")) {
      if (trim(raw) == "---") {
        if (last) break;
        continue;
      }
      return std::unexpected(Unsupported{number, m::yaml_documents});
    }
    std::string_view content = raw;
    // A '#' in column 0 has no byte before it for the loop below to test, so it is handled apart.
    // Elsewhere "a #b" is cut to "a ", while "a#b" stays whole.
    if (!content.empty() && content[0] == '#') {
      content = {};
    } else {
      Quotes q;
      for (std::size_t i = 0; i < content.size(); ++i) {
        if (!q.outside(content[i])) continue;
        if (content[i] == '#' && i > 0 && separator(content[i - 1])) {
          content = content.substr(0, i);
          break;
        }
      }
    }
    if (!trim(content).empty()) {
      if (content[0] == '\t') return std::unexpected(Unsupported{number, m::yaml_tab});
      std::uint32_t indent = 0;
      while (indent < content.size() && space(content[indent])) ++indent;
      lines.push_back({rtrim(content), number, indent});
    }
    if (last) break;
  }
  // An empty document becomes an empty map, so key lookups simply find nothing. It also guards the
  // read of lines[0] below.
  if (lines.empty()) {
    Value empty;
    empty.kind = Value::Kind::Map;
    return empty;
  }
  std::size_t pos = 0;
  auto root = block(lines, pos, lines[0].indent, 0);
  if (!root) return std::unexpected(root.error());
  // The first line sets the root indent. With "  a: 1" followed by "b: 2", the root block stops at
  // the second line, which is reported here.
  if (pos < lines.size()) return std::unexpected(Syntax{lines[pos].line, m::yaml_less_indent});
  return root;
}

}  // namespace te_image::yaml
