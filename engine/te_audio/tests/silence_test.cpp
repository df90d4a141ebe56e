#include <gtest/gtest.h>

#include <cstring>

#include <te_audio/silence.hpp>

#include "support.hpp"

using namespace te_audio::silence;
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

namespace {

Silences find(const std::vector<float>& mono, std::uint32_t rate, SilenceSettings s, std::size_t chunk = 1000) {
  SilenceFinder f(1, rate, s);
  for (std::size_t at = 0; at < mono.size(); at += chunk) {
    const std::span<const float> p[] = {std::span<const float>(mono).subspan(at, std::min(chunk, mono.size() - at))};
    EXPECT_TRUE(f.push_planes(p));
  }
  return std::move(f).finish();
}

// Segments of constant amplitude (a square wave at that level, so the RMS equals it).
std::vector<float> levels(std::initializer_list<std::pair<std::size_t, float>> parts) {
  std::vector<float> v;
  for (auto [n, a] : parts)
    for (std::size_t i = 0; i < n; ++i) v.push_back(i % 2 ? a : -a);
  return v;
}

}  // namespace

TEST(Silence, SettingsFingerprintAndWindow) {
  EXPECT_EQ((SilenceSettings{-40, 6, 0.5}.fingerprint()), "t-40.00r6.00m0.500");
  struct Case {
    std::uint32_t rate;
    std::size_t window;
  } cases[] = {{48000, 960}, {50, 1}, {99, 1}, {100, 2}};
  for (const auto& c : cases) EXPECT_EQ(SilenceFinder(1, c.rate, {-40, 6, 0}).window(), c.window) << c.rate;
}

TEST(Silence, Ranges) {
  const SilenceSettings s{-40, 6, 0.5};
  // silent first half second, loud after
  EXPECT_EQ(find(levels({{24000, 0}, {24000, 0.5f}}), 48000, s).ranges, (Ranges{{0, 24000}}));
  // ends in silence: the last range ends at the frame count, even off the window grid
  auto tail = find(levels({{9600, 0.5f}, {30001, 0}}), 48000, s);
  EXPECT_EQ(tail.ranges, (Ranges{{9600, 39601}}));
  EXPECT_EQ(tail.frames, 39601u);
  // a silence one window shorter than the minimum goes; exactly the minimum stays
  const SilenceSettings ten_windows{-40, 6, 0.2};  // 9600 samples
  EXPECT_EQ(find(levels({{960, 0.5f}, {8640, 0}, {960, 0.5f}}), 48000, ten_windows).ranges, Ranges{});
  EXPECT_EQ(find(levels({{960, 0.5f}, {9600, 0}, {960, 0.5f}}), 48000, ten_windows).ranges,
            (Ranges{{960, 10560}}));
}

TEST(Silence, Hysteresis) {
  // -40 dB is 0.01; 6 dB higher is about 0.02. A level of 0.015 sits between the two.
  const float between = 0.015f;
  const auto sig = levels({{9600, 0.5f}, {9600, 0.001f}, {9600, between}, {9600, 0.5f}, {9600, between}});
  // With 6 dB of rise the in-between level keeps the silence going and never starts one.
  EXPECT_EQ(find(sig, 48000, {-40, 6, 0}).ranges, (Ranges{{9600, 28800}}));
  // With no rise both thresholds are 0.01, so the in-between level ends the silence.
  EXPECT_EQ(find(sig, 48000, {-40, 0, 0}).ranges, (Ranges{{9600, 19200}}));
}

TEST(Silence, RefusesMismatchedPlanes) {
  SilenceFinder f(2, 48000, {-40, 6, 0});
  std::vector<float> a(10), b(9);
  const std::span<const float> two[] = {a, b};
  EXPECT_EQ(f.push_planes(two).error().message(), "blok ma 9 próbek, a oczekiwano 10");
  const std::span<const float> one[] = {a};
  EXPECT_EQ(f.push_planes(one).error().message(), "blok ma 1 kanałów, a oczekiwano 2");
}

TEST(Silence, BlobRoundTripAndCorruptBlobs) {
  const Silences s{{{100, 200}, {200, 300}}, 1000, 48000};
  const auto blob = s.to_bytes();
  ASSERT_EQ(blob.size(), 28u + 32u);
  EXPECT_EQ(Silences::from_bytes(blob).value(), s);

  auto with = [](Ranges r, std::uint32_t version = 1) {
    auto b = Silences{r, 1000, 48000}.to_bytes();
    std::memcpy(b.data() + 4, &version, 4);
    return b;
  };
  auto cut = [](std::vector<std::uint8_t> b, std::size_t n) { return std::vector<std::uint8_t>(b.begin(), b.begin() + n); };
  auto huge = with({});
  const std::uint64_t count = 0x1000000000000001ull;  // 16 × count wraps around
  std::memcpy(huge.data() + 20, &count, 8);
  struct Case {
    std::vector<std::uint8_t> blob;
    const char* want;
  } cases[] = {
      {cut(blob, 27), "to nie jest zapis ciszy"},
      {with({}, 2), "zapis ciszy w nieznanej wersji"},
      {cut(blob, blob.size() - 1), "zapis ciszy urwany"},
      {huge, "zapis ciszy urwany"},
      {with({{100, 200}, {150, 300}}), "zakresy ciszy nie są rosnące"},
      {with({{100, 100}}), "zakresy ciszy nie są rosnące"},
  };
  for (const auto& c : cases) {
    auto e = Silences::from_bytes(c.blob);
    ASSERT_FALSE(e) << c.want;
    EXPECT_EQ(e.error().message(), std::string("zapis ciszy nie do odczytania: ") + c.want);
  }
  // Only the low 16 bits of the version word count.
  EXPECT_TRUE(Silences::from_bytes(with({{1, 2}}, 0x00070001)));
}

TEST(Silence, DamagedBlobsAreReadOrRefusedNeverTrusted) {
  const auto blob = Silences{{{10, 20}, {30, 40}, {40, 90}}, 100, 48000}.to_bytes();
  for (std::size_t at = 0; at < blob.size(); ++at)
    for (std::uint8_t x : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
      auto bad = blob;
      bad[at] ^= x;
      if (auto s = Silences::from_bytes(bad)) {
        for (std::size_t i = 0; i < s->ranges.size(); ++i) {
          EXPECT_LT(s->ranges[i].first, s->ranges[i].second);
          if (i > 0) EXPECT_LE(s->ranges[i - 1].second, s->ranges[i].first);
        }
      }
      EXPECT_FALSE(Silences::from_bytes(std::span(bad).first(at)) && at < 28);
    }
}
