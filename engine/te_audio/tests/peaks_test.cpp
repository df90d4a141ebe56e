/*
 * Checks the peak pyramid: per-channel minimum, maximum and RMS over buckets of 256 frames, with
 * each higher level merging pairs from the one under it. Samples go through a PeakBuilder in
 * chunks, and finish turns the builder into a PeakPyramid that is then queried or written to
 * bytes. Results are compared with a plain loop over the same samples. The later tests read the
 * bytes back, whole and damaged, and expect a refusal or a pyramid whose size is consistent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <te_audio/peaks.hpp>

using namespace te_audio::peaks;

namespace {

// Feeds the planes in pieces of chunk frames, the last one shorter if need be. There must be at
// least one plane, all as long as the first, and chunk must not be 0 or the loop would not
// advance.
PeakPyramid build(const std::vector<std::vector<float>>& planes, std::size_t chunk) {
  PeakBuilder b(static_cast<std::uint16_t>(planes.size()), 48000);
  const std::size_t n = planes[0].size();
  for (std::size_t at = 0; at < n; at += chunk) {
    std::vector<std::span<const float>> spans;
    for (const auto& p : planes) spans.emplace_back(p.data() + at, std::min(chunk, n - at));
    EXPECT_TRUE(b.push_planes(spans));
  }
  return std::move(b).finish();
}

}  // namespace

TEST(Peaks, LevelZeroMatchesAPlainLoop) {
  // A fixed seed keeps the samples the same from run to run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<std::vector<float>> planes(2, std::vector<float>(5000));
  for (auto& p : planes)
    for (auto& x : p) x = d(rng);
  // Pushed in uneven chunks, so buckets straddle pushes.
  const PeakPyramid p = build(planes, 333);
  // 5000 / 256 is 19.5, rounded up to 20; the last bucket holds only 136 frames.
  ASSERT_EQ(p.bucket_count(0), 20u);
  for (std::size_t t = 0; t < 20; ++t)
    for (std::size_t c = 0; c < 2; ++c) {
      float mn = INFINITY, mx = -INFINITY;
      // The comparison below is exact, so the sum is kept in double and narrowed to float once,
      // after the root.
      double sq = 0;
      std::size_t n = 0;
      for (std::size_t i = t * 256; i < std::min<std::size_t>((t + 1) * 256, 5000); ++i, ++n) {
        mn = std::min(mn, planes[c][i]);
        mx = std::max(mx, planes[c][i]);
        sq += double(planes[c][i]) * planes[c][i];
      }
      // Buckets are interleaved by channel: time index times channel count, plus channel.
      const Bucket& b = p.levels[0][t * 2 + c];
      EXPECT_EQ(b.min, mn);
      EXPECT_EQ(b.max, mx);
      // Divides by the frames really seen, 136 in the last bucket, since 256 would understate its
      // level.
      EXPECT_EQ(b.rms, static_cast<float>(std::sqrt(sq / n)));
    }
  // Every upper bucket covers its 2^k level-0 buckets.
  for (std::size_t k = 1; k < p.levels.size(); ++k)
    for (std::size_t t = 0; t < p.bucket_count(k); ++t) {
      float mx = -INFINITY;
      // The range is clipped to level 0: for k = 3 and t = 2 it would run from 16 to 23 but stops
      // after 19.
      for (std::size_t u = t << k; u < std::min((t + 1) << k, p.bucket_count(0)); ++u)
        mx = std::max(mx, p.levels[0][u * 2].max);
      EXPECT_EQ(p.levels[k][t * 2].max, mx);
    }
}

TEST(Peaks, LevelsAndWindows) {
  // 1000 frames make 4 buckets, then 2, then 1, where the pyramid ends; asking for a level beyond
  // that counts 0.
  const PeakPyramid p = build({std::vector<float>(1000, 0.5f)}, 1000);
  EXPECT_EQ(p.bucket_count(0), 4u);
  EXPECT_EQ(p.bucket_count(1), 2u);
  EXPECT_EQ(p.bucket_count(2), 1u);
  EXPECT_EQ(p.bucket_count(3), 0u);
  EXPECT_EQ(p.frames, 1000u);
  EXPECT_EQ(build({std::vector<float>(256, 0.1f)}, 256).levels.size(), 1u);
  // The arguments are level, first bucket and end bucket. A reversed range is empty, an end past
  // the level is clipped (3 to 10 leaves bucket 3), and a level that does not exist is empty too.
  EXPECT_TRUE(p.window(0, 2, 1).empty());
  EXPECT_EQ(p.window(0, 3, 10).size(), 1u);
  EXPECT_TRUE(p.window(9, 0, 1).empty());

  // NaN takes no part in minimum and maximum, which then read 0 instead of infinities, but it
  // still shows in the RMS.
  const PeakPyramid nan = build({std::vector<float>(256, NAN)}, 256);
  EXPECT_EQ(nan.levels[0][0].min, 0.0f);
  EXPECT_EQ(nan.levels[0][0].max, 0.0f);
  EXPECT_TRUE(std::isnan(nan.levels[0][0].rms));
}

TEST(Peaks, RefusesMismatchedPlanesWithoutChange) {
  PeakBuilder b(2, 48000);
  std::vector<float> l(100), r(99);
  const std::span<const float> two[] = {l, r};
  auto e = b.push_planes(two);
  ASSERT_FALSE(e);
  // The first plane sets the expected length, so the second one is reported.
  EXPECT_EQ(e.error().message(), "blok ma 99 próbek, a oczekiwano 100");
  const std::span<const float> one[] = {l};
  EXPECT_EQ(b.push_planes(one).error().message(), "blok ma 1 kanałów, a oczekiwano 2");
  // Neither refused push added frames, not even from the plane that was long enough.
  EXPECT_EQ(std::move(b).finish().frames, 0u);
}

TEST(Peaks, BlobRoundTripAndCorruptBlobs) {
  std::vector<float> a(700), b(700);
  for (std::size_t i = 0; i < 700; ++i) a[i] = std::sin(i * 0.1f), b[i] = std::cos(i * 0.07f);
  const PeakPyramid p = build({a, b}, 700);
  const auto blob = p.to_bytes();
  // A 32-byte header, then 12 bytes per level-0 bucket. Here 3 buckets × 2 channels give 32 + 72 =
  // 104 bytes. Higher levels are not stored, so the equality below shows that reading rebuilds
  // them.
  ASSERT_EQ(blob.size(), 32 + 12 * p.levels[0].size());
  auto back = PeakPyramid::from_bytes(blob).value();
  EXPECT_EQ(back.levels, p.levels);
  EXPECT_EQ(back.frames, p.frames);
  EXPECT_EQ(back.rate, p.rate);
  EXPECT_EQ(back.channels, p.channels);

  // Overwrites bytes in a copy, leaving the length as it was, so a case fails for the patched
  // field alone.
  auto patched = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    auto c = blob;
    std::memcpy(c.data() + at, bytes.data(), bytes.size());
    return c;
  };
  // A count of 3 cannot be split over 2 channels, and zero channels get the same refusal. The last
  // count, 2^63, is even and passes that check, but times 12 it wraps to 0 in 64 bits.
  struct Case {
    std::vector<std::uint8_t> blob;
    const char* want;
  } cases[] = {
      {std::vector<std::uint8_t>(blob.begin(), blob.begin() + 31), "to nie jest zapis piramidy"},
      {patched(0, {'T', 'E', 'P', 'X'}), "to nie jest zapis piramidy"},
      {patched(4, {2, 0}), "zapis piramidy w nieznanej wersji"},
      {patched(12, {0, 2, 0, 0}), "zapis piramidy o innym kubełku"},
      {patched(24, {3, 0, 0, 0, 0, 0, 0, 0}), "liczba kubełków nie dzieli się na kanały"},
      {patched(6, {0, 0}), "liczba kubełków nie dzieli się na kanały"},
      {std::vector<std::uint8_t>(blob.begin(), blob.end() - 1), "zapis piramidy urwany"},
      // a count whose byte size overflows must not pass the length check
      {patched(24, {0, 0, 0, 0, 0, 0, 0, 0x80}), "zapis piramidy urwany"},
  };
  for (const auto& c : cases) {
    auto e = PeakPyramid::from_bytes(c.blob);
    ASSERT_FALSE(e) << c.want;
    EXPECT_EQ(e.error().message(), std::string("zapis fali nie do odczytania: ") + c.want);
  }
  auto longer = blob;
  // Trailing bytes are tolerated; only a blob that is too short is refused.
  longer.push_back(9);
  EXPECT_TRUE(PeakPyramid::from_bytes(longer));
}

TEST(Peaks, DamagedBlobsAreReadOrRefusedNeverTrusted) {
  std::vector<float> a(600);
  for (std::size_t i = 0; i < 600; ++i) a[i] = std::sin(i * 0.3f);
  const auto blob = build({a}, 600).to_bytes();
  for (std::size_t at = 0; at < blob.size(); ++at)
    for (std::uint8_t x : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
      auto bad = blob;
      // Flips the lowest bit, the highest bit and then all bits of each byte in turn. Flipped
      // sample data may still be read, so acceptance is no failure in itself.
      bad[at] ^= x;
      if (auto p = PeakPyramid::from_bytes(bad)) {
        EXPECT_EQ(p->to_bytes().size(), 32 + 12 * p->levels[0].size());
        // An accepted pyramid must not claim more buckets than the blob had bytes for.
        EXPECT_LE(p->levels[0].size() * 12 + 32, bad.size());
      }
      // Prefixes shorter than the 32-byte header must be refused; longer ones are parsed too, but
      // their result is not judged.
      EXPECT_FALSE(PeakPyramid::from_bytes(std::span(bad).first(at)) && at < 32);
    }
}
