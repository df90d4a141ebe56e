/*
 * Builds output descriptions and checks what validate says about them against small catalogues
 * filled by hand. The first test varies codec, container and rate while every encoder is admitted,
 * so that availability can never be the cause of a refusal; the second turns this round and varies
 * availability with a sound description. The last shows that replacing the chapters leaves the
 * source description alone.
 */
#include <gtest/gtest.h>

#include "te_render/capability.hpp"
#include "te_render/spec.hpp"

namespace {

using namespace te_render;
using namespace te_render::spec;
using capability::Catalogue;
using capability::Offered;
using capability::Refusal;
using enum te_types::codec::Implementation;

// Admits straight into the catalogue without asking Policy, which would refuse software H.264,
// HEVC and AAC for these offers.
Catalogue everything_in_software() {
  Catalogue c;
  for (auto v : {VideoCodec::H264, VideoCodec::Hevc, VideoCodec::Av1, VideoCodec::Vp9}) c.admit({Codec{v}, std::nullopt, Software});
  for (auto a : {AudioCodec::Aac, AudioCodec::Opus, AudioCodec::Mp3, AudioCodec::Flac, AudioCodec::Pcm})
    c.admit({Codec{a}, std::nullopt, Software});
  return c;
}

// An empty audio argument leaves the output without sound, and the audio rate is then ignored.
// Passing an empty rate leaves the bit rate unset, which is not the same as zero.
OutputSpec output(Container container, VideoCodec video, RateControl rate, std::optional<AudioCodec> audio,
                  std::optional<std::uint64_t> audio_rate = 192000) {
  OutputSpec s;
  s.container = container;
  s.video = {video, Software, rate};
  if (audio) s.audio = AudioOut{*audio, Software, audio_rate};
  return s;
}

TEST(OutputSpec, ValidateDecidesOnContainerRateAndAvailability) {
  using W = Unrenderable::Why;
  struct Case {
    const char* name;
    OutputSpec spec;
    std::optional<W> refused;
  };
  // Each refused case has a single fault, so the expected reason does not depend on the order of
  // the checks. Opus in MOV gets past the picture, since H.264 may go into MOV at quality 20, and
  // fails on the sound. The quality cases sit on both sides of the limits, 51 and 52, 63 and 64.
  const Case cases[] = {
      {"av1+opus in webm", output(Container::WebM, VideoCodec::Av1, Quality{30}, AudioCodec::Opus), {}},
      {"vp9 in mp4", output(Container::Mp4, VideoCodec::Vp9, Quality{30}, {}), W::Container},
      {"flac in mp4", output(Container::Mp4, VideoCodec::Av1, Quality{30}, AudioCodec::Flac, {}), W::Container},
      {"opus in mov", output(Container::Mov, VideoCodec::H264, Quality{20}, AudioCodec::Opus), W::Container},
      {"pcm in mkv", output(Container::Mkv, VideoCodec::Vp9, Quality{30}, AudioCodec::Pcm, {}), {}},
      {"h264 quality 51", output(Container::Mp4, VideoCodec::H264, Quality{51}, {}), {}},
      {"h264 quality 52", output(Container::Mp4, VideoCodec::H264, Quality{52}, {}), W::Quality},
      {"hevc quality 52", output(Container::Mkv, VideoCodec::Hevc, Quality{52}, {}), W::Quality},
      {"av1 quality 63", output(Container::Mkv, VideoCodec::Av1, Quality{63}, {}), {}},
      {"av1 quality 64", output(Container::Mkv, VideoCodec::Av1, Quality{64}, {}), W::Quality},
      {"video bit rate 0", output(Container::Mkv, VideoCodec::Av1, BitRate{0}, {}), W::BitRate},
      {"mp3 bit rate 0", output(Container::Mkv, VideoCodec::Av1, BitRate{1}, AudioCodec::Mp3, 0), W::BitRate},
      {"aac in mov", output(Container::Mov, VideoCodec::Hevc, BitRate{1}, AudioCodec::Aac), {}},
  };
  const Catalogue catalogue = everything_in_software();
  for (const auto& c : cases) {
    auto result = c.spec.validate(catalogue);
    if (!c.refused) {
      EXPECT_TRUE(result.has_value()) << c.name;
    } else {
      // Must stop the test when validation passed, because a successful result has no error to
      // read.
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().why, *c.refused) << c.name;
    }
  }
}

TEST(OutputSpec, AnEncoderThatIsNotAdmittedMakesItUnrenderable) {
  Catalogue c;
  c.admit({Codec{VideoCodec::H264}, std::nullopt, Hardware});
  // Recording the refusal lets the error explain itself: it lists hardware as admitted and carries
  // the reason software was turned down.
  c.refuse({Codec{VideoCodec::H264}, std::nullopt, Software}, {Refusal::Reason::H264WithoutIdentity, std::nullopt});
  auto spec = output(Container::Mp4, VideoCodec::H264, Quality{20}, {});
  auto refused = spec.validate(c);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().why, Unrenderable::Why::Unavailable);
  ASSERT_TRUE(refused.error().unavailable);
  EXPECT_EQ(refused.error().unavailable->admitted, std::vector{Hardware});
  ASSERT_TRUE(refused.error().unavailable->refusal);
  EXPECT_EQ(refused.error().unavailable->refusal->reason, Refusal::Reason::H264WithoutIdentity);
  // The same description passes once it asks for the admitted implementation; nothing else about
  // it changes.
  spec.video.implementation = Hardware;
  EXPECT_TRUE(spec.validate(c));
  // The picture still passes, so this refusal comes from the sound: the catalogue has no AAC entry
  // at all.
  spec.audio = AudioOut{AudioCodec::Aac, Software, 192000};
  EXPECT_EQ(spec.validate(c).error().why, Unrenderable::Why::Unavailable);
}

TEST(OutputSpec, WithChaptersReplacesTheListOnly) {
  auto spec = output(Container::Mkv, VideoCodec::Av1, Quality{30}, AudioCodec::Flac, {});
  spec.chapters.push_back({"old", {}});
  // At 25 ticks per second the second chapter starts at tick 100, which is 4 s.
  auto r = te_time::rational::Rational::constant(25, 1);
  auto with = spec.with_chapters({{"a", {0, r}}, {"b", {100, r}}});
  ASSERT_EQ(with.chapters.size(), 2u);
  EXPECT_EQ(with.chapters[1].title, "b");
  EXPECT_EQ(with.chapters[1].start.ticks, 100);
  EXPECT_EQ(with.container, Container::Mkv);
  // The source still holds its one old chapter, so the new list replaced a copy and was not
  // appended to the original.
  EXPECT_EQ(spec.chapters.size(), 1u);
}

}  // namespace
