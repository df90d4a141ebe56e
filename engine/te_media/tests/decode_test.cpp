// Sample readers and the decoder thread rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "te_media/decode.hpp"

using namespace te_media::decode;

// Half the processors, rounded down and held between 2 and 8: 5 gives 2, 12 gives 6, and 32 gives
// 8 instead of 16. A count of 0, meaning unknown, gives the minimum.
TEST(Decoder, ThreadCountForProcessors) {
  const std::pair<unsigned, int> cases[] = {{1, 2}, {4, 2}, {5, 2}, {6, 3}, {12, 6}, {32, 8}, {0, 2}};
  for (auto [n, t] : cases) EXPECT_EQ(thread_count_for(n), t) << n;
}

TEST(SampleReaders, ConvertWithoutClamping) {
  const std::uint8_t u8[] = {0, 128, 255};
  EXPECT_EQ(read_u8(u8, 0), -1.0f);
  EXPECT_EQ(read_u8(u8, 1), 0.0f);
  // (255 - 128) / 128 = 0.9921875, so unsigned 8-bit sound never quite reaches 1.
  EXPECT_EQ(read_u8(u8, 2), 0.9921875f);
  const std::int16_t s16[] = {-32768, 16384};
  EXPECT_EQ(read_s16(s16, 0), -1.0f);
  EXPECT_EQ(read_s16(s16, 1), 0.5f);
  const std::int32_t s32[] = {2147483647};
  // A float cannot hold 2147483647 / 2147483648 and rounds it to exactly 1.
  EXPECT_EQ(read_s32(s32, 0), 1.0f);
  const double f64[] = {1.5, 1e300};
  EXPECT_EQ(read_f64(f64, 0), 1.5f);
  EXPECT_TRUE(std::isinf(read_f64(f64, 1)));
  const float f32[] = {2.5f};
  EXPECT_EQ(read_f32(f32, 0), 2.5f);
}

TEST(SampleReaders, OnlyTheTenReadableFormats) {
  EXPECT_TRUE(sample_layout(AV_SAMPLE_FMT_FLTP).planar);
  EXPECT_FALSE(sample_layout(AV_SAMPLE_FMT_S16).planar);
  // A null reader is how sample_layout marks a format that cannot be read.
  EXPECT_EQ(sample_layout(AV_SAMPLE_FMT_S64).reader, nullptr);
  EXPECT_EQ(sample_layout(AV_SAMPLE_FMT_S64P).reader, nullptr);
  EXPECT_EQ(sample_layout(AV_SAMPLE_FMT_NONE).reader, nullptr);
}
