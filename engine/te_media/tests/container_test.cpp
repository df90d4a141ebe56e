// Opening containers over in-memory streams and describing their streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "fixtures.hpp"
#include "te_media/container.hpp"

using namespace te_media;
using container::ColourGuess;
using container::StreamKind;
namespace colour = te_image::colour;

namespace {
// Turns ffprobe's time base, seconds per tick, into the ticks per second that the container's
// streams hold, by swapping the two parts: "1/1000" becomes 1000/1. The text must contain a slash.
te_time::rational::Rational ffprobe_ticks(const std::string& time_base) {
  const auto slash = time_base.find('/');
  return *te_time::rational::Rational::make(std::stoll(time_base.substr(slash + 1)), std::stoll(time_base.substr(0, slash)));
}
}  // namespace

// Compares each described stream with ffprobe's answer for the same file, field by field.
TEST(Container, StreamsMatchFfprobeOracle) {
  for (const auto& path : {fixtures::av_mkv(), fixtures::bframes_mp4(), fixtures::surround_wav()}) {
    auto c = container::Container::open(fixtures::open_file(path));
    ASSERT_TRUE(c) << c.error().display();
    const auto probed = fixtures::probe(path, {"-show_streams"})["streams"];
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(c->streams().size(), probed.size());
    for (std::size_t i = 0; i < probed.size(); ++i) {
      const auto& s = c->streams()[i];
      const auto& p = probed[i];
      EXPECT_EQ(s.index, p["index"].get<unsigned>());
      EXPECT_EQ(s.codec, p["codec_name"].get<std::string>());
      EXPECT_EQ(s.time_base, ffprobe_ticks(p["time_base"].get<std::string>()));
      if (p["codec_type"] == "video") {
        ASSERT_TRUE(s.video);
        EXPECT_EQ(s.video->size.width, p["width"].get<unsigned>());
        EXPECT_EQ(s.video->size.height, p["height"].get<unsigned>());
        EXPECT_EQ(s.video->pixel_layout, p["pix_fmt"].get<std::string>());
      }
      if (p["codec_type"] == "audio") {
        ASSERT_TRUE(s.audio);
        // ffprobe writes the sample rate as a JSON string but the channel count as a number, so
        // the rate is compared as text.
        EXPECT_EQ(std::to_string(s.audio->sample_rate), p["sample_rate"].get<std::string>());
        EXPECT_EQ(s.audio->channels, p["channels"].get<unsigned>());
      }
    }
  }
}

TEST(Container, DescribesColourLayoutAndRotation) {
  auto av = container::Container::open(fixtures::open_file(fixtures::av_mkv()));
  ASSERT_TRUE(av);
  const auto video = av->best_stream(StreamKind::Video);
  ASSERT_TRUE(video && video->video);
  EXPECT_EQ(video->video->colour,
            (ColourGuess{ColourGuess::Kind::Space,
                         colour::ColourSpace{colour::Primaries::Bt709, colour::TransferFunction::Bt1886,
                                             colour::MatrixCoefficients::Bt709, colour::SignalRange::Full}}));
  const auto audio = av->best_stream(StreamKind::Audio);
  ASSERT_TRUE(audio && audio->audio);
  // The two lowest mask bits are front left and front right, which is plain stereo.
  EXPECT_EQ(audio->audio->channel_layout, te_types::channels::ChannelLayout::from_mask(0b11));
  EXPECT_FALSE(av->best_stream(StreamKind::Subtitle));

  auto surround = container::Container::open(fixtures::open_file(fixtures::surround_wav()));
  ASSERT_TRUE(surround);
  // The WAV mask of this file names the back speakers (FL FR FC LFE BL BR).
  EXPECT_EQ(surround->streams()[0].audio->channel_layout, te_types::channels::ChannelLayout::from_mask(0b111111));

  auto rotated = container::Container::open(fixtures::open_file(fixtures::rotated_mp4()));
  ASSERT_TRUE(rotated);
  // ffprobe reports the counter-clockwise angle; the description holds it clockwise.
  const auto side = fixtures::probe(fixtures::rotated_mp4(), {"-show_streams"})["streams"][0]["side_data_list"][0];
  const int ccw = side["rotation"].get<int>();
  // Negates the angle and brings it into 0 to 359. An angle of -90 gives 450 % 360 = 90. The
  // second + 360 covers angles above 360, where C++'s % would leave a negative remainder.
  EXPECT_EQ(rotated->best_stream(StreamKind::Video)->video->rotation, ((360 - ccw) % 360 + 360) % 360);
  // Without this the comparison above would also pass for a file whose rotation had been lost,
  // with 0 on both sides.
  EXPECT_NE(rotated->best_stream(StreamKind::Video)->video->rotation, 0);
}

TEST(Container, RotationFromDisplayAngle) {
  // Pairs of a counter-clockwise display angle and the clockwise quarter turn it gives. Ties go to
  // the larger clockwise turn: -45 is 45 clockwise and becomes 90, while 45 is 315 clockwise and
  // becomes 360, that is 0. The angle -134.5 gives 180 although 134.5 is slightly nearer to 90,
  // which fits rounding to a whole degree first. Angles that are not finite count as no rotation.
  const std::pair<double, int> cases[] = {{-90, 90}, {90, 270}, {180, 180}, {-45, 90}, {45, 0},
                                          {-134.5, 180}, {0, 0}, {NAN, 0}, {INFINITY, 0}};
  for (auto [angle, rotation] : cases) EXPECT_EQ(container::rotation_from_angle(angle), rotation) << angle;
}

TEST(Container, ColourGuesses) {
  using K = ColourGuess::Kind;
  // Having no tags at all is a different answer from having a tag that cannot be mapped, as the
  // next two cases show.
  EXPECT_EQ(container::guess_colour(AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, 0).kind,
            K::Unspecified);
  // One tag without a counterpart makes the whole guess Unrecognised, even though the other two
  // are known. Here it is the primaries, in the next case the transfer function.
  EXPECT_EQ(container::guess_colour(AVCOL_PRI_BT470BG, AVCOL_TRC_BT709, AVCOL_SPC_BT709, 0).kind, K::Unrecognised);
  EXPECT_EQ(container::guess_colour(AVCOL_PRI_BT709, AVCOL_TRC_GAMMA22, AVCOL_SPC_BT709, 0).kind, K::Unrecognised);
  const auto g = container::guess_colour(AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG);
  EXPECT_EQ(g.space, (colour::ColourSpace{colour::Primaries::Bt2020, colour::TransferFunction::Pq,
                                          colour::MatrixCoefficients::Bt2020Ncl, colour::SignalRange::Limited}));
}

TEST(Container, ChannelMasks) {
  // FFmpeg's mask has the side speakers at bits 9 and 10. The engine's layout has them at bits 6
  // and 7, so the expected mask is not the input mask: the four low bits stay and the two side
  // bits move.
  const std::uint64_t side51 = 0b11000001111;  // FL FR FC LFE SL SR
  EXPECT_EQ(container::layout_from_mask(side51, 6), te_types::channels::ChannelLayout::from_mask(0b11001111));
  EXPECT_FALSE(container::layout_from_mask(0b11 | (1ULL << 11), 3));  // a top speaker: fewer positions
  EXPECT_FALSE(container::layout_from_mask(0, 0));
  // The time base is inverted: 1/90000 s per tick becomes 90000 ticks per second.
  EXPECT_EQ(container::ticks_per_second(1, 90000), te_time::rational::Rational::constant(90000, 1));
  // A zero numerator cannot be inverted, so the result falls back to 1000000 ticks per second.
  EXPECT_EQ(container::ticks_per_second(0, 1), te_time::rational::Rational::constant(1000000, 1));
}

TEST(Container, BadInputGivesErrorsNotCrashes) {
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<std::byte> noise(4096);
  for (auto& b : noise) b = static_cast<std::byte>(rng());
  auto r = container::Container::open(std::make_unique<fixtures::MemoryStream>(noise));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<error::Ffmpeg>()) << r.error().display();
  EXPECT_EQ(r.error().get<error::Ffmpeg>()->step, "otwarcie kontenera");

  auto bytes = fixtures::read_file(fixtures::av_mkv());
  bytes.resize(bytes.size() / 3);
  auto truncated = container::Container::open(std::make_unique<fixtures::MemoryStream>(bytes));
  // A file cut to a third may open or not, depending on what its start still holds. Both are
  // accepted, but a refusal has to carry a message.
  if (!truncated) {
    EXPECT_FALSE(truncated.error().display().empty());
  }

  auto failing = fixtures::open_file(fixtures::av_mkv());
  // Makes reading fail from the start. The error must then be Io, with the stream's own failure,
  // and not the Ffmpeg error that unreadable content gives above.
  failing->fail_reads_after = 0;
  auto io = container::Container::open(std::move(failing));
  ASSERT_FALSE(io);
  ASSERT_TRUE(io.error().is<error::Io>()) << io.error().display();
  // rfind with position 0 is a prefix test, so the rest of the message, which names the cause, is
  // left open.
  EXPECT_EQ(io.error().display().rfind("odczyt materiału nie powiódł się: ", 0), 0u);
}

TEST(Container, OutOfRangeColourTagsAreUnrecognised) {
  // A raw MPEG-4 visual-object header whose colour description gives primaries 204.
  const std::uint8_t raw[] = {0x00, 0x00, 0x01, 0x20, 0x00, 0x00, 0x01, 0xb6, 0x01, 0x00,
                              0x00, 0x01, 0xb5, 0x81, 0x1f, 0xf3, 0x00, 0x00, 0x01, 0x01};
  // A Matroska file whose one-byte ColourPrimaries element is changed to 138.
  auto mkv = fixtures::read_file(fixtures::make(
      "primaries.mkv", {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=25:duration=0.2", "-c:v", "ffv1",
                        "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709"}));
  // The element's two ID bytes, its size byte for a length of one, and the value 1, which is
  // BT.709.
  const std::byte element[] = {std::byte{0x55}, std::byte{0xbb}, std::byte{0x81}, std::byte{0x01}};
  auto at = std::search(mkv.begin(), mkv.end(), std::begin(element), std::end(element));
  ASSERT_NE(at, mkv.end());
  // The pattern must occur exactly once. A second match would leave it open whether the patched
  // bytes are the colour element or some unrelated data.
  ASSERT_EQ(std::search(at + 1, mkv.end(), std::begin(element), std::end(element)), mkv.end());
  // Only the value byte changes and the element keeps its length, so the sizes of the elements
  // around it still hold.
  at[3] = std::byte{0x8a};

  const std::pair<const char*, std::vector<std::byte>> inputs[] = {
      {"raw", std::vector<std::byte>(reinterpret_cast<const std::byte*>(raw),
                                     reinterpret_cast<const std::byte*>(raw) + sizeof raw)},
      {"mkv", mkv}};
  for (const auto& [name, bytes] : inputs) {
    auto c = container::Container::open(std::make_unique<fixtures::MemoryStream>(bytes));
    // A colour tag outside the known range must not stop the file from opening; it shows only in
    // the colour's kind.
    ASSERT_TRUE(c) << name << ": " << c.error().display();
    const auto video = c->best_stream(StreamKind::Video);
    ASSERT_TRUE(video && video->video) << name;
    EXPECT_EQ(video->video->colour.kind, ColourGuess::Kind::Unrecognised) << name;
  }
}
