// Packet indexes against ffprobe's packet list, and the finishing rules on made-up packets.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "te_media/index.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

using namespace te_media;
using index::IndexEntry;
using index::RateEstimate;
using te_time::rational::Rational;

namespace {
// Runs the finishing step on bare timestamp and duration pairs, without a container. No entry has
// a byte position or a keyframe mark, so these tests say nothing about how keyframes are
// collected, except that an empty index has none.
index::StreamIndex finish_of(std::vector<std::pair<std::int64_t, std::int64_t>> packets, Rational tb) {
  index::Building b;
  b.time_base = tb;
  for (auto [ts, d] : packets) b.entries.push_back(IndexEntry{std::nullopt, ts, d, 1, false});
  return index::finish(0, std::move(b));
}
}  // namespace

TEST(IndexFinish, SortsCompletesAndEstimates) {
  const auto one = Rational::constant(1, 1);
  // The packets arrive out of order and without durations. After sorting, each duration is the gap
  // to the next timestamp. The last packet has no next one, yet must also end up with 1.
  auto b = finish_of({{0, 0}, {3, 0}, {1, 0}, {2, 0}}, one);
  ASSERT_EQ(b.entries.size(), 4u);
  for (std::int64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(b.entries[i].timestamp, i);
    EXPECT_EQ(b.entries[i].duration, 1);
  }
  EXPECT_EQ(b.rate, (RateEstimate{RateEstimate::Kind::Constant, Rational::constant(1, 1), 0, 0}));

  // The time base counts 30000 ticks a second, so steps of 1001 ticks give 30000/1001 frames a
  // second. The shorter last packet, 500 ticks, must not turn the rate into a variable one.
  const auto ntsc = finish_of({{0, 1001}, {1001, 1001}, {2002, 1001}, {3003, 500}}, Rational::constant(30000, 1));
  EXPECT_EQ(ntsc.rate.kind, RateEstimate::Kind::Constant);
  EXPECT_EQ(ntsc.rate.rate, Rational::constant(30000, 1001));

  // A difference of a single tick is enough for a variable rate. The estimate then carries the
  // shortest and longest step, 1000 and 1001 ticks, and its rate field is expected to be 1/1.
  const auto mixed = finish_of({{0, 1000}, {1000, 1001}, {2001, 1000}}, Rational::constant(30000, 1));
  EXPECT_EQ(mixed.rate, (RateEstimate{RateEstimate::Kind::Variable, Rational::constant(1, 1), 1000, 1001}));

  // One packet has no neighbour to measure against, so its duration stays 0 and no rate is
  // estimated, but its timestamp still becomes the first one.
  const auto single = finish_of({{42, 0}}, one);
  EXPECT_EQ(single.rate.kind, RateEstimate::Kind::NoEstimate);
  EXPECT_EQ(single.entries[0].duration, 0);
  EXPECT_EQ(single.first_timestamp, 42);

  // An empty stream is a valid result, not an error: the first timestamp falls back to 0.
  const auto empty = finish_of({}, one);
  EXPECT_TRUE(empty.entries.empty() && empty.keyframes.empty());
  EXPECT_EQ(empty.first_timestamp, 0);
  EXPECT_EQ(empty.rate.kind, RateEstimate::Kind::NoEstimate);
}

TEST(MediaIndex, PacketsMatchFfprobeOracle) {
  for (const auto& path : {fixtures::bframes_mp4(), fixtures::av_mkv()}) {
    auto c = container::Container::open(fixtures::open_file(path));
    ASSERT_TRUE(c);
    // Stream 7 is requested along with stream 0, yet the build succeeds and holds one index. A
    // number without a matching stream is left out and does not fail the call.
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
      // Packets without a pts are expected under their dts, so the index has to make the same
      // substitution for the lists to agree.
      expected.push_back(p.contains("pts") ? p["pts"].get<std::int64_t>() : p["dts"].get<std::int64_t>());
      // The first character of ffprobe's flags field is K for a keyframe.
      if (p["flags"].get<std::string>()[0] == 'K') ++keys;
    }
    // ffprobe lists packets in file order, where B-frames put the pts out of sequence. The index
    // is ordered by timestamp, so the expected list is sorted before the two are compared.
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

  // Opening the container works on a sequential handle too. The refusal comes from the index
  // build, which has to move back after reading the packets.
  auto seq = container::Container::open(fixtures::open_file(fixtures::bframes_mp4(), false));
  ASSERT_TRUE(seq);
  auto refused = index::MediaIndex::build_for(*seq, streams);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "zbudowanie indeksu mediów wymaga przewijania, a uchwyt jest sekwencyjny");
}

// Camcorder and broadcast containers and MP4 with AAC priming: every packet from the true start.
TEST(MediaIndex, EveryPacketFromTheTrueStartOfEachContainer) {
  // The offset of 10 seconds moves the timestamps well away from zero, so an index that assumes a
  // start at 0 would show up here.
  const auto h264_ts = fixtures::make("index-h264.ts", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2",
                                                        "-c:v", "libx264", "-bf", "2", "-g", "25", "-output_ts_offset",
                                                        "10"});
  const auto mpeg2_ps = fixtures::make("index-mpeg2.mpg", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2",
                                                           "-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-f", "vob"});
  const auto aac_mp4 = fixtures::make("index-aac.m4a", {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1",
                                                        "-c:a", "aac"});
  for (const auto& path : {h264_ts, mpeg2_ps, aac_mp4}) {
    SCOPED_TRACE(path.filename().string());
    auto c = container::Container::open(fixtures::open_file(path));
    ASSERT_TRUE(c);
    const std::uint32_t streams[] = {0};
    auto idx = index::MediaIndex::build_for(*c, streams);
    ASSERT_TRUE(idx) << idx.error().display();
    const auto* s = idx->stream(0);
    ASSERT_NE(s, nullptr);
    auto packets = fixtures::probe(path, {"-select_streams", "0", "-show_packets"})["packets"];
    std::vector<std::pair<std::int64_t, bool>> expected;
    std::size_t positions = 0;
    for (const auto& p : packets) {
      expected.emplace_back(p.contains("pts") ? p["pts"].get<std::int64_t>() : p["dts"].get<std::int64_t>(),
                            p["flags"].get<std::string>()[0] == 'K');
      if (p.contains("pos")) ++positions;
    }
    // Just the timestamps are compared, and the sort is stable, so packets with equal timestamps
    // keep their file order and each keyframe flag stays with its own packet.
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });
    ASSERT_EQ(s->entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(s->entries[i].timestamp, expected[i].first) << i;
      EXPECT_EQ(s->entries[i].keyframe, expected[i].second) << i;
    }
    EXPECT_TRUE(s->entries.front().keyframe);
    std::size_t known = 0;
    // A bool adds 0 or 1, so this counts the entries with a known byte position. The total must
    // equal the number of packets for which ffprobe reports a pos.
    for (const auto& e : s->entries) known += e.byte_position.has_value();
    EXPECT_EQ(known, positions);
    // The container is left at its true start: the first packet read is the first packet again.
    auto packet = container::Packet::make();
    ASSERT_TRUE(packet);
    ASSERT_GE(av_read_frame(c->context(), packet->get()), 0);
    // Sorting touched the copied timestamps, not the packets themselves, so packets[0] is still
    // the first packet in file order, which need not have the lowest timestamp.
    EXPECT_EQ(packet->get()->pts, packets[0].contains("pts") ? packets[0]["pts"].get<std::int64_t>()
                                                             : packets[0]["dts"].get<std::int64_t>());
  }
}
