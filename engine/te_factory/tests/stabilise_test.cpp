// The camera-motion payload, the camera path on a clip's frames and the stabilise effect built
// from a stored analysis.
#include <te_factory/lib.hpp>
#include <te_factory/stabilise.hpp>
#include <te_fx/schema.hpp>
#include <te_graph/adapt.hpp>

#include "support.hpp"

namespace {

using namespace fa_test;
using namespace te_factory::stabilise;
using te_time::time::RationalTime;
using te_timeline::analysis::AnalysisKind;
using te_timeline::analysis::AnalysisResult;
using te_timeline::compile::Analyses;
using te_timeline::compile::SourceContext;
namespace fail = te_factory::error::fail;
namespace model = te_timeline::model;

// Twice the rate of r25, so equal tick counts mean different times: 4 ticks here are 2 ticks of
// r25.
const Rational r50 = Rational::constant(50, 1);

// Ties the timeline time to the source time, and the map runs on from that pair. The source's own
// rate is passed as the last argument, so a start given in r50 makes the source side count in r50.
te_timeline::retime::Retime retime(model::TimeMap map, RationalTime timeline, RationalTime source) {
  return te_timeline::retime::Retime::make(map, timeline, source, source.rate);
}
// Source frames per timeline frame as a fraction: 2/1 is double speed.
model::TimeMap speed(std::int64_t n, std::int64_t d) { return model::time_map::Constant{Rational::constant(n, d)}; }

TEST(StabilisePayload, GoldenBytesAndRoundTrip) {
  // The header is 12 bytes: four of magic, then version 1 and the step count, each a little-endian
  // 32-bit number. An empty motion is the header alone, and it decodes to an empty list, not to a
  // failure.
  const std::vector<std::uint8_t> empty = {'S', 'T', 'A', 'B', 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(encode({}), empty);
  ASSERT_TRUE(decode(empty).has_value());
  EXPECT_TRUE(decode(empty)->empty());

  const Motion steps = {{0, 0, 0}, {0.5f, -2, 1.25f}};
  auto bytes = encode(steps);
  // 12 bytes of header plus 2 steps of three 4-byte floats, 12 + 2 * 12 = 36. The second step
  // therefore starts at byte 24 with its dx.
  ASSERT_EQ(bytes.size(), 36u);
  // 0.5f is 0x3f000000, little-endian.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 24, bytes.begin() + 28), (std::vector<std::uint8_t>{0, 0, 0, 0x3f}));
  auto back = decode(bytes);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), 2u);
  // Exact comparison is sound because 0.5, -2 and 1.25 have exact float representations.
  EXPECT_EQ((*back)[1].dx, 0.5f);
  EXPECT_EQ((*back)[1].dy, -2.0f);
  EXPECT_EQ((*back)[1].rotation, 1.25f);
  bytes.push_back(0xee);  // bytes after the last step are ignored
  EXPECT_EQ(decode(bytes)->size(), 2u);
}

TEST(StabilisePayload, RefusedPayloads) {
  // Overwrites four bytes from `at` with `v`, lowest byte first, on its own copy of the payload.
  // Offset 4 is the version and offset 8 the step count.
  auto with = [](std::size_t at, std::uint32_t v, std::vector<std::uint8_t> b) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  // Three zero steps, 12 + 3 * 12 = 48 bytes. Cutting 12 leaves room for two steps and cutting 1
  // leaves the third incomplete; both must be refused, since the count still says 3.
  const auto three = encode(Motion(3));
  std::vector<std::uint8_t> lower = three;
  lower[0] = 's';
  const std::vector<std::vector<std::uint8_t>> refused = {
      {},
      std::vector<std::uint8_t>(three.begin(), three.begin() + 11),   // short header
      lower,                                                         // magic in another case
      with(4, 2, three),                                             // version 2
      with(8, 5184001, encode({})),                                  // more steps than accepted
      std::vector<std::uint8_t>(three.begin(), three.end() - 12),     // count 3 with 2 steps
      std::vector<std::uint8_t>(three.begin(), three.end() - 1),
  };
  // The index is printed because the payloads have no names.
  for (std::size_t i = 0; i < refused.size(); ++i) EXPECT_FALSE(decode(refused[i]).has_value()) << i;
  // The largest accepted count needs all its bytes.
  EXPECT_FALSE(decode(with(8, 5184000, encode({}))).has_value());
}

TEST(StabilisePath, AccumulateWholeAndHash) {
  // The steps are movements from frame to frame and the path is their running sum, one point per
  // step: {1, 2, 3} twice ends at {2, 4, 6}.
  const Path path = accumulate(Motion{{0, 0, 0}, {1, 2, 3}, {1, 2, 3}});
  EXPECT_EQ(path, (Path{{0, 0, 0}, {1, 2, 3}, {2, 4, 6}}));

  auto s = source({"a.mkv"});
  // 1003 hundredths are 10.03 s, or 250.75 frames at 25 a second. The range below keeps the 250
  // complete frames; rounding up would reach past the end of the source.
  s.summary.duration = RationalTime{1003, Rational::constant(100, 1)};
  EXPECT_FALSE(whole(s).has_value());  // no pictures
  // The frame rate of the range comes from the video summary, so `whole` has no answer until one
  // is set.
  s.summary.video = te_timeline::source::VideoSummary{*te_image::size::Size::make(64, 48), r25};
  auto w = whole(s);
  ASSERT_TRUE(w.has_value());
  EXPECT_TRUE(w->start.identical(RationalTime{0, r25}));
  EXPECT_TRUE(w->duration.identical(RationalTime{250, r25}));
  // 0.01 s is a quarter of a frame and rounds down to none, which gives no range instead of an
  // empty one.
  s.summary.duration = RationalTime{1, Rational::constant(100, 1)};  // shorter than one frame
  EXPECT_FALSE(whole(s).has_value());

  // `a` and `b` have the same frame counts at different rates and must hash alike; `c` is one
  // frame longer and must not. A stored analysis is thus told apart by its frames, not by their
  // rate.
  const TimeRange a{{0, r25}, {250, r25}}, b{{0, r50}, {250, r50}}, c{{0, r25}, {251, r25}};
  EXPECT_EQ(params_hash(a), params_hash(b));
  EXPECT_NE(params_hash(a), params_hash(c));
  // `rfind` with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(params_hash(a).to_string().rfind("sha256:", 0), 0u);
}

TEST(StabilisePath, OntoTimeline) {
  Path path;
  // The x of each point equals its frame number, so the samples show directly which analysed frame
  // was picked.
  for (int i = 0; i < 10; ++i) path.push_back({double(i), 0, 0});
  const TimeRange analysed{{0, r25}, {10, r25}};
  struct Case {
    const char* name;
    te_timeline::retime::Retime retime;
    Rational rate;
    std::int64_t start;
    RationalTime duration;
    // Empty optional means the placement must be refused; an empty vector means it is accepted and
    // yields no samples.
    std::optional<std::vector<float>> want;  // the x of every sample
  };
  // In the first case timeline frame 100 shows source frame 2, so frames 100 to 103 read 2, 3, 4,
  // 5. In the second the source runs from -2 to 11: -2 and -1 are held at frame 0, 10 and 11 at
  // frame 9. In the last, one tick of r50 is half a frame at 25, so no whole number of samples
  // fits.
  const Case cases[] = {
      {"frames 2.. of the source at 100 on the timeline", retime(speed(1, 1), {100, r25}, {2, r25}), r25, 100,
       {4, r25}, std::vector<float>{2, 3, 4, 5}},
      {"before and beyond the analysed frames repeat the ends", retime(speed(1, 1), {0, r25}, {-2, r25}), r25, 0,
       {14, r25}, std::vector<float>{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9}},
      // The clip's source range counts at 50 a second; the path counts frames at 25.
      {"source times at another rate are brought to the analysis rate", retime(speed(1, 1), {0, r25}, {4, r50}), r25, 0,
       {3, r25}, std::vector<float>{2, 3, 4}},
      {"double speed", retime(speed(2, 1), {0, r25}, {0, r25}), r25, 0, {3, r25}, std::vector<float>{0, 2, 4}},
      {"empty clip", retime(speed(1, 1), {0, r25}, {0, r25}), r25, 0, {0, r25}, std::vector<float>{}},
      {"a length of no whole frame", retime(speed(1, 1), {0, r25}, {0, r25}), r25, 0, {1, r50}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = onto_timeline(path, analysed, Placement{c.retime, c.rate, c.start, c.duration});
    // Has to stop the case on a mismatch, because `want` is dereferenced further down.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->rate, c.rate);
    EXPECT_EQ(got->start, c.start);
    std::vector<float> xs;
    for (const auto& s : got->samples) xs.push_back(s.x);
    EXPECT_EQ(xs, *c.want);
  }
  // Without path points there is no end to repeat, so even a clip of whole length gets no
  // trajectory.
  EXPECT_FALSE(onto_timeline({}, analysed, Placement{retime(speed(1, 1), {0, r25}, {0, r25}), r25, 0, {3, r25}}));
}

// ---- the effect ----

struct Clip {
  // A source, its stored analyses and a profile, from which `request` makes the input of the
  // effect builder. The request holds a pointer to `profile`, so the Clip must outlive it.
  std::vector<AnalysisResult> analyses;
  te_timeline::source::Source src = source({"a.mkv"});
  te_image::profile::Profile profile;

  te_timeline::compile::EffectRequest request(te_timeline::param::ParamMap params = {}, std::uint32_t version = 1,
                                              bool placed = true) const {
    te_timeline::compile::EffectRequest r{std::nullopt, node(), std::nullopt,
                                          te_timeline::effect::EffectInstance{
                                              te_types::id::EffectId{},
                                              *te_timeline::effect::EffectKindId::make(std::string(effect_id))}};
    r.instance.effect_version = version;
    r.instance.params = std::move(params);
    r.profile = &profile;
    // Leaving `source` unset stands for an effect with no clip behind it. Otherwise the clip runs
    // 5 frames at normal speed from source frame 0, counted at the profile's rate, so changing
    // that rate changes the rate of the path.
    if (placed)
      r.source = SourceContext{Analyses(analyses, src.id), retime(speed(1, 1), {0, profile.frame_rate}, {0, r25}),
                               TimeRange{{0, profile.frame_rate}, {5, profile.frame_rate}}};
    return r;
  }
};

// Makes a clip with one stabilisation result of one frame per step. The range has to be set before
// `params`, which is hashed from it.
Clip analysed(Motion steps) {
  Clip c;
  AnalysisResult a;
  a.source = c.src.id;
  a.range = TimeRange{{0, r25}, {static_cast<std::int64_t>(steps.size()), r25}};
  a.kind = AnalysisKind::Stabilisation;
  a.params = params_hash(a.range);
  a.payload = te_timeline::analysis::Payload(encode(steps));
  c.analyses.push_back(a);
  return c;
}

// A missing capability is separated from a refusal: the first gives a fixed word, the second its
// message.
std::string outcome(const std::expected<te_graph::node::VideoNodeRef, te_factory::error::FactoryError>& made) {
  if (made) return "built";
  if (made.error().missing()) return "missing";
  return made.error().display();
}

TEST(StabiliseEffect, BuiltFromTheStoredAnalysis) {
  const Clip none;
  // Called with a request, `node` builds the effect; without arguments, as in `Clip::request`, it
  // supplies an identity.
  EXPECT_EQ(outcome(node(none.request())), "missing");
  const Clip steps = analysed(Motion{{0, 0, 0}, {0.01f, 0, 0}, {0.01f, 0, 0}});
  EXPECT_EQ(outcome(node(steps.request({}, 1, false))), "missing");  // no clip placement
  // Works on a copy so that `steps` stays usable. Three bytes cannot hold the header, and an
  // undecodable payload is reported like an absent analysis, not as a refusal.
  Clip damaged = steps;
  damaged.analyses[0].payload = te_timeline::analysis::Payload({'S', 'T', 'A'});
  EXPECT_EQ(outcome(node(damaged.request())), "missing");

  auto made = node(steps.request());
  ASSERT_EQ(outcome(made), "built");
  EXPECT_EQ((*made)->kind_name(), "talvo.geometry.stabilise");
  // Casting to a reference throws on a wrong type, so the test fails here instead of going on with
  // a null pointer.
  const auto& kernel = dynamic_cast<const te_graph::adapt::KernelNode&>(**made).kernel();
  const auto& stab = dynamic_cast<const te_fx::geometry::stabilise::Stabilise&>(kernel);
  // Defaults: smoothness 0.5 s at 25 frames a second weighs a window; the zoom is automatic.
  EXPECT_GT(stab.zoom_for(64, 48), 1.0);

  // Through the factory's effect slot the missing capability stays a missing capability.
  te_factory::Factory factory(std::make_shared<Opener>());
  // The same two requests go through the factory, which must agree with the direct builder on
  // which one yields a node.
  auto r = steps.request();
  EXPECT_TRUE(factory.video_effect(r).has_value());
  auto missing = factory.video_effect(none.request());
  ASSERT_FALSE(missing.has_value());
}

TEST(StabiliseEffect, RefusedSettingsAndPathRates) {
  const Clip steps = analysed(Motion{{0, 0, 0}, {0.01f, 0, 0}});
  using te_timeline::param::AnimatedValue;
  using te_timeline::param::Value;
  // A map with a single static parameter; the others are left to their defaults.
  auto with = [](std::string name, Value v) {
    te_timeline::param::ParamMap m;
    EXPECT_TRUE(m.set(*te_timeline::param::ParamId::make(name), AnimatedValue::fixed(std::move(v))));
    return m;
  };
  // The expected text is produced from an error built here, so these checks pin the kind and
  // fields of the failure and not the wording.
  EXPECT_EQ(outcome(node(steps.request({}, 2))),
            te_factory::error::FactoryError(fail::EffectVersion{"talvo.geometry.stabilise", 2, 1}).display());
  // An integer is refused where a number is read, as a scalar 1.0 is refused for the logical
  // "rotation" below.
  EXPECT_EQ(outcome(node(steps.request(with("smoothness", Value{std::int64_t{1}})))),
            te_factory::error::FactoryError(
                fail::ParameterType{"talvo.geometry.stabilise", "smoothness", "pojedynczą liczbą"})
                .display());
  EXPECT_EQ(outcome(node(steps.request(with("rotation", Value{1.0})))),
            te_factory::error::FactoryError(
                fail::ParameterType{"talvo.geometry.stabilise", "rotation", "wartością logiczną"})
                .display());

  // The smoothing window grows with the path's rate: rates outside 1 to 1000 a second are refused.
  const std::string refused = te_factory::error::FactoryError(
                                  fail::BadParameter{"talvo.geometry.stabilise", "trajectory",
                                                     "częstotliwość ścieżki poza 1–1000 kl./s"})
                                  .display();
  struct Case {
    Rational rate;
    bool ok;
  };
  // Both bounds are included: 1 and 1000 build, 1001 and 1/2 do not. 30000/1001, about 29.97,
  // shows that a fractional rate inside the range is accepted.
  for (const Case& c : {Case{Rational::constant(1, 1), true}, Case{Rational::constant(1000, 1), true},
                        Case{Rational::constant(1001, 1), false}, Case{Rational::constant(1, 2), false},
                        Case{Rational::constant(30000, 1001), true}, Case{Rational::constant(1000000000, 1), false}}) {
    // A fresh copy for each case. The new profile rate reaches the path through the placement,
    // while the stored analysis stays at r25.
    Clip clip = steps;
    clip.profile.frame_rate = c.rate;
    EXPECT_EQ(outcome(node(clip.request())), c.ok ? "built" : refused) << c.rate.num() << "/" << c.rate.den();
  }
}

}  // namespace
