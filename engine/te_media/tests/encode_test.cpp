// Encoder choice from the registry, encoder settings, and the sample writers.
#include <gtest/gtest.h>

#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

#include "te_media/encode.hpp"

using namespace te_media;
using namespace te_media::encode;
namespace col = te_image::colour;

namespace {

// An encoder registry filled by hand, so the choice of encoder can be tested without regard to the
// machine's FFmpeg. Only find is replaced; opens keeps the base class's behaviour unless a test
// overrides it. The std::less<> comparison lets the map be searched with a string_view directly.
class FakeRegistry : public Registry {
 public:
  std::map<std::string, EncoderFacts, std::less<>> encoders;
  std::optional<EncoderFacts> find(std::string_view name) const override {
    auto it = encoders.find(name);
    if (it == encoders.end()) return std::nullopt;
    return it->second;
  }
};

EncoderFacts audio_like() { return {}; }
EncoderFacts video_like(std::vector<int> formats) { return {true, std::move(formats)}; }

// Valid settings for a small AV1 picture. The tests below change one field at a time, so that a
// refusal can only come from that field.
VideoSettings av1(RateControl rate) {
  VideoSettings s;
  s.codec = VideoCodec::Av1;
  s.rate = rate;
  s.width = 64;
  s.height = 64;
  s.colour = col::ColourSpace{col::Primaries::Bt709, col::TransferFunction::Bt1886, col::MatrixCoefficients::Bt709,
                              col::SignalRange::Limited};
  return s;
}

}  // namespace

TEST(Registry, FirstPresentAndOffersOnAFakeBuild) {
  FakeRegistry r;
  r.encoders["aac"] = audio_like();
  r.encoders["libopus"] = audio_like();
  // One format that the engine can deliver is enough: NV12 makes this encoder usable although its
  // first format is a hardware surface.
  r.encoders["h264_vaapi"] = video_like({AV_PIX_FMT_VAAPI, AV_PIX_FMT_NV12});
  r.encoders["av1_vaapi"] = video_like({AV_PIX_FMT_VAAPI});  // no format the engine delivers
  r.encoders["opus"] = audio_like();
  EXPECT_EQ(first_present(candidates(VideoCodec::H264, Implementation::Hardware), r),
            (Backend{"h264_vaapi", "qp"}));
  // Both Opus encoders are present, so the order of the candidates decides, and libopus comes
  // before the native one.
  EXPECT_EQ(first_present(candidates(AudioCodec::Opus, Implementation::Software), r)->name, "libopus");
  EXPECT_FALSE(first_present(candidates(VideoCodec::Hevc, Implementation::Software), r));
  EXPECT_TRUE(candidates(AudioCodec::Aac, Implementation::System).empty());
  // The order counts, since whole vectors are compared. AV1 is missing because its one encoder
  // takes only hardware surfaces.
  const std::vector<EncoderOffer> expected = {{VideoCodec::H264, Implementation::Hardware},
                                              {AudioCodec::Aac, Implementation::Software},
                                              {AudioCodec::Opus, Implementation::Software}};
  EXPECT_EQ(offered_encoders(r), expected);

  // With libopus gone, the native encoder is the fallback.
  FakeRegistry native;
  native.encoders["opus"] = audio_like();
  EXPECT_EQ(first_present(candidates(AudioCodec::Opus, Implementation::Software), native)->name, "opus");
}

TEST(Registry, AHardwareEncoderThatDoesNotOpenIsNotOffered) {
  // Models a machine whose FFmpeg contains the NVENC encoders while the hardware for them does not
  // open.
  class Closed final : public FakeRegistry {
   public:
    bool opens(std::string_view name) const override { return name != "h264_nvenc" && name != "hevc_nvenc"; }
  } r;
  r.encoders["h264_nvenc"] = video_like({AV_PIX_FMT_YUV420P});
  r.encoders["h264_qsv"] = video_like({AV_PIX_FMT_NV12});
  r.encoders["hevc_nvenc"] = video_like({AV_PIX_FMT_YUV420P});
  r.encoders["libvpx-vp9"] = video_like({AV_PIX_FMT_YUV420P});
  // NVENC is passed over and the next candidate is taken together with its own name for the
  // quality option. HEVC has no other hardware encoder here, so it is absent from the offers
  // below.
  EXPECT_EQ(first_usable(candidates(VideoCodec::H264, Implementation::Hardware), Implementation::Hardware, std::nullopt, r),
            (Backend{"h264_qsv", "global_quality"}));
  const std::vector<EncoderOffer> expected = {{VideoCodec::H264, Implementation::Hardware},
                                              {VideoCodec::Vp9, Implementation::Software}};
  EXPECT_EQ(offered_encoders(r), expected);
  // Software encoders are taken as the registry has them; sizes an encoder cannot take pass it by.
  EXPECT_TRUE(first_usable(candidates(VideoCodec::Vp9, Implementation::Software), Implementation::Software,
                           std::pair{16384u, 16384u}, r));
  // One even step beyond the 16384 accepted above, so the pair pins down the limit on the width.
  EXPECT_FALSE(first_usable(candidates(VideoCodec::Vp9, Implementation::Software), Implementation::Software,
                            std::pair{16386u, 16u}, r));
  EXPECT_FALSE(takes_size(VideoCodec::Vp9, 16386, 16, r));
  EXPECT_TRUE(takes_size(VideoCodec::Hevc, 16386, 16, r));  // no HEVC encoder at all: not the size's fault
}

TEST(Registry, EveryOfferedHardwareEncoderOpensAndSoftwareOffersFollowTheBuild) {
  // Computed from what this machine's FFmpeg has, never a fixed list.
  std::vector<EncoderOffer> software;
  // Must follow the order in which offered_encoders lists the codecs, because the two software
  // lists are compared as vectors at the end.
  const Codec codecs[] = {VideoCodec::H264, VideoCodec::Hevc, VideoCodec::Av1,  VideoCodec::Vp9, AudioCodec::Aac,
                          AudioCodec::Opus, AudioCodec::Mp3,  AudioCodec::Flac, AudioCodec::Pcm};
  for (const auto& c : codecs)
    for (const auto& b : candidates(c, Implementation::Software)) {
      const AVCodec* found = avcodec_find_encoder_by_name(std::string(b.name).c_str());
      if (!found) continue;
      // A null list means the encoder names no pixel formats, as audio encoders do. It then counts
      // as usable without a format check.
      bool usable = found->pix_fmts == nullptr;
      for (const AVPixelFormat* p = found->pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p)
        usable = usable || *p == AV_PIX_FMT_YUV420P || *p == AV_PIX_FMT_NV12 || *p == AV_PIX_FMT_YUV422P ||
                 *p == AV_PIX_FMT_YUV444P || *p == AV_PIX_FMT_P010LE || *p == AV_PIX_FMT_GRAY8;
      if (usable) software.push_back({c, Implementation::Software});
      // The first candidate present in the build decides for its codec, even when it is not
      // usable; later candidates are not tried. This also keeps a codec from being listed twice.
      break;
    }
  std::vector<EncoderOffer> offered_software;
  for (const auto& offer : offered_encoders()) {
    if (offer.implementation == Implementation::Software) offered_software.push_back(offer);
    if (offer.implementation != Implementation::Hardware) continue;
    VideoSettings s = av1({RateControl::Kind::Average, 1000000, std::nullopt, 0});
    // std::get throws if the codec is an audio one, so this also requires hardware offers to be
    // for video.
    s.codec = std::get<VideoCodec>(offer.codec);
    s.implementation = Implementation::Hardware;
    // Larger than the 64x64 of av1(), since hardware encoders often have a minimum picture size.
    s.width = s.height = 256;
    auto opened = Encoder::video(s, false);
    EXPECT_TRUE(opened) << opened.error().display();
  }
  EXPECT_EQ(offered_software, software);
}

TEST(Encoder, VideoSettingsAndRefusals) {
  auto quality = Encoder::video(av1({RateControl::Kind::Quality, 0, std::nullopt, 30}), false);
  // Looks inside the encoder only where this build has one for AV1 in software.
  if (first_present(candidates(VideoCodec::Av1, Implementation::Software))) {
    ASSERT_TRUE(quality) << quality.error().display();
    // No bit rate is set in quality mode, so that it cannot compete with the quality value.
    EXPECT_EQ(quality->context()->bit_rate, 0);
    EXPECT_EQ(quality->context()->pix_fmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(quality->context()->chroma_sample_location, AVCHROMA_LOC_LEFT);
  }
  auto rgba = av1({RateControl::Kind::Average, 1000000, std::nullopt, 0});
  rgba.delivery = te_image::format::PixelFormat::Rgba8;
  // This and the refusals below stand outside the check for an AV1 encoder, so the same error is
  // expected on a build without one.
  EXPECT_EQ(Encoder::video(rgba, false).error().display(),
            "dekoder oddał układ pikseli `Rgba8`, dla którego silnik nie ma formatu klatki");
  auto aces = av1({RateControl::Kind::Average, 1000000, std::nullopt, 0});
  aces.colour.primaries = col::Primaries::AcesAp1;
  EXPECT_EQ(Encoder::video(aces, false).error(), error::MediaError(error::Unwritable{"znacznik koloru: primaries"}));
  auto cct = av1({RateControl::Kind::Average, 1000000, std::nullopt, 0});
  cct.colour.transfer = col::TransferFunction::AcesCct;
  EXPECT_EQ(Encoder::video(cct, false).error(), error::MediaError(error::Unwritable{"znacznik koloru: transfer"}));
  auto none = av1({RateControl::Kind::Average, 1000000, std::nullopt, 0});
  none.codec = VideoCodec::Hevc;
  EXPECT_EQ(Encoder::video(none, false).error().display(), "ta maszyna nie ma enkodera HEVC programowo");
}

TEST(Encoder, AudioFormatsAndFrameSizes) {
  struct Case {
    AudioCodec codec;
    bool planar_float;
  };
  for (auto codec : {AudioCodec::Aac, AudioCodec::Opus, AudioCodec::Flac, AudioCodec::Pcm, AudioCodec::Mp3}) {
    AudioSettings s;
    s.codec = codec;
    auto e = Encoder::audio(s, false);
    // Without an encoder in the build, the call has to return an error; the remaining checks need
    // an open encoder.
    if (!first_present(candidates(codec, Implementation::Software))) {
      EXPECT_FALSE(e);
      continue;
    }
    ASSERT_TRUE(e) << e.error().display();
    EXPECT_EQ(e->channels(), 2u);
    EXPECT_EQ(e->context()->ch_layout.u.mask, AV_CH_LAYOUT_STEREO);
    if (codec == AudioCodec::Aac) {
      EXPECT_TRUE(e->planar());  // the native encoder lists planar float first
      EXPECT_EQ(e->frame_size(), 1024u);
    }
    if (codec == AudioCodec::Pcm) {
      // PCM takes any number of samples at a time, so there is no frame size to report, where AAC
      // has a fixed 1024.
      EXPECT_FALSE(e->frame_size());
    }
  }
}

TEST(SampleWriters, RoundAndSaturate) {
  // The scale is 32767 on both sides, so -1 gives -32767 and only values beyond it reach -32768.
  // For 0.5 the product is 16383.5, which rounds to 16384. NaN becomes silence.
  const std::pair<float, std::int16_t> s16[] = {{1.0f, 32767}, {-1.0f, -32767}, {2.0f, 32767}, {-2.0f, -32768},
                                                {0.5f, 16384}, {NAN, 0}};
  for (auto [x, v] : s16) {
    // Starts at 1 so that the NaN case shows a zero was really written.
    std::int16_t out = 1;
    write_s16(&out, 0, x);
    EXPECT_EQ(out, v) << x;
  }
  std::int32_t out32[2] = {};
  // Writes at index 1 to check that the index counts samples, not bytes.
  write_s32(out32, 1, -3.0f);
  EXPECT_EQ(out32[1], INT32_MIN);
  // The nearest float to 2147483647 is 2147483648, one too large for the type, so even full scale
  // depends on saturation.
  write_s32(out32, 0, 1.0f);
  EXPECT_EQ(out32[0], INT32_MAX);
}
