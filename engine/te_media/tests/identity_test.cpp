// Source identity equals the SHA-256 of the bytes as any standard tool computes it.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "te_media/identity.hpp"

using namespace te_media;

namespace {
// Byte i is (i * 131 + 7) mod 256, giving 7, 138, 13 and so on. As 131 is odd, the run repeats
// only after 256 bytes, so lost or swapped chunks are likely to change the hash.
std::vector<std::byte> pattern(std::size_t n) {
  std::vector<std::byte> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::byte>((i * 131 + 7) & 0xff);
  return v;
}
std::string sha256sum_oracle(const std::vector<std::byte>& bytes) {
  const auto path = fixtures::temp_dir() / "identity.bin";
  // The stream is a temporary, so it is flushed and closed at the semicolon, before sha256sum
  // opens the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  auto [status, out] = fixtures::run({"sha256sum", path.string()});
  return "sha256:" + out.substr(0, 64);
}
}  // namespace

TEST(ContentHash, MatchesSha256sumOracleWhateverTheReadSizes) {
  struct Case {
    std::size_t size;
    std::size_t chunk;
    std::size_t reads;  // 0: not checked
  };
  // The counts include the final read that returns nothing: 262145 bytes take reads of 262144, 1
  // and 0, and 3000 bytes served one at a time take 3001.
  const Case cases[] = {{0, 0, 1}, {262144, 0, 2}, {262145, 0, 3}, {3000, 1, 3001}};
  for (const auto& c : cases) {
    const auto bytes = pattern(c.size);
    fixtures::MemoryStream s(bytes, true, c.chunk);
    auto h = identity::content_hash(s);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->to_string(), sha256sum_oracle(bytes)) << c.size;
    if (c.reads) {
      EXPECT_EQ(s.reads, c.reads);
    }
    // Hashing ends at the last byte, so position 0 shows that the stream was rewound for its next
    // user.
    EXPECT_EQ(s.position(), 0u);
  }
}

TEST(ContentHash, RefusesSequentialAndReportsReadErrors) {
  fixtures::MemoryStream sequential(pattern(10), false);
  auto r = identity::content_hash(sequential);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "policzenie tożsamości źródła wymaga przewijania, a uchwyt jest sekwencyjny");
  EXPECT_EQ(sequential.reads, 0u);

  // The first read delivers 4 bytes and the second fails. The position stays at 4, so a failed
  // hash does not rewind.
  fixtures::MemoryStream failing(pattern(10), true, 4);
  failing.fail_reads_after = 1;
  auto f = identity::content_hash(failing);
  ASSERT_FALSE(f);
  ASSERT_TRUE(f.error().is<error::Io>());
  EXPECT_EQ(failing.position(), 4u);
}
