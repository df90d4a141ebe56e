/*
 * Feeds JSON option texts to wanted and checks what comes back. The first test goes through a
 * table of faulty texts, each refused with a detail number and the JSON path of the fault. The
 * second reads a full set of options and then a minimal one, to pin down both the values and the
 * defaults. Many rows are built by adding one member to a minimal valid set, so that the added
 * member is the sole cause of the refusal.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "te_ffi/options.hpp"

namespace te_ffi::job {
namespace {

using Preference = te_types::codec::Implementation;
using te_render::spec::BitRate;
using te_render::spec::Quality;

// A complete set of options with one member replaced or added.
std::string with(const std::string& extra) {
  // The base is left without its closing brace so that extra can follow after a comma. Passing
  // "to":5 gives {"container":"mkv","video":{...},"to":5}, and an empty string just closes the
  // object.
  std::string base = R"({"container":"mkv","video":{"codec":"av1","quality":30})";
  return base + (extra.empty() ? "" : "," + extra) + "}";
}

TEST(RenderOptions, RefusalsNameDetailAndPath) {
  // The path starts at "$" for the whole document and uses a zero-based index inside arrays, as in
  // $.chapters[1].title.
  struct Case {
    std::string options;
    std::uint32_t detail;
    std::string path;
  };
  // In this table, detail 1 marks a missing member, 2 text that does not parse or a value of the
  // wrong type, 3 a value that is not accepted and 4 an unknown member. Unknown members are
  // reported in alphabetical order and before a missing video: with zeta and alpha present,
  // $.alpha is named. An integer too large for its 64-bit type counts as 2, but a quality of
  // 4294967296 counts as 3. A size that fits 32 bits but is out of range is blamed on $.size, not
  // on one side.
  const Case cases[] = {
      {"", 2, "$"},
      {"not json", 2, "$"},
      {"[]", 2, "$"},
      {"{}", 1, "$.container"},
      {R"({"zeta":1,"alpha":2,"container":"mkv"})", 4, "$.alpha"},
      {R"({"container":3})", 2, "$.container"},
      {R"({"container":"MKV"})", 3, "$.container"},
      {R"({"container":"mkv","sequence":-1})", 2, "$.sequence"},
      {R"({"container":"mkv","sequence":18446744073709551616})", 2, "$.sequence"},
      {R"({"container":"mkv","sequence":1.5})", 2, "$.sequence"},
      {R"({"container":"mkv"})", 1, "$.video"},
      {R"({"container":"mkv","video":[]})", 2, "$.video"},
      {R"({"container":"mkv","video":{"codec":"av1","quality":1,"speed":1}})", 4, "$.video.speed"},
      {R"({"container":"mkv","video":{}})", 1, "$.video.codec"},
      {R"({"container":"mkv","video":{"codec":2}})", 2, "$.video.codec"},
      {R"({"container":"mkv","video":{"codec":"mpeg2"}})", 3, "$.video.codec"},
      {R"({"container":"mp4","video":{"codec":"h264"}})", 1, "$.video.quality"},
      {R"({"container":"mkv","video":{"codec":"av1","quality":"high"}})", 2, "$.video.quality"},
      {R"({"container":"mkv","video":{"codec":"av1","quality":-1}})", 2, "$.video.quality"},
      {R"({"container":"mkv","video":{"codec":"av1","quality":4294967296}})", 3, "$.video.quality"},
      {R"({"container":"mkv","video":{"codec":"av1","bits_per_second":1.5}})", 2, "$.video.bits_per_second"},
      {R"({"container":"mkv","video":{"codec":"av1","quality":1,"implementation":1}})", 2, "$.video.implementation"},
      {R"({"container":"mkv","video":{"codec":"av1","quality":1,"implementation":"Hardware"}})", 3,
       "$.video.implementation"},
      {with(R"("audio":{})"), 1, "$.audio.codec"},
      {with(R"("audio":"opus")"), 2, "$.audio"},
      {with(R"("audio":{"codec":"vorbis"})"), 3, "$.audio.codec"},
      {with(R"("audio":{"codec":"opus","channels":2})"), 4, "$.audio.channels"},
      {with(R"("audio":{"codec":"opus","bits_per_second":"x"})"), 2, "$.audio.bits_per_second"},
      {with(R"("size":[1,2])"), 2, "$.size"},
      {with(R"("size":{"height":2})"), 1, "$.size.width"},
      {with(R"("size":{"width":2})"), 1, "$.size.height"},
      {with(R"("size":{"width":2,"height":-2})"), 2, "$.size.height"},
      {with(R"("size":{"width":4294967296,"height":2})"), 3, "$.size.width"},
      {with(R"("size":{"width":0,"height":2})"), 3, "$.size"},
      {with(R"("size":{"width":2,"height":65537})"), 3, "$.size"},
      {with(R"("size":{"width":2,"height":2,"depth":2})"), 4, "$.size.depth"},
      {with(R"("chapters":{})"), 2, "$.chapters"},
      {with(R"("chapters":[3])"), 2, "$.chapters[0]"},
      {with(R"("chapters":[{}])"), 1, "$.chapters[0].frame"},
      {with(R"("chapters":[{"frame":-1}])"), 3, "$.chapters[0].frame"},
      {with(R"("chapters":[{"frame":1.5}])"), 2, "$.chapters[0].frame"},
      {with(R"("chapters":[{"frame":"1"}])"), 2, "$.chapters[0].frame"},
      {with(R"("chapters":[{"frame":9223372036854775808}])"), 2, "$.chapters[0].frame"},
      {with(R"("chapters":[{"frame":0},{"frame":5,"title":7}])"), 2, "$.chapters[1].title"},
      {with(R"("chapters":[{"frame":0},{"frame":5,"at":7}])"), 4, "$.chapters[1].at"},
      // A chapter must start after the one before it.
      {with(R"("chapters":[{"frame":10},{"frame":10}])"), 3, "$.chapters[1].frame"},
      {with(R"("chapters":[{"frame":0},{"frame":20},{"frame":5}])"), 3, "$.chapters[2].frame"},
      {with(R"("from":1.5)"), 2, "$.from"},
      {with(R"("from":9223372036854775808)"), 2, "$.from"},
      {with(R"("to":"end")"), 2, "$.to"},
      {with(R"("fragmented":1)"), 2, "$.fragmented"},
      {with(R"("title":null)"), 2, "$.title"},
  };
  for (const auto& c : cases) {
    auto read = wanted(c.options);
    // Stops at the first text that is wrongly accepted, because error() may not be read from a
    // result that holds a value.
    ASSERT_FALSE(read.has_value()) << c.options;
    EXPECT_EQ(read.error(), (Refused{c.detail, c.path})) << c.options;
  }
}

TEST(RenderOptions, ReadsEveryMember) {
  auto read = wanted(
      R"({"sequence":2,"container":"webm","video":{"codec":"vp9","bits_per_second":800000,"quality":"ignored",)"
      R"("implementation":"system"},"audio":{"codec":"opus","bits_per_second":96000},"from":-4,"to":-2,)"
      R"("fragmented":true,"title":"Lato","size":{"width":65536,"height":65536},)"
      R"("chapters":[{"frame":0},{"frame":100,"title":"B"}]})");
  ASSERT_TRUE(read) << read.error().path;
  EXPECT_EQ(read->sequence, 2u);
  EXPECT_EQ(read->container, Container::WebM);
  EXPECT_EQ(read->video, VideoCodec::Vp9);
  // When both are given, bits_per_second wins and quality is not even checked for its type: the
  // string here would be refused if it stood alone.
  EXPECT_EQ(std::get<BitRate>(read->rate).bits_per_second, 800000u);
  EXPECT_EQ(read->preference, Preference::System);
  ASSERT_TRUE(read->audio);
  EXPECT_EQ(read->audio->codec, AudioCodec::Opus);
  EXPECT_EQ(read->audio->bits_per_second, 96000u);
  // A negative start is raised to 0, while the negative end on the next line is kept as -2.
  EXPECT_EQ(read->from, 0);
  EXPECT_EQ(read->to, -2);
  EXPECT_TRUE(read->fragmented);
  EXPECT_EQ(read->title, "Lato");
  ASSERT_TRUE(read->size);
  // 65536 is the largest side accepted; the table above refuses 65537.
  EXPECT_EQ(read->size->width, 65536u);
  ASSERT_EQ(read->chapters.size(), 2u);
  // A chapter without a title reads as an empty string, and the first chapter may start at frame
  // 0.
  EXPECT_EQ(read->chapters[0].title, "");
  EXPECT_EQ(read->chapters[1].frame, 100);
  EXPECT_EQ(read->chapters[1].title, "B");

  // For these three members null means the same as leaving them out. That does not hold for title,
  // where the table expects null to be refused as a wrong type.
  auto plain = wanted(with(R"("audio":null,"size":null,"chapters":null)"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->sequence, 0u);
  EXPECT_EQ(std::get<Quality>(plain->rate).level, 30u);
  // Hardware is the default when implementation is absent.
  EXPECT_EQ(plain->preference, Preference::Hardware);
  EXPECT_FALSE(plain->audio);
  EXPECT_FALSE(plain->size);
  EXPECT_FALSE(plain->to);
  EXPECT_FALSE(plain->fragmented);
  EXPECT_FALSE(plain->title);
  EXPECT_TRUE(plain->chapters.empty());
}

}  // namespace
}  // namespace te_ffi::job
