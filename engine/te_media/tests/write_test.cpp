// The output writer: files it makes are read back by ffprobe and decoded again, and every
// refusal carries its exact text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fixtures.hpp"
#include "te_media/reader.hpp"
#include "te_media/write.hpp"

using namespace te_media;
using namespace te_media::write;
using te_image::format::PixelFormat;
using te_time::rational::Rational;
using te_time::time::RationalTime;
using te_types::codec::AudioCodec;
using te_types::codec::VideoCodec;
using te_media::error::MediaError;
namespace col = te_image::colour;

namespace {

// The source pictures and the encoder settings share this size, because the writer refuses a frame
// of any other one. Both sides are even, so 4:2:0 chroma halves exactly to 32x32. The WebM test
// and the ffmpeg command in the last test spell out 64 themselves and must change with these.
constexpr std::uint32_t W = 64, H = 64;

// One pool of 64 MiB serves both the source pictures and the pictures that psnr decodes. Being a
// function static, it is built at first use and lives until the program ends, so frames handed out
// by source_frames stay backed after that call returns.
te_image::pool::FramePool& pool() {
  static te_image::pool::FramePool p(64ull << 20);
  return p;
}

// testsrc2 pictures from the ffmpeg program, as packed Yuv420P frames at 25 fps.
std::vector<te_image::frame::Frame> source_frames(std::size_t n, PixelFormat format = PixelFormat::Yuv420P,
                                                  std::uint32_t w = W, std::uint32_t h = H) {
  // Only the two layouts the tests ask for are told apart: any format other than Yuv444P is
  // requested from ffmpeg as yuv420p, so a new layout needs its own branch here.
  const char* pix = format == PixelFormat::Yuv444P ? "yuv444p" : "yuv420p";
  auto [status, raw] = fixtures::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                      "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25",
                                      "-frames:v", std::to_string(n), "-f", "rawvideo", "-pix_fmt", pix, "-"});
  EXPECT_EQ(status, 0);
  std::vector<te_image::frame::Frame> out;
  // The raw output has no headers or padding: rows follow rows, planes follow planes and frames
  // follow frames, so one running offset is enough. At 64x64 in 4:2:0 a frame takes 4096 + 1024 +
  // 1024 = 6144 bytes, which puts the second frame at offset 6144.
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto buf = pool().acquire(format, *te_image::size::Size::make(w, h));
    EXPECT_TRUE(buf);
    for (std::uint32_t p = 0; p < buf->layout().plane_count; ++p)
      for (std::uint32_t r = 0; r < buf->layout().planes[p].height; ++r) {
        // The copy goes row by row because a pooled plane may have a stride wider than its
        // picture, while the raw bytes are tightly packed.
        auto row = *buf->row_bytes_mut(p, r);
        std::memcpy(row.data(), raw.data() + at, row.size());
        at += row.size();
      }
    // Freezing gives up the writable buffer and stamps the frame with its number at 25 ticks a
    // second, so frame 3 stands at 3/25 s = 120 ms. Tests needing other times replace the stamp
    // through with_pts.
    out.push_back(std::move(*buf).freeze(RationalTime{static_cast<std::int64_t>(i), Rational::constant(25, 1)}));
  }
  return out;
}

// Sine planes at 48 kHz, one vector per channel: 440 Hz for the first channel, 550 for the second,
// 660 for the third, so swapped channels would show. The offset moves the phase, which lets a
// second block carry on where the first ended: tone(2, 2345, 5000) continues tone(2, 5000) without
// a jump. The peak of 0.5 keeps clear of clipping.
std::vector<std::vector<float>> tone(std::size_t channels, std::size_t n, std::size_t offset = 0) {
  std::vector<std::vector<float>> planes(channels, std::vector<float>(n));
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < n; ++i)
      planes[c][i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * (440.0 + 110.0 * c) * (i + offset) / 48000.0));
  return planes;
}

// Constant-quality settings for the shared picture size, so the bit rate fields stay at zero and
// empty. The colour description is stated in full, and the WebM test looks for its primaries in
// the finished file. The frame rate keeps its default here; the duration test sets its own.
encode::VideoSettings video(VideoCodec codec, std::uint32_t quality) {
  encode::VideoSettings v;
  v.codec = codec;
  v.rate = {encode::RateControl::Kind::Quality, 0, std::nullopt, quality};
  v.width = W;
  v.height = H;
  v.colour = col::ColourSpace{col::Primaries::Bt709, col::TransferFunction::Bt1886, col::MatrixCoefficients::Bt709,
                              col::SignalRange::Limited};
  return v;
}

// Channel count and sample rate are left at their defaults. The tests depend on a default of two
// channels: a block of three is refused with a text that says the track has 2.
encode::AudioSettings audio(AudioCodec codec) {
  encode::AudioSettings a;
  a.codec = codec;
  a.bit_rate = 96000;
  return a;
}

// Holds the finished file in memory. The sink is moved into the writer, and finish consumes the
// writer, so the bytes are held through a shared pointer that outlives both. Every sink made from
// one Output writes to the same vector, so each file needs an Output of its own.
struct Output {
  std::shared_ptr<std::vector<std::byte>> bytes = std::make_shared<std::vector<std::byte>>();
  std::unique_ptr<fixtures::MemorySink> sink(bool seekable = true) {
    return std::make_unique<fixtures::MemorySink>(bytes, seekable);
  }
  // The stream is closed when it goes out of scope at the return, so the bytes are flushed before
  // the caller hands the path to ffprobe. A file of the same name is overwritten.
  std::filesystem::path save(const std::string& name) const {
    const auto path = fixtures::temp_dir() / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    return path;
  }
};

// Decodes the file from memory and measures it against the source over all planes and frames
// together, in decibels. A file that does not open or a frame that does not decode gives 0, so the
// caller's threshold fails too. The usual limit of 35 dB allows a mean squared error of about
// 20.6, or roughly 4.5 code values.
double psnr(const std::vector<te_image::frame::Frame>& source, const std::vector<std::byte>& file) {
  auto r = reader::VideoReader::over(std::make_unique<fixtures::MemoryStream>(file), std::nullopt);
  EXPECT_TRUE(r) << r.error().display();
  if (!r) return 0;
  EXPECT_EQ(r->output_count(), source.size());
  double squares = 0, count = 0;
  // Bounded by both counts: when frames are lost, the count check above reports it and the loop
  // still stays within what either side holds.
  for (std::size_t n = 0; n < source.size() && n < r->output_count(); ++n) {
    auto decoded = r->frame(n, pool());
    EXPECT_TRUE(decoded) << decoded.error().display();
    if (!decoded) return 0;
    const auto* a = *source[n].cpu();
    const auto* b = *decoded->cpu();
    for (std::uint32_t p = 0; p < a->layout().plane_count; ++p)
      for (std::uint32_t row = 0; row < a->layout().planes[p].height; ++row) {
        // Rows are fetched one at a time from each side, so the two buffers may have different
        // strides. The length comes from the source row, which means the decoded frame must have
        // the same layout and size.
        auto x = *a->row_bytes(p, row);
        auto y = *b->row_bytes(p, row);
        for (std::size_t i = 0; i < x.size(); ++i) {
          const double d = static_cast<double>(x[i]) - static_cast<double>(y[i]);
          squares += d * d;
          count += 1;
        }
      }
  }
  // Identical pictures have no error to divide by and would give an infinite ratio, so they get a
  // fixed 100, well above the thresholds used here.
  if (squares == 0) return 100;
  return 10.0 * std::log10(255.0 * 255.0 / (squares / count));
}

// Asks for the first software encoder on the candidate list that this build of FFmpeg really has.
// Tests use it to skip themselves, or to pass over a single case, where the encoder is missing.
bool has_encoder(const encode::Codec& c) {
  return encode::first_present(encode::candidates(c, te_types::codec::Implementation::Software)).has_value();
}

// ffprobe's box trace of an MP4 file names every top-level box it meets.
bool fragmented(const std::filesystem::path& p) {
  auto [status, out] = fixtures::run({"ffprobe", "-v", "trace", "file:" + p.string()}, true);
  // A moof box is the header of a movie fragment, so finding one tells a fragmented MP4 from one
  // with a single moov index.
  return out.find("type:'moof'") != std::string::npos;
}

}  // namespace

// The plain path through the writer: open, frames, sound, finish, then a look at the file from
// outside. 9600 samples at 48 kHz last 0.2 s, the same as five frames at 25 fps, so both tracks
// end together.
TEST(Writer, WebmWithVp9AndOpusDecodesBack) {
  if (!has_encoder(VideoCodec::Vp9) || !has_encoder(AudioCodec::Opus)) GTEST_SKIP() << "no VP9 or Opus encoder";
  OutputSettings s;
  s.container = Container::WebM;
  s.video = video(VideoCodec::Vp9, 10);
  s.audio = audio(AudioCodec::Opus);
  Output out;
  auto w = Writer::open(out.sink(), s);
  ASSERT_TRUE(w) << w.error().display();
  const auto frames = source_frames(5);
  for (const auto& f : frames) ASSERT_TRUE(w->write_frame(f));
  ASSERT_TRUE(w->write_audio(tone(2, 9600)));
  // Finish takes the writer by move, since nothing may be written afterwards. The file is complete
  // only once it has returned, so the bytes are read after it.
  auto counts = std::move(*w).finish();
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(counts->frames, 5u);
  EXPECT_EQ(counts->samples, 9600u);

  const auto path = out.save("out.webm");
  const auto probe = fixtures::probe(path, {"-show_streams", "-show_format"});
  EXPECT_EQ(probe["format"]["format_name"], "matroska,webm");
  ASSERT_EQ(probe["streams"].size(), 2u);
  EXPECT_EQ(probe["streams"][0]["codec_name"], "vp9");
  EXPECT_EQ(probe["streams"][0]["width"], 64);
  EXPECT_EQ(probe["streams"][0]["color_primaries"], "bt709");
  EXPECT_EQ(probe["streams"][1]["codec_name"], "opus");
  EXPECT_EQ(probe["streams"][1]["channels"], 2);
  const auto packets = fixtures::probe(path, {"-show_packets"});
  // With no stream selected, ffprobe lists the packets of both tracks, so the writer's packet
  // count has to cover pictures and sound together.
  EXPECT_EQ(packets["packets"].size(), counts->packets);
  EXPECT_GT(psnr(frames, *out.bytes), 35.0);
}

TEST(Writer, MkvWithAv1FlacSubtitlesChaptersAndMetadata) {
  if (!has_encoder(VideoCodec::Av1)) GTEST_SKIP() << "no AV1 encoder";
  OutputSettings s;
  s.container = Container::Mkv;
  s.video = video(VideoCodec::Av1, 20);
  s.audio = audio(AudioCodec::Flac);
  const auto ms = Rational::constant(1000, 1);
  // Each cue is a text, a start and a duration. The flag after the list marks the track as the
  // default one, which is checked below through its disposition.
  s.text = TextSettings{"pol",
                        {{"pierwszy", {0, ms}, {120, ms}},       // at the first frame
                         {"drugi", {80, ms}, {0, ms}},           // exactly at frame 2, no duration
                         {"po końcu", {500, ms}, {250, ms}}},    // after the last frame: written by finish
                        true,
                        SoftFormat::SubRip};
  s.metadata = {{MetadataField::Title, "Próba"}, {MetadataField::Author, "Zespół"}, {MetadataField::Date, "2026"}};
  // The chapters meet at frame 1. Since both sides of the joint round the same instant, the first
  // ends and the second starts at 33 ms, with no gap or overlap.
  const auto fps = Rational::constant(30000, 1001);
  s.chapters = {{"Wstęp", {0, fps}, {1, fps}}, {"Dalej", {1, fps}, {5, fps}}};
  Output out;
  auto w = Writer::open(out.sink(), s);
  ASSERT_TRUE(w) << w.error().display();
  const auto frames = source_frames(4);
  for (const auto& f : frames) ASSERT_TRUE(w->write_frame(f)) << "frame";
  // An odd total, so the last FLAC frame is a short one.
  const auto first = tone(2, 5000), second = tone(2, 2345, 5000);
  ASSERT_TRUE(w->write_audio(first));
  ASSERT_TRUE(w->write_audio(second));
  auto counts = std::move(*w).finish();
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(counts->samples, 7345u);

  const auto path = out.save("out.mkv");
  const auto probe = fixtures::probe(path, {"-show_streams", "-show_format", "-show_chapters"});
  ASSERT_EQ(probe["streams"].size(), 3u);
  EXPECT_EQ(probe["streams"][0]["codec_name"], "av1");
  EXPECT_EQ(probe["streams"][1]["codec_name"], "flac");
  EXPECT_EQ(probe["streams"][2]["codec_name"], "subrip");
  EXPECT_EQ(probe["streams"][2]["tags"]["language"], "pol");
  EXPECT_EQ(probe["streams"][2]["disposition"]["default"], 1);
  EXPECT_EQ(probe["format"]["tags"]["title"], "Próba");
  EXPECT_EQ(probe["format"]["tags"]["ARTIST"], "Zespół");
  EXPECT_EQ(probe["format"]["tags"]["DATE"], "2026");
  ASSERT_EQ(probe["chapters"].size(), 2u);
  EXPECT_EQ(probe["chapters"][0]["tags"]["title"], "Wstęp");
  EXPECT_EQ(probe["chapters"][0]["end_time"], "0.033000");  // 33.37 ms to the nearest millisecond
  EXPECT_EQ(probe["chapters"][1]["start_time"], "0.033000");
  EXPECT_EQ(probe["chapters"][1]["end_time"], "0.167000");  // 166.83 ms

  const auto subs = fixtures::probe(path, {"-select_streams", "s", "-show_packets", "-show_data"});
  ASSERT_EQ(subs["packets"].size(), 3u);
  // Start and duration of each cue as ffprobe prints them. The cue given no duration comes out one
  // millisecond long, not zero.
  const std::pair<std::string, std::string> times[] = {{"0.000000", "0.120000"}, {"0.080000", "0.001000"},
                                                       {"0.500000", "0.250000"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(subs["packets"][i]["pts_time"], times[i].first) << i;
    EXPECT_EQ(subs["packets"][i]["duration_time"], times[i].second) << i;
  }

  EXPECT_GT(psnr(frames, *out.bytes), 35.0);
  // FLAC is lossless: the sound comes back to within the 16-bit step, sample for sample.
  auto a = reader::AudioReader::over(std::make_unique<fixtures::MemoryStream>(*out.bytes), std::nullopt);
  ASSERT_TRUE(a) << a.error().display();
  std::vector<float> left;
  while (true) {
    // Two layers of result: the outer one fails on a read error, while an empty inner one marks
    // the ordinary end of the track.
    auto b = a->next_block();
    ASSERT_TRUE(b) << b.error().display();
    if (!*b) break;
    left.insert(left.end(), (*b)->channels[0].begin(), (*b)->channels[0].end());
  }
  ASSERT_EQ(left.size(), 7345u);
  for (std::size_t i = 0; i < left.size(); ++i) {
    // Sample 5000 is the first of the second block, so its index starts again from 0. Any sample
    // lost or repeated at the joint would shift the rest and fail here.
    const float want = i < 5000 ? first[0][i] : second[0][i - 5000];
    ASSERT_NEAR(left[i], want, 1.0 / 32767) << i;
  }
}

TEST(Writer, Mp4WithAv1AndCompressedSoundFragmentsOnAnUnseekableSink) {
  if (!has_encoder(VideoCodec::Av1)) GTEST_SKIP() << "no AV1 encoder";
  struct Case {
    AudioCodec codec;
    bool seekable;
    bool fragmented;  // asked for
    bool expect_fragments;
    const char* name;
    bool pictures;
  };
  // The first case does not ask for fragments but gets them because its sink cannot seek: a plain
  // MP4 has to go back and fill in sizes after the data. The second can seek and stays plain. The
  // third can seek and is fragmented because the settings ask for it.
  const Case cases[] = {{AudioCodec::Aac, false, false, true, "aac", true},
                        {AudioCodec::Mp3, true, false, false, "mp3", false},
                        {AudioCodec::Aac, true, true, true, "aac", false}};
  const auto frames = source_frames(3);
  for (const auto& c : cases) {
    // A missing encoder drops just this case, so the remaining ones still run.
    if (!has_encoder(c.codec)) continue;
    SCOPED_TRACE(std::string(c.name) + (c.seekable ? " seekable" : " unseekable"));
    OutputSettings s;
    s.container = Container::Mp4;
    s.fragmented = c.fragmented;
    if (c.pictures) s.video = video(VideoCodec::Av1, 20);
    s.audio = audio(c.codec);
    Output out;
    auto w = Writer::open(out.sink(c.seekable), s);
    ASSERT_TRUE(w) << w.error().display();
    // The options are compared as an ordered list, so frag_interleave has to be put in front of
    // movflags, as the writer gives them.
    std::vector<std::pair<std::string, std::string>> frag = {{"movflags", "frag_keyframe+empty_moov+default_base_moof"}};
    // With pictures beside the sound, fragments are written in chunks of 10 samples: 0.4 s at 25 frames a second.
    if (c.pictures) frag.insert(frag.begin(), {"frag_interleave", "10"});
    EXPECT_EQ(w->muxer_options(), c.expect_fragments ? frag : decltype(frag){});
    if (c.pictures)
      for (const auto& f : frames) ASSERT_TRUE(w->write_frame(f));
    // 5760 samples are 0.12 s, the length of the three pictures at 25 fps.
    ASSERT_TRUE(w->write_audio(tone(2, 5760)));
    auto counts = std::move(*w).finish();
    ASSERT_TRUE(counts) << counts.error().display();
    const auto path = out.save(std::string("out-") + c.name + ".mp4");
    const auto probe = fixtures::probe(path, {"-show_streams"});
    ASSERT_EQ(probe["streams"].size(), c.pictures ? 2u : 1u);
    if (c.pictures) EXPECT_EQ(probe["streams"][0]["codec_name"], "av1");
    EXPECT_EQ(probe["streams"][c.pictures ? 1 : 0]["codec_name"], c.name);
    EXPECT_EQ(fragmented(path), c.expect_fragments);
    if (c.pictures) EXPECT_GT(psnr(frames, *out.bytes), 35.0);
  }
}

// The counterpart of the fragmenting test: a sink that cannot seek brings in the fragment options
// for MP4 alone, and Matroska must open and finish without them.
TEST(Writer, MkvOnAnUnseekableSinkTakesNoMp4Options) {
  OutputSettings s;
  s.container = Container::Mkv;
  s.audio = audio(AudioCodec::Pcm);
  Output out;
  auto w = Writer::open(out.sink(false), s);
  ASSERT_TRUE(w) << w.error().display();
  EXPECT_TRUE(w->muxer_options().empty());
  ASSERT_TRUE(w->write_audio(tone(2, 1000)));
  EXPECT_EQ(w->queued_samples(), 0u);  // a variable frame size sends everything at once
  ASSERT_TRUE(std::move(*w).finish());
  const auto probe = fixtures::probe(out.save("unseekable.mkv"), {"-show_streams"});
  EXPECT_EQ(probe["streams"][0]["codec_name"], "pcm_s16le");
}

// A block is as long as its longest channel, and shorter channels are filled with zeros. The first
// block is 3000 samples with an empty left channel. The second has a full left channel and 1000
// samples on the right, so 2000 zeros follow there, and the total is 6000.
TEST(Writer, ChannelsHandedInShortAreMadeUpWithSilence) {
  OutputSettings s;
  s.container = Container::Mkv;
  s.audio = audio(AudioCodec::Flac);
  Output out;
  auto w = Writer::open(out.sink(), s);
  ASSERT_TRUE(w) << w.error().display();
  const auto full = tone(1, 3000);
  ASSERT_TRUE(w->write_audio({std::vector<float>{}, full[0]}));  // the left channel could not be rendered
  ASSERT_TRUE(w->write_audio({full[0], std::vector<float>(full[0].begin(), full[0].begin() + 1000)}));
  auto counts = std::move(*w).finish();
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(counts->samples, 6000u);
  auto a = reader::AudioReader::over(std::make_unique<fixtures::MemoryStream>(*out.bytes), std::nullopt);
  ASSERT_TRUE(a) << a.error().display();
  std::vector<float> left, right;
  while (true) {
    auto b = a->next_block();
    ASSERT_TRUE(b) << b.error().display();
    if (!*b) break;
    left.insert(left.end(), (*b)->channels[0].begin(), (*b)->channels[0].end());
    right.insert(right.end(), (*b)->channels[1].begin(), (*b)->channels[1].end());
  }
  ASSERT_EQ(left.size(), 6000u);
  for (std::size_t i = 0; i < 6000; ++i) {
    const float l = i < 3000 ? 0.0f : full[0][i - 3000];
    // On the right, samples 0 to 2999 are the first block, 3000 to 3999 are the tone started again
    // from its beginning, and 4000 to 5999 are the filling.
    const float r = i < 3000 ? full[0][i] : i < 4000 ? full[0][i - 3000] : 0.0f;
    ASSERT_NEAR(left[i], l, 1.0 / 32767) << i;
    ASSERT_NEAR(right[i], r, 1.0 / 32767) << i;
  }
}

// AAC takes frames of 1024 samples, and what does not fill one waits in the queue. 1500 samples
// send one frame and leave 476; 600 more make 1076, which sends another and leaves 52. Finish has
// to send those 52 as well, or the count would fall short of 2100.
TEST(Writer, FixedFrameSizeKeepsTheRemainderQueued) {
  if (!has_encoder(AudioCodec::Aac)) GTEST_SKIP();
  OutputSettings s;
  s.container = Container::Mp4;
  s.audio = audio(AudioCodec::Aac);
  Output out;
  auto w = Writer::open(out.sink(), s);
  ASSERT_TRUE(w) << w.error().display();
  ASSERT_TRUE(w->write_audio(tone(2, 1500)));
  EXPECT_EQ(w->queued_samples(), 476u);
  ASSERT_TRUE(w->write_audio(tone(2, 600)));
  EXPECT_EQ(w->queued_samples(), 52u);
  auto counts = std::move(*w).finish();
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(counts->samples, 2100u);
  const auto probe = fixtures::probe(out.save("aac.mp4"), {"-show_streams"});
  EXPECT_EQ(probe["streams"][0]["codec_name"], "aac");
}

// Chapters at frame boundaries of the usual rates land on the nearest millisecond.
TEST(Writer, ChaptersAtCommonFrameRatesRoundToMilliseconds) {
  const std::pair<std::int64_t, std::int64_t> rates[] = {{24, 1}, {25, 1}, {30, 1}, {30000, 1001}, {60, 1}};
  OutputSettings s;
  s.container = Container::Mkv;
  s.audio = audio(AudioCodec::Flac);
  std::vector<std::pair<double, double>> expected;
  std::int64_t cursor_ms = 0;  // readers drop chapters that do not start in ascending order
  for (auto [num, den] : rates) {
    const auto rate = *Rational::make(num, den);
    const auto ms = [&](std::int64_t frames) {
      // The expected time is worked out apart from the writer's own arithmetic. Frame 8 at
      // 30000/1001 is 266.93 ms and becomes 267.
      return static_cast<double>(std::llround(1000.0 * static_cast<double>(frames * den) / static_cast<double>(num)));
    };
    // The first frame past the cursor: the division rounds down and one is added. With the cursor
    // at 400 ms, 25 fps gives 400 * 25 / 1000 + 1 = 11, which is 440 ms.
    std::int64_t frame = cursor_ms * num / (1000 * den) + 1;
    // A step of 400 ms keeps the starts ascending. The second chapter of a rate starts at most one
    // frame plus seven after the cursor, which even at 24 fps is 333 ms, so the next rate begins
    // later.
    cursor_ms += 400;
    for (int k = 0; k < 2; ++k, frame += 7) {
      s.chapters.push_back({std::to_string(num) + "/" + std::to_string(den), {frame, rate}, {frame + 7, rate}});
      expected.emplace_back(ms(frame), ms(frame + 7));
    }
  }
  Output out;
  auto w = Writer::open(out.sink(), s);
  ASSERT_TRUE(w) << w.error().display();
  // 120000 samples are 2.5 s, while the last chapter ends at frame 111 of 60 fps, or 1.85 s.
  ASSERT_TRUE(w->write_audio(tone(2, 120000)));  // longer than the last chapter, which the reader would drop
  ASSERT_TRUE(std::move(*w).finish());
  const auto probe = fixtures::probe(out.save("chapters.mkv"), {"-show_chapters"});
  ASSERT_EQ(probe["chapters"].size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(probe["chapters"][k]["tags"]["title"].get<std::string>());
    // ffprobe gives times as strings in seconds. The tolerance of a thousandth of a millisecond
    // absorbs only the floating-point conversion; a time rounded to the wrong millisecond still
    // fails.
    const auto at = [&](const char* key) { return std::stod(probe["chapters"][k][key].get<std::string>()) * 1000.0; };
    EXPECT_NEAR(at("start_time"), expected[k].first, 1e-3);
    EXPECT_NEAR(at("end_time"), expected[k].second, 1e-3);
  }
}

TEST(Writer, SubtitleTimesInEachSoftFormat) {
  struct Case {
    Container container;
    SoftFormat format;
    const char* codec;
    const char* file;
  };
  // Each container is paired with a soft format it can carry, as MP4, WebM and Matroska name their
  // subtitle codecs differently.
  const Case cases[] = {{Container::Mp4, SoftFormat::Mp4TimedText, "mov_text", "subs.mp4"},
                        {Container::WebM, SoftFormat::WebVtt, "webvtt", "subs.webm"},
                        {Container::Mkv, SoftFormat::SubRip, "subrip", "subs.mkv"}};
  const auto ms = Rational::constant(1000, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    OutputSettings s;
    s.container = c.container;
    // Opus priming would move every WebM time by its pre-skip; a picture keeps times as they are.
    if (c.container == Container::WebM) {
      if (!has_encoder(VideoCodec::Vp9)) continue;
      s.video = video(VideoCodec::Vp9, 30);
    } else {
      s.audio = audio(c.container == Container::Mp4 ? AudioCodec::Aac : AudioCodec::Flac);
    }
    // Both cues start after the last media handed in: 250 ms against 100 ms of sound, or against a
    // single picture at 0. No later frame makes them due, yet they must be in the finished file.
    s.text = TextSettings{"", {{"jeden", {250, ms}, {500, ms}}, {"dwa", {1234, ms}, {766, ms}}}, false, c.format};
    Output out;
    auto w = Writer::open(out.sink(), s);
    ASSERT_TRUE(w) << w.error().display();
    if (s.video) ASSERT_TRUE(w->write_frame(source_frames(1)[0]));
    else ASSERT_TRUE(w->write_audio(tone(2, 4800)));
    ASSERT_TRUE(std::move(*w).finish());
    const auto path = out.save(c.file);
    const auto probe = fixtures::probe(path, {"-select_streams", "s", "-show_streams", "-show_packets"});
    ASSERT_EQ(probe["streams"].size(), 1u);
    EXPECT_EQ(probe["streams"][0]["codec_name"], c.codec);
    // The MP4 muxer fills the gaps between cues with empty samples of its own.
    std::vector<nlohmann::json> cues;
    // An MP4 text sample opens with a two-byte length, so an empty one is exactly 2 bytes long.
    // The shortest real cue is the three letters of the second text, which passes the limit even
    // in the formats without that prefix.
    for (const auto& p : probe["packets"])
      if (std::stoi(p["size"].get<std::string>()) > 2) cues.push_back(p);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0]["pts_time"], "0.250000");
    EXPECT_EQ(cues[0]["duration_time"], "0.500000");
    EXPECT_EQ(cues[1]["pts_time"], "1.234000");
    EXPECT_EQ(cues[1]["duration_time"], "0.766000");
  }
}

// The conversion is milliseconds times rate over 1000, to the nearest tick: 1234 ms at 90000 gives
// 111060. Negative times keep their sign, so -40 ms at 100 is -4.
TEST(Writer, SubtitleTimesFollowTheStreamsTickRate) {
  struct Case {
    std::int64_t ms;
    Rational rate;
    std::int64_t ticks;
  };
  const Case cases[] = {{250, Rational::constant(1000, 1), 250},
                        {250, Rational::constant(1000000, 1), 250000},
                        {1234, Rational::constant(90000, 1), 111060},
                        {1001, Rational::constant(30, 1), 30},  // 30.03 ticks: the nearest
                        {-40, Rational::constant(100, 1), -4}};
  for (const auto& c : cases) EXPECT_EQ(on_stream_ticks(c.ms, c.rate), c.ticks) << c.ms << " at " << c.rate.num();
  // A rate of zero comes back as a time error instead of a tick count.
  EXPECT_EQ(on_stream_ticks(1, Rational::constant(0, 1)).error(),
            MediaError(error::Time{te_time::time::TimeError::NonPositiveRate}));
}

TEST(Writer, SubtitlePayloads) {
  const auto bytes = [](std::string_view s) {
    std::vector<std::byte> v;
    for (char c : s) v.push_back(static_cast<std::byte>(c));
    return v;
  };
  // Matroska and WebM keep the timing in the packet, so the payload is the bare text, line break
  // included, with no cue number or time line.
  EXPECT_EQ(subtitle_payload(SoftFormat::SubRip, "a\nb"), bytes("a\nb"));
  EXPECT_EQ(subtitle_payload(SoftFormat::WebVtt, "ż"), bytes("ż"));
  // The length is given explicitly because the payload begins with a zero byte, at which a plain
  // literal would end. The two bytes 0 and 3 are the text length, high byte first.
  EXPECT_EQ(subtitle_payload(SoftFormat::Mp4TimedText, "abc"), bytes(std::string("\0\3abc", 5)));
  const std::string long_text(70000, 'x');
  // A 16-bit length can state at most 65535 bytes, so the 70000 are cut to that and the prefix
  // makes 65537. The length bytes must state the cut size, FF FF, not the original one.
  const auto cut = subtitle_payload(SoftFormat::Mp4TimedText, long_text);
  ASSERT_EQ(cut.size(), 65537u);
  EXPECT_EQ(cut[0], std::byte{0xFF});
  EXPECT_EQ(cut[1], std::byte{0xFF});
  EXPECT_EQ(ffmpeg_key(MetadataField::Author), "artist");
}

namespace {

// An empty backing is enough to build a frame whose pixels are not in process memory, which the
// writer has to refuse.
class OutsideBacking : public te_types::surface::SurfaceBacking {};

// Fails each write and seek with the same system error, so a test can recognise that very error
// when the writer reports it. It still claims to be seekable, so a refusal cannot come from a sink
// that merely cannot seek.
class FailingSink : public te_media::sink::MediaSink {
 public:
  std::expected<void, fixtures::StreamError> write_all(std::span<const std::byte>) override {
    return std::unexpected(fixtures::StreamError::os(ENOSPC));
  }
  std::expected<std::uint64_t, fixtures::StreamError> seek(fixtures::SeekOrigin) override {
    return std::unexpected(fixtures::StreamError::os(ENOSPC));
  }
  bool is_seekable() override { return true; }
};

// The smallest settings that open: one uncompressed sound track. The refusal cases start from it
// and spoil one thing each, so the error can have just one cause.
OutputSettings pcm_only() {
  OutputSettings s;
  s.container = Container::Mkv;
  s.audio = audio(AudioCodec::Pcm);
  return s;
}

}  // namespace

TEST(Writer, RefusalsCarryTheirTexts) {
  const auto ms = Rational::constant(1000, 1);
  // The expected texts are compared whole, so a change of wording in the library has to be
  // repeated here.
  const std::string unwritable_1 = "dostawa żąda `", unwritable_2 = "`, czego ta granica nie umie zapisać do pliku";
  const std::string time = "znacznik czasu z kontenera nie jest czasem silnika: ";
  const std::string inexact = "wynik nie jest całkowitą liczbą taktów w tej częstotliwości";

  struct OpenCase {
    const char* what;
    OutputSettings settings;
    std::string text;
  };
  // Settings that must be refused by open itself, before the header is written.
  std::vector<OpenCase> opens;
  opens.push_back({"nothing to write", OutputSettings{},
                   "kontener otworzył się i nie ma w nim ani jednej ścieżki, którą silnik umiałby czytać"});
  {
    auto s = pcm_only();
    s.chapters = {{"Zero", {1000, ms}, {1000, ms}}};
    opens.push_back({"empty chapter", s, unwritable_1 + "rozdział `Zero` kończy się przed początkiem" + unwritable_2});
  }
  {
    // Both ends round to 33 ms.
    auto s = pcm_only();
    const auto fps = Rational::constant(30000, 1001);
    // The two ends are different instants, 33.37 ms and 33.40 ms, so this chapter is refused
    // because the check works on the rounded milliseconds.
    s.chapters = {{"Krótki", {1, fps}, {RationalTime{1002, Rational::constant(30000, 1)}}}};
    opens.push_back({"chapter within one millisecond", s,
                     unwritable_1 + "rozdział `Krótki` kończy się przed początkiem" + unwritable_2});
  }
  {
    auto s = pcm_only();
    s.chapters = {{"Bez taktu", {0, Rational::constant(0, 1)}, {10, ms}}};
    opens.push_back({"chapter without a rate", s, time + "częstotliwość musi być dodatnia"});
  }
  {
    auto s = pcm_only();
    // The explicit length keeps the zero byte and what follows it; built from a plain literal, the
    // string would stop at "a" and nothing would be refused. The metadata and language cases below
    // do the same.
    s.chapters = {{std::string("a\0b", 3), {0, ms}, {10, ms}}};
    opens.push_back({"chapter title NUL", s, unwritable_1 + "tytuł rozdziału z bajtem zerowym" + unwritable_2});
  }
  {
    auto s = pcm_only();
    s.metadata = {{MetadataField::Comment, std::string("x\0y", 3)}};
    opens.push_back({"metadata NUL", s, unwritable_1 + "metadana `comment` z bajtem zerowym" + unwritable_2});
  }
  {
    auto s = pcm_only();
    s.text = TextSettings{std::string("p\0l", 3), {}, false, SoftFormat::SubRip};
    opens.push_back({"language NUL", s, unwritable_1 + "język napisów z bajtem zerowym" + unwritable_2});
  }
  {
    auto s = pcm_only();
    s.video = video(VideoCodec::Hevc, 20);
    opens.push_back({"no encoder", s, "ta maszyna nie ma enkodera HEVC programowo"});
  }
  for (auto& c : opens) {
    SCOPED_TRACE(c.what);
    Output out;
    auto w = Writer::open(out.sink(), c.settings);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().display(), c.text);
    EXPECT_TRUE(out.bytes->empty());  // nothing reached the sink
  }

  // The skip stands here because the cases above need neither encoder and should run on every
  // machine.
  if (!has_encoder(VideoCodec::Vp9) || !has_encoder(VideoCodec::Av1)) GTEST_SKIP() << "no VP9 or AV1 encoder";
  OutputSettings s;
  s.container = Container::Mkv;
  s.video = video(VideoCodec::Vp9, 30);
  s.audio = audio(AudioCodec::Pcm);
  // A start of 1/3 s is not a whole number of milliseconds. Open accepts it, and the error appears
  // only when a frame makes the cue due, so the writer can serve the cases in between.
  s.text = TextSettings{"", {{"ułamek", {RationalTime{1, Rational::constant(3, 1)}}, {1, ms}}}, false, SoftFormat::SubRip};
  Output out;
  auto w = Writer::open(out.sink(), s);
  ASSERT_TRUE(w) << w.error().display();
  const auto frames = source_frames(2);
  const auto wide = source_frames(1, PixelFormat::Yuv444P);
  const auto small = source_frames(1, PixelFormat::Yuv420P, 32, 32);
  auto rgba = pool().acquire(PixelFormat::Rgba8, *te_image::size::Size::make(W, H));
  ASSERT_TRUE(rgba);
  const auto rgba_frame = std::move(*rgba).freeze(RationalTime{4, Rational::constant(25, 1)});
  const te_image::frame::Frame outside(te_image::frame::OutsideSurface{{}, std::make_shared<OutsideBacking>()},
                                       *te_image::size::Size::make(W, H), PixelFormat::Yuv420P,
                                       RationalTime{2, Rational::constant(25, 1)});

  // This accepted frame sets the time, 0, that the next ones are compared with.
  ASSERT_TRUE(w->write_frame(frames[0]));
  struct FrameCase {
    const char* what;
    te_image::frame::Frame frame;
    std::string text;
  };
  // All cases go to the same writer, so a refusal must leave it usable. Apart from the two time
  // cases, each frame has a whole tick after 0, so that only its own fault is left to report. 1/50
  // s is half a tick at 25 fps and therefore inexact. The times stay at or below 7/25 = 0.28 s,
  // before the cue at 1/3 s falls due.
  const FrameCase refused[] = {
      {"same time again", frames[0], "znacznik 0 po 0 — strumień cofnął się, a mukser zapisałby to bez słowa"},
      {"between frames", frames[1].with_pts({1, Rational::constant(50, 1)}), time + inexact},
      {"outside surface", outside,
       "nie da się zbudować klatki z wyjścia dekodera: klatka nie ma pikseli w pamięci procesu, a zejście po nie "
       "jest decyzją węzła, nie skutkiem ubocznym odczytu"},
      {"other layout", wide[0].with_pts({3, Rational::constant(25, 1)}),
       "klatka w układzie Yuv444P, a enkoder jest otwarty na `yuv420p` — pakowanie do dostawy jest węzłem "
       "(`te_image::pack`), nie ukrytą konwersją"},
      {"rgba", rgba_frame,
       "klatka w układzie Rgba8, a enkoder jest otwarty na `yuv420p` — pakowanie do dostawy jest węzłem "
       "(`te_image::pack`), nie ukrytą konwersją"},
      {"other size", small[0].with_pts({7, Rational::constant(25, 1)}),
       "klatka 32×32 nie jest rozmiarem dostawy — zmiana rozmiaru to conform, czyli węzeł grafu"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    auto r = w->write_frame(c.frame);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.text);
  }
  auto three = w->write_audio(tone(3, 100));
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error().display(), unwritable_1 + "blok o 3 kanałach, gdy ścieżka ma ich 2" + unwritable_2);
  // The refused block leaves nothing behind in the queue.
  EXPECT_EQ(w->queued_samples(), 0u);
  // The cue at a third of a second is due at the next frame and is not a whole millisecond.
  auto cue = w->write_frame(frames[1].with_pts({10, Rational::constant(25, 1)}));
  ASSERT_FALSE(cue);
  EXPECT_EQ(cue.error().display(), time + inexact);

  // Tracks that were not asked for.
  Output sound;
  auto audio_only = Writer::open(sound.sink(), pcm_only());
  ASSERT_TRUE(audio_only);
  // Writing to a track that was not set up gives the same text as opening with no tracks at all.
  const std::string none = "kontener otworzył się i nie ma w nim ani jednej ścieżki, którą silnik umiałby czytać";
  EXPECT_EQ(audio_only->write_frame(frames[0]).error().display(), none);
  OutputSettings picture_only;
  picture_only.container = Container::Mkv;
  picture_only.video = video(VideoCodec::Av1, 30);
  Output pictures;
  auto video_only = Writer::open(pictures.sink(), picture_only);
  ASSERT_TRUE(video_only) << video_only.error().display();
  EXPECT_EQ(video_only->write_audio(tone(2, 10)).error().display(), none);
  // An SVT-AV1 encoder that never saw a frame closes without hanging, and the file is still finished.
  ASSERT_TRUE(std::move(*video_only).finish());
}

// Where the failure surfaces depends on when buffered bytes reach the sink, so an error from open
// is accepted as long as it is the sink's.
TEST(Writer, SinkFailureIsReportedWithTheSinksError) {
  auto w = Writer::open(std::make_unique<FailingSink>(), pcm_only());
  if (!w) {
    // The header already reached the sink.
    EXPECT_TRUE(w.error().is<error::Io>()) << w.error().display();
    return;
  }
  // A failed packet write names FFmpeg's step; the sink's own error stays kept for the trailer.
  auto packet = w->write_audio(tone(2, 100));
  ASSERT_FALSE(packet);
  EXPECT_EQ(packet.error().get<error::Ffmpeg>()->step, "zapis pakietu do kontenera") << packet.error().display();
  // Finish is called even after the failed write, because it is the step that hands back the
  // sink's own error, here compared down to the ENOSPC value.
  auto r = std::move(*w).finish();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<error::Io>()) << r.error().display();
  EXPECT_EQ(r.error().get<error::Io>()->error, fixtures::StreamError::os(ENOSPC));
}

// Files from the writer report the duration and frame rate that the ffmpeg program's own files of
// the same frames report.
TEST(Writer, DurationAndFrameRateAsFfmpegWritesThem) {
  if (!has_encoder(VideoCodec::Vp9)) GTEST_SKIP() << "no VP9 encoder";
  const auto frames = source_frames(90);
  for (const auto container : {Container::Mp4, Container::Mkv}) {
    const bool mp4 = container == Container::Mp4;
    SCOPED_TRACE(mp4 ? "mp4" : "mkv");
    OutputSettings s;
    s.container = container;
    s.video = video(VideoCodec::Vp9, 40);
    // The encoder's rate has to agree with the frame stamps below. Ninety frames at 30000/1001
    // last 3.003 s, a length that would show up a rate rounded to 30.
    s.video->rate_num = 30000;
    s.video->rate_den = 1001;
    Output out;
    auto w = Writer::open(out.sink(), s);
    ASSERT_TRUE(w) << w.error().display();
    for (std::size_t i = 0; i < frames.size(); ++i)
      ASSERT_TRUE(w->write_frame(frames[i].with_pts(RationalTime{static_cast<std::int64_t>(i), Rational::constant(30000, 1001)})));
    ASSERT_TRUE(std::move(*w).finish());
    const auto ours = out.save(mp4 ? "rate.mp4" : "rate.mkv");
    // The reference has the same size, rate and frame count. Its pictures are not compared, so the
    // fastest encoder settings will do.
    const auto theirs = fixtures::make(mp4 ? "rate-ffmpeg.mp4" : "rate-ffmpeg.mkv",
                                       {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=30000/1001", "-frames:v", "90",
                                        "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-pix_fmt", "yuv420p"});
    const auto a = fixtures::probe(ours, {"-show_streams", "-show_format"});
    const auto b = fixtures::probe(theirs, {"-show_streams", "-show_format"});
    EXPECT_EQ(a["format"]["duration"], b["format"]["duration"]);
    EXPECT_EQ(a["streams"][0]["avg_frame_rate"], b["streams"][0]["avg_frame_rate"]);
    EXPECT_EQ(a["streams"][0]["r_frame_rate"], b["streams"][0]["r_frame_rate"]);
    // Checked for MP4 alone, where each track header has a duration of its own.
    if (mp4) EXPECT_EQ(a["streams"][0]["duration"], b["streams"][0]["duration"]);
    const auto packets = fixtures::probe(ours, {"-show_packets"})["packets"];
    ASSERT_EQ(packets.size(), 90u);
    // The last packet matters most: no later packet shows how long it lasts, so its length has to
    // be written with it.
    for (const auto& p : packets) EXPECT_TRUE(p.contains("duration") && p["duration"].get<std::int64_t>() > 0);
  }
}
