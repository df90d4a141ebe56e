/*
 * Renders single frames from finished graphs and checks which nodes ran, for which frames, with
 * which seeds and errors. The helper at() covers the plain case; the tests for cancelling and for
 * stored frames build a Walk themselves, because it also takes a frame store and a cancel token.
 * Test nodes write each render to a shared log, so a test builds the graph, asks for a frame and
 * then reads the log. Where one log serves several requests, it is either cleared between them or
 * read as one running list. The last test runs many evaluations over one constant graph at the
 * same time.
 */
#include <gtest/gtest.h>

#include <limits>
#include <atomic>
#include <mutex>
#include <thread>

#include "support/graphs.hpp"
#include "te_graph/log.hpp"
#include "te_image/generator.hpp"

using namespace te_graph;
using namespace te_graph::testing;
using te_image::frame::Frame;
using te_image::pool::FramePool;
using te_time::time::RationalTime;
using window::TemporalWindow;

namespace {

const FramePool eval_pool(64 * te_image::pool::MiB);

std::expected<Frame, GraphError> at(const video::VideoGraph& g, std::int64_t index, std::uint64_t seed = 1,
                                    te_time::rational::Rational rate = fps25) {
  // A new evaluator is built for each call and keeps no frames for the next one: asking for the
  // same frame twice renders it twice, which the seed test relies on.
  return eval::Reference{g, eval_pool, seed, rate}.frame(index);
}

// Frames come back in the order in which they were logged, so the comparisons check the order of
// rendering as well as the set of frames.
std::vector<std::int64_t> frames_of(kit::Log& log, const std::string& name) {
  std::vector<std::int64_t> out;
  for (const auto& r : log.of(name)) out.push_back(r.frame);
  return out;
}

}  // namespace

TEST(Walk, PointGraphRendersEachReachableNodeOnce) {
  auto log = std::make_shared<kit::Log>();
  auto b = builder();
  auto s = add(b, kit::source("s", log));
  auto a = add(b, kit::pass("a", 1, log), {s});
  auto c = add(b, kit::pass("c", 1, log), {s});
  // The source has two readers here, a and c, yet must be logged once, so its frame is shared
  // within a walk.
  auto out = add(b, kit::pass("out", 2, log), {a, c});
  add(b, kit::node([&](kit::TestNode& n) {  // unreachable and failing: never rendered
        n.name = "stray";
        n.inputs = 1;
        n.fails = true;
        n.log = log;
      }),
      {s});
  auto g = finished(std::move(b), out);
  auto f = at(g, 12);
  ASSERT_TRUE(f) << f.error().display();
  EXPECT_TRUE(f->pts().identical(RationalTime{12, fps25}));
  for (const char* name : {"s", "a", "c", "out"}) EXPECT_EQ(frames_of(*log, name), (std::vector<std::int64_t>{12})) << name;
  EXPECT_EQ(log->count("stray"), 0u);
}

TEST(Walk, UnionOfTwoDemandsAndRangeViews) {
  auto log = std::make_shared<kit::Log>();
  auto b = builder();
  auto s = add(b, kit::source("s", log));
  auto point = add(b, kit::pass("point", 1, log), {s});
  // The window reaches two frames back and one forward, so frame 10 needs source frames 8 to 11.
  // The point node asks for 10 alone, and the union is rendered once.
  auto range = add(b, kit::pass("range", 1, log, TemporalWindow::range(2, 1)), {s});
  auto out = add(b, kit::pass("out", 2, log), {point, range});
  auto g = finished(std::move(b), out);
  ASSERT_TRUE(at(g, 10));
  EXPECT_EQ(frames_of(*log, "s"), (std::vector<std::int64_t>{8, 9, 10, 11}));
  const auto r = log->of("range");
  ASSERT_EQ(r.size(), 1u);
  // The current frame is at position 2 of the four, after 8 and 9.
  EXPECT_EQ(r[0].index, (std::vector<std::size_t>{2}));
  EXPECT_EQ(r[0].span, (std::vector<std::size_t>{4}));
  const auto p = log->of("point");
  // A point node may therefore be handed more frames than it asked for, and has to use the index
  // rather than take the first frame of the span.
  EXPECT_EQ(p[0].index, (std::vector<std::size_t>{2}));  // both read the same frames
  EXPECT_EQ(p[0].span, (std::vector<std::size_t>{4}));
  // Negative indices reach the sources unchanged.
  log->renders.clear();
  ASSERT_TRUE(at(g, 0));
  EXPECT_EQ(frames_of(*log, "s"), (std::vector<std::int64_t>{-2, -1, 0, 1}));
}

TEST(Walk, WholeClipFailsBeforeAnyRender) {
  auto log = std::make_shared<kit::Log>();
  auto b = builder();
  auto s = add(b, kit::source("s", log));
  auto whole = add(b, kit::pass("whole", 1, log, TemporalWindow::whole_clip()), {s});
  auto out = add(b, kit::pass("out", 1, log), {whole});
  auto g = finished(std::move(b), out);
  // The refusal names the node with the window, and the empty log shows that demands are checked
  // before rendering begins, not when the walk reaches that node.
  EXPECT_EQ(at(g, 0).error(), GraphError(error::NeedsWholeClip{whole}));
  EXPECT_EQ(log->renders.size(), 0u);
  // Not reachable from the output: no refusal.
  auto c = builder();
  auto cs = add(c, kit::source("s"));
  add(c, kit::pass("whole", 1, nullptr, TemporalWindow::whole_clip()), {cs});
  auto cout = add(c, kit::pass("out", 1), {cs});
  EXPECT_TRUE(at(finished(std::move(c), cout), 0));
}

TEST(Walk, RateAndEmptyGraphs) {
  auto b = builder();
  auto s = add(b, kit::source("s"));
  auto g = finished(std::move(b), s);
  // A rate of 0 gives frame 7 no position in time, so the source is refused with its index.
  EXPECT_EQ(at(g, 7, 1, te_time::rational::Rational::constant(0, 1)).error(),
            GraphError(error::OutsideWindow{s, 7}));
  // A default graph has no output node, which is reported as an error of its own.
  const video::VideoGraph empty;
  EXPECT_EQ(at(empty, 0).error(), GraphError(error::NoOutput{}));
}

TEST(Walk, StraightColourOnlyForAlphaNodes) {
  auto log = std::make_shared<kit::Log>();
  auto b = builder();
  auto s = add(b, kit::node([&](kit::TestNode& n) {
                 n.name = "s";
                 n.fill = {0.5f, 0.5f, 0.5f, 0.5f};  // stored premultiplied: red 0.25
               }));
  auto straight = add(b, kit::node([&](kit::TestNode& n) {
                        n.name = "straight";
                        n.inputs = 1;
                        // The flag asks for straight colour: the stored red of 0.25 is divided by
                        // alpha 0.5 for this node, which then reads 0.5.
                        n.straight = true;
                        n.log = log;
                      }),
                      {s});
  auto plain = add(b, kit::pass("plain", 1, log), {straight});
  auto g = finished(std::move(b), plain);
  auto f = at(g, 0);
  ASSERT_TRUE(f);
  EXPECT_FLOAT_EQ(log->of("straight")[0].first_red[0], 0.5f);
  EXPECT_FLOAT_EQ(log->of("plain")[0].first_red[0], 0.25f);  // premultiplied again after the alpha node
}

TEST(Walk, SeedsDependOnlyOnBaseIdAndFrame) {
  auto log = std::make_shared<kit::Log>();
  auto b = builder();
  auto s = add(b, kit::source("s", log));
  auto g = finished(std::move(b), s);
  // Frame 5 is rendered twice and frame 6 once. The first two seeds must match and the third must
  // differ, so the seed does not depend on how many renders came before.
  ASSERT_TRUE(at(g, 5, 42));
  ASSERT_TRUE(at(g, 5, 42));
  ASSERT_TRUE(at(g, 6, 42));
  const auto r = log->of("s");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].seed, r[1].seed);
  EXPECT_NE(r[0].seed, r[2].seed);
  const auto id = g.nodes[s.value]->id().ulid();
  // The seed can be recomputed from the base seed, the two halves of the node's id and the frame
  // number, in this order.
  EXPECT_EQ(r[0].seed, te_image::generator::GeneratorSeed::derive(42, id.low, id.high, 5));
}

TEST(Walk, CancelledTokenAbandons) {
  auto log = std::make_shared<kit::Log>();
  auto b = builder();
  auto s = add(b, kit::source("s", log));
  auto out = add(b, kit::pass("out", 1, log), {s});
  auto g = finished(std::move(b), out);
  const auto token = te_sched::cancel::Cancel::make();
  // The token is cancelled before the walk starts, so the walk must stop at its first node. That
  // is the source, not the output that was asked for.
  token.cancel();
  const eval::NoStore store;
  auto r = eval::Walk{g, eval_pool, store, token, 1, fps25}.frame(0);
  EXPECT_EQ(r.error(), GraphError(error::Abandoned{s}));
  EXPECT_EQ(log->renders.size(), 0u);
}

namespace {
// Holds the output node's frames only.
class OutputStore final : public eval::FrameStore {
 public:
  // The key is set after construction, once the test has picked the subtree to answer for.
  te_types::fingerprint::Fingerprint key;
  Frame frame;
  explicit OutputStore(Frame f) : frame(std::move(f)) {}
  // The frame number is ignored: any index with the right key gets the same frame. This works
  // because the test asks for just the frame that was stored.
  std::optional<Frame> get(const te_types::fingerprint::Fingerprint& k, std::int64_t) const override {
    if (k == key) return frame;
    return std::nullopt;
  }
  // Offered frames are dropped, so the store's answers cannot change during a walk.
  void put(const te_types::fingerprint::Fingerprint&, std::int64_t, const Frame&) const override {}
};
}  // namespace

TEST(Walk, StoreThatHoldsTheOutputAnswersAlone) {
  auto log = std::make_shared<kit::Log>();
  auto b = builder();
  auto s = add(b, kit::source("s", log));
  auto out = add(b, kit::pass("out", 1, log), {s});
  auto g = finished(std::move(b), out);
  auto stored = *at(g, 3);
  // Rendering the stored frame filled the log, and the final check needs it empty.
  log->renders.clear();
  OutputStore store(stored);
  // The lookup key is the fingerprint of the output's whole subtree. A hit there means that
  // nothing below it has to be rendered, the source included.
  store.key = g.subtree[out.value];
  const auto token = te_sched::cancel::Cancel::make();
  auto r = eval::Walk{g, eval_pool, store, token, 1, fps25}.frame(3);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r->cpu())->storage(), (*stored.cpu())->storage());
  EXPECT_EQ(log->renders.size(), 0u);
}

TEST(Walk, IndexExtremesFailCleanly) {
  auto b = builder();
  auto s = add(b, kit::source("s"));
  auto r = add(b, kit::pass("r", 1, nullptr, TemporalWindow::range(2, 3)), {s});
  auto g = finished(std::move(b), r);
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  // Frame hi + 3 does not fit in 64 bits. The error carries the offset that went too far, 3
  // forwards here and -2 backwards below.
  EXPECT_EQ(at(g, hi).error(), GraphError(error::OutsideWindow{r, 3}));
  EXPECT_EQ(at(g, lo).error(), GraphError(error::OutsideWindow{r, -2}));
  // These are the last indices that fit: hi - 3 reaches exactly hi, and lo + 2 reaches exactly lo.
  EXPECT_TRUE(at(g, hi - 3));
  EXPECT_TRUE(at(g, lo + 2));
  // Spans too long to hold fail at the node that would need them.
  auto c = builder();
  auto cs = add(c, kit::source("s"));
  // Each window spans 2 * 4294967295 + 1 = 8589934591 frames. Stacked, they would ask the source
  // for 17179869181, and the error names the source, where the two reaches add up.
  auto w1 = add(c, kit::pass("w1", 1, nullptr, TemporalWindow::range(0xFFFFFFFFu, 0xFFFFFFFFu)), {cs});
  auto w2 = add(c, kit::pass("w2", 1, nullptr, TemporalWindow::range(0xFFFFFFFFu, 0xFFFFFFFFu)), {w1});
  auto wide = finished(std::move(c), w2);
  auto e = at(wide, 0);
  ASSERT_FALSE(e);
  // The type is checked first because get() is dereferenced on the next line.
  ASSERT_TRUE(e.error().is<error::OutsideWindow>()) << e.error().debug();
  EXPECT_EQ(e.error().get<error::OutsideWindow>()->node, cs);
}

namespace {
// A sequencer that takes every input at every frame, as before inputs could be left out.
class EveryInput final : public node::VideoNode {
 public:
  explicit EveryInput(std::shared_ptr<const builtin::Sequencer> s) : s_(std::move(s)) {}
  std::string debug() const override { return s_->debug(); }
  node::NodeId id() const override { return s_->id(); }
  std::string_view kind_name() const override { return s_->kind_name(); }
  // Id and fingerprint are those of the sequencer, so graphs built with either node get the same
  // version root and can be compared frame by frame.
  node::Fingerprinter& fingerprint(node::Fingerprinter& fp) const override { return s_->fingerprint(fp); }
  std::uint32_t input_count() const override { return s_->input_count(); }
  node::Residency residency() const override { return s_->residency(); }
  format::FormatSet accepts() const override { return s_->accepts(); }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat> in, format::FormatSet d) const override {
    return s_->produces(in, d);
  }
  std::expected<Frame, GraphError> render(const node::RenderContext& ctx) const override { return s_->render(ctx); }

 private:
  std::shared_ptr<const builtin::Sequencer> s_;
};

video::VideoGraph track(int spans, const std::shared_ptr<kit::Log>& log, bool every_input, bool range_above) {
  auto b = builder();
  std::vector<NodeRef> sources;
  std::vector<te_time::range::TimeRange> ranges;
  for (int i = 0; i < spans; ++i) {
    sources.push_back(add(b, kit::node([&](kit::TestNode& n) {
      n.name = "clip" + std::to_string(i);
      // Red changes from one clip to the next and repeats after seven, so showing a neighbouring
      // clip by mistake alters the bytes.
      n.fill = {static_cast<float>(i % 7) / 7.0f, 0.5f, 0.25f, 1.0f};
      n.log = log;
    })));
    // Clip i starts at frame 3 * i and lasts three frames: clip 500 covers frames 1500 to 1502,
    // and 1000 clips end after frame 2999.
    ranges.push_back({RationalTime{i * 3, fps25}, RationalTime{3, fps25}});
  }
  auto seq = std::make_shared<const builtin::Sequencer>(builtin::Sequencer::make(
      identity::NodeIdentity::make().role("track").finish(), ranges, {8, 4}, PixelFormat::Rgba32F));
  node::VideoNodeRef n = seq;
  if (every_input) n = std::make_shared<EveryInput>(seq);
  auto r = b.add(n, sources);
  EXPECT_TRUE(r);
  NodeRef out = *r;
  // The extra node reads one frame back and two forward, so a single request asks the sequencer
  // for four frames. It has no log, which keeps the counts limited to clips.
  if (range_above) out = add(b, kit::pass("above", 1, nullptr, TemporalWindow::range(1, 2)), {out});
  return finished(std::move(b), out);
}
}  // namespace

TEST(Walk, SequencerRendersOnlyTheClipsItShows) {
  for (bool range_above : {false, true}) {
    auto lean_log = std::make_shared<kit::Log>(), full_log = std::make_shared<kit::Log>();
    const auto lean = track(1000, lean_log, false, range_above);
    const auto full = track(1000, full_log, true, range_above);
    EXPECT_EQ(lean.version.root, full.version.root);
    // The list covers the first clip and its border with the second, the middle, the last frame,
    // and 3000 and -1, which lie outside all clips.
    for (std::int64_t f : {0, 1, 2, 3, 1500, 2999, 3000, -1}) {
      lean_log->renders.clear();
      full_log->renders.clear();
      auto a = at(lean, f), b = at(full, f);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(bytes_of(*a), bytes_of(*b)) << f;
      EXPECT_TRUE(a->pts().identical(b->pts()));
      // Without the window a frame shows at most one clip. With it, four neighbouring frames touch
      // at most two clips of three frames, and 2 clips * 4 frames gives the limit of 8.
      EXPECT_LE(lean_log->renders.size(), range_above ? 8u : 1u) << f;
      EXPECT_GE(full_log->renders.size(), 1000u);
    }
  }
}

TEST(Walk, Diagnostics) {
  struct Entry {
    log::Event event;
    log::Level level;
    std::string name;
    log::Fields fields;
    int depth;
  };
  std::mutex m;
  std::vector<Entry> entries;
  auto b = builder();
  auto s = add(b, kit::source("s"));
  auto out = add(b, kit::pass("out", 1), {s});
  auto g = finished(std::move(b), out);
  log::set_sink([&](log::Event e, log::Level l, const std::string& name, const log::Fields& f, int depth) {
    // The lock keeps the list intact if events arrive from more than one thread.
    std::lock_guard lock(m);
    entries.push_back({e, l, name, f, depth});
  });
  ASSERT_TRUE(at(g, 4));
  log::set_sink(nullptr);
  ASSERT_TRUE(at(g, 4));  // nothing recorded without a sink
  // Each span logs an entry and an exit: one pair for the frame around one pair for each of the
  // two nodes. The second call ran after the sink was removed and added nothing.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].name, "klatka");
  EXPECT_EQ(entries[0].level, log::Level::Debug);
  EXPECT_EQ(entries[0].fields, (log::Fields{{"frame", "4"}, {"nodes", "2"}}));
  EXPECT_EQ(entries[1].name, "węzeł");
  EXPECT_EQ(entries[1].level, log::Level::Trace);
  // The depth shows that the node's entry is nested inside the frame's entry.
  EXPECT_EQ(entries[1].depth, 1);
  EXPECT_EQ(entries[1].fields,
            (log::Fields{{"node", "0"}, {"kind", "s"}, {"backend", "cpu"}, {"frame", "4"}}));
  EXPECT_EQ(entries[2].event, log::Event::Exit);
  EXPECT_EQ(entries[2].fields, (log::Fields{{"outcome", "computed"}}));
  EXPECT_EQ(entries[5].event, log::Event::Exit);
  EXPECT_EQ(entries[5].name, "klatka");
}

TEST(Walk, RefusedFrameIsAnImageError) {
  // 64 GiB of RGBA32F is a legal layout that the machine cannot give.
  auto b = builder();
  // 65536 * 65536 pixels of 16 bytes each make the 64 GiB. Nothing but the size is changed on this
  // node.
  auto s = add(b, kit::node([](kit::TestNode& n) { n.size = {65536, 65536}; }));
  auto g = finished(std::move(b), s);
  auto r = at(g, 0);
  // Systems that promise more memory than they have may grant the request, so success skips the
  // test instead of failing it.
  if (r) GTEST_SKIP() << "allocator granted 64 GiB";
  ASSERT_TRUE(r.error().is<error::Image>()) << r.error().debug();
  EXPECT_TRUE(r.error().get<error::Image>()->error.is<te_image::error::FrameTooLarge>());
}

TEST(Walk, ManyWalksOverOneGraphAtOnce) {
  auto b = builder();
  auto s = add(b, kit::source("s"));
  auto g1 = add(b, kit::gain("g1", 0.5f), {s});
  auto g2 = add(b, kit::gain("g2", 3.0f), {g1});
  // The window sits above the two gains, so each request evaluates several neighbouring frames and
  // the threads overlap in the frames they compute.
  auto r = add(b, kit::pass("r", 1, nullptr, TemporalWindow::range(1, 1)), {g2});
  const auto g = finished(std::move(b), r);
  std::vector<std::vector<std::uint8_t>> expected;
  // The expected bytes are made on one thread before the others start, and are only read
  // afterwards.
  for (int f = 0; f < 16; ++f) expected.push_back(bytes_of(*at(g, f)));
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int f = 0; f < 16; ++f) {
        auto frame = at(g, f);
        // A failed frame counts as a mismatch too. Threads just add to the atomic counter, and the
        // one check on it is made after they have joined.
        if (!frame || bytes_of(*frame) != expected[static_cast<std::size_t>(f)]) ++mismatches;
      }
    });
  // The threads refer to locals of this test, so they must finish before it returns.
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}
