// The JSON a preview session reads: options, transport commands, audio-device commands.

#include <gtest/gtest.h>

#include <string>

#include "te_ffi/preview_input.hpp"

namespace te_ffi::preview_input {
namespace {

using te_time::rational::Rational;
namespace cmd = te_audio_out::transport::command;
using te_audio_out::transport::TransportCommand;

// Checks the readers that turn JSON text into options, transport commands and audio commands, and
// the rule that fits a picture into a side limit. The tests are tables of input and expected
// result, with bytes giving the readers a view of each text; the view owns nothing, so the string
// must outlive the call. Unusable options fall back to defaults, while an unusable command gives
// none.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// value() needs a pair that make accepts; the tables pass non-zero denominators.
Rational q(std::int64_t n, std::int64_t d) { return Rational::make(n, d).value(); }

// Commands carry no equality of their own.
std::string text(const std::optional<TransportCommand>& c) {
  if (!c) return "none";
  // The visitor has an overload for each command it may meet; a new alternative without a matching
  // one stops the build.
  struct V {
    std::string operator()(const cmd::Play& p) const { return "play " + std::to_string(p.rate.num()) + "/" + std::to_string(p.rate.den()); }
    std::string operator()(const cmd::Pause&) const { return "pause"; }
    std::string operator()(const cmd::Stop&) const { return "stop"; }
    std::string operator()(const cmd::Seek& s) const { return "seek " + std::to_string(s.position); }
    std::string operator()(const cmd::Shuttle& p) const { return "shuttle " + std::to_string(p.rate.num()) + "/" + std::to_string(p.rate.den()); }
  };
  return std::visit(V{}, *c);
}

TEST(PreviewOptions, KeysAndWhatCountsAsAbsent) {
  struct Case {
    std::string json;
    std::uint32_t max_side, depth;
    Rational late, early;
  };
  // Both tolerances get this when their key is missing or unusable, as with a zero den or a num of
  // 2^63. -2^63 over 2 still fits and reduces to -2^62.
  const Rational half = q(1, 120);
  const std::vector<Case> cases = {
      {"", 0, 3, half, half},
      {"{}", 0, 3, half, half},
      {"[1]", 0, 3, half, half},
      {R"({"max_side":640})", 640, 3, half, half},
      {R"({"max_side":-5})", 0, 3, half, half},
      {R"({"max_side":640.0})", 0, 3, half, half},
      {R"({"max_side":4294967295})", 4294967295u, 3, half, half},
      {R"({"max_side":4294967296})", 0, 3, half, half},
      {R"({"max_side":18446744073709551615})", 0, 3, half, half},
      {R"({"depth":0})", 0, 1, half, half},
      {R"({"depth":9})", 0, 8, half, half},
      {R"({"depth":20})", 0, 8, half, half},
      {R"({"depth":"3"})", 0, 3, half, half},
      {R"({"depth":-1})", 0, 3, half, half},
      {R"({"depth":2.0})", 0, 3, half, half},
      {R"({"late_by":{"num":1,"den":0}})", 0, 3, half, half},
      {R"({"late_by":{"num":2,"den":8}})", 0, 3, q(1, 4), half},
      {R"({"early_by":{"num":3,"den":-9}})", 0, 3, half, q(-1, 3)},
      {R"({"late_by":{"num":1}})", 0, 3, half, half},
      {R"({"late_by":{"num":1.0,"den":2}})", 0, 3, half, half},
      {R"({"late_by":{"num":9223372036854775808,"den":2}})", 0, 3, half, half},
      {R"({"late_by":{"num":-9223372036854775808,"den":2}})", 0, 3, q(-4611686018427387904, 1), half},
      {R"({"late_by":[1,2],"other":true})", 0, 3, half, half},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto o = read_options(bytes(c.json));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->max_side, c.max_side);
    EXPECT_EQ(o->depth, c.depth);
    EXPECT_EQ(o->policy.late_by, c.late);
    EXPECT_EQ(o->policy.early_by, c.early);
  }
  // Text after a complete value and a byte that is not UTF-8 are refused like a cut-off value.
  // Empty input is different: it means no options, even as a span without a pointer.
  for (const std::string bad : {"{", "nul", "{\"depth\":3}x", "\xff"}) EXPECT_FALSE(read_options(bytes(bad))) << bad;
  EXPECT_TRUE(read_options({}));
}

// The longer side is limited to side and the other scaled with it, both rounded down to even and
// kept at 2 or more. 1920x1080 at 1080 gives a height of 1080 × 1080 / 1920 = 607.5, so 606. A
// limit of 0, or one above the picture, changes nothing.
TEST(PreviewOptions, PreviewSize) {
  struct Case {
    std::uint32_t w, h, side;
    Size size;
  };
  const Case cases[] = {
      {1920, 1080, 640, {640, 360}}, {1920, 1080, 2000, {1920, 1080}}, {1920, 1080, 1920, {1920, 1080}},
      {1920, 1080, 1, {2, 2}},       {1920, 1080, 0, {1920, 1080}},    {1920, 1080, 1080, {1080, 606}},
      {1080, 1920, 640, {360, 640}}, {64, 48, 7, {6, 4}},              {64, 48, 6, {6, 4}},
      {64, 48, 5, {4, 2}},           {65536, 65536, 65535, {65534, 65534}},
  };
  for (const Case& c : cases) EXPECT_EQ(preview_size(c.w, c.h, c.side), c.size) << c.w << "x" << c.h << " " << c.side;
}

// One command is read per text: the first member in sorted key order, not in written order, so
// pause wins over seek. An unusable play rate falls back to 1/1, but a seek without an integer
// sample or a shuttle without a usable rate gives no command.
TEST(TransportCommands, FirstMemberInByteOrder) {
  struct Case {
    std::string json;
    std::optional<TransportCommand> command;
  };
  const std::vector<Case> cases = {
      {R"({"play":{}})", cmd::Play{q(1, 1)}},
      {R"({"play":null})", cmd::Play{q(1, 1)}},
      {R"({"play":{"num":2,"den":4}})", cmd::Play{q(1, 2)}},
      {R"({"play":{"num":1,"den":0}})", cmd::Play{q(1, 1)}},
      {R"({"play":{"num":3}})", cmd::Play{q(1, 1)}},
      {R"({"pause":5})", cmd::Pause{}},
      {R"({"stop":[]})", cmd::Stop{}},
      {R"({"seek":{"sample":48000}})", cmd::Seek{48000}},
      {R"({"seek":{"sample":-3}})", cmd::Seek{-3}},
      {R"({"seek":{"sample":"10"}})", std::nullopt},
      {R"({"seek":{"sample":1e3}})", std::nullopt},
      {R"({"seek":{"sample":9223372036854775808}})", std::nullopt},
      {R"({"seek":{}})", std::nullopt},
      {R"({"seek":7})", std::nullopt},
      {R"({"shuttle":{"num":2,"den":1}})", cmd::Shuttle{q(2, 1)}},
      {R"({"shuttle":{"num":-4,"den":2}})", cmd::Shuttle{q(-2, 1)}},
      {R"({"shuttle":{"num":1.5,"den":1}})", std::nullopt},
      {R"({"shuttle":{"num":1,"den":0}})", std::nullopt},
      {R"({"zoom":{}})", std::nullopt},
      {R"({"seek":{"sample":1},"pause":{}})", cmd::Pause{}},
      {R"({"pause":{},"play":{}})", cmd::Pause{}},
      {R"({})", std::nullopt},
      {R"([])", std::nullopt},
      {R"("play")", std::nullopt},
      {"", std::nullopt},
      {"{\"play\":", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(text(read_transport(bytes(c.json))), text(c.command)) << c.json;
}

// The name decides and the member's value is ignored. With two names the sorted order counts
// again: resume comes before stop.
TEST(AudioCommands, Names) {
  struct Case {
    std::string json;
    std::optional<AudioCommand> command;
  };
  const std::vector<Case> cases = {
      {R"({"stop":{}})", AudioCommand::Stop},
      {R"({"resume":null})", AudioCommand::Resume},
      {R"({"rate_changed":1})", AudioCommand::RateChanged},
      {R"({"device_changed":[]})", AudioCommand::DeviceChanged},
      {R"({"stop":1,"resume":1})", AudioCommand::Resume},
      {R"({"mute":1})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([{"stop":1}])", std::nullopt},
      {"stop", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_audio_control(bytes(c.json)), c.command) << c.json;
  EXPECT_EQ(name(AudioCommand::DeviceChanged), "device_changed");
}

}  // namespace
}  // namespace te_ffi::preview_input
