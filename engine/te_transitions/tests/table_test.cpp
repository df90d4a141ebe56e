// The transition table and the progress curve.
#include <cmath>
#include <limits>

#include "support.hpp"
#include "te_transitions/curve.hpp"
#include "te_transitions/refused.hpp"
#include "te_transitions/schema.hpp"

namespace {

using namespace tr_test;
using namespace te_transitions;

// The order of the ids is part of the check: entry i is compared with row i of the table, so a row
// that is added, moved or renamed fails here.
TEST(TransitionTable, EveryIdDescribesItselfAtVersionOne) {
  const char* ids[] = {"talvo.transition.dissolve",     "talvo.transition.dip",       "talvo.transition.wipe",
                       "talvo.transition.iris_circle",  "talvo.transition.iris_box",  "talvo.transition.iris_diamond",
                       "talvo.transition.blinds",       "talvo.transition.clock",     "talvo.transition.barn",
                       "talvo.transition.luma_map",     "talvo.transition.slide",     "talvo.transition.push",
                       "talvo.transition.crossfade",    "talvo.transition.crossfade_linear"};
  // The assertion stops the test on a wrong size, because the loop indexes rows 0 to 13.
  ASSERT_EQ(schema::transitions().size(), 14u);
  for (std::size_t i = 0; i < 14; ++i) {
    const auto* t = schema::describe(ids[i]);
    ASSERT_NE(t, nullptr) << ids[i];
    // Compares addresses, so describe() has to return the table's own row, not a copy or a second
    // row with the same id.
    EXPECT_EQ(t, &schema::transitions()[i]);
    EXPECT_EQ(t->id, ids[i]);
    EXPECT_EQ(t->version, 1u);
    // "talvo." is six characters long, so the dip row must carry the key "transition.dip".
    EXPECT_EQ(t->name_key, std::string_view(ids[i]).substr(6));
    // Rows 12 and 13 are the two crossfades.
    EXPECT_EQ(t->medium, i >= 12 ? schema::Medium::Audio : schema::Medium::Video) << ids[i];
  }
  // Lookup is by exact text: another case, a trailing space, a cut prefix, an empty id and a bare
  // prefix find no row.
  for (const char* miss : {"talvo.transition.Dip", "talvo.transition.dip ", "transition.dip", "", "talvo.transition."})
    EXPECT_EQ(schema::describe(miss), nullptr) << miss;
}

TEST(TransitionTable, SharedListsAreTheSameDescriptors) {
  // Equal data() pointers mean that two rows view one descriptor array, so an edit to that list
  // changes both. The ids passed in must exist, since the result is dereferenced directly.
  auto params = [](const char* id) { return schema::describe(id)->params.data(); };
  EXPECT_EQ(params("talvo.transition.iris_circle"), params("talvo.transition.iris_box"));
  EXPECT_EQ(params("talvo.transition.iris_circle"), params("talvo.transition.iris_diamond"));
  EXPECT_EQ(params("talvo.transition.slide"), params("talvo.transition.push"));
  // This list is shared across media: a picture row and both sound rows use it.
  EXPECT_EQ(params("talvo.transition.dissolve"), params("talvo.transition.crossfade"));
  EXPECT_EQ(params("talvo.transition.dissolve"), params("talvo.transition.crossfade_linear"));
  EXPECT_EQ(params("talvo.transition.wipe"), params("talvo.transition.barn"));
}

TEST(TransitionTable, Defaults) {
  const auto* dip = schema::describe("talvo.transition.dip");
  EXPECT_EQ(dip->default_scalar("midpoint"), 0.5);
  // Asking for a parameter as the wrong kind gives nullopt, not a converted value.
  EXPECT_EQ(dip->default_scalar("colour"), std::nullopt);
  const auto c = dip->default_colour("colour");
  ASSERT_TRUE(c);
  EXPECT_EQ((std::array{c->r, c->g, c->b, c->a}), (std::array{0.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(schema::describe("talvo.transition.blinds")->default_integer("count"), 6);
  EXPECT_EQ(schema::describe("talvo.transition.wipe")->default_integer("count"), std::nullopt);
  for (const char* id : {"talvo.transition.iris_circle", "talvo.transition.iris_box", "talvo.transition.iris_diamond",
                         "talvo.transition.clock"}) {
    const auto v = schema::describe(id)->default_vec2("centre");
    ASSERT_TRUE(v) << id;
    EXPECT_EQ(v->x, 0.0);
    EXPECT_EQ(v->y, 0.0);
  }
  const auto* ease = schema::describe("talvo.transition.slide")->param("ease_in");
  ASSERT_NE(ease, nullptr);
  EXPECT_FALSE(ease->animatable);
  EXPECT_EQ(ease->name_key, "transition.param.ease_in");
}

// A tick counts at its middle, (tick + 0.5) / length: tick 0 of 25 gives 0.5 / 25 = 0.02 and tick
// 12 gives 12.5 / 25 = 0.5. Ticks before the start give 0, and those from the end on give 1.
TEST(Progress, TicksAtTheirMiddles) {
  const TimeRange r = region(25);
  struct Case {
    std::int64_t tick;
    double want;
  };
  for (const Case c : {Case{0, 0.02}, Case{12, 0.5}, Case{24, 0.98}, Case{25, 1.0}, Case{90, 1.0}, Case{-1, 0.0}})
    EXPECT_DOUBLE_EQ(curve::progress(r, frame_time(c.tick), 0, 0), c.want) << c.tick;
  // An empty region gives 0 even for a tick past its end, so the length has to be tested before
  // the end rule that would give 1.
  EXPECT_EQ(curve::progress(region(0), frame_time(0), 0, 0), 0.0);
  EXPECT_EQ(curve::progress(region(0), frame_time(5), 0, 0), 0.0);
  // 1/30 s is no whole 25/1 tick: the outgoing picture shows.
  EXPECT_EQ(curve::progress(r, RationalTime{1, te_time::rational::Rational::constant(30, 1)}, 0, 0), 0.0);
  // 6/30 s is tick 5 at 25/1.
  EXPECT_DOUBLE_EQ(curve::progress(r, RationalTime{6, te_time::rational::Rational::constant(30, 1)}, 0, 0), 0.22);
  // A region start far from the time overflows the difference: 0, never a wrong value.
  const TimeRange far{RationalTime{std::numeric_limits<std::int64_t>::max(), te_time::rational::Rational::constant(1, 7)},
                      frame_time(25)};
  EXPECT_EQ(curve::progress(far, RationalTime{std::numeric_limits<std::int64_t>::min(), far.start.rate}, 0, 0), 0.0);
}

// Tick 12 has the plain fraction 0.5, so easing in alone must fall below it and easing out alone
// above it. The end stays exactly 1 whatever the easing.
TEST(Progress, Easing) {
  const TimeRange r = region(25);
  EXPECT_LT(curve::progress(r, frame_time(12), 0.5, 0), 0.5);
  EXPECT_LT(curve::progress(r, frame_time(0), 0.5, 0), 0.02);
  EXPECT_EQ(curve::progress(r, frame_time(25), 0.5, 0), 1.0);
  EXPECT_GT(curve::progress(r, frame_time(12), 0, 0.5), 0.5);
  // Both amounts at 1: the symmetric S-curve.
  EXPECT_NEAR(curve::progress(r, frame_time(12), 1, 1), 0.5, 1e-9);
  // NaN takes the curve, not the plain fraction, and still lands in [0, 1].
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double p = curve::progress(r, frame_time(3), nan, 0);
  // Comparisons with NaN are false, so these two bounds also fail if NaN comes through as the
  // result.
  EXPECT_GE(p, 0.0);
  EXPECT_LE(p, 1.0);
}

TEST(Refusals, FactoryTexts) {
  // The first field is the version asked for and the second the one this build has; swapping them
  // would still compile.
  EXPECT_EQ(refused::text(refused::VersionRefused{2, 1}, "talvo.transition.dip"),
            "przejście `talvo.transition.dip` w wersji 2, a ten build ma 1");
  // This text and the next leave out the id, and the map text leaves out its four sizes too.
  EXPECT_EQ(refused::text(refused::EmptyRegion{}, "x"), "przejście o zerowej długości");
  EXPECT_EQ(refused::text(refused::MapSize{1, 2, 3, 4}, "x"), "mapa luminancji o rozmiarze innym niż kadr");
}

}  // namespace
