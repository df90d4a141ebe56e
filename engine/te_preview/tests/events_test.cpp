/*
 * Checks the ring that collects view events between two drains. A push whose key is already
 * waiting overwrites that event where it stands, and a drain hands back the queue in order and
 * leaves it empty. A ring pushed past its capacity, or told to rebuild, answers with a single
 * RebuildEverything. The debug text of the event kinds is compared as well.
 */
#include <gtest/gtest.h>

#include <te_preview/events.hpp>

using namespace te_preview::events;
using te_types::id::ClipId;
using te_types::id::TrackId;

namespace {
te_time::time::RationalTime at25(std::int64_t n) {
  return te_time::time::RationalTime{n, te_time::rational::Rational::constant(25, 1)};
}
}  // namespace

TEST(ViewRing, SameKeyTakesThePlaceOfItsFirstArrival) {
  Ring ring(512);
  const ClipId a = ClipId::generate(), b = ClipId::generate();
  ring.push(view::Playhead{10});
  ring.push(view::Clip{a});
  ring.push(view::Frame{at25(1)});
  ring.push(view::Playhead{20});
  ring.push(view::Clip{b});
  ring.push(view::Clip{a});
  ring.push(view::Frame{at25(2)});
  // Seven pushes leave four places: the playhead keeps the first with 20 instead of 10, the frame
  // keeps the third with its later time, and b comes last because its key arrived last.
  EXPECT_EQ(ring.drain(), (std::vector<ViewEvent>{view::Playhead{20}, view::Clip{a}, view::Frame{at25(2)},
                                                  view::Clip{b}}));
  EXPECT_TRUE(ring.drain().empty());
  // The index went with the drain: a key seen before starts a fresh place.
  ring.push(view::Transport{});
  ring.push(view::Playhead{30});
  EXPECT_EQ(ring.drain(), (std::vector<ViewEvent>{view::Transport{}, view::Playhead{30}}));
}

TEST(ViewRing, OverflowAndRebuildBecomeOneRebuild) {
  Ring ring(512);
  // Every generated id is a key of its own, so nothing merges and the 513th push goes past the 512
  // places.
  for (int i = 0; i < 513; ++i) ring.push(view::Track{TrackId::generate()});
  EXPECT_TRUE(ring.rebuild());
  ring.push(view::Playhead{5});  // covered by the rebuild
  EXPECT_EQ(ring.drain(), std::vector<ViewEvent>{view::RebuildEverything{}});
  EXPECT_TRUE(ring.drain().empty());

  ring.push(view::Playhead{5});
  ring.push(view::RebuildEverything{});
  ring.push(view::Transport{});
  EXPECT_EQ(ring.drain(), std::vector<ViewEvent>{view::RebuildEverything{}});

  // 512 distinct keys still fit.
  for (int i = 0; i < 512; ++i) ring.push(view::Clip{ClipId::generate()});
  EXPECT_EQ(ring.drain().size(), 512u);

  // A capacity of zero is raised to one. The two playheads share that one place; the transport
  // needs a second and turns the content into a rebuild.
  Ring tiny(0);
  EXPECT_EQ(tiny.capacity(), 1u);
  tiny.push(view::Playhead{1});
  tiny.push(view::Playhead{2});
  tiny.push(view::Transport{});
  EXPECT_EQ(tiny.drain(), std::vector<ViewEvent>{view::RebuildEverything{}});
}

TEST(ViewRing, DebugTexts) {
  const ClipId c = ClipId::generate();
  const TrackId t = TrackId::generate();
  struct Case {
    ViewEvent event;
    std::string text;
  };
  const Case cases[] = {
      {view::Playhead{1}, "Playhead"},
      {view::Frame{at25(3)}, "Frame"},
      {view::Transport{}, "Transport"},
      {view::RebuildEverything{}, "RebuildEverything"},
      {view::Clip{c}, "Clip { id: " + c.to_string() + " }"},
      {view::Track{t}, "Track { id: " + t.to_string() + " }"},
  };
  for (const Case& k : cases) EXPECT_EQ(debug(k.event), k.text);
  EXPECT_EQ(c.to_string().substr(0, 4), "clp_");
}
