// Decode and Sound over files made by ffmpeg at test time (tests/fixtures.sh), read through
// the counting opener.
#include <cstring>
#include <fstream>

#include <te_audio/block.hpp>
#include <te_factory/audio.hpp>
#include <te_factory/lib.hpp>
#include <te_factory/video.hpp>
#include <te_graph/builtin.hpp>
#include <te_graph/eval.hpp>

#include "support.hpp"
#include "test_paths.hpp"
#include "wiring.hpp"

namespace {

using namespace fa_test;
using te_time::rational::Rational;
using te_time::time::RationalTime;
namespace compile = te_timeline::compile;
namespace fail = te_factory::error::fail;

// Every call makes a new opener with its own counters, so a test that compares opens or reads sees
// just the work of the factories it handed this opener to.
std::shared_ptr<Opener> opener() {
  auto o = std::make_shared<Opener>();
  for (auto name : {"a.webm", "b.mkv", "untagged.mkv", "delivered.mkv", "mono44.mkv", "three.mkv", "random.bin", "truncated.mkv"})
    o->add_file(name, fixture_dir / name);
  return o;
}

// Requests carry the address of this profile, so it is one static object that outlives them, not a
// value built for each call.
const te_image::profile::Profile& profile() {
  static const te_image::profile::Profile p = [] {
    te_image::profile::Profile q;
    q.size = *te_image::size::Size::make(64, 48);
    return q;
  }();
  return p;
}

// Media time 0 is laid on timeline time 0, so at the default speed of 1 timeline frame 7 asks for
// media frame 7.
te_timeline::retime::Retime retime(Rational speed = Rational::constant(1, 1)) {
  return te_timeline::retime::Retime::make(te_timeline::model::time_map::Constant{speed}, RationalTime{0, r25},
                                           RationalTime{0, r25}, r25);
}

// The request points at s instead of copying it, so s has to live at least until the factory call
// returns. A temporary written inside that call's argument list does, as it lasts to the end of
// the full expression.
compile::SourceRequest<compile::VideoMedia> picture(const src::Source& s, std::int64_t frames = 50) {
  compile::SourceRequest<compile::VideoMedia> r{compile::MediaSource{&s, s.id}, retime()};
  r.identity = node();
  r.range = {RationalTime{0, r25}, RationalTime{frames, r25}};
  r.profile = &profile();
  return r;
}

// The range is still counted in r25 frames although the blocks are later asked for in samples at
// 48000. A speed other than 1 changes only the retime, not the range.
compile::SourceRequest<compile::AudioMedia> sound(const src::Source& s, Rational speed = Rational::constant(1, 1)) {
  compile::SourceRequest<compile::AudioMedia> r{compile::MediaSource{&s, s.id}, retime(speed)};
  r.identity = node();
  r.range = {RationalTime{0, r25}, RationalTime{50, r25}};
  r.profile = &profile();
  return r;
}

// A static pool lets frames and nodes from several factories in one test share the same memory
// limit.
const te_image::pool::FramePool& frames() {
  static const te_image::pool::FramePool p(256 * te_image::pool::MiB);
  return p;
}

// A source node takes no inputs, hence the empty first field. The frame number and the time say
// the same thing twice and have to agree.
std::expected<te_image::frame::Frame, te_graph::error::GraphError> at(const te_graph::node::VideoNode& n,
                                                                      std::int64_t frame) {
  return n.render({{}, frames(), frame, RationalTime{frame, r25}});
}

TEST(Decode, RendersFramesOfTheRangeAndBlankOutside) {
  auto o = opener();
  te_factory::Factory f(o);
  const auto s = source({"b.mkv"});
  // The range asks for 60 frames of a 50-frame file, so frames 50 to 59 lie inside the range but
  // past the media, and frame 60 lies outside both.
  auto n = f.video_source(picture(s, 60));
  ASSERT_TRUE(n) << n.error().display();
  // The cast to a reference throws if the factory returned another node type, so the test fails
  // here rather than reading a wrong object.
  const auto& d = dynamic_cast<const te_factory::video::Decode&>(**n);
  EXPECT_EQ(d.probe().size, *te_image::size::Size::make(64, 48));
  EXPECT_EQ(d.probe().frames, 50u);
  auto first = at(d, 0);
  ASSERT_TRUE(first) << first.error().display();
  // The extra parentheses keep the comma inside the braces from being read as a separator of macro
  // arguments.
  EXPECT_EQ(first->pts(), (RationalTime{0, r25}));
  // Past the last frame: the last one, stamped with the timeline time.
  auto late = at(d, 55);
  auto last = at(d, 49);
  ASSERT_TRUE(late && last);
  // The time is the one asked for, 55, although the pixels are those of frame 49; a node that
  // handed on the last frame unchanged would keep 49 here.
  EXPECT_EQ(late->pts(), (RationalTime{55, r25}));
  EXPECT_EQ(te_fx::testing::pixels(*late), te_fx::testing::pixels(*last));
  // The range's end is exclusive.
  auto end = at(d, 60);
  ASSERT_TRUE(end);
  // Outside the range the picture is zero in every channel, alpha included, so it is transparent
  // and not black.
  for (float v : te_fx::testing::pixels(*end)) ASSERT_EQ(v, 0.0f);
}

// Where nothing changes a clip's picture the export takes the decoder's frame as it is; a
// scale, a part opacity or an effect composes it in RGB as before.
TEST(Decode, PassesThroughOnlyWhereNothingChangesThePicture) {
  using te_graph::node::VideoNodeRef;
  auto o = opener();
  te_factory::Factory f(o);
  const auto s = source({"delivered.mkv"});
  const te_image::size::Size small = *te_image::size::Size::make(64, 48), large = *te_image::size::Size::make(128, 96);
  auto opacity = [&](double level) {
    return *f.video_opacity({node(11), te_types::id::ClipId{}, te_types::anim::Animated<double>::fixed(level), &profile()});
  };
  // One input means this track lies over nothing; at level 1.0 it must not stop the decoder's
  // frame from passing.
  auto over_nothing = *f.video_composite(
      {node(12), te_types::id::TrackId{}, te_types::anim::Animated<double>::fixed(1.0), &profile(), 1});
  Project assets;
  assets.profile = profile();
  auto grade = *assets.video(effect_instance("talvo.colour.grade"));
  // The fit doubles both sides, from 64x48 to 128x96, so its case also needs the large size in the
  // sequencer and in the query.
  auto fit = std::make_shared<const te_graph::builtin::Fit>(
      te_graph::builtin::Fit::make(node(13).ulid(), 64, 48, 128, 96, te_graph::builtin::Resampler::CatmullRom));
  struct Case {
    const char* name;
    std::vector<VideoNodeRef> clip, track;  // after the source, after the track
    te_image::size::Size size;
    bool passes;
  };
  const Case cases[] = {
      {"one clip", {}, {}, small, true},
      {"full opacity over nothing", {opacity(1.0)}, {over_nothing}, small, true},
      {"half opacity", {opacity(0.5)}, {}, small, false},
      {"scaled to the output", {fit}, {}, large, false},
      {"an effect", {grade}, {}, small, false},
  };
  // The raw file holds the expected planes of each frame one after another, with no header, so a
  // frame is found by its offset alone.
  std::ifstream raw(fixture_dir / "delivered.yuv", std::ios::binary);
  const std::vector<char> decoded((std::istreambuf_iterator<char>(raw)), {});
  // Yuv420P keeps a full luma plane and two chroma planes halved on both sides: 3072 + 768 + 768 =
  // 4608 bytes for 64x48.
  const std::size_t picture_bytes = 64 * 48 * 3 / 2;
  // Checking the length first, 50 × 4608 = 230400 bytes, keeps the iterator arithmetic below
  // inside the vector.
  ASSERT_EQ(decoded.size(), 50 * picture_bytes);
  for (const auto& c : cases) {
    // The decode node is built anew for every case, while the opener, the factory and its kept
    // probe are shared.
    auto decode = f.video_source(picture(s, 50));
    ASSERT_TRUE(decode) << decode.error().display();
    te_graph::video::VideoGraphBuilder b;
    b.working = profile().working_space;
    // The delivery space is the same default value that is passed to the query below, so colour
    // gives no reason to refuse the frame.
    b.delivery = te_image::colour::ColourSpace{};
    // This local hides the function of the same name. It holds the newest node in the chain, and
    // each added node takes it as input.
    auto at = *b.add(*decode, {});
    for (const auto& n : c.clip) at = *b.add(n, {at});
    // The sequencer puts the clip at 0 for 50 frames. Nodes added before it change the clip, nodes
    // added after it change the track.
    at = *b.add(std::make_shared<const te_graph::builtin::Sequencer>(te_graph::builtin::Sequencer::make(
                    node(14), {{RationalTime{0, r25}, RationalTime{50, r25}}}, c.size, te_image::format::PixelFormat::Rgba32F)),
                {at});
    for (const auto& n : c.track) at = *b.add(n, {at});
    auto graph = std::move(b).finish(at);
    ASSERT_TRUE(graph) << c.name << ": " << graph.error().display();
    const te_graph::eval::Reference reference{*graph, frames(), 0, r25};
    for (std::int64_t i : {0, 7, 49}) {
      auto same = te_graph::eval::untouched(reference, i, te_image::format::PixelFormat::Yuv420P,
                                            te_image::colour::ColourSpace{}, c.size);
      // There are two layers to the answer: the outer one says the query itself worked, the inner
      // one whether a decoder frame can be taken as it is. A refused case is thus an empty answer
      // and not an error.
      ASSERT_TRUE(same) << c.name;
      ASSERT_EQ(same->has_value(), c.passes) << c.name << " frame " << i;
      if (!c.passes) continue;
      std::vector<char> bytes;
      auto cpu = (*same)->cpu();
      ASSERT_TRUE(cpu);
      // Luma has 48 rows of 64 bytes, each chroma plane 24 rows of 32. Copying just those bytes
      // keeps any padding at the end of a row out of the comparison.
      for (std::uint32_t plane = 0; plane < 3; ++plane)
        for (std::uint32_t row = 0; row < (plane == 0 ? 48u : 24u); ++row) {
          auto r = (*cpu)->row_bytes(plane, row);
          ASSERT_TRUE(r);
          bytes.insert(bytes.end(), r->begin(), r->begin() + (plane == 0 ? 64 : 32));
        }
      // Frame 7 begins at 7 × 4608 = 32256. The bytes must match exactly, since a trip through RGB
      // and back would already round some of them.
      const auto from = decoded.begin() + static_cast<std::ptrdiff_t>(i * picture_bytes);
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), from, from + static_cast<std::ptrdiff_t>(picture_bytes)))
          << c.name << " frame " << i;
    }
    // Past the clip the track shows nothing of it.
    auto after = te_graph::eval::untouched(reference, 50, te_image::format::PixelFormat::Yuv420P,
                                           te_image::colour::ColourSpace{}, c.size);
    // Asking past the clip must succeed and give an empty answer, even in the cases that pass.
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->has_value()) << c.name;
  }
}

TEST(Decode, RecompilesDecodeNothingAndReopenWithTheKeptIndexes) {
  auto o = opener();
  te_factory::Factory f(o);
  const auto s = source({"b.mkv"});
  auto a = f.video_source(picture(s));
  ASSERT_TRUE(a);
  // Taken after the first compile, so the work of probing is already counted and further opens or
  // reads would belong to the second.
  const int opens = o->counters.opens;
  const long reads = o->counters.reads;
  auto b = f.video_source(picture(s));
  ASSERT_TRUE(b);
  // The probe is kept: building the second node opened nothing.
  EXPECT_EQ(o->counters.opens, opens);
  EXPECT_EQ(o->counters.reads, reads);
  // Rendering comes after the counter checks, because pictures may open readers and would spoil
  // the counts.
  auto fa = at(**a, 10);
  auto fb = at(**b, 10);
  ASSERT_TRUE(fa && fb);
  EXPECT_EQ(te_fx::testing::pixels(*fa), te_fx::testing::pixels(*fb));
  // Same source, range and retime: same fingerprint despite another id.
  te_types::fingerprint::Fingerprinter pa("t"), pb("t");
  (*a)->fingerprint(pa);
  (*b)->fingerprint(pb);
  // Both fingerprinters start from the same text; otherwise the results could differ for equal
  // nodes.
  EXPECT_EQ(pa.finish(), pb.finish());
}

TEST(Decode, AProbeRememberedFromAnImportSparesTheFirstCompileItsDecodeAndPrepareOpensAhead) {
  const auto s = source({"b.mkv"});
  // What an import holds: the source opened once without overrides, frame 0 read.
  auto seen = opener();
  te_factory::Factory importer(seen);
  auto opened = te_factory::video::open_source(s, importer.opener(), importer.indexes());
  ASSERT_TRUE(opened);
  // The geometry comes from the first part's video stream with no overrides, and it is set before
  // the probe reads its frame.
  opened->set_geometry(te_factory::video::geometry_of(*opened->parts()[0].stream_info().video, {}));
  auto probe = te_factory::video::probe(*opened, frames());
  ASSERT_TRUE(probe) << probe.error().display();

  // The baseline: a factory that has to probe for itself, whose facts, fingerprint and pictures
  // the informed one must reproduce.
  auto probing = opener();
  te_factory::Factory plain(probing);
  auto probed = plain.video_source(picture(s));
  ASSERT_TRUE(probed);
  auto o = opener();
  te_factory::Factory told(o);
  // The probe is stored under the source's id, so it has to be given before the node is built to
  // have an effect on that compile.
  told.remember(s.id, std::nullopt, std::nullopt, *probe);
  auto n = told.video_source(picture(s));
  ASSERT_TRUE(n) << n.error().display();
  // Zero, not merely fewer: the node is built from the remembered facts without touching the file.
  EXPECT_EQ(o->counters.opens, 0);
  const auto& want = dynamic_cast<const te_factory::video::Decode&>(**probed).probe();
  const auto& got = dynamic_cast<const te_factory::video::Decode&>(**n).probe();
  EXPECT_EQ(got.size, want.size);
  EXPECT_EQ(got.format, want.format);
  EXPECT_EQ(got.frames, want.frames);
  EXPECT_EQ(got.declared, want.declared);
  te_types::fingerprint::Fingerprinter pa("t"), pb("t");
  (*probed)->fingerprint(pa);
  (*n)->fingerprint(pb);
  // If the remembered probe gave another fingerprint, the same clip would count as a different one
  // depending on how its facts were learned.
  EXPECT_EQ(pa.finish(), pb.finish());
  // The reader opens on the first picture asked for, which is the one the probing factory gives.
  auto fa = at(**probed, 3);
  auto fb = at(**n, 3);
  ASSERT_TRUE(fa && fb);
  EXPECT_GT(o->counters.opens, 0);
  EXPECT_EQ(te_fx::testing::pixels(*fa), te_fx::testing::pixels(*fb));
  // Prepared ahead: only a node beginning in the span opens its source, and its first render
  // reads nothing more.
  auto ahead = opener();
  te_factory::Factory early(ahead);
  early.remember(s.id, std::nullopt, std::nullopt, *probe);
  auto e = early.video_source(picture(s));
  ASSERT_TRUE(e);
  (*e)->prepare(frames(), {RationalTime{60, r25}, RationalTime{25, r25}});
  // The span begins at frame 60 while the node's range ends at 50, so nothing has to be opened for
  // it.
  EXPECT_EQ(ahead->counters.opens, 0);
  (*e)->prepare(frames(), {RationalTime{0, r25}, RationalTime{25, r25}});
  EXPECT_GT(ahead->counters.opens, 0);
  // Taken after prepare and before the first render, so an unchanged count at the check shows that
  // frame 0 was already read.
  const long read = ahead->counters.reads;
  auto fe = at(**e, 0);
  auto f0 = at(**probed, 0);
  ASSERT_TRUE(fe && f0);
  EXPECT_EQ(ahead->counters.reads, read);
  EXPECT_EQ(te_fx::testing::pixels(*fe), te_fx::testing::pixels(*f0));
  // A source given overrides since is probed afresh.
  auto turned = s;
  // One quarter turn swaps the sides, so the probed size changes from 64x48 to 48x64.
  turned.overrides.orientation = src::Orientation{1, false};
  te_factory::Factory again(opener());
  // The same old probe is given on purpose. Had it been used, the size below would still be 64x48.
  again.remember(s.id, std::nullopt, std::nullopt, *probe);
  auto t = again.video_source(picture(turned));
  ASSERT_TRUE(t);
  EXPECT_EQ(dynamic_cast<const te_factory::video::Decode&>(**t).probe().size, *te_image::size::Size::make(48, 64));
}

TEST(Decode, StreamBudgetClosesIdleReadersThatReopenToTheSameFrames) {
  auto o = opener();
  te_factory::Factory f(o);
  const auto s = source({"b.mkv"});
  std::vector<te_graph::node::VideoNodeRef> nodes;
  std::vector<float> want;
  // The loop makes more nodes than the budget has places, and all of them stay alive in the
  // vector, so streams can be freed only by closing idle readers.
  for (int i = 0; i < 60; ++i) {
    auto n = f.video_source(picture(s));
    ASSERT_TRUE(n);
    nodes.push_back(*n);
    auto fr = at(**n, 7);
    ASSERT_TRUE(fr);
    // The first node sets the expected pixels and the later ones are held to them, so a reader
    // opened under pressure must land on the same frame 7.
    if (want.empty()) want = te_fx::testing::pixels(*fr);
    EXPECT_EQ(te_fx::testing::pixels(*fr), want);
    // Checked after each render and not just at the end, because a short overshoot in the middle
    // would otherwise go unseen.
    EXPECT_LE(o->counters.live, static_cast<int>(te_factory::open::stream_budget));
  }
  // Equal to the budget and not below it: readers are kept open as long as there is room.
  EXPECT_EQ(f.readers().open_streams(), te_factory::open::stream_budget);
  // This node was rendered first and has been idle since, so 59 others have asked for a stream in
  // the meantime.
  auto again = at(*nodes[0], 7);
  ASSERT_TRUE(again);
  EXPECT_EQ(te_fx::testing::pixels(*again), want);
}

TEST(Decode, RefusalsOfSourcesThatCannotPlayAsPicture) {
  auto o = opener();
  te_factory::Factory f(o);
  // Three different refusals: a file with sound but no picture, a source with no parts, and a name
  // the opener was never given.
  const struct {
    std::vector<std::string> parts;
    std::string prefix;
  } cases[] = {
      {{"mono44.mkv"}, "fabryka nie umie jeszcze: źródło bez obrazu w roli obrazu"},
      {{}, te_media::error::MediaError(te_media::error::NoParts{}).display()},
      {{"missing.mkv"}, "aplikacja nie otworzyła źródła "},
  };
  for (const auto& c : cases) {
    const auto s = source(c.parts, 40);
    auto n = f.video_source(picture(s));
    ASSERT_FALSE(n);
    // Just the start of the message is compared, so what follows the prefix, such as which source
    // failed, may vary.
    EXPECT_EQ(n.error().display().rfind("fabryka węzłów odmówiła: " + c.prefix, 0), 0u) << n.error().display();
  }
  // Damaged files have to be refused when the node is built, in both roles. Their message is not
  // pinned down.
  for (auto bad : {"random.bin", "truncated.mkv"}) {
    const auto s = source({bad}, 41);
    EXPECT_FALSE(f.video_source(picture(s))) << bad;
    EXPECT_FALSE(f.audio_source(sound(s))) << bad;
  }
}

TEST(Decode, ChangedPartCountOfAKnownSource) {
  auto o = opener();
  te_factory::Factory f(o);
  // The first compile fixes the part count for source 50; the next line uses the same id with two
  // parts.
  ASSERT_TRUE(f.video_source(picture(source({"b.mkv"}, 50))));
  auto n = f.video_source(picture(source({"b.mkv", "b.mkv"}, 50)));
  // The probe is kept per source, so the mismatch shows when the reader opens.
  if (n) {
    // The refusal may come at compile or at the first render, and the same message is required in
    // either place.
    auto fr = at(**n, 0);
    ASSERT_FALSE(fr);
    EXPECT_NE(fr.error().display().find("inna liczba części niż przy pierwszym otwarciu źródła"), std::string::npos);
  } else {
    EXPECT_NE(n.error().display().find("inna liczba części niż przy pierwszym otwarciu źródła"), std::string::npos);
  }
}

// The file is read as bare 32-bit floats with the two channels interleaved. Copying with memcpy
// avoids reading floats through a char pointer, and the division drops an incomplete last value.
std::vector<float> ffmpeg_samples() {
  std::ifstream in(fixture_dir / "b.f32", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

TEST(Sound, SpeedOneIsTheDecodedSamplesExactly) {
  auto o = opener();
  te_factory::Factory f(o);
  const auto s = source({"b.mkv"});
  auto n = f.audio_source(sound(s));
  ASSERT_TRUE(n) << n.error().display();
  // Two bits set means two channels, which the factor 2 in the sample index below relies on.
  EXPECT_EQ((*n)->channels().mask(), 0x03);
  const auto want = ffmpeg_samples();
  const te_audio::block::BlockPool bp(64 * 1024 * 1024);
  // The second start carries on where the first block ended, the third jumps ahead, so continuous
  // reading and seeking both ways are covered.
  for (std::int64_t start : {0, 2048, 24000, 4096}) {  // the last one seeks back
    auto b = (*n)->process({{}, bp, start, 2048, RationalTime{start, Rational::constant(48000, 1)}});
    ASSERT_TRUE(b) << b.error().display();
    for (std::size_t c = 0; c < 2; ++c) {
      auto plane = *b->plane(c);
      // Planes are separate but the reference is interleaved: start 2048, sample 0 of channel 1 is
      // found at 2048 × 2 + 1 = 4097. Equality is exact, as speed 1 must not resample.
      for (std::size_t i = 0; i < 2048; ++i)
        ASSERT_EQ(plane[i], want[(static_cast<std::size_t>(start) + i) * 2 + c]) << start << " " << c << " " << i;
    }
  }
}

TEST(Sound, ReadersOpenOnTheirFirstBlockUnderTheStreamBudget) {
  auto o = opener();
  te_factory::Factory f(o);
  const auto s = source({"b.mkv"});
  const te_audio::block::BlockPool bp(64 * 1024 * 1024);
  // Just the first channel is compared. On failure the lambda returns an empty vector, so a broken
  // block shows up as a mismatch instead of an access to a missing plane.
  const auto block = [&](const te_graph::node::AudioNodeRef& n) {
    auto b = n->process({{}, bp, 24000, 1024, RationalTime{24000, Rational::constant(48000, 1)}});
    EXPECT_TRUE(b) << b.error().display();
    return b ? std::vector<float>(b->plane(0)->begin(), b->plane(0)->end()) : std::vector<float>{};
  };
  std::vector<te_graph::node::AudioNodeRef> nodes;
  for (int i = 0; i < 60; ++i) {
    auto n = f.audio_source(sound(s));
    ASSERT_TRUE(n) << n.error().display();
    nodes.push_back(*n);
  }
  // Compiling read the file once, for the first node's facts, and holds only that reader, under the
  // budget; a recompile opens nothing, and the first node's first block uses the reader it holds.
  EXPECT_EQ(o->counters.live, 1);
  EXPECT_EQ(f.readers().open_streams(), 1u);
  // From here the number of opens must stay the same through both a recompile and the first node's
  // first block.
  const int opens = o->counters.opens;
  auto again = f.audio_source(sound(s));
  ASSERT_TRUE(again);
  EXPECT_EQ(o->counters.opens, opens);
  const auto want = block(nodes[0]);
  // Without this guard an empty result would equal other empty results, and the loop below would
  // prove nothing.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(o->counters.opens, opens);
  // The loop asks the remaining nodes for their first block, so their readers open here one by one
  // and push idle ones out.
  for (const auto& n : nodes) {
    EXPECT_EQ(block(n), want);
    EXPECT_LE(o->counters.live, static_cast<int>(te_factory::open::stream_budget));
  }
  EXPECT_EQ(f.readers().open_streams(), te_factory::open::stream_budget);
  // The first node was closed while idle and reopens to the same samples.
  EXPECT_EQ(block(nodes[0]), want);
}

TEST(Sound, ResamplesAndRefusesWhatHasNoLayout) {
  auto o = opener();
  te_factory::Factory f(o);
  const te_audio::block::BlockPool bp(64 * 1024 * 1024);
  auto mono = f.audio_source(sound(source({"mono44.mkv"}, 2)));
  ASSERT_TRUE(mono) << mono.error().display();
  // A single bit means a single channel, which is why plane 0 alone is inspected below.
  EXPECT_EQ((*mono)->channels().mask(), 0x04);
  // Sample 4800 at 48000 per second is 0.1 s into the sound, so the block does not depend on how
  // the very start is resampled.
  auto b = (*mono)->process({{}, bp, 4800, 1024, RationalTime{4800, Rational::constant(48000, 1)}});
  ASSERT_TRUE(b) << b.error().display();
  float peak = 0;
  const auto plane = *b->plane(0);
  // Resampled values are not compared with a reference; a peak above 0.05 shows that sound came
  // through and not silence.
  for (float v : plane) peak = std::max(peak, std::abs(v));
  // The tape is looked up only to print its position and what it holds if the peak is too low.
  const auto& tape = *dynamic_cast<const te_factory::audio::Sound&>(**mono).tape();
  EXPECT_GT(peak, 0.05f) << tape.at << " " << tape.held();
  // The file opens, but its channel count has no named layout, so the refusal comes at compile and
  // not at the first block.
  auto three = f.audio_source(sound(source({"three.mkv"}, 3)));
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error().display(),
            "fabryka węzłów odmówiła: fabryka nie umie jeszcze: liczba kanałów, której nie nazywa żaden układ (K9, D91)");
  auto silent = f.audio_source(sound(source({"untagged.mkv"}, 4)));
  ASSERT_FALSE(silent);
  EXPECT_NE(silent.error().display().find("źródło bez dźwięku w roli dźwięku"), std::string::npos);
}

TEST(Sound, AHugeSpeedFailsItsBlockInsteadOfReadingForever) {
  auto o = opener();
  te_factory::Factory f(o);
  // Speed alone is no reason to refuse the node; the limit applies to the window a block would
  // have to read.
  auto n = f.audio_source(sound(source({"b.mkv"}), Rational::constant(1000000, 1)));
  ASSERT_TRUE(n) << n.error().display();
  const te_audio::block::BlockPool bp(64 * 1024 * 1024);
  // At this speed 2048 output samples span 2048 × 1000000 = 2048000000 source samples, far above
  // the limit of 16777216, so the block fails before such a window is read.
  auto b = (*n)->process({{}, bp, 0, 2048, RationalTime{0, Rational::constant(48000, 1)}});
  ASSERT_FALSE(b);
  EXPECT_NE(b.error().display().find("okno odczytu dźwięku przekracza 16777216 próbek"), std::string::npos);
}

}  // namespace
