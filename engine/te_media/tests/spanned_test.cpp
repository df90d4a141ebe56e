// Sources split over several files by ffmpeg's segment muxer play as one.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "te_media/spanned.hpp"

using namespace te_media;
using te_time::rational::Rational;
using te_time::time::RationalTime;

namespace {

// The path that comes back is the pattern itself, so the real names are spelled out here. A
// keyframe every 25 pictures falls exactly on the one second cut, which gives two parts of 25
// pictures. Because timestamps are reset, part 1 starts its own clock near zero again.
std::vector<std::filesystem::path> segments() {
  const auto pattern = fixtures::make("seg%d.mkv", {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=25:duration=2",
                                                    "-f", "lavfi", "-i", "sine=sample_rate=48000:duration=2", "-c:v",
                                                    "ffv1", "-g", "25", "-c:a", "flac", "-f", "segment",
                                                    "-segment_time", "1", "-reset_timestamps", "1"});
  return {pattern.parent_path() / "seg0.mkv", pattern.parent_path() / "seg1.mkv"};
}

// The order of the paths is the order of the parts. Opening takes the handles over, so each call
// needs a fresh set.
spanned::Handles handles(const std::vector<std::filesystem::path>& paths) {
  spanned::Handles h;
  for (const auto& p : paths) h.push_back(fixtures::open_file(p));
  return h;
}

}  // namespace

TEST(SpannedVideo, PlaysAcrossParts) {
  const auto parts = segments();
  auto v = spanned::SpannedVideo::open(handles(parts));
  ASSERT_TRUE(v) << v.error().display();
  ASSERT_EQ(v->layout().size(), 2u);
  EXPECT_EQ(v->layout()[0].first, 0u);
  EXPECT_EQ(v->total(), 50u);
  te_image::pool::FramePool pool(64ull << 20);
  // Part 0 holds frames 0 to 24, so frame 25 is the first picture of part 1. Its time must be 1000
  // ms on the joined clock, although its own file starts again near zero.
  auto joined = v->frame(25, pool);
  ASSERT_TRUE(joined) << joined.error().display();
  EXPECT_EQ(joined->pts(), (RationalTime{1000, Rational::constant(1000, 1)}));
  auto alone = reader::VideoReader::over(fixtures::open_file(parts[1]), std::nullopt);
  auto own = alone->frame(0, pool);
  // FFV1 is lossless, so the joined picture must equal frame 0 of part 1 opened alone, byte for
  // byte.
  const auto a = (*joined->cpu())->bytes(), b = (*own->cpu())->bytes();
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
  // At 25 pictures a second each lasts 40 ms: frame 24 covers 960 up to 1000 ms, so 999 ms still
  // shows it and exactly 1 s shows frame 25.
  EXPECT_EQ(v->frame_at(RationalTime{1, Rational::constant(1, 1)}), 25u);
  EXPECT_EQ(v->frame_at(RationalTime{999, Rational::constant(1000, 1)}), 24u);
  EXPECT_EQ(v->frame(50, pool).error().display(), "nie ma klatki 50 — indeks naliczył ich 50");

  EXPECT_TRUE(spanned::SpannedVideo::open({}).error().is<error::NoParts>());
  // Parts are numbered from 0, so the message names the second file as part 1.
  auto mismatch = spanned::SpannedVideo::open(handles({parts[0], fixtures::bframes_mp4()}));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().display(), "część 1 nie pasuje do pierwszej: kodek — to nie jest jedno nagranie");
}

TEST(SpannedAudio, ContinuesIntoTheNextPartAndRefusesOtherRates) {
  const auto parts = segments();
  auto a = spanned::SpannedAudio::open(handles(parts));
  ASSERT_TRUE(a) << a.error().display();
  // Starting 10 ms before the nominal cut makes the reading cross from part 0 into part 1.
  ASSERT_TRUE(a->seek_to(RationalTime{990, Rational::constant(1000, 1)}));
  std::int64_t samples = 0;
  std::optional<RationalTime> second_part;
  while (auto b = a->next_block()) {
    ASSERT_TRUE(b);
    // A successful result without a block marks the end of the last part.
    if (!*b) break;
    // Keeps the time of the first block that is not earlier than the start of part 1.
    if (!second_part && !((*b)->time < a->starts()[1])) second_part = (*b)->time;
    samples += static_cast<std::int64_t>((*b)->samples());
  }
  ASSERT_TRUE(second_part);
  // Part 1 begins where part 0's audio ends, and its first block carries that time.
  EXPECT_EQ(*second_part, a->starts()[1]);
  EXPECT_NEAR(static_cast<double>((a->starts()[1].ticks)), 1000.0, 100.0);
  // From 0.99 s to the end at 2 s is 1.01 s, or 48480 samples. The tolerance of 4800 samples
  // allows for block edges and an inexact cut.
  EXPECT_NEAR(static_cast<double>(samples), 1.01 * 48000, 0.1 * 48000);

  const auto other = fixtures::make("tone44k.mka", {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=0.5", "-c:a", "flac"});
  auto refused = spanned::SpannedAudio::open(handles({parts[0], other}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "część 1 nie pasuje do pierwszej: częstotliwość próbkowania — to nie jest jedno nagranie");
}
