// The parameter readers, transitions built from the transition table, and the dispatch table.
#include <te_factory/effects.hpp>
#include <te_factory/lib.hpp>
#include <te_factory/transitions.hpp>
#include <te_transitions/schema.hpp>
#include <te_transitions/wipe.hpp>

#include "support.hpp"

namespace {

using namespace fa_test;
using te_timeline::param::AnimatedValue;
using te_timeline::param::ParamMap;
using te_timeline::param::Value;
using te_types::anim::Animated;
using te_types::anim::Curve;
using te_types::anim::Interp;
using te_types::anim::Keyframe;
using te_types::anim::max_keyframes;
using te_time::time::RationalTime;
namespace fail = te_factory::error::fail;

// Builds a ParamMap from name and value pairs. The list is taken by value so each value can be
// moved out. A pair that `set` refuses fails the test on the spot, and the names must be ones
// `ParamId::make` accepts, because its result is dereferenced unchecked.
ParamMap params(std::vector<std::pair<std::string, AnimatedValue>> entries) {
  ParamMap m;
  for (auto& [k, v] : entries) EXPECT_TRUE(m.set(*te_timeline::param::ParamId::make(k), std::move(v)));
  return m;
}
AnimatedValue fixed(Value v) { return AnimatedValue::fixed(std::move(v)); }
// Puts value i at tick i of r25, so the key times rise strictly in list order. A list of one value
// still gives a curve, not a static value, and several tests below rely on that difference.
AnimatedValue keyed(std::vector<Value> values) {
  std::vector<Keyframe<Value>> k;
  for (std::size_t i = 0; i < values.size(); ++i)
    k.push_back({RationalTime{static_cast<std::int64_t>(i), r25}, values[i], Interp::linear()});
  // The curve is dereferenced without a check, so a caller must pass values that `Curve::make`
  // accepts.
  return AnimatedValue(*Curve<Value>::make(std::move(k)));
}

// Id and version are copied from the catalogue entry, so the instance agrees with the schema and
// what a test sees depends on the parameters it passes.
te_timeline::effect::EffectInstance instance(const te_fx::schema::Effect& e, ParamMap p) {
  te_timeline::effect::EffectInstance i{te_types::id::EffectId{}, *te_timeline::effect::EffectKindId::make(std::string(e.id))};
  i.effect_version = e.version;
  i.params = std::move(p);
  return i;
}

// The first effect with a scalar parameter, and that parameter's name.
std::pair<const te_fx::schema::Effect*, std::string_view> scalar_effect() {
  // The returned pointer and name refer into the catalogue, so its elements must outlive this
  // call.
  for (const auto& e : te_fx::schema::effects())
    for (const auto& p : e.params)
      if (p.kind() == te_fx::schema::Kind::Scalar) return {&e, p.id};
  // With no scalar parameter in the catalogue the pointer is null. The caller has to test it
  // before dereferencing.
  return {nullptr, {}};
}

// Gives the `expected` phrase of a ParameterType failure. Another kind of failure comes back as
// its full display text in parentheses, so a failed comparison prints the real error instead of
// dereferencing null.
std::string expected_of(const te_factory::error::FactoryError& e) {
  const auto* p = e.get<fail::ParameterType>();
  return p ? p->expected : "(" + e.display() + ")";
}

TEST(Readers, ScalarKindsCurvesAndUndescribedNames) {
  auto [effect, name] = scalar_effect();
  ASSERT_NE(effect, nullptr);
  const std::string n(name);
  // Absent: the catalogue default, static.
  auto d = te_factory::effects::scalar(instance(*effect, {}), *effect, name);
  // An empty map is not an error: the reader falls back to the schema's default and returns it as
  // a static value, which the next line reads.
  ASSERT_TRUE(d);
  EXPECT_EQ(*d->static_value(), *effect->default_scalar(name));
  // An integer is not widened to a scalar, even when its value would fit. A curve is judged by its
  // keys: one vec2 between two scalars refuses the whole curve.
  const struct {
    AnimatedValue value;
    bool accepted;
  } cases[] = {
      {fixed(Value::scalar(2)), true},
      {fixed(Value::integer(2)), false},
      {keyed({Value::scalar(1)}), true},
      {keyed({Value::scalar(1), Value::vec2({1, 2}), Value::scalar(3)}), false},
  };
  for (const auto& c : cases) {
    // The map is keyed with the same name that is read, so the outcome depends on the value's type
    // alone.
    auto r = te_factory::effects::scalar(instance(*effect, params({{n, c.value}})), *effect, name);
    EXPECT_EQ(r.has_value(), c.accepted);
    // Both refused cases, the integer and the mixed curve, must give the same phrase.
    if (!r) EXPECT_EQ(expected_of(r.error()), "liczbą");
  }
  // The fixed reader refuses a curve by its form, even one with a single key that could only yield
  // one number. The same value passed `scalar` above.
  auto fixed_curve = te_factory::effects::fixed_scalar(instance(*effect, params({{n, keyed({Value::scalar(1)})}})),
                                                       *effect, name);
  ASSERT_FALSE(fixed_curve);
  EXPECT_EQ(expected_of(fixed_curve.error()), "pojedynczą liczbą");
  // The parameter is present in the instance and holds a proper scalar, yet it is refused, because
  // the reader goes by the schema's description and not by what the map contains.
  auto missing = te_factory::effects::scalar(instance(*effect, params({{"radiusx", fixed(Value::scalar(1))}})),
                                             *effect, "radiusx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(expected_of(missing.error()), "opisanym w schemacie efektu");
  // The phrase lands after "nie jest" in the full sentence, which is why the expected phrases are
  // in the Polish instrumental case.
  EXPECT_EQ(missing.error().display(),
            "parametr `radiusx` efektu `" + std::string(effect->id) + "` nie jest opisanym w schemacie efektu");
}

// Tests both sides of the keyframe limit: exactly `max_keyframes` keys convert, and one more is
// already refused when the curve is made, before a reader is involved.
TEST(Readers, AHundredThousandKeyframesConvertAndOneMoreCannotBeMade) {
  std::vector<Keyframe<Value>> k;
  for (std::size_t i = 0; i < max_keyframes; ++i)
    k.push_back({RationalTime{static_cast<std::int64_t>(i), r25}, Value::scalar(static_cast<double>(i)), Interp::hold()});
  // Passed as a copy, since `k` gets one more key further down.
  auto curve = Curve<Value>::make(k);
  ASSERT_TRUE(curve);
  auto numbers = te_factory::effects::numbers(AnimatedValue(*curve));
  ASSERT_TRUE(numbers);
  // The conversion keeps the number of keys; none are merged or dropped at the limit.
  EXPECT_EQ(numbers->curve()->keys().size(), max_keyframes);
  // The new key's time follows the last one, which was `max_keyframes - 1`, so the order stays
  // valid and the count is the thing left to refuse.
  k.push_back({RationalTime{static_cast<std::int64_t>(max_keyframes), r25}, Value::scalar(0), Interp::hold()});
  EXPECT_FALSE(Curve<Value>::make(std::move(k)));
}

// ---- transitions ----

const te_image::profile::Profile& transition_profile() {
  // Static because the requests below store a pointer to it; a local profile would dangle once the
  // helper returned.
  static const te_image::profile::Profile p = [] {
    te_image::profile::Profile q;
    q.size = *te_image::size::Size::make(16, 8);
    return q;
  }();
  return p;
}

// The defaults describe a request that should build: version 1 and a join of 25 ticks from zero.
// Tests change one argument at a time, and `frames` of 0 gives a join without length.
te_timeline::compile::VideoTransitionRequest transition_picture(std::string kind, ParamMap p = {},
                                                                std::uint32_t version = 1, std::int64_t frames = 25) {
  te_timeline::compile::VideoTransitionRequest r{*te_timeline::effect::EffectKindId::make(std::move(kind))};
  r.version = version;
  r.identity = node();
  r.params = std::move(p);
  r.join = {RationalTime{0, r25}, RationalTime{frames, r25}};
  r.profile = &transition_profile();
  return r;
}

// Takes no parameters, so the audio transitions are built with an empty map. Mask 3 has its two
// lowest bits set.
te_timeline::compile::AudioTransitionRequest transition_sound(std::string kind) {
  te_timeline::compile::AudioTransitionRequest r{*te_timeline::effect::EffectKindId::make(std::move(kind)), 1, {}, {},
                                                 {}, {}, nullptr, te_types::channels::ChannelLayout::from_mask(3)};
  r.version = 1;
  r.identity = node();
  r.join = {RationalTime{0, r25}, RationalTime{25, r25}};
  r.profile = &transition_profile();
  r.channels = te_types::channels::ChannelLayout::from_mask(3);
  return r;
}

// One pool shared by the transition tests, static so that the returned reference stays valid after
// the call.
const te_image::pool::FramePool& transition_frames() {
  static const te_image::pool::FramePool p(64 * te_image::pool::MiB);
  return p;
}

TEST(Transitions, EveryIdOfTheTableBuildsOnItsMediumAndIsRefusedOnTheOther) {
  Opener opener;
  const auto rows = te_transitions::schema::transitions();
  // The count is pinned, so adding a transition to the table fails here until this number and the
  // one in the dispatch test are updated.
  EXPECT_EQ(rows.size(), 14u);
  for (const auto& row : rows) {
    const std::string id(row.id);
    if (row.medium == te_fx::schema::Medium::Video) {
      auto n = te_factory::transitions::video(transition_picture(id), opener, transition_frames());
      // With an empty map this transition has no picture to take its shape from. It must fail on
      // its parameter and not on its kind, unlike the refusals for the wrong medium below.
      if (id == "talvo.transition.luma_map") {
        ASSERT_FALSE(n);
        EXPECT_EQ(expected_of(n.error()), "ustawiony — przejście z mapą bez mapy nie ma kształtu");
      } else {
        // The streamed text is evaluated only when the assertion fails, so `error()` is not called
        // on a built node.
        ASSERT_TRUE(n) << id << ": " << n.error().display();
        EXPECT_EQ((*n)->kind_name(), id);
      }
      // The same id is asked of the other medium's builder. `wanted` then names the medium that
      // was asked for, here sound, not the one the row belongs to.
      auto other = te_factory::transitions::audio(transition_sound(id));
      ASSERT_FALSE(other);
      ASSERT_NE(other.error().get<fail::TransitionKind>(), nullptr);
      EXPECT_EQ(other.error().get<fail::TransitionKind>()->wanted, "dźwięku");
    } else {
      auto n = te_factory::transitions::audio(transition_sound(id));
      ASSERT_TRUE(n) << id << ": " << n.error().display();
      EXPECT_EQ((*n)->input_count(), 2u);
      auto other = te_factory::transitions::video(transition_picture(id), opener, transition_frames());
      ASSERT_FALSE(other);
      ASSERT_NE(other.error().get<fail::TransitionKind>(), nullptr);
      EXPECT_EQ(other.error().get<fail::TransitionKind>()->wanted, "obrazu");
    }
  }
  // An id outside the table gets its own sentence about the build, with no mention of a medium.
  auto unknown = te_factory::transitions::video(transition_picture("talvo.transition.spin"), opener, transition_frames());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "ten build nie ma przejścia `talvo.transition.spin`");
}

TEST(Transitions, RefusalsInReadingOrder) {
  Opener opener;
  // Reduces a request to one string, so a successful build and each refusal can be compared in the
  // same way.
  auto text = [&](te_timeline::compile::VideoTransitionRequest r) {
    auto n = te_factory::transitions::video(std::move(r), opener, transition_frames());
    return n ? std::string("built") : n.error().display();
  };
  EXPECT_EQ(text(transition_picture("talvo.transition.wipe", {}, 2)), "przejście `talvo.transition.wipe` w wersji 2, a ten build ma 1");
  // A join of zero ticks is refused even though the kind, version and parameters are in order.
  EXPECT_EQ(text(transition_picture("talvo.transition.dissolve", {}, 1, 0)), "fabryka nie umie jeszcze: przejście o zerowej długości");
  // A single key is enough to refuse "softness", while "angle" in the next check takes a curve of
  // two keys.
  EXPECT_EQ(text(transition_picture("talvo.transition.wipe", params({{"softness", keyed({Value::scalar(0.1)})}}))),
            "parametr `softness` efektu `talvo.transition.wipe` nie jest jedną wartością, bez klatek kluczowych");
  EXPECT_EQ(text(transition_picture("talvo.transition.wipe", params({{"angle", keyed({Value::scalar(0), Value::scalar(90)})}}))),
            "built");
  // An integer 1 does not stand in for true.
  EXPECT_EQ(text(transition_picture("talvo.transition.wipe", params({{"invert", fixed(Value::integer(1))}}))),
            "parametr `invert` efektu `talvo.transition.wipe` nie jest prawdą albo fałszem");
  // "invert" is read before "centre".
  EXPECT_EQ(text(transition_picture("talvo.transition.iris_box", params({{"centre", fixed(Value::scalar(1))},
                                                              {"invert", fixed(Value::scalar(1))}}))),
            "parametr `invert` efektu `talvo.transition.iris_box` nie jest prawdą albo fałszem");
  // A slide's "invert" is read after the node: the node is dropped.
  EXPECT_EQ(text(transition_picture("talvo.transition.slide", params({{"invert", fixed(Value::text("tak"))}}))),
            "parametr `invert` efektu `talvo.transition.slide` nie jest prawdą albo fałszem");
}

TEST(Transitions, BlindsCountBelowTwoIsOneAndAboveTheRangeIsKept) {
  const auto* row = te_transitions::schema::describe("talvo.transition.blinds");
  ASSERT_NE(row, nullptr);
  // Counts below 2 become 1, negative ones included. 2^40 does not fit 32 bits and must saturate
  // to 2^32 - 1 = 4294967295; plain truncation would give 0, as its low 32 bits are clear.
  const struct {
    std::int64_t given;
    std::uint32_t used;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {2, 2}, {100, 100}, {std::int64_t{1} << 40, 4294967295u}};
  for (const auto& c : cases) {
    // Calls the reader directly, so the number is checked before a node hides it.
    auto n = te_factory::transitions::count(params({{"count", fixed(Value::integer(c.given))}}), *row, "count");
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, c.used) << c.given;
  }
  // Without the parameter the reader gives 6, not the lower bound.
  EXPECT_EQ(*te_factory::transitions::count({}, *row, "count"), 6u);
}

TEST(Transitions, LumaMapRefusals) {
  Opener opener;
  // A well-formed hash that the request's project does not hold. The last check needs it to pass
  // the type test and fail in the lookup.
  const auto hash = te_types::content::ContentHash::of({});
  auto with_map = [&](AnimatedValue v) {
    auto r = te_factory::transitions::video(transition_picture("talvo.transition.luma_map", params({{"map", std::move(v)}})),
                                            opener, transition_frames());
    return r ? std::string("built") : r.error().display();
  };
  // The three refusals come from successive conditions: a text is not an asset even if it looks
  // like a file name, a keyed asset is not a single file, and a fixed asset must exist in the
  // project.
  EXPECT_EQ(with_map(fixed(Value::text("mapa.png"))),
            "parametr `map` efektu `talvo.transition.luma_map` nie jest zasobem projektu");
  EXPECT_EQ(with_map(keyed({Value::asset(hash)})),
            "parametr `map` efektu `talvo.transition.luma_map` nie jest jednym plikiem, bez klatek kluczowych");
  EXPECT_EQ(with_map(fixed(Value::asset(hash))), "parametr `map` przejścia `talvo.transition.luma_map` wskazuje zasób `" +
                                                     hash.to_string() + "`, którego nie ma w projekcie");
}

TEST(Dispatch, EveryCatalogueIdHasOneRow) {
  std::size_t transitions = 0, built = 0;
  // Every effect and generator has its builder; none is left out of the table.
  for (const auto& e : te_fx::schema::effects()) {
    // Asserted before the next line dereferences the row, so a missing entry ends the test with
    // its id instead of crashing.
    ASSERT_NE(te_factory::dispatched(e.id), nullptr) << e.id;
    EXPECT_TRUE(te_factory::dispatched(e.id)->built) << e.id;
  }
  for (const auto& g : te_fx::schema::generators()) {
    ASSERT_NE(te_factory::dispatched(g.id), nullptr) << g.id;
    EXPECT_TRUE(te_factory::dispatched(g.id)->built) << g.id;
  }
  // Transitions count their built rows instead of requiring `built` one by one; the total is
  // compared after the loop.
  for (const auto& t : te_transitions::schema::transitions()) {
    const auto* d = te_factory::dispatched(t.id);
    ASSERT_NE(d, nullptr) << t.id;
    ++transitions;
    built += d->built ? 1 : 0;
  }
  // Each catalogue id was found above, so equal sizes mean the table has no rows beyond the
  // catalogue's.
  EXPECT_EQ(te_factory::dispatch().size(),
            te_fx::schema::effects().size() + te_fx::schema::generators().size() + transitions);
  EXPECT_EQ(built, 14u);
  // The opposite direction: a builder registered under an id the schema does not describe would be
  // caught here.
  for (const auto& b : te_factory::transitions::builders())
    EXPECT_NE(te_transitions::schema::describe(b.id), nullptr) << b.id;
}

}  // namespace
