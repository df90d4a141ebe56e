/*
 * Checks the matrices that convert one channel layout to another: the default mixes, explicit
 * channel mappings, and applying a matrix to a block. Coefficients are stored one output channel
 * after another, with one entry per input channel in each row. Refusals are checked by their
 * literal message.
 */
#include <gtest/gtest.h>

#include <te_audio/channels.hpp>

#include "support.hpp"

using namespace te_audio::channels;
using te_audio::block::BlockPool;
using te_audio::test::block_of;
using te_types::channels::ChannelLayout;

namespace {
const ChannelLayout mono = ChannelLayout::from_mask(0b100);         // FC
const ChannelLayout stereo = ChannelLayout::from_mask(0b11);        // FL FR
const ChannelLayout back51 = ChannelLayout::from_mask(0b111111);    // FL FR FC LFE BL BR
const ChannelLayout side51 = ChannelLayout::from_mask(0b11001111);  // FL FR FC LFE SL SR
// The float nearest 1/√2, about -3 dB; the rows are compared exactly, so a differently rounded
// constant would fail.
constexpr float k = 0.70710677f;
}  // namespace

TEST(ChannelMatrix, DefaultMixes) {
  struct Case {
    const char* name;
    ChannelLayout from, to;
    std::vector<float> rows;
  } cases[] = {
      {"mono to stereo", mono, stereo, {k, k}},
      {"stereo to mono", stereo, mono, {k, k}},
      {"5.1 to stereo", back51, stereo, {1, 0, k, 0, k, 0, 0, 1, k, 0, 0, k}},
      // side channels land on the backs, not the fronts
      {"side 5.1 to back 5.1", side51, back51,
       {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, k, 0, 0, 0, 0, 0, 0, k}},
      {"stereo to stereo", stereo, stereo, {1, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    ChannelMatrix m(c.from, c.to);
    EXPECT_EQ(m.rows, c.rows) << c.name;
    EXPECT_EQ(m.is_identity(), c.from == c.to) << c.name;
  }
  EXPECT_TRUE(ChannelMatrix(ChannelLayout::from_mask(0), ChannelLayout::from_mask(0)).is_identity());
  // Identity is judged from the coefficients, not from equal layouts: a single NaN is enough to
  // deny it.
  ChannelMatrix nan(stereo, stereo, {1, 0, 0, NAN});
  EXPECT_FALSE(nan.is_identity());
}

TEST(ChannelMatrix, MappingRefusals) {
  const std::uint8_t three[] = {0, 1, 2};
  auto e = ChannelMatrix::mapping(stereo, three, stereo);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "blok ma 3 kanałów, a oczekiwano 2");
  const std::uint8_t to_centre[] = {0, 2};
  EXPECT_EQ(ChannelMatrix::mapping(stereo, to_centre, stereo).error().message(),
            "kanał skierowany na FC — układ FL+FR takiego nie ma");
  // Entries are indexed by input and name the target channel, with 255 sending an input nowhere.
  // Here FL is dropped and FR goes to FL, so the first row is {0, 1}.
  const std::uint8_t swapped_and_silent[] = {255, 0};
  auto m = ChannelMatrix::mapping(stereo, swapped_and_silent, stereo).value();
  EXPECT_EQ(m.rows, (std::vector<float>{0, 1, 0, 0}));
}

TEST(ChannelMatrix, ApplyMixesAndChecksShapes) {
  BlockPool pool(0);
  auto in = block_of(pool, {{1, 2}, {3, 4}, {10, 20}, {100, 100}, {5, 6}, {7, 8}});
  ChannelMatrix m(back51, stereo);
  auto out = pool.acquire(2, 2).value();
  ASSERT_TRUE(m.apply_into(in.view(), out));
  // FL 1, FC 10 and BL 5 give about 11.61. The LFE plane holds 100, so any leak from it would be
  // obvious.
  EXPECT_FLOAT_EQ(out.plane_ptr(0)[0], 1 + k * 10 + k * 5);
  EXPECT_FLOAT_EQ(out.plane_ptr(1)[1], 4 + k * 20 + k * 8);

  auto shorter = pool.acquire(2, 1).value();
  // The 42 is a marker: it must survive, which shows the length is checked before anything is
  // written.
  shorter.plane_ptr(0)[0] = 42;
  auto e = m.apply_into(in.view(), shorter);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "blok ma 1 próbek, a oczekiwano 2");
  EXPECT_EQ(shorter.plane_ptr(0)[0], 42);
  EXPECT_FALSE(ChannelMatrix(stereo, mono).apply_into(in.view(), out));
}
