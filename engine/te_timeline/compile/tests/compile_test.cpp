// Compiling sequences: tracks and mattes, opacity, conform, joins, effects, nesting, sound and
// identities, checked through the graphs made with the test factory.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "support/factory.hpp"
#include "support/projects.hpp"
#include "te_graph/builtin.hpp"
#include "te_timeline/compile/compile.hpp"
#include "te_timeline/compile/joins.hpp"

namespace {

using namespace te_timeline::compile;
using namespace te_timeline::compile::testing;
using te_timeline::model::JoinPartner;
using te_timeline::model::JoinWay;
using te_timeline::model::TrackKind;

const CompileOptions options{};

// Counts the nodes of one graph whose kind name equals the given text. It does not go into nested
// graphs, which is why tests look into those separately.
template <class Graph>
std::size_t kinds(const Graph& g, std::string_view kind) {
  std::size_t n = 0;
  // The comparison gives a bool, which adds 1 for a match and 0 otherwise.
  for (const auto& node : g.nodes) n += node->kind_name() == kind;
  return n;
}

// Compiles one sequence of the builder's project, found by id and not by its position in the
// project. The factory is passed as const, yet it records what the compiler asks for, so tests
// read its counts and request lists after this call.
Made<Compiled> run(const Builder& b, const TestFactory& f, std::uint64_t seq = 1) {
  return compile(b.p, id<SequenceId>(seq), f, options);
}

// ---- tracks and mattes ----

TEST(Compile, MutedAndSoloTracks) {
  Builder b;
  auto src = b.source(1);
  auto& s = b.sequence(1);
  Builder::clip(Builder::track(s, 1), 1, src, 0, 10);
  Builder::clip(Builder::track(s, 2), 2, src, 0, 10);
  // With both tracks muted nothing is left to play. That is a success with null graphs, not an
  // error, so callers have to test video and audio before using them.
  s.tracks[0].muted = s.tracks[1].muted = true;
  TestFactory f;
  auto c = run(b, f);
  // The streamed text is evaluated when the assertion fails, so error() is not called on a
  // successful result. The same pattern is used throughout.
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_FALSE(c->video);
  EXPECT_FALSE(c->audio);

  // Index 0 is the sequence created first. Track 1 stays muted without solo, so clip 2 on track 2
  // is the one source expected below.
  b.p.sequences[0].tracks[1].solo = true;  // a solo track plays, muted or not
  TestFactory g;
  c = run(b, g);
  ASSERT_TRUE(c) << c.error().display();
  ASSERT_TRUE(c->video);
  EXPECT_EQ(g.count("video_source"), 1u);
  EXPECT_EQ(g.video_sources[0].clip, id<ClipId>(2));
}

TEST(Compile, OneMatteSourceServesTwoTracks) {
  Builder b;
  auto src = b.source(1);
  auto& s = b.sequence(1);
  Builder::clip(Builder::track(s, 1), 1, src, 0, 10);  // the matte source, lowest
  Builder::clip(Builder::track(s, 2), 2, src, 0, 10);
  Builder::clip(Builder::track(s, 3), 3, src, 0, 10);
  // Both upper tracks name track 1. If its picture were built once per user, the count of sources
  // below would be 4 and not 3.
  s.tracks[1].matte = te_timeline::model::Matte{id<TrackId>(1)};
  s.tracks[2].matte = te_timeline::model::Matte{id<TrackId>(1)};
  TestFactory f;
  auto c = run(b, f);
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_EQ(f.count("video_source"), 3u);  // the matte track once
  EXPECT_EQ(f.count("video_matte"), 2u);
  EXPECT_EQ(kinds(*c->video, "track.assembly"), 3u);
  // Tracks 2 and 3 play; the matte source is never composited: track 2 is the lowest, opaque.
  EXPECT_EQ(f.count("video_composite"), 1u);
}

TEST(Compile, BadMattesInEveryReasonAndSequence) {
  struct Row {
    std::string name;
    std::function<void(Builder&)> setup;
    // The reason is compared as exact text, so rewording a message in the compiler means changing
    // the matching row here.
    std::string why;
  };
  using te_timeline::model::Matte;
  // The rows address tracks by index: in sequence 1, indexes 0 and 1 are the picture tracks 1 and
  // 2, and index 2 is the sound track 3. Sequence 2 has track 9 at index 0.
  const std::vector<Row> rows = {
      {"on a sound track",
       [](Builder& b) { b.p.sequences[0].tracks[2].matte = Matte{id<TrackId>(1)}; },
       "maska zakrywa obraz, a ta ścieżka niesie co innego"},
      {"itself", [](Builder& b) { b.p.sequences[0].tracks[0].matte = Matte{id<TrackId>(1)}; },
       "ścieżka nie może być własną maską"},
      {"another sequence's track",
       [](Builder& b) { b.p.sequences[1].tracks[0].matte = Matte{id<TrackId>(1)}; },
       "w tej sekwencji nie ma ścieżki wskazanej jako maska"},
      {"a sound track as source",
       [](Builder& b) { b.p.sequences[0].tracks[0].matte = Matte{id<TrackId>(3)}; },
       "maską może być tylko ścieżka obrazu"},
      {"mutual", [](Builder& b) {
         // Each of these two mattes would pass alone, as both tracks carry pictures and share a
         // sequence. It is the pair, 1 to 2 and back to 1, that makes the circle.
         b.p.sequences[0].tracks[0].matte = Matte{id<TrackId>(2)};
         b.p.sequences[0].tracks[1].matte = Matte{id<TrackId>(1)};
       },
       "maski wskazują się w kółko"},
  };
  for (const auto& row : rows) {
    Builder b;
    // No track gets a clip, so a bad matte has to be rejected even when there is nothing to show.
    auto& s = b.sequence(1);
    Builder::track(s, 1);
    Builder::track(s, 2);
    Builder::track(s, 3, TrackKind::Audio);
    // One row gives this track a matte that exists in sequence 1 alone. Compiling sequence 1 must
    // still fail, so mattes are checked over the whole project and looked up within their own
    // sequence.
    Builder::track(b.sequence(2), 9);  // not the one compiled
    // Runs after all tracks exist, because the setups index into them.
    row.setup(b);
    TestFactory f;
    auto c = run(b, f);
    ASSERT_FALSE(c) << row.name;
    // The error is nested: the compile error holds a Timeline failure, which in turn holds the
    // BadMatte with its reason.
    const auto* t = c.error().get<failure::Timeline>();
    ASSERT_TRUE(t) << row.name;
    const auto* bad = t->error.get<te_timeline::error::BadMatte>();
    ASSERT_TRUE(bad) << row.name;
    EXPECT_EQ(bad->why, row.why) << row.name;
  }
}

// ---- opacity ----

TEST(Compile, OpacityOfTheLowestTrackAndOfClips) {
  // Builds one track with one clip. The optional Track is just a carrier for the opacity; the rest
  // of it is ignored.
  auto build = [](std::optional<te_timeline::model::Track> look) {
    Builder b;
    auto src = b.source(1);
    auto& s = b.sequence(1);
    auto& t = Builder::track(s, 1);
    Builder::clip(t, 1, src, 0, 10);
    if (look) t.opacity = look->opacity;
    return b;
  };
  {
    Builder b = build(std::nullopt);
    TestFactory f;
    ASSERT_TRUE(run(b, f));
    // A fully opaque lowest track has nothing to blend with, so its assembly is used without a
    // composite.
    EXPECT_EQ(f.count("video_composite"), 0u);
  }
  {
    te_timeline::model::Track half;
    half.opacity = Animated<double>::fixed(0.5);
    Builder b = build(half);
    TestFactory f;
    ASSERT_TRUE(run(b, f));
    // At 0.5 the lowest track still needs a composite, though no other track lies below it.
    ASSERT_EQ(f.count("video_composite"), 1u);
  }
  {
    Builder b = build(std::nullopt);
    auto& clip = b.p.sequences[0].tracks[0].clips[0];
    // Both keys hold 1.0, so the curve has the value of full opacity throughout. The compiler
    // decides by whether the value is animated, without evaluating the keys, and therefore adds an
    // opacity node.
    auto curve = te_types::anim::Curve<double>::make(
        std::vector<te_types::anim::Keyframe<double>>{{at(0), 1.0, te_types::anim::Interp::linear()},
                                                      {at(5), 1.0, te_types::anim::Interp::linear()}});
    ASSERT_TRUE(curve);
    clip.opacity = Animated<double>(*curve);
    clip.timeline = span(10, 10);
    TestFactory f;
    ASSERT_TRUE(run(b, f));
    EXPECT_EQ(f.count("video_opacity"), 1u);  // 1.0 reached by keyframes is still a curve
  }
}

// ---- conform ----

TEST(Compile, ConformOnlyPoolMediaOfAnotherSize) {
  struct Row {
    std::uint32_t w, h;
    std::size_t fits, pads;
  };
  // The frame is 32 by 18. A source of that size needs nothing. 24 by 18 is 4:3 against 16:9, so
  // it is fitted and then padded. 64 by 36 is exactly twice the frame in both directions, so it is
  // fitted with no padding.
  for (const Row& row : {Row{32, 18, 0, 0}, Row{24, 18, 1, 1}, Row{64, 36, 1, 0}}) {
    Builder b;
    auto src = b.source(1, row.w, row.h);
    auto& s = b.sequence(1);
    Builder::clip(Builder::track(s, 1), 1, src, 0, 10);
    TestFactory f;
    auto c = run(b, f);
    ASSERT_TRUE(c) << c.error().display();
    EXPECT_EQ(kinds(*c->video, "conform.fit"), row.fits) << row.w;
    EXPECT_EQ(kinds(*c->video, "conform.pad"), row.pads) << row.w;
  }
  Builder b;
  auto gen = b.generator(1);
  auto small = b.source(2, 8, 8);
  // The inner sequence is created before the outer one, so here the compiled sequence is not the
  // first in the project.
  auto& inner = b.sequence(2);
  Builder::clip(Builder::track(inner, 5), 5, small, 0, 10);
  auto& s = b.sequence(1);
  auto& t = Builder::track(s, 1);
  Builder::clip(t, 1, gen, 0, 10);
  Builder::clip(t, 2, id<SequenceId>(2), 10, 10);
  TestFactory f;
  auto c = run(b, f);
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_EQ(kinds(*c->video, "conform.fit"), 0u);  // the nested sequence's own clip is fitted in its graph
  // The order is generator, inner clip, nested sequence. The inner clip comes before the nested
  // one because the NestedVideo request carries a finished graph, so the inner sequence has to be
  // compiled first.
  ASSERT_EQ(f.video_sources.size(), 3u);
  const auto* nested = std::get_if<NestedVideo>(&f.video_sources[2].media);
  ASSERT_TRUE(nested);
  EXPECT_EQ(kinds(*nested->graph, "conform.fit"), 1u);
}

// ---- joins ----

struct JoinCase {
  std::string name;
  // Changes the default two-clip track just before it is compiled. The builder is passed as well
  // for rows that need to add media.
  std::function<void(Builder&, te_timeline::model::Track&)> setup;
  std::optional<std::size_t> problem;  // the JoinProblem's index; none: accepted
};

TEST(Compile, EveryJoinProblem) {
  using te_timeline::model::Transition;
  auto prev_in = [](std::int64_t frames) { return Builder::transition(JoinPartner::Previous, JoinWay::In, frames); };
  // Each row starts from two touching clips, at 0 to 10 and 10 to 20, both cut from a source of
  // 1000 frames. A row changes just what it needs, so the expected problem has one cause.
  const std::vector<JoinCase> rows = {
      {"previous on the first clip", [&](Builder&, auto& t) { t.clips[0].transition = prev_in(2); }, 0},
      {"previous after a gap", [&](Builder&, auto& t) {
         // Clip 1 ends at 10, so starting at 11 leaves one free frame. A gap counts the same as
         // having no previous clip, hence the same index as the row above.
         t.clips[1].timeline.start = at(11);
         t.clips[1].transition = prev_in(2);
       }, 0},
      {"zero length", [&](Builder&, auto& t) { t.clips[1].transition = prev_in(0); }, 1},
      {"exactly the clip", [&](Builder&, auto& t) { t.clips[1].transition = prev_in(10); }, std::nullopt},
      {"a tick longer", [&](Builder&, auto& t) { t.clips[1].transition = prev_in(11); }, 2},
      {"not whole ticks", [&](Builder&, auto& t) {
         // The helper takes whole frames, so the join is made first and its duration then replaced
         // by 1/50 of a second. A length off the frame grid is reported as the same problem as a
         // length over the clip's own.
         t.clips[1].transition = prev_in(1);
         t.clips[1].transition->duration = at(1, 50);
       }, 2},
      {"no handle", [&](Builder&, auto& t) {
         // A join needs the earlier clip to run on past its cut. This one uses frames 990 to 999,
         // so the two extra frames would be 1000 and 1001, beyond the material.
         t.clips[0].source_range = span(990, 10);  // to the material's last frame
         t.clips[1].transition = prev_in(2);
       }, 3},
      {"handle ends at the end", [&](Builder&, auto& t) {
         // The clip uses 988 to 997 and the join takes 998 and 999. Reaching the end exactly is
         // allowed.
         t.clips[0].source_range = span(988, 10);
         t.clips[1].transition = prev_in(2);
       }, std::nullopt},
      {"backwards from the in point", [&](Builder&, auto& t) {
         // Played backwards from frame 9, ten frames use 9 down to 0, so two more would need -1
         // and -2. Running out before the start is a separate problem from running out at the end.
         t.clips[0].time_map = te_timeline::model::time_map::Constant{Rational::constant(-1, 1)};
         t.clips[0].source_range = span(9, 10);
         t.clips[1].transition = prev_in(2);
       }, 4},
      {"missing asset", [&](Builder&, auto& t) {
         // The join itself is valid; it fails because its parameter names an asset by a hash that
         // this row adds to no project.
         t.clips[1].transition = prev_in(2);
         std::array<std::uint8_t, 32> d{};
         d[0] = 0xee;
         (void)t.clips[1].transition->params.set(*te_timeline::param::ParamId::make("map"),
                                                 te_timeline::param::AnimatedValue::fixed(
                                                     te_timeline::param::Value::asset(*ContentHash::make(d))));
       }, 5},
      {"nothing underneath", [&](Builder&, auto& t) {
         // This is the single track, so no picture lies below it to join with.
         t.clips[1].transition = Builder::transition(JoinPartner::Underneath, JoinWay::In, 2);
       }, 6},
      {"out into previous", [&](Builder&, auto& t) {
         // A join with the previous clip can lead in but not out; leading out needs the picture
         // underneath as partner.
         t.clips[1].transition = Builder::transition(JoinPartner::Previous, JoinWay::Out, 2);
       }, 7},
      {"generator before never short", [&](Builder& b, auto& t) {
         // The same 990 to 1000 range failed above for a source. A generator has no last frame, so
         // it can run on for the join.
         t.clips[0].source = b.generator(1);
         t.clips[0].source_range = span(990, 10);
         t.clips[1].transition = prev_in(5);
       }, std::nullopt},
  };
  for (const auto& row : rows) {
    Builder b;
    auto src = b.source(1);
    auto& s = b.sequence(1);
    auto& t = Builder::track(s, 1);
    Builder::clip(t, 1, src, 0, 10);
    Builder::clip(t, 2, src, 10, 10, 100);
    row.setup(b, t);
    TestFactory f;
    auto c = run(b, f);
    if (!row.problem) {
      EXPECT_TRUE(c) << row.name << ": " << c.error().display();
      continue;
    }
    ASSERT_FALSE(c) << row.name;
    const auto* j = c.error().get<failure::Join>();
    ASSERT_TRUE(j) << row.name << ": " << c.error().display();
    // Compares the position of the alternative inside JoinProblem, so reordering those
    // alternatives changes what the numbers in the rows mean.
    EXPECT_EQ(j->problem.index(), *row.problem) << row.name;
    // The error names the clip that carries the transition, not its neighbour, even when the
    // neighbour is the one short of frames. The exception is picked by the row's name, so renaming
    // that row breaks this check.
    EXPECT_EQ(j->clip, row.name == "previous on the first clip" ? t.clips[0].id : t.clips[1].id) << row.name;
  }
  // Sound tracks refuse joins from underneath.
  Builder b;
  auto src = b.source(1);
  auto& s = b.sequence(1);
  auto& t = Builder::track(s, 1, TrackKind::Audio);
  Builder::clip(t, 1, src, 0, 10).transition = Builder::transition(JoinPartner::Underneath, JoinWay::In, 2);
  TestFactory f;
  auto c = run(b, f);
  ASSERT_FALSE(c);
  ASSERT_TRUE(c.error().get<failure::Join>());
  EXPECT_TRUE(c.error().get<failure::Join>()->problem.is<join::UnderneathForSound>());
}

TEST(Compile, JoinWiringAndSpans) {
  Builder b;
  auto src = b.source(1);
  auto& s = b.sequence(1);
  Builder::clip(Builder::track(s, 1), 1, src, 0, 30);
  // The upper track has all three kinds of join: in from underneath, in from the previous clip,
  // and out to underneath. Its clips touch at 10 and 20, but just the first of these cuts carries
  // a join between clips.
  auto& top = Builder::track(s, 2);
  Builder::clip(top, 2, src, 0, 10).transition = Builder::transition(JoinPartner::Underneath, JoinWay::In, 3);
  Builder::clip(top, 3, src, 10, 10, 50).transition = Builder::transition(JoinPartner::Previous, JoinWay::In, 4);
  Builder::clip(top, 4, src, 20, 10).transition = Builder::transition(JoinPartner::Underneath, JoinWay::Out, 2);
  TestFactory f;
  auto c = run(b, f);
  ASSERT_TRUE(c) << c.error().display();
  const auto& g = *c->video;
  // The upper track's sequencer: clips 2 and 3 joined into one span, clip 4 the second.
  const te_graph::builtin::Sequencer* upper = nullptr;
  for (const auto& n : g.nodes) {
    // Nodes are found by identity, since their place in the graph is not fixed by the test. The
    // cast then also proves that the assembly is a Sequencer.
    if (n->id() == identity::track_assembly(id<SequenceId>(1), id<TrackId>(2))) {
      upper = dynamic_cast<const te_graph::builtin::Sequencer*>(n.get());
    }
  }
  ASSERT_TRUE(upper);
  // A join between clips turns them into one input, so 0 to 10 and 10 to 20 become 0 to 20. Clip 4
  // joins with the track below and keeps a span of its own.
  ASSERT_EQ(upper->spans().size(), 2u);
  EXPECT_EQ(upper->spans()[0], span(0, 20));
  EXPECT_EQ(upper->spans()[1], span(20, 10));
  // Clip 2 runs on for the join: its source range reaches 10 + 4 frames.
  ASSERT_EQ(f.video_sources.size(), 4u);
  EXPECT_EQ(f.video_sources[1].range, span(0, 14));
  // The range is the clip's place on the timeline, start 10 and length 10; the 50 given when clip
  // 3 was made does not show in it.
  EXPECT_EQ(f.video_sources[2].range, span(10, 10));

  auto position = [&](const NodeId& n) {
    for (std::size_t i = 0; i < g.nodes.size(); ++i)
      if (g.nodes[i]->id() == n) return i;
    return g.nodes.size();
  };
  // The inputs list runs parallel to nodes, and each entry holds the index of another node.
  // Turning those into identities lets the checks below state the order of inputs, which decides
  // which picture a transition starts from.
  auto inputs_of = [&](const NodeId& n) {
    std::vector<NodeId> out;
    for (auto r : g.inputs[position(n)]) out.push_back(g.nodes[r.value]->id());
    return out;
  };
  const auto seq = id<SequenceId>(1);
  const auto lower = identity::track_assembly(seq, id<TrackId>(1));
  const auto in2 = inputs_of(identity::transition(seq, id<TrackId>(2), id<ClipId>(2)));
  ASSERT_EQ(in2.size(), 2u);
  EXPECT_EQ(in2[0], lower);  // in: below, then the clip
  // The last number is the clip's place within its track, counted from 0, so clips 2, 3 and 4 get
  // 0, 1 and 2.
  EXPECT_EQ(in2[1], identity::source(seq, id<TrackId>(2), id<ClipId>(2), 0));
  const auto in4 = inputs_of(identity::transition(seq, id<TrackId>(2), id<ClipId>(4)));
  ASSERT_EQ(in4.size(), 2u);
  EXPECT_EQ(in4[0], identity::source(seq, id<TrackId>(2), id<ClipId>(4), 2));  // out: the clip, then below
  EXPECT_EQ(in4[1], lower);
  const auto in3 = inputs_of(identity::transition(seq, id<TrackId>(2), id<ClipId>(3)));
  ASSERT_EQ(in3.size(), 2u);
  EXPECT_EQ(in3[0], identity::transition(seq, id<TrackId>(2), id<ClipId>(2)));  // previous: its picture
  EXPECT_EQ(in3[1], identity::source(seq, id<TrackId>(2), id<ClipId>(3), 1));
}

TEST(Compile, JoinStartsFromUnderneath) {
  Builder b;
  auto src = b.source(1);
  auto& s = b.sequence(1);
  auto& t = Builder::track(s, 1);
  Builder::clip(t, 1, src, 0, 10).transition = Builder::transition(JoinPartner::Underneath, JoinWay::Out, 3);
  Builder::clip(t, 2, src, 20, 10).transition = Builder::transition(JoinPartner::Underneath, JoinWay::In, 3);
  // Calls the planner directly. A full compile would refuse these joins, as the track is the
  // lowest and has nothing underneath; here the mode is given by hand.
  auto plan = plan_joins(b.p, t.clips, JoinMode::Underneath);
  ASSERT_TRUE(plan);
  // An outward join ends with its clip: 0 + 10 - 3 = 7. It is still stored as incoming, the slot
  // for the clip's own transition, while an inward one starts with the clip, at 20.
  EXPECT_EQ((*plan)[0].incoming->start, at(7));
  EXPECT_EQ((*plan)[1].incoming->start, at(20));
  // Stays empty because clip 2 joins with what is underneath and not with clip 1.
  EXPECT_FALSE((*plan)[0].outgoing);
}

// ---- effects ----

TEST(Compile, EffectsSkippedListedAndMasked) {
  Builder b;
  auto src = b.source(1);
  auto& s = b.sequence(1);
  auto& clip = Builder::clip(Builder::track(s, 1), 1, src, 5, 10);
  auto disabled = Builder::effect(1, false);
  auto inactive = Builder::effect(2);
  inactive.inactive = te_timeline::effect::missing::Gpu{};
  auto lacking = Builder::effect(3);
  auto masked = Builder::effect(4);
  masked.mask = te_timeline::effect::EffectMask{te_timeline::effect::AlphaSource{}};
  // Index 9 lies past the end at each insertion, yet the effects end up in the order given, at 0
  // to 3. The identity check below depends on that order.
  for (auto* e : {&disabled, &inactive, &lacking, &masked}) ASSERT_TRUE(clip.effects.insert(9, *e));
  TestFactory f;
  f.lacking.insert(lacking.id);
  auto c = run(b, f);
  ASSERT_TRUE(c) << c.error().display();
  // The inactive and the lacking effect are reported in list order. The disabled one is left out,
  // since switching an effect off is a choice and nothing is missing.
  ASSERT_EQ(c->missing.size(), 2u);
  EXPECT_EQ(c->missing[0], (MissingInstance{te_timeline::effect::missing::Gpu{}, inactive.id}));
  EXPECT_EQ(c->missing[1].effect, lacking.id);
  // Disabled and inactive effects are dropped before the factory is asked.
  EXPECT_EQ(f.count("video_effect"), 2u);  // the lacking and the masked one
  EXPECT_EQ(f.count("video_masked"), 1u);
  // The lacking effect was requested but gave no node, so the one left is the masked effect's own,
  // with the mask node beside it.
  EXPECT_EQ(kinds(*c->video, "test.effect"), 1u);
  EXPECT_EQ(kinds(*c->video, "test.masked"), 1u);
  // Clip effects are shifted to the clip's start and see its source.
  ASSERT_EQ(f.effects.size(), 2u);
  EXPECT_EQ(*f.effects[1].shift, at(5));
  ASSERT_TRUE(f.effects[1].source);
  EXPECT_EQ(f.effects[1].source->analyses.source(), src);
  // The 3 is the index in the full list, with skipped effects counted. Numbering just the effects
  // that play would change this identity whenever an earlier one is switched off.
  EXPECT_EQ(f.effects[1].identity, identity::video_effect(clip.id.ulid(), masked.id, 3));

  TestFactory refusing;
  // A refusal stops the whole compilation, unlike a lacking capability, which on a picture track
  // is just listed.
  refusing.refusing.insert(masked.id);
  auto r = run(b, refusing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "fabryka węzłów odmówiła: efekt odmówił");
}

// Builds levels + 1 sequences, each filled with fan clips of the next, and the last with one
// source clip. For 8 levels that is sequences 1 to 9, so the nesting below sequence 1 is 8 deep.
// Clip ids are 1000 * n + k and stay distinct while fan is at most 1000.
Builder nested_chain(std::size_t levels, std::size_t fan = 1) {
  Builder b;
  auto src = b.source(1);
  for (std::size_t n = 1; n <= levels + 1; ++n) {
    auto& s = b.sequence(n);
    auto& t = Builder::track(s, n);
    if (n == levels + 1) {
      Builder::clip(t, 1000 * n, src, 0, 10);
      continue;
    }
    for (std::size_t k = 0; k < fan; ++k) {
      Builder::clip(t, 1000 * n + k, id<SequenceId>(n + 1), static_cast<std::int64_t>(10 * k), 10);
    }
  }
  return b;
}

TEST(Compile, NestingDepthLimit) {
  TestFactory f;
  auto eight = nested_chain(8);
  auto c = run(eight, f);
  EXPECT_TRUE(c) << c.error().display();
  auto nine = nested_chain(9);
  c = run(nine, f);
  ASSERT_FALSE(c);
  // Eight levels are the deepest accepted, and the error carries that limit, not the depth found.
  EXPECT_EQ(c.error(), CompileError(failure::TooDeep{8}));
  EXPECT_EQ(c.error().display(), "sekwencje zagnieżdżone głębiej niż 8");
}

TEST(Compile, NestedMemoGivesTheSameResult) {
  Builder b;
  auto src = b.source(1);
  auto& inner = b.sequence(2);
  auto& it = Builder::track(inner, 5);
  auto& ic = Builder::clip(it, 50, src, 0, 10);
  auto lack = Builder::effect(7);
  ASSERT_TRUE(ic.effects.insert(0, lack));
  Builder::clip(Builder::track(inner, 6, TrackKind::Audio), 51, src, 0, 10);
  auto& s = b.sequence(1);
  auto& t = Builder::track(s, 1);
  for (int k = 0; k < 3; ++k) Builder::clip(t, 1 + k, id<SequenceId>(2), 10 * k, 10);
  TestFactory f;
  f.lacking.insert(lack.id);
  Context memo(b.p, f, options);
  Context plain(b.p, f, options);
  // The second context compiles the inner sequence anew at each use and serves as the reference
  // for the first.
  plain.memoise = false;
  auto a = compile(memo, id<SequenceId>(1));
  auto z = compile(plain, id<SequenceId>(1));
  ASSERT_TRUE(a && z);
  // One lacking effect in a sequence used three times is listed three times. A memo that returned
  // the graph but not its missing entries would give 1 here.
  ASSERT_EQ(a->missing.size(), 3u);
  EXPECT_EQ(a->missing, z->missing);
  EXPECT_EQ(a->video->version, z->video->version);
  EXPECT_EQ(a->video->subtree, z->video->subtree);
}

TEST(Compile, NestedFanOutStaysFast) {
  auto b = nested_chain(8, 10);  // 10^8 uses without the memo
  TestFactory f;
  // Recording is switched off so the time measured is the compiler's and not that of storing
  // requests.
  f.record = false;
  const auto t0 = std::chrono::steady_clock::now();
  auto c = run(b, f);
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_LT(took, std::chrono::seconds(5));  // a bound against a hang, not a speed goal
}

// ---- sound ----

TEST(Compile, SoundChains) {
  Builder b;
  auto stereo = b.source(1);
  // After the size come the length in frames, whether there is a picture, and the number of sound
  // channels, here 1.
  auto mono = b.source(2, 32, 18, 1000, true, 1);
  auto& s = b.sequence(1);
  auto& t = Builder::track(s, 1, TrackKind::Audio);
  Builder::clip(t, 1, stereo, 0, 10).gain = Animated<double>::fixed(0.5);  // no join: gain to the bus
  Builder::clip(t, 2, mono, 20, 10);
  auto& x = Builder::clip(t, 3, stereo, 30, 10);  // joins 2 -> 3
  x.transition = Builder::transition(JoinPartner::Previous, JoinWay::In, 2);
  // A crossfade merges two clips into one bus input, so a single bus gain could not treat them
  // apart. Clip 2's gain therefore has to be applied before the crossfade. Clip 3 is in the same
  // join but keeps its default gain and gets no fader.
  t.clips[1].gain = Animated<double>::fixed(0.25);  // in a join: a fader
  TestFactory f;
  auto c = run(b, f);
  ASSERT_TRUE(c) << c.error().display();
  ASSERT_TRUE(c->audio);
  EXPECT_EQ(kinds(*c->audio, "remap"), 1u);  // the mono source only
  EXPECT_EQ(kinds(*c->audio, "test.fader"), 1u);
  EXPECT_EQ(kinds(*c->audio, "test.crossfade"), 1u);
  // The bus: two inputs (clip 1, the crossfade), gains 0.5 and 1.0.
  const AudioMixRequest* bus = nullptr;
  for (const auto& m : f.mixes)
    if (m.identity == identity::bus(id<SequenceId>(1), id<TrackId>(1))) bus = &m;
  ASSERT_TRUE(bus);
  ASSERT_EQ(bus->inputs, 2u);
  EXPECT_EQ(*bus->gains[0].static_value(), 0.5);
  EXPECT_EQ(*bus->gains[1].static_value(), 1.0);
}

TEST(Compile, SoundSourceStartsAtTheNearestSample) {
  Builder b;
  auto src = b.source(1);
  auto& s = b.sequence(1);
  auto& t = Builder::track(s, 1, TrackKind::Audio);
  auto& c1 = Builder::clip(t, 1, src, 0, 10);
  // 1/96000 of a second times 48000 is 0.5 samples, which rounds to 1. The second clip gives -0.5
  // and goes to -1, where rounding ties upwards would give 0.
  c1.source_range = TimeRange{at(1, 96000), at(10, 96000)};  // half a sample at 48 kHz
  auto& c2 = Builder::clip(t, 2, src, 20, 10);
  c2.source_range = TimeRange{at(-1, 96000), at(10, 96000)};
  TestFactory f;
  ASSERT_TRUE(run(b, f));
  ASSERT_EQ(f.audio_sources.size(), 2u);
  EXPECT_TRUE(f.audio_sources[0].retime.start_source.identical(at(1, 48000)));  // ties away from zero
  EXPECT_TRUE(f.audio_sources[1].retime.start_source.identical(at(-1, 48000)));
}

TEST(Compile, ClipsWithoutSoundAreRefused) {
  // The cases are a source with no sound channels, a generator, and a nested sequence with a
  // picture track alone. All three must give the same error, naming the outer clip.
  for (int which = 0; which < 3; ++which) {
    Builder b;
    auto silent = b.source(1, 32, 18, 1000, true, 0);
    auto& inner = b.sequence(2);
    Builder::clip(Builder::track(inner, 5), 50, silent, 0, 10);  // a picture only
    auto& s = b.sequence(1);
    auto& t = Builder::track(s, 1, TrackKind::Audio);
    te_timeline::model::MediaRef media = silent;
    if (which == 1) media = b.generator(1);
    if (which == 2) media = id<SequenceId>(2);
    Builder::clip(t, 1, media, 0, 10);
    TestFactory f;
    auto c = run(b, f);
    ASSERT_FALSE(c) << which;
    EXPECT_EQ(c.error(), CompileError(failure::ClipNeeds{id<ClipId>(1), Need::Sound})) << c.error().display();
  }
}

TEST(Compile, SoundEffectLackingACapabilityFails) {
  Builder b;
  auto src = b.source(1);
  auto& s = b.sequence(1);
  auto& clip = Builder::clip(Builder::track(s, 1, TrackKind::Audio), 1, src, 0, 10);
  auto e = Builder::effect(1);
  ASSERT_TRUE(clip.effects.insert(0, e));
  TestFactory f;
  // On a sound track a lacking capability fails the compilation, whereas on a picture track the
  // effect is skipped and listed.
  f.lacking.insert(e.id);
  auto c = run(b, f);
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().is<failure::Missing>());
  // Checks just the start of the message, as what follows depends on the capability.
  EXPECT_EQ(c.error().display().rfind("ta maszyna nie ma czego trzeba: ", 0), 0u);
}

// ---- identities ----

TEST(Compile, IdentitiesAcrossCompilations) {
  Builder b;
  auto src = b.source(1);
  auto& s = b.sequence(1);
  auto& t = Builder::track(s, 1);
  Builder::clip(t, 1, src, 0, 10);
  auto& moving = Builder::clip(t, 2, src, 20, 10);
  ASSERT_TRUE(moving.effects.insert(0, Builder::effect(1)));
  Builder::clip(Builder::track(s, 2, TrackKind::Audio), 3, src, 0, 10);
  TestFactory f1, f2;
  auto a = run(b, f1);
  auto z = run(b, f2);
  ASSERT_TRUE(a && z);
  ASSERT_EQ(f1.asked.size(), f2.asked.size());
  // Requests must match one by one, in the same order, though the factories are separate.
  // Identities thus come from the project and not from the run.
  for (std::size_t i = 0; i < f1.asked.size(); ++i) EXPECT_EQ(f1.asked[i].identity, f2.asked[i].identity);
  EXPECT_EQ(a->video->version, z->video->version);
  EXPECT_EQ(a->audio->version, z->audio->version);

  // Moving clip 2 to the front changes its source ordinal; the effect's ordinal is its index.
  auto& clips = b.p.sequences[0].tracks[0].clips;
  // Clip 2 now covers -20 to -10, ahead of clip 1. The swap keeps the list in time order, and it
  // is this list position that gives the source ordinal, so it goes from 1 to 0.
  clips[1].timeline.start = at(-20);
  std::swap(clips[0], clips[1]);
  TestFactory f3;
  ASSERT_TRUE(run(b, f3));
  EXPECT_EQ(f3.video_sources[0].identity, identity::source(id<SequenceId>(1), id<TrackId>(1), id<ClipId>(2), 0));
  // An effect's identity is made from the clip, the effect and its index, with no track position,
  // so moving the clip leaves it unchanged.
  EXPECT_EQ(f3.effects[0].identity, f1.effects[0].identity);
}

// ---- bad input ----

TEST(Compile, TimesAtTheExtremesGiveTimelineErrors) {
  Builder b;
  auto src = b.source(1);
  auto& s = b.sequence(1);
  auto& t = Builder::track(s, 1);
  auto& c1 = Builder::clip(t, 1, src, 0, 10);
  // This clip ends at (max - 5) + 5 = max, exactly where the next one starts, so the join has
  // touching clips. The next clip's own end then lies beyond the largest 64-bit number and must
  // come back as an error.
  c1.timeline = TimeRange{at(std::numeric_limits<std::int64_t>::max() - 5), at(5)};
  auto& c2 = Builder::clip(t, 2, src, 0, 10);
  c2.timeline = TimeRange{at(std::numeric_limits<std::int64_t>::max()), at(5)};
  c2.transition = Builder::transition(JoinPartner::Previous, JoinWay::In, 2);
  TestFactory f;
  auto c = run(b, f);
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().is<failure::Timeline>()) << c.error().debug();

  Builder a;
  auto asrc = a.source(1);
  auto& as = a.sequence(1);
  // The trailing underscore keeps the name from hiding the helper at(), which is called below.
  auto& at_ = Builder::track(as, 1, TrackKind::Audio);
  auto& ac = Builder::clip(at_, 1, asrc, 0, 10);
  // The range starts at the largest 64-bit number of whole seconds, so adding its length of one
  // second already overflows.
  ac.source_range = TimeRange{at(std::numeric_limits<std::int64_t>::max(), 1), at(1, 1)};
  TestFactory g;
  auto r = run(a, g);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<failure::Timeline>()) << r.error().debug();
}

TEST(Compile, AThrowingFactoryIsARefusal) {
  Builder b;
  auto src = b.source(1);
  Builder::clip(Builder::track(b.sequence(1), 1), 1, src, 0, 10);
  TestFactory f;
  // An exception from the factory must not escape compile; it comes back as a refusal with the
  // same opening words as one the factory returns itself.
  f.throws = true;
  auto c = run(b, f);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().display(), "fabryka węzłów odmówiła: zepsuty dekoder");
}

TEST(Compile, UnknownSequenceAndMissingMedia) {
  Builder b;
  auto& s = b.sequence(1);
  Builder::clip(Builder::track(s, 1), 1, id<SourceId>(42), 0, 10);
  TestFactory f;
  // The requested sequence is looked up before its clips matter: the project also holds a clip
  // with a missing source, which shows up once sequence 1 is compiled.
  auto c = run(b, f, 9);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), CompileError(failure::NoSuchSequence{id<SequenceId>(9)}));
  c = run(b, f);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), CompileError(failure::NoSuchSource{id<SourceId>(42)}));
  // The single clip is given new media for each check, so one fault at a time is present.
  b.p.sequences[0].tracks[0].clips[0].source = id<GeneratorId>(3);
  c = run(b, f);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), CompileError(failure::NoSuchGenerator{id<GeneratorId>(3)}));
  // This source has two sound channels and no picture. It exists in the project, so the failure is
  // about what the clip needs on a picture track.
  auto sound_only = b.source(5, 32, 18, 1000, false, 2);
  b.p.sequences[0].tracks[0].clips[0].source = sound_only;
  c = run(b, f);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), CompileError(failure::ClipNeeds{id<ClipId>(1), Need::Picture}));
}

}  // namespace
