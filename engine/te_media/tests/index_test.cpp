// Packet indexes against ffprobe's packet list, and the finishing rules on made-up packets.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "te_media/index.hpp"

using namespace te_media;
using index::IndexEntry;
using index::RateEstimate;
using te_time::rational::Rational;

namespace {
index::StreamIndex finish_of(std::vector<std::pair<std::int64_t, std::int64_t>> packets, Rational tb) {
  index::Building b;
  b.time_base = tb;
  for (auto [ts, d] : packets) b.entries.push_back(IndexEntry{std::nullopt, ts, d, 1, false});
  return index::finish(0, std::move(b));
}
}  // namespace

TEST(IndexFinish, SortsCompletesAndEstimates) {
  const auto one = Rational::constant(1, 1);
  auto b = finish_of({{0, 0}, {3, 0}, {1, 0}, {2, 0}}, one);
  ASSERT_EQ(b.entries.size(), 4u);
  for (std::int64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(b.entries[i].timestamp, i);
    EXPECT_EQ(b.entries[i].duration, 1);
  }
  EXPECT_EQ(b.rate, (RateEstimate{RateEstimate::Kind::Constant, Rational::constant(1, 1), 0, 0}));

  const auto ntsc = finish_of({{0, 1001}, {1001, 1001}, {2002, 1001}, {3003, 500}}, Rational::constant(30000, 1));
  EXPECT_EQ(ntsc.rate.kind, RateEstimate::Kind::Constant);
  EXPECT_EQ(ntsc.rate.rate, Rational::constant(30000, 1001));

  const auto mixed = finish_of({{0, 1000}, {1000, 1001}, {2001, 1000}}, Rational::constant(30000, 1));
  EXPECT_EQ(mixed.rate, (RateEstimate{RateEstimate::Kind::Variable, Rational::constant(1, 1), 1000, 1001}));

  const auto single = finish_of({{42, 0}}, one);
  EXPECT_EQ(single.rate.kind, RateEstimate::Kind::NoEstimate);
  EXPECT_EQ(single.entries[0].duration, 0);
  EXPECT_EQ(single.first_timestamp, 42);

  const auto empty = finish_of({}, one);
  EXPECT_TRUE(empty.entries.empty() && empty.keyframes.empty());
  EXPECT_EQ(empty.first_timestamp, 0);
  EXPECT_EQ(empty.rate.kind, RateEstimate::Kind::NoEstimate);
}

TEST(MediaIndex, PacketsMatchFfprobeOracle) {
  for (const auto& path : {fixtures::bframes_mp4(), fixtures::av_mkv()}) {
    auto c = container::Container::open(fixtures::open_file(path));
    ASSERT_TRUE(c);
    const std::uint32_t streams[] = {0, 7};
    auto idx = index::MediaIndex::build_for(*c, streams);
    ASSERT_TRUE(idx) << idx.error().display();
    EXPECT_EQ(idx->streams().size(), 1u);
    const auto* s = idx->stream(0);
    ASSERT_NE(s, nullptr);
    auto packets = fixtures::probe(path, {"-select_streams", "0", "-show_packets"})["packets"];
    std::vector<std::int64_t> expected;
    std::size_t keys = 0;
    for (const auto& p : packets) {
      expected.push_back(p.contains("pts") ? p["pts"].get<std::int64_t>() : p["dts"].get<std::int64_t>());
      if (p["flags"].get<std::string>()[0] == 'K') ++keys;
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(s->entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(s->entries[i].timestamp, expected[i]);
    EXPECT_EQ(s->keyframes.size(), keys);
    EXPECT_EQ(s->first_timestamp, expected.front());
  }
}

TEST(MediaIndex, ConstantNtscRateAndSequentialRefusal) {
  auto c = container::Container::open(fixtures::open_file(fixtures::bframes_mp4()));
  ASSERT_TRUE(c);
  const std::uint32_t streams[] = {0};
  auto idx = index::MediaIndex::build_for(*c, streams);
  ASSERT_TRUE(idx);
  EXPECT_EQ(idx->stream(0)->rate, (RateEstimate{RateEstimate::Kind::Constant, Rational::constant(30000, 1001), 0, 0}));

  auto seq = container::Container::open(fixtures::open_file(fixtures::bframes_mp4(), false));
  ASSERT_TRUE(seq);
  auto refused = index::MediaIndex::build_for(*seq, streams);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "zbudowanie indeksu mediów wymaga przewijania, a uchwyt jest sekwencyjny");
}
