/*
 * Exercises how te_io reads JSON: the At cursor that walks a parsed value and reports failures by
 * path, json::parse with its depth limit, the exact word lookups in tokens, and the Residue that
 * keeps unknown keys so they can be put back on writing. The tests feed in small literals and
 * compare values or complete errors, using ok and is_error from the shared support header.
 */
#include <nlohmann/json.hpp>

#include "support.hpp"
#include "te_io/decode.hpp"
#include "te_io/messages.hpp"
#include "te_io/tokens.hpp"
#include "te_io/unknown.hpp"

namespace te_io::testing {
namespace {

using json::At;
namespace msg = te_io::messages;

TEST(Cursor, FieldOptionalAndPaths) {
  auto v = J(R"({"a": null, "s": {"t": [1, {"u": 2}]}})");
  At root = At::root(v);
  auto a = root.field("a");
  // field succeeds on a null because the key exists; it is the typed read afterwards that fails,
  // naming the path gathered on the way.
  ASSERT_TRUE(ok(a));
  EXPECT_EQ(a->path(), "$.a");
  EXPECT_TRUE(is_error(a->string(), expected("$.a", "napis")));
  // optional treats a null as an absent value, so it gives success with nothing inside rather than
  // an error.
  auto oa = root.optional("a");
  ASSERT_TRUE(ok(oa));
  EXPECT_FALSE(oa->has_value());
  EXPECT_TRUE(is_error(root.field("b"), missing("$.b")));

  auto s = root.field("s");
  auto t = s->field("t");
  auto elements = t->array(10);
  ASSERT_TRUE(ok(elements));
  auto second = (*elements)[1];
  auto u = second.field("u");
  EXPECT_EQ(u->path(), "$.s.t[1].u");
  EXPECT_TRUE(is_error(u->string(), expected("$.s.t[1].u", "napis")));

  auto arr = J("[1]");
  EXPECT_TRUE(is_error(At::root(arr).field("b"), expected("$", "obiekt")));
}

TEST(Cursor, Numbers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> integer;
    std::optional<std::uint64_t> unsigned_int;
  };
  // Each text is read both as signed and as unsigned. 9223372036854775808 is one past the signed
  // 64-bit maximum, so only the unsigned read takes it; 18446744073709551616 is one past the
  // unsigned maximum and becomes a floating-point value in nlohmann, so both refuse it. There "-0"
  // is a signed integer, hence 0 for one read and an error for the other, and 1.0 and 1e2 are
  // floats although their values are whole.
  const Case cases[] = {
      {"9223372036854775807", 9223372036854775807LL, 9223372036854775807ULL},
      {"9223372036854775808", std::nullopt, 9223372036854775808ULL},
      {"-1", -1, std::nullopt},
      {"-0", 0, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1e2", std::nullopt, std::nullopt},
      {"\"3\"", std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = J(c.text);
    At at = At::root(v);
    auto i = at.integer();
    if (c.integer) {
      ASSERT_TRUE(ok(i));
      EXPECT_EQ(*i, *c.integer);
    } else {
      EXPECT_TRUE(is_error(i, expected("$", "liczba całkowita")));
    }
    auto u = at.unsigned_int();
    if (c.unsigned_int) {
      ASSERT_TRUE(ok(u));
      EXPECT_EQ(*u, *c.unsigned_int);
    } else {
      EXPECT_TRUE(is_error(u, expected("$", "liczba całkowita nieujemna")));
    }
  }
  auto limit = J("[65535, 65536]");
  auto els = At::root(limit).array(2);
  // The limit is inclusive: 65535 passes and 65536 is the first value refused.
  EXPECT_TRUE(ok((*els)[0].unsigned_within(65535)));
  EXPECT_TRUE(is_error((*els)[1].unsigned_within(65535), out_of_range("$[1]", 65536, 65535)));

  auto r1 = J("1");
  EXPECT_EQ(*At::root(r1).real(), 1.0);
  // 2^64 - 1 has no exact double, so the real read rounds it to 2^64 instead of failing.
  auto rmax = J("18446744073709551615");
  EXPECT_EQ(*At::root(rmax).real(), 1.8446744073709552e19);
  auto rs = J("\"x\"");
  EXPECT_TRUE(is_error(At::root(rs).real(), expected("$", "liczba")));
}

TEST(Cursor, ArraysAndKeys) {
  // One element more than allowed: the error carries the actual length, 4097, before the limit.
  auto big = nlohmann::json::array();
  for (int i = 0; i < 4097; ++i) big.push_back(i);
  EXPECT_TRUE(is_error(At::root(big).array(4096), out_of_range("$", 4097, 4096)));
  auto obj = J(R"({"b": 1, "a": 2})");
  auto keys = At::root(obj).keys();
  ASSERT_TRUE(ok(keys));
  // nlohmann's default object is sorted by key, so "b" comes back second although it was written
  // first.
  EXPECT_EQ(*keys, (std::vector<std::string_view>{"a", "b"}));
  auto o = J("{}");
  EXPECT_TRUE(is_error(At::root(o).array(1), expected("$", "lista")));
}

TEST(Cursor, ParsedIdentifiers) {
  auto v = J(R"("clp_01ARZ3NDEKTSV4RRFFQ69G5FAV")");
  // The identifier is well formed but of another kind, so the message names the prefix found and
  // the one wanted.
  auto r = decode::id<te_types::id::TrackId>(At::root(v));
  EXPECT_TRUE(is_error(r, invalid("$", "identyfikator obiektu `clp`, a oczekiwano `trk`")));
  auto n = J("5");
  EXPECT_TRUE(is_error(decode::id<te_types::id::TrackId>(At::root(n)), expected("$", "napis")));
}

TEST(Parse, DepthBomAndSyntax) {
  // 257 nested arrays are one level too many, and 256 below still parse.
  std::string deep(257, '[');
  deep += std::string(257, ']');
  auto r = json::parse(deep);
  EXPECT_TRUE(is_error(r, IoError(err::Syntax{std::string(msg::too_deep)})));
  std::string fine(256, '[');
  fine += std::string(256, ']');
  EXPECT_TRUE(ok(json::parse(fine)));
  // Brackets inside strings do not count.
  EXPECT_TRUE(ok(json::parse("[\"" + std::string(300, '[') + "\"]")));
  EXPECT_TRUE(ok(json::parse("\xEF\xBB\xBF{\"a\": 1}")));
  auto bad = json::parse("{} x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), err::Kind::Syntax);
}

TEST(Tokens, ExactWordsOnly) {
  EXPECT_EQ(tokens::track_kind_of("video"), te_timeline::model::TrackKind::Video);
  EXPECT_EQ(tokens::colour_of("white"), te_timeline::model::MarkerColour::White);
  EXPECT_EQ(tokens::primaries_of("aces-ap0"), te_image::colour::Primaries::AcesAp0);
  EXPECT_EQ(tokens::channel_of("side-right"), te_types::channels::ChannelPosition::SideRight);
  // Lookups neither fold case nor trim blanks, and an empty word finds nothing.
  for (const char* w : {"Video", " video", "video ", ""}) {
    EXPECT_FALSE(tokens::track_kind_of(w)) << w;
  }
  EXPECT_EQ(tokens::blend(te_image::blend::BlendMode::SoftLight), "soft_light");
  EXPECT_EQ(tokens::locality_key(te_timeline::source::Locality::DeviceOnly), "device-only");
}

TEST(Residue, RecordRestoreAndBytes) {
  unknown::Residue r;
  auto clip = J(R"({"id": "x", "Id": 1, "note": {"deep": [1, 2]}, "label": "l"})");
  // The list names the known keys and everything else is kept whole. Matching is case-sensitive,
  // so "Id" is kept although "id" is known.
  r.record("clp_1", clip, {"id", "label"});
  // Neither this object, whose only key is known, nor the scalar after it leaves an entry.
  r.record("nothing", J(R"({"id": 1})"), {"id"});
  r.record("scalar", J("5"), {});
  EXPECT_EQ(r.to_bytes(), R"({"clp_1":{"Id":1,"note":{"deep":[1,2]}}})");

  auto back = unknown::Residue::from_bytes(r.to_bytes());
  ASSERT_TRUE(ok(back));
  // restore adds only what the target lacks: "Id" is put back, while the "note" already written
  // wins over the kept one.
  nlohmann::json target = {{"id", "written"}, {"note", "written"}};
  back->restore("clp_1", target);
  EXPECT_EQ(target.dump(), R"({"Id":1,"id":"written","note":"written"})");

  EXPECT_EQ(unknown::Residue().to_bytes(), "");
  // Well-formed text of the wrong shape, and empty text, read as an empty residue rather than an
  // error, so restoring adds nothing.
  for (const char* text : {"", "[1]", R"({"a": 1})", R"({"a": {}})"}) {
    auto e = unknown::Residue::from_bytes(text);
    ASSERT_TRUE(ok(e));
    nlohmann::json t = nlohmann::json::object();
    e->restore("a", t);
    EXPECT_TRUE(t.empty()) << text;
  }
  auto broken = unknown::Residue::from_bytes("{");
  ASSERT_FALSE(broken);
  ASSERT_EQ(broken.error().kind(), err::Kind::Syntax);
  EXPECT_TRUE(std::get<err::Syntax>(broken.error()).message.starts_with("zachowane nieznane pola: "));
  // These brackets are nested too deeply for json::parse and are never closed either, so only the
  // error kind is checked.
  std::string deep(300, '[');
  auto too_deep = unknown::Residue::from_bytes(deep);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().kind(), err::Kind::Syntax);
}

}  // namespace
}  // namespace te_io::testing
