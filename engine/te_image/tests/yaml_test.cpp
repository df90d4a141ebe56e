/*
 * Feeds short texts to a reader for a limited part of YAML and checks either the tree it builds or
 * the exact refusal. Accepted texts go through ok(), and the tests then walk the entries, items,
 * text and tags of the result. Refusals are compared by their whole message, line number included,
 * so rewording one or reporting another line breaks a test. The last test calls the splitting and
 * unquoting helpers directly.
 */
#include "te_image/yaml.hpp"

#include <gtest/gtest.h>

#include "colour_support.hpp"

namespace {

using namespace te_image::yaml;
using colour_test::bytes_of;

// A refused text records a failure but still returns an empty Value, so the caller carries on. The
// error is read only when the expectation fails, since gtest evaluates the streamed part only
// then.
Value ok(std::string_view text) {
  auto v = parse(bytes_of(text));
  EXPECT_TRUE(v.has_value()) << text << " -> " << v.error().text();
  return v ? *v : Value{};
}

TEST(Yaml, Refusals) {
  struct Case {
    std::string text;
    std::string want;
  };
  std::string deep;
  for (int i = 0; i < 33; ++i) deep += std::string(2 * i, ' ') + "k" + std::to_string(i) + ":\n";
  deep += std::string(66, ' ') + "leaf: 1\n";
  std::string flow = "a: " + std::string(33, '[') + std::string(33, ']') + "\n";
  // A list must be indented deeper than its key, so "- x" in the key's own column is refused. In
  // the last case byte c3 opens a two-byte UTF-8 sequence that 28 cannot continue; that message
  // concerns the whole input and carries no line number.
  const Case cases[] = {
      {"a: 1\n...\n", "wiersz 2: strumień wielu dokumentów — tego ten czytnik nie obsługuje"},
      {"--- x\n", "wiersz 1: strumień wielu dokumentów — tego ten czytnik nie obsługuje"},
      {"a:\n\tb: 1\n", "wiersz 2: wcięcie tabulatorem — tego ten czytnik nie obsługuje"},
      {"a:\n- x\n- y\n", "wiersz 2: wcięcie mniejsze niż wszystko powyżej"},
      {"a: 1\n  b: 2\n", "wiersz 2: wcięcie mniejsze niż wszystko powyżej"},
      {"  a: 1\nb: 2\n", "wiersz 2: wcięcie mniejsze niż wszystko powyżej"},
      {"a:b\n", "wiersz 1: ani klucz, ani element listy"},
      {"a: |\n", "wiersz 1: skalar blokowy — tego ten czytnik nie obsługuje"},
      {"a: >\n", "wiersz 1: skalar blokowy — tego ten czytnik nie obsługuje"},
      {"a: *ref\n", "wiersz 1: kotwice i odwołania — tego ten czytnik nie obsługuje"},
      {"a: &anchor x\n", "wiersz 1: kotwice i odwołania — tego ten czytnik nie obsługuje"},
      {"a: [1, [2, 3]\n", "wiersz 1: nawias kwadratowy bez zamknięcia"},
      {"a: {b: 1\n", "wiersz 1: nawias klamrowy bez zamknięcia"},
      {"a: {b: 1, c}\n", "wiersz 1: wpis mapy bez dwukropka"},
      {deep, "wiersz 33: zagnieżdżenie ponad 32"},
      {flow, "wiersz 1: zagnieżdżenie ponad 32"},
      {"a: \xc3\x28\n", "to nie jest plik tekstowy"},
  };
  for (const auto& c : cases) {
    auto v = parse(bytes_of(c.text));
    ASSERT_FALSE(v.has_value()) << c.text;
    EXPECT_EQ(v.error().text(), c.want) << c.text;
  }
}

TEST(Yaml, CommentsQuotesAndScalars) {
  EXPECT_TRUE(ok("# only\n\n   # indented\n").is_map());
  EXPECT_TRUE(ok("# only\n").entries.empty());
  const Value v = ok(
      "---\n"
      "a: value # note\n"
      "b: a#b\n"
      "c: \"x # y\"\n"
      "d: don't # stays\n"
      "'e': \"q\"\n"
      "f: 'open\n"
      "g: url: http://x\n"
      "h: x\tz\n"
      "i:\n");
  const std::pair<const char*, const char*> want[] = {
      {"a", "value"}, {"b", "a#b"}, {"c", "x # y"}, {"d", "don't # stays"}, {"e", "q"},
      {"f", "'open"}, {"g", "url: http://x"}, {"h", "x\tz"}, {"i", ""},
  };
  ASSERT_EQ(v.entries.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(v.entries[i].key, want[i].first);
    EXPECT_TRUE(v.entries[i].value.is_scalar());
    EXPECT_EQ(v.entries[i].value.text, want[i].second) << want[i].first;
  }
}

TEST(Yaml, BlocksFlowsAndTags) {
  const Value v = ok(
      "list:\n"
      "  - one\n"
      "  -2\n"
      "  - k: v\n"
      "  - !<ColorSpace>\n"
      "    name: lin\n"
      "    family: f\n"
      "flow: {m: [1, \"a,b\", [x, y]], n: !<T> z}\n"
      "empty: [ , ,]\n"
      "dup: 1\n"
      "dup: 2\n");
  const Value* list = v.find("list");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->is_seq());
  ASSERT_EQ(list->items.size(), 4u);
  EXPECT_EQ(list->items[0].text, "one");
  // The space after the dash is optional, so "-2" is the item "2" and not a negative number.
  EXPECT_EQ(list->items[1].text, "2");
  // An untagged item on one line stays text even when it looks like a key and a value.
  EXPECT_EQ(list->items[2].text, "k: v");
  EXPECT_EQ(list->items[3].tag, "ColorSpace");
  ASSERT_TRUE(list->items[3].is_map());
  EXPECT_EQ(list->items[3].find("name")->text, "lin");

  const Value* flow = v.find("flow");
  ASSERT_TRUE(flow->is_map());
  ASSERT_EQ(flow->entries.size(), 2u);
  const Value& mseq = flow->entries[0].value;
  ASSERT_EQ(mseq.items.size(), 3u);
  EXPECT_EQ(mseq.items[1].text, "a,b");
  EXPECT_EQ(mseq.items[2].items.size(), 2u);
  // Inside a flow map the tag is left in the text; only the block item above has it split off.
  EXPECT_EQ(flow->entries[1].value.text, "!<T> z");
  EXPECT_FALSE(flow->entries[1].value.tag.has_value());
  EXPECT_TRUE(v.find("empty")->items.empty());
  EXPECT_EQ(v.find("dup")->text, "1");
  // Both dup entries are kept, while find returns the first.
  EXPECT_EQ(v.entries.size(), 5u);
}

TEST(Yaml, Helpers) {
  // Empty input still gives one piece, though the reader turns "[ , ,]" into an empty list.
  EXPECT_EQ(split_flow("").size(), 1u);
  EXPECT_EQ(split_flow("a, [b, c], 'd,e'").size(), 3u);
  EXPECT_EQ(unquote("\"x\""), "x");
  EXPECT_EQ(unquote("\"x"), "\"x");
  // A single quote mark cannot be both the opening and the closing one.
  EXPECT_EQ(unquote("'"), "'");
  auto t = split_tag("!<>   rest");
  // An empty tag is present but blank, unlike "!Tag x", which has no tag because the angle
  // brackets are missing.
  EXPECT_EQ(t.tag, "");
  EXPECT_EQ(t.rest, "rest");
  EXPECT_FALSE(split_tag("!Tag x").tag.has_value());
}

}  // namespace
