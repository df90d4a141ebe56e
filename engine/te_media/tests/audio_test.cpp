// The audio reader is sample-exact against the ffmpeg program after seeks.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.hpp"
#include "te_media/reader.hpp"

using namespace te_media;
using te_time::rational::Rational;
using te_time::time::RationalTime;

namespace {

// Has ffmpeg decode the file's first audio stream to raw 32-bit floats, channels interleaved, as
// the reference the reader must match bit for bit. The "file:" prefix keeps ffmpeg from taking
// part of a path for a protocol name, and -nostdin keeps it from reading the test's input.
std::vector<float> oracle_f32(const std::filesystem::path& p) {
  auto [status, out] = fixtures::run({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + p.string(), "-map",
                                      "0:a:0", "-f", "f32le", "-"});
  std::vector<float> v(out.size() / 4);
  // Copied rather than cast, since the output is a plain byte buffer. The bytes are little-endian
  // (f32le), so the values are right on a little-endian host.
  std::memcpy(v.data(), out.data(), v.size() * 4);
  return v;
}

// Two seconds of stereo PCM. Two channels matter, because collect and the oracle's indexing both
// count two values per sample.
std::filesystem::path wav_48k() {
  return fixtures::make("tone48k.wav", {"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000:duration=2",
                                        "-ac", "2", "-c:a", "pcm_s16le"});
}


// Reads from the reader until n samples per channel were collected, interleaved.
std::vector<float> collect(reader::AudioReader& r, std::size_t n, std::optional<RationalTime>* first_time) {
  std::vector<float> out;
  bool first = true;
  // Counts interleaved values, hence n * 2 for stereo. Blocks are taken whole, so the last one can
  // overshoot n and is cut after the loop.
  while (out.size() < n * 2) {
    auto b = r.next_block();
    EXPECT_TRUE(b) << b.error().display();
    // An error and the end of the stream both stop the loop, but only the error has already been
    // recorded as a failure.
    if (!b || !*b) break;
    if (first && first_time) *first_time = (*b)->time;
    first = false;
    for (std::size_t i = 0; i < (*b)->samples(); ++i)
      for (const auto& ch : (*b)->channels) out.push_back(ch[i]);
  }
  // The minimum keeps resize from padding a short read with zeros, so a caller's size check still
  // sees that samples are missing.
  out.resize(std::min(out.size(), n * 2));
  return out;
}

}  // namespace

TEST(AudioReader, SampleExactAfterSeekOracle) {
  struct Case {
    std::filesystem::path path;
    RationalTime seek;
  };
  // The seek times use different rates, whole seconds and milliseconds, so the reader must rescale
  // to the stream's own time base.
  const Case cases[] = {
      {wav_48k(), RationalTime{1, Rational::constant(1, 1)}},
      {fixtures::av_mkv(), RationalTime{500, Rational::constant(1000, 1)}},
  };
  for (const auto& c : cases) {
    auto r = reader::AudioReader::over(fixtures::open_file(c.path), std::nullopt);
    ASSERT_TRUE(r) << r.error().display();
    const auto oracle = oracle_f32(c.path);
    // Times count from the file's earliest stream start (here the first packet).
    const std::int64_t first = r->stream_index().first_timestamp;
    std::optional<RationalTime> t0;
    const auto head = collect(*r, 4800, &t0);
    ASSERT_TRUE(t0);
    // When the file starts below zero, the first block begins at packet time 0, which is -first on
    // the reader's clock. With first at -7 the block's time is 7 ticks.
    EXPECT_EQ(t0->ticks, first < 0 ? -first : 0) << c.path;
    // The three-argument std::equal does not know where the oracle ends, so its length has to be
    // checked first.
    ASSERT_LE(head.size(), oracle.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), oracle.begin())) << c.path;

    ASSERT_TRUE(r->seek_to(c.seek));
    std::optional<RationalTime> at;
    const auto got = collect(*r, 4800, &at);
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, c.seek) << c.path;
    ASSERT_EQ(got.size(), 9600u);
    // The ffmpeg program's sample 0 lies at packet time 0.
    const auto tb = r->stream_info().time_base;
    const auto local = *c.seek.rescaled_to(tb);
    // Converts the seek time into an index into the oracle. Adding first turns the reader's clock
    // back into packet time. With 1000 ticks per second and first at -7, a seek to 500 ms gives
    // 493 ticks, which is sample 23664 at 48000 Hz.
    const auto at_zero = *RationalTime{local.ticks + first, tb}.rescaled_to(Rational::constant(48000, 1));
    const std::size_t first_sample = static_cast<std::size_t>(at_zero.ticks);
    // The assertion stops at the first difference instead of reporting thousands that follow from
    // it.
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], oracle[first_sample * 2 + i]) << c.path << " sample " << i;
  }
}

TEST(AudioReader, EndBeforeStartAndGivenIndexes) {
  auto r = reader::AudioReader::over(fixtures::open_file(wav_48k()), std::nullopt);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->seek_to(RationalTime{-5, Rational::constant(1, 1)}));
  auto b = r->next_block();
  ASSERT_TRUE(b && *b);
  EXPECT_EQ((*b)->time.ticks, 0);  // before the first packet: the first block whole
  // Three seconds lies past the end of the two-second file. The seek itself succeeds, and the end
  // shows as a result that holds no block; asking again must give the same.
  ASSERT_TRUE(r->seek_to(RationalTime{3, Rational::constant(1, 1)}));
  auto end = r->next_block();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  EXPECT_FALSE(*r->next_block());

  // An index of another file's layout does not fit.
  auto other = reader::AudioReader::over(fixtures::open_file(fixtures::av_mkv()), std::nullopt);
  ASSERT_TRUE(other);
  auto refused = reader::AudioReader::over(fixtures::open_file(wav_48k()), other->media_index());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "część 0 nie pasuje do pierwszej: indeks jest dla innej ścieżki dźwiękowej — to nie jest jedno nagranie");
  // The index comes from a reader that has already run to its end, which must not make it unfit
  // for the same sound.
  auto reused = reader::AudioReader::over(fixtures::open_file(wav_48k()), r->media_index());
  EXPECT_TRUE(reused);

  auto video_only = reader::AudioReader::over(fixtures::open_file(fixtures::bframes_mp4()), std::nullopt);
  ASSERT_FALSE(video_only);
  EXPECT_TRUE(video_only.error().is<error::NoReadableStream>());
}

// Sound that starts after the picture keeps its offset: both readers count from the earliest
// start of the file's streams.
TEST(AudioReader, SoundAfterPictureKeepsItsOffset) {
  for (const std::string ext : {"mkv", "mp4", "ts"}) {
    SCOPED_TRACE(ext);
    const auto path = fixtures::make("offset." + ext, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1",
                                                       "-itsoffset", "0.5", "-f", "lavfi", "-i",
                                                       "sine=sample_rate=48000:duration=1", "-c:v", "mpeg4", "-c:a",
                                                       "aac"});
    const auto streams = fixtures::probe(path, {"-show_streams"})["streams"];
    double video_start = 0, audio_start = 0;
    for (const auto& s : streams)
      (s["codec_type"] == "video" ? video_start : audio_start) = std::stod(s["start_time"].get<std::string>());
    // Confirms that the container kept the offset, without which the checks below would prove
    // nothing. The bound is below 0.5 because an encoder's priming samples can move the sound's
    // start a little earlier.
    ASSERT_GT(audio_start - video_start, 0.4);

    auto v = reader::VideoReader::over(fixtures::open_file(path), std::nullopt);
    ASSERT_TRUE(v) << v.error().display();
    te_image::pool::FramePool pool(16ull << 20);
    auto f = v->frame(0, pool);
    ASSERT_TRUE(f) << f.error().display();
    EXPECT_EQ(f->pts().ticks, 0);
    EXPECT_EQ(v->frame_at(RationalTime{0, Rational::constant(1, 1)}), 0u);

    auto a = reader::AudioReader::over(fixtures::open_file(path), std::nullopt);
    ASSERT_TRUE(a) << a.error().display();
    auto b = a->next_block();
    ASSERT_TRUE(b && *b);
    // The rate is in ticks per second as num/den, so seconds are ticks * den / num: 24000 ticks at
    // 48000/1 are 0.5 s.
    const double first = static_cast<double>((*b)->time.ticks) * (*b)->time.rate.den() / (*b)->time.rate.num();
    // The tolerance is just over one millisecond, enough for a container that rounds its
    // timestamps to milliseconds.
    EXPECT_NEAR(first, audio_start - video_start, 0.0011);
    // A seek to a time of the picture's clock lands there in the sound.
    ASSERT_TRUE(a->seek_to(RationalTime{1, Rational::constant(1, 1)}));
    auto at = a->next_block();
    ASSERT_TRUE(at && *at);
    // The inner parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((*at)->time, (RationalTime{1, Rational::constant(1, 1)}));
  }
}
