/*
 * Tests the prefixed ids, the SHA-256 wrapper and the content hash text built on it. Parsing is
 * driven by tables that pair an input with the expected error kind and the part of the text the
 * error should carry; accepted inputs must print back unchanged. Hashes are compared with known
 * digests, both computed at once and fed in pieces. The exact wording of the messages is pinned
 * too.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "te_types/content.hpp"
#include "te_types/id.hpp"
#include "te_types/sha256.hpp"

using namespace te_types::id;
using te_types::content::ContentHash;
using te_types::content::ContentHashParseError;

namespace {

// Upper case, 26 digits and a first digit of 0, so it is valid as it stands and each bad case can
// spoil one thing.
const std::string ulid26 = "01HZX3N5Q7R8S9T0V1W2X3Y4Z5";

TEST(Id, ParseCases) {
  using Kind = IdParseError::Kind;
  struct Case {
    std::string text;
    std::optional<Kind> error;
    std::string found;
  };
  // The prefix match is exact and case-sensitive. An underscore with nothing before it counts as a
  // wrong, empty prefix and not as a missing one. The last digits tried, I, L, O and u, are the
  // letters outside the alphabet.
  const Case cases[] = {
      {"clp_" + ulid26, {}, ""},
      {"clp", Kind::MissingPrefix, ""},
      {"CLP_" + ulid26, Kind::WrongPrefix, "CLP"},
      {"clip_" + ulid26, Kind::WrongPrefix, "clip"},
      {"_" + ulid26, Kind::WrongPrefix, ""},
      {"trk_" + ulid26, Kind::WrongPrefix, "trk"},
      {"clp_" + ulid26.substr(0, 25), Kind::BadUlid, ""},
      {"clp_" + ulid26 + "0", Kind::BadUlid, ""},
      {"clp_" + ulid26.substr(0, 25) + "I", Kind::BadUlid, ""},
      {"clp_" + ulid26.substr(0, 25) + "L", Kind::BadUlid, ""},
      {"clp_" + ulid26.substr(0, 25) + "O", Kind::BadUlid, ""},
      {"clp_" + ulid26.substr(0, 25) + "u", Kind::BadUlid, ""},
      {"clp_" + ulid26.substr(0, 25) + "_", Kind::BadUlid, ""},
      {"clp_7ZZZZZZZZZZZZZZZZZZZZZZZZZ", {}, ""},
      {"clp_8ZZZZZZZZZZZZZZZZZZZZZZZZZ", Kind::BadUlid, ""},
      {"clp_", Kind::BadUlid, ""},
  };
  for (const auto& c : cases) {
    auto id = ClipId::parse(c.text);
    SCOPED_TRACE(c.text);
    if (!c.error) {
      ASSERT_TRUE(id) << id.error();
      // The round trip holds only for upper-case input, because printing uses the upper-case
      // alphabet; lower case is tested separately.
      EXPECT_EQ(id->to_string(), c.text);
      continue;
    }
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().kind, *c.error);
    EXPECT_EQ(id.error().found, c.found);
    EXPECT_EQ(id.error().expected, "clp");
  }
  auto largest = ClipId::parse("clp_7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
  // 7 is binary 111 and each Z is 11111, which makes 3 + 25 * 5 = 128 one bits.
  EXPECT_EQ(largest->ulid(), (Ulid{~0ULL, ~0ULL}));
}

TEST(Id, LowerCaseAndOrder) {
  // Digits are accepted in either case, but the prefix is not; both spellings give one value,
  // printed in upper case.
  auto lower = TrackId::parse("trk_01hzx3n5q7r8s9t0v1w2x3y4z5");
  ASSERT_TRUE(lower);
  EXPECT_EQ(*lower, *TrackId::parse("trk_" + ulid26));
  EXPECT_EQ(lower->to_string(), "trk_" + ulid26);
  EXPECT_EQ(debug(*lower), "trk_" + ulid26);

  // The order of ids is the order of their canonical texts.
  std::map<SourceId, int> ids;
  const char* texts[] = {"src_7ZZZZZZZZZZZZZZZZZZZZZZZZZ", "src_00000000000000000000000001", "src_01000000000000000000000000",
                         "src_0000000000000Z0000000000"};
  for (const char* t : texts) {
    ids[*SourceId::parse(t)] = 0;
  }
  // The empty string sorts before any id text, so the first pass needs no special case.
  std::string previous;
  for (const auto& [id, unused] : ids) {
    EXPECT_LT(previous, id.to_string());
    previous = id.to_string();
  }
}

TEST(Id, Messages) {
  EXPECT_EQ(to_string(ClipId::parse("clp").error()), "oczekiwano kszta\xC5\x82tu `clp_<ulid>`");
  EXPECT_EQ(to_string(ClipId::parse("trk_" + ulid26).error()), "identyfikator obiektu `trk`, a oczekiwano `clp`");
  // The single digit x is a valid character; the length is what fails here.
  EXPECT_EQ(to_string(ClipId::parse("clp_x").error()), "po prefiksie nie ma poprawnego ULID-a");
  EXPECT_EQ(debug(ClipId::parse("trk_" + ulid26).error()), "WrongPrefix { found: \"trk\", expected: \"clp\" }");
}

TEST(Id, GenerateCarriesTimeAndDiffers) {
  // Read before generating and cut to whole milliseconds in the same way, so it is a lower bound
  // for the id's time as long as the clock is not set back.
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  ClipId a = ClipId::generate();
  ClipId b = ClipId::generate();
  // Both ids may fall in the same millisecond; the 80 random bits then keep them apart.
  EXPECT_NE(a, b);
  // Undoes the shift in generate_ulid, dropping the 16 random bits below the time.
  std::uint64_t millis = a.ulid().high >> 16;
  EXPECT_GE(millis, static_cast<std::uint64_t>(before));
  EXPECT_EQ(ClipId::parse(a.to_string()), a);
  EXPECT_EQ(NodeId::generate().to_string().substr(0, 4), "nod_");
}

TEST(Sha256, NistVectors) {
  struct Case {
    std::string input;
    std::string_view hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    auto whole = ContentHash::of(std::span(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()));
    EXPECT_EQ(whole.to_string(), "sha256:" + std::string(c.hex));
    // Fed in uneven pieces, and read twice: the running hash is not consumed by reading.
    te_types::sha256::Sha256 running;
    // 777 is no multiple of SHA-256's 64-byte block, so pieces straddle blocks. For a million
    // bytes the last piece is a single byte, and for the empty input the loop does not run at all.
    for (std::size_t at = 0; at < c.input.size(); at += 777) {
      running.update(std::string_view(c.input).substr(at, 777));
    }
    EXPECT_EQ(running.digest(), whole.digest());
    // The second read must match the first, which fails if digest() finishes the running context
    // instead of a copy.
    EXPECT_EQ(running.digest(), whole.digest());
    // The copy is taken after both reads, so it also shows that reading left the state intact.
    te_types::sha256::Sha256 copy = running;
    EXPECT_EQ(copy.digest(), whole.digest());
  }
}

TEST(ContentHash, ParseCases) {
  using Kind = ContentHashParseError::Kind;
  const std::string hex(64, 'a');
  struct Case {
    std::string text;
    std::optional<Kind> error;
    std::string algorithm;
  };
  // The algorithm name and the hex digits are both case-sensitive, which leaves one spelling per
  // hash. Without a colon the shape is wrong; with one, the name is judged first, so "md5:x"
  // reports the algorithm and not the digest.
  const Case cases[] = {
      {"sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", {}, ""},
      {"sha256:" + std::string(64, 'A'), Kind::BadDigest, ""},
      {"sha256:" + hex.substr(1), Kind::BadDigest, ""},
      {"sha256:" + hex + "a", Kind::BadDigest, ""},
      {"sha256:" + hex.substr(1) + "\n", Kind::BadDigest, ""},
      {"sha256:" + hex.substr(1) + "g", Kind::BadDigest, ""},
      {"md5:" + hex, Kind::UnknownAlgorithm, "md5"},
      {"SHA256:" + hex, Kind::UnknownAlgorithm, "SHA256"},
      {":" + hex, Kind::UnknownAlgorithm, ""},
      {hex, Kind::BadShape, ""},
  };
  for (const auto& c : cases) {
    auto h = ContentHash::parse(c.text);
    SCOPED_TRACE(c.text);
    if (!c.error) {
      ASSERT_TRUE(h);
      EXPECT_EQ(h->to_string(), c.text);
      // The one accepted row begins 01 23, so the second byte shows that digit pairs are read high
      // half first.
      EXPECT_EQ(h->digest()[1], 0x23);
      continue;
    }
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().kind, *c.error);
    EXPECT_EQ(h.error().algorithm, c.algorithm);
  }
  EXPECT_EQ(to_string(ContentHash::parse("md5:x").error()), "nieznany algorytm skr\xC3\xB3tu `md5`");
  EXPECT_EQ(to_string(ContentHash::parse("x").error()), "oczekiwano kszta\xC5\x82tu `<algorytm>:<hex>`");
  // The literals are split because a hex escape takes in every hex digit that follows; an a or c
  // straight after \x82 or \x9B would join the escape.
  EXPECT_EQ(to_string(ContentHash::parse("sha256:x").error()),
            "po dwukropku nie ma skr\xC3\xB3tu o w\xC5\x82" "a\xC5\x9B" "ciwej d\xC5\x82ugo\xC5\x9B" "ci");
}

TEST(ContentHash, MakeTextsAndOrder) {
  // One byte longer than a digest, so the same buffer supplies lengths 31, 32 and 33.
  std::array<std::uint8_t, 33> bytes{};
  EXPECT_FALSE(ContentHash::make(std::span(bytes).first(31)));
  EXPECT_FALSE(ContentHash::make(std::span(bytes)));
  auto zero = ContentHash::make(std::span(bytes).first(32));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->to_string(), "sha256:" + std::string(64, '0'));
  EXPECT_EQ(zero->short_text(), std::string(12, '0'));
  // Setting the first and last bytes makes both ends of the debug list recognisable and puts this
  // hash after the zero one.
  bytes[0] = 1;
  bytes[31] = 255;
  auto other = ContentHash::make(std::span(bytes).first(32));
  EXPECT_LT(*zero, *other);
  EXPECT_EQ(debug(*other).substr(0, 54), "ContentHash { algorithm: Sha256, digest: [1, 0, 0, 0, ");
  EXPECT_EQ(debug(*other).substr(debug(*other).size() - 9), "0, 255] }");
}

}  // namespace
