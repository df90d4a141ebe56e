/*
 * Covers the small vocabulary types: channel layouts, codecs and containers, subtitle language
 * tags and UTF-8 checking. Most tests walk a table of inputs and compare the mask, text, verdict
 * or offset produced. Display texts and sort orders are written out as literals, so renaming or
 * reordering an enumerator shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "te_types/channels.hpp"
#include "te_types/codec.hpp"
#include "te_types/output.hpp"
#include "te_types/utf8.hpp"

using namespace te_types::channels;
using namespace te_types::codec;

namespace {

TEST(ChannelLayout, MasksAndTexts) {
  using P = ChannelPosition;
  // The empty span is a valid argument type but an invalid layout, so it must give an error and
  // not a zero mask.
  auto empty = ChannelLayout::from_positions(std::span<const P>{});
  ASSERT_FALSE(empty);
  EXPECT_EQ(message(empty.error()), "uk\xC5\x82" "ad kana\xC5\x82\xC3\xB3w bez ani jednego kana\xC5\x82u");

  struct Case {
    std::vector<P> positions;
    std::uint16_t mask;
    std::string text;
  };
  // Each position is one bit, from FrontLeft = 1 to SideRight = 128, so input order and repeats
  // vanish: right, left, left gives 2 | 1 = 3. Texts follow bit order.
  const Case cases[] = {
      {{P::FrontRight, P::FrontLeft, P::FrontLeft}, 3, "FL+FR"},
      {{P::FrontCentre}, 4, "FC"},
      {{P::BackRight, P::Lfe, P::FrontCentre, P::BackLeft, P::FrontRight, P::FrontLeft}, 63, "FL+FR+FC+LFE+BL+BR"},
      {{P::SideRight, P::SideLeft, P::BackRight, P::BackLeft, P::Lfe, P::FrontCentre, P::FrontRight, P::FrontLeft},
       255, "FL+FR+FC+LFE+BL+BR+SL+SR"},
  };
  for (const auto& c : cases) {
    auto layout = ChannelLayout::from_positions(c.positions);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->mask(), c.mask);
    EXPECT_EQ(to_string(*layout), c.text);
    // Names are joined by plus signs, so the channel count is one more than their number.
    EXPECT_EQ(layout->channel_count(), c.text.empty() ? 0 : std::count(c.text.begin(), c.text.end(), '+') + 1);
  }
  EXPECT_EQ(debug(*ChannelLayout::from_positions({P::FrontLeft, P::FrontRight})), "ChannelLayout(3)");
  // from_mask accepts the zero that from_positions refuses, and prints it as empty text.
  EXPECT_EQ(to_string(ChannelLayout::from_mask(0)), "");
  EXPECT_EQ(debug_name(P::FrontCentre), "FrontCentre");
  EXPECT_EQ(document_word(P::FrontCentre), "front-centre");
  EXPECT_EQ(from_document_word("side-right"), P::SideRight);
  EXPECT_EQ(from_document_word("Side-Right"), std::nullopt);
}

TEST(Codec, TextsAndOrder) {
  EXPECT_EQ(to_string(Codec{VideoCodec::H264}), "H.264");
  EXPECT_EQ(to_string(Codec{VideoCodec::Vp9}), "VP9");
  EXPECT_EQ(to_string(Codec{AudioCodec::Opus}), "Opus");
  EXPECT_EQ(to_string(Codec{AudioCodec::Pcm}), "PCM");
  // Entries are inserted audio first, so finding H.264 at the front shows the order comes from
  // comparison: video before audio, then by codec.
  std::map<Codec, int> catalogue{{AudioCodec::Aac, 0}, {VideoCodec::Vp9, 0}, {VideoCodec::H264, 0}};
  EXPECT_EQ(catalogue.begin()->first, Codec{VideoCodec::H264});
  EXPECT_EQ(catalogue.rbegin()->first, Codec{AudioCodec::Aac});

  std::vector<Implementation> impls{Implementation::System, Implementation::Software, Implementation::Hardware};
  std::sort(impls.begin(), impls.end());
  EXPECT_EQ(impls, (std::vector{Implementation::Software, Implementation::Hardware, Implementation::System}));
  EXPECT_EQ(to_string(Implementation::Software), "programowo");
  EXPECT_EQ(to_string(Implementation::Hardware), "sprz\xC4\x99towo");
  EXPECT_EQ(to_string(Implementation::System), "systemowo");
  EXPECT_EQ(to_string(Container::Mkv), "MKV");
  EXPECT_EQ(to_string(Container::WebM), "WebM");
  EXPECT_EQ(te_types::output::name(te_types::output::MetadataField::Author), "author");
}

TEST(Codec, CarriesLanguage) {
  struct Case {
    SoftFormat format;
    std::string_view tag;
    bool want;
  };
  // Timed text takes an empty tag or exactly three lower-case letters. The other formats here
  // accept tags it refuses, even "1".
  const Case cases[] = {
      {SoftFormat::Mp4TimedText, "pol", true},  {SoftFormat::Mp4TimedText, "", true},
      {SoftFormat::Mp4TimedText, "PL", false},  {SoftFormat::Mp4TimedText, "Pol", false},
      {SoftFormat::Mp4TimedText, "pl-PL", false}, {SoftFormat::Mp4TimedText, "po1", false},
      {SoftFormat::Mp4TimedText, "polx", false}, {SoftFormat::WebVtt, "pl-PL", true},
      {SoftFormat::SubRip, "1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(carries_language(c.format, c.tag), c.want) << c.tag;
  }
}

TEST(Utf8, RefusesInvalidSequences) {
  struct Case {
    std::string_view text;
    std::optional<std::size_t> bad_at;
    std::size_t count;
  };
  // A failure is reported at the first byte of the bad sequence, not at the byte that breaks it:
  // the truncated one after "ab" gives 2. Counts are code points, so the ten bytes of the second
  // row make 6.
  const Case cases[] = {
      {"", {}, 0},
      {"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", {}, 6},
      {"\xF0\x9F\x8E\xAC x", {}, 3},
      {"\xF4\x8F\xBF\xBF", {}, 1},
      {"a\x80", 1, 0},            // lone continuation byte
      {"a\xC0\xAF", 1, 0},        // overlong slash
      {"\xE0\x80\xAF", 0, 0},     // overlong in three bytes
      {"\xED\xA0\x80", 0, 0},     // surrogate
      {"\xF4\x90\x80\x80", 0, 0}, // above U+10FFFF
      {"ab\xE2\x82", 2, 0},       // truncated
      {"\xFF", 0, 0},
  };
  for (const auto& c : cases) {
    auto bad = te_types::utf8::validate(c.text);
    auto count = te_types::utf8::count_code_points(c.text);
    if (c.bad_at) {
      ASSERT_TRUE(bad);
      EXPECT_EQ(bad->offset, *c.bad_at);
      EXPECT_FALSE(count);
    } else {
      EXPECT_FALSE(bad);
      EXPECT_EQ(count, c.count);
    }
  }
  std::size_t pos = 0;
  std::string_view text = "\xC5\xBCx";
  // C5 BC gives (0x05 << 6) | 0x3C = 0x17C.
  EXPECT_EQ(te_types::utf8::decode(text, pos), U'\u017C');
  // The position has moved past the two bytes read and now stands on the x.
  EXPECT_EQ(pos, 2u);
}

}  // namespace
