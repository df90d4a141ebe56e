// The encoder policy, the catalogue's sets and refusals, and the implementation choice.
#include <gtest/gtest.h>

#include <te_render/capability.hpp>

namespace {

using namespace te_render::capability;
using I = Implementation;
using R = Refusal::Reason;

// Digests built this way differ in their first byte alone, which is enough to tell a pinned
// library from an unpinned one.
ContentHash digest(std::uint8_t first) {
  std::array<std::uint8_t, 32> d{};
  d[0] = first;
  return *ContentHash::make(d);
}

TEST(Policy, DecidesEveryOfferByCodecImplementationAndIdentity) {
  // One pinned digest: software H.264 passes with 0xAB, is refused as not pinned with 0x01, and is
  // refused for lack of identity when it has none. The hardware offer needs no identity.
  const Policy policy({digest(0xAB)});
  const struct {
    Offered offer;
    std::optional<R> refused;
  } cases[] = {
      {{AudioCodec::Aac, std::nullopt, I::Software}, R::NoSoftwareAac},
      {{AudioCodec::Aac, std::nullopt, I::Hardware}, std::nullopt},
      {{AudioCodec::Opus, std::nullopt, I::Software}, std::nullopt},
      {{VideoCodec::Hevc, std::nullopt, I::Software}, R::NoSoftwareHevc},
      {{VideoCodec::Hevc, std::nullopt, I::System}, std::nullopt},
      {{VideoCodec::H264, std::nullopt, I::Software}, R::H264WithoutIdentity},
      {{VideoCodec::H264, digest(0xAB), I::Software}, std::nullopt},
      {{VideoCodec::H264, digest(0x01), I::Software}, R::H264NotPinned},
      {{VideoCodec::H264, std::nullopt, I::Hardware}, std::nullopt},
      {{VideoCodec::Av1, std::nullopt, I::Software}, std::nullopt},
      {{VideoCodec::Vp9, std::nullopt, I::Software}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = policy.admit(c.offer);
    // Stops the test on a mismatch, because the next line reads the expected reason, which exists
    // only when a refusal was expected.
    ASSERT_EQ(r.has_value(), !c.refused) << te_types::codec::to_string(c.offer.codec);
    if (!r) EXPECT_EQ(r.error().reason, *c.refused);
  }
  auto pinned = policy.admit({VideoCodec::H264, digest(0x01), I::Software});
  ASSERT_FALSE(pinned);
  // The short text of the digest is twelve hex digits, its first six bytes: 01 followed by five
  // zero bytes.
  EXPECT_EQ(pinned.error().text(),
            "blob OpenH264 010000000000 nie jest żadną z przypiętych binarek Cisco (D43)");
  // The policy never returns this reason, so its text is checked on a refusal built by hand.
  EXPECT_EQ((Refusal{R::NoSoftwareH264, {}}.text()), "ta budowa nie ma programowego H.264 — sprzęt albo nic (D101)");
  EXPECT_EQ((Refusal{R::NoSoftwareAac, {}}.text()), "programowego AAC nie ma (D53)");
}

TEST(Catalogue, SetsStaySortedWithoutRepeatsAndMentionsSeeRefusals) {
  Catalogue c;
  c.admit({AudioCodec::Opus, {}, I::Software});
  // System goes in before software and then a second time, so the set must both sort itself and
  // drop the repeat. Four admits end as two codecs with three implementations between them.
  c.admit({VideoCodec::Vp9, {}, I::System});
  c.admit({VideoCodec::Vp9, {}, I::Software});
  c.admit({VideoCodec::Vp9, {}, I::System});
  c.refuse({VideoCodec::Hevc, {}, I::Software}, {R::NoSoftwareHevc, {}});
  ASSERT_EQ(c.admitted().size(), 2u);
  EXPECT_EQ(c.admitted().begin()->first, Codec(VideoCodec::Vp9));  // video before audio
  EXPECT_EQ(std::vector<I>(c.implementations(VideoCodec::Vp9).begin(), c.implementations(VideoCodec::Vp9).end()),
            (std::vector<I>{I::Software, I::System}));
  EXPECT_TRUE(c.mentions(VideoCodec::Hevc, I::Software));
  EXPECT_TRUE(c.mentions(VideoCodec::Vp9, I::System));
  // A refusal is remembered for its exact implementation: software HEVC was refused, which says
  // nothing about hardware HEVC. AAC was neither admitted nor refused.
  EXPECT_FALSE(c.mentions(VideoCodec::Hevc, I::Hardware));
  EXPECT_FALSE(c.mentions(AudioCodec::Aac, I::Software));
}

TEST(Catalogue, ChoosesByPreferenceAndReportsWhatIsMissing) {
  Catalogue c;
  c.admit({VideoCodec::Av1, {}, I::Software});
  c.admit({VideoCodec::Av1, {}, I::System});
  c.admit({AudioCodec::Flac, {}, I::Hardware});
  c.admit({AudioCodec::Flac, {}, I::System});
  // AV1 has no hardware encoder here, so the preference falls to system, which comes before
  // software in the hardware order.
  EXPECT_EQ(choose(c, VideoCodec::Av1, I::Hardware), I::System);
  EXPECT_EQ(choose(c, VideoCodec::Av1, I::Software), I::Software);
  EXPECT_EQ(choose(c, VideoCodec::Av1, I::System), I::System);
  // Audio takes no preference and tries software, system, hardware; FLAC has no software entry, so
  // system wins over hardware.
  EXPECT_EQ(choose(c, AudioCodec::Flac), I::System);
  EXPECT_EQ(choose(c, VideoCodec::H264, I::Hardware), std::nullopt);

  // Two refusals for the same codec with different reasons, so the check below can tell the first
  // from the last.
  c.refuse({VideoCodec::H264, {}, I::Software}, {R::H264WithoutIdentity, {}});
  c.refuse({VideoCodec::H264, {}, I::Software}, {R::NoSoftwareH264, {}});
  EXPECT_TRUE(check_available(c, VideoCodec::Av1, I::System));
  // Hardware is wanted while both refusals are for software; the report still carries one, since
  // it is looked up by codec.
  auto missing = check_available(c, VideoCodec::H264, I::Hardware);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().admitted.empty());
  EXPECT_EQ(missing.error().refusal->reason, R::H264WithoutIdentity);  // the first one recorded
  auto other = check_available(c, VideoCodec::Av1, I::Hardware);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().admitted, (std::vector<I>{I::Software, I::System}));
  // Refusals exist for H.264 alone, so a missing AV1 encoder reports what is admitted and gives no
  // reason.
  EXPECT_EQ(other.error().refusal, std::nullopt);
}

}  // namespace
