// The factory's error texts, opening the parts of a source and reading assets.
#include <te_factory/error.hpp>
#include <te_factory/open.hpp>

#include "support.hpp"

namespace {

using namespace fa_test;
using te_factory::error::FactoryError;
namespace fail = te_factory::error::fail;

// The cases stand in the order of the variant's alternatives, because each one's index is compared
// with a running count. A new error kind needs its case at the matching position, not just at the
// end.
TEST(FactoryError, EveryVariantHasItsText) {
  const struct {
    FactoryError error;
    std::string text;
  } cases[] = {
      {fail::OpenSource{source_id(), StreamError::other("x", "odmowa")},
       "aplikacja nie otworzyła źródła " + source_id().to_string() + ": " + StreamError::other("x", "odmowa").display()},
      {fail::Media{te_media::error::NoParts{}}, te_media::error::MediaError(te_media::error::NoParts{}).display()},
      {fail::Audio{te_audio::error::ImpossibleRatio{0, 48000}},
       "dźwięk: " + te_audio::error::AudioError(te_audio::error::ImpossibleRatio{0, 48000}).message()},
      {fail::MissingCapability{te_timeline::effect::missing::Gpu{}}, "ta maszyna nie ma czego trzeba: Gpu"},
      {fail::UnknownEffect{"talvo.blur"}, "ten build nie ma efektu `talvo.blur`"},
      {fail::EffectVersion{"talvo.blur", 3, 1}, "efekt `talvo.blur` w wersji 3, a ten build ma 1"},
      {fail::UnknownTransition{"talvo.transition.x"}, "ten build nie ma przejścia `talvo.transition.x`"},
      {fail::TransitionKind{"talvo.transition.crossfade", "obrazu"},
       "przejście `talvo.transition.crossfade` nie wiąże obrazu — obie listy, z rodzajem przy każdej nazwie, "
       "wypisuje `talvo-cli transitions`"},
      {fail::TransitionVersion{"talvo.transition.wipe", 2, 1}, "przejście `talvo.transition.wipe` w wersji 2, a ten build ma 1"},
      {fail::ParameterType{"talvo.e", "radius", "liczbą"}, "parametr `radius` efektu `talvo.e` nie jest liczbą"},
      {fail::Generator{"talvo.generator.title", "brak fontu"}, "generator `talvo.generator.title`: brak fontu"},
      {fail::MissingAsset{"talvo.transition.luma_map", "map", "sha256:ab"},
       "parametr `map` przejścia `talvo.transition.luma_map` wskazuje zasób `sha256:ab`, którego nie ma w projekcie"},
      {fail::Asset{"map", "sha256:ab", "zły plik"}, "zasób `sha256:ab` parametru `map`: zły plik"},
      {fail::BadParameter{"talvo.e", "mode", "nieznany tryb"}, "parametr `mode` efektu `talvo.e`: nieznany tryb"},
      {fail::Unsupported{"przejście o zerowej długości"}, "fabryka nie umie jeszcze: przejście o zerowej długości"},
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.index(), index++);
    EXPECT_EQ(c.error.display(), c.text);
  }
  // Fails when the variant has an alternative without a case here, so no error can be added
  // without a text to go with it.
  EXPECT_EQ(index, std::variant_size_v<FactoryError::Variant>);
  // missing() gives a value for an error about an absent capability and null for one such as an
  // unknown effect. Callers can use it to tell the two apart without reading the text.
  FactoryError m = fail::MissingCapability{te_timeline::effect::missing::Analysis{"stabilisation"}};
  ASSERT_NE(m.missing(), nullptr);
  EXPECT_EQ(FactoryError(fail::UnknownEffect{"x"}).missing(), nullptr);
}

// Opening stops at the first refusal and gives back what is already open. The count of opens
// includes the refused attempt, so 2 means that "a" opened, "b" was refused and "c" was never
// tried; no live handles means "a" was closed again.
TEST(Handles, SecondOfThreePartsRefusedClosesTheFirst) {
  Opener o;
  for (auto p : {"a", "b", "c"}) o.add(p, {1, 2, 3});
  // Counted from zero: 1 lets the first open through and refuses the second.
  o.counters.refuse_open = 1;
  auto h = te_factory::open::handles(source({"a", "b", "c"}), o);
  ASSERT_FALSE(h);
  ASSERT_NE(h.error().get<fail::OpenSource>(), nullptr);
  EXPECT_EQ(h.error().get<fail::OpenSource>()->source, source_id());
  EXPECT_EQ(o.counters.opens, 2);
  EXPECT_EQ(o.counters.live, 0);
}

// A source without parts is a success with an empty list, not an error, and the opener must not be
// touched.
TEST(Handles, NoPartsCallsNothing) {
  Opener o;
  auto h = te_factory::open::handles(source({}), o);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->empty());
  EXPECT_EQ(o.counters.opens, 0);
}

// The assets made here share the hash of empty content, so only the path tells the opener which
// bytes to serve.
te_timeline::source::Asset asset(const std::string& path) {
  te_timeline::source::Asset a{te_types::content::ContentHash::of({}), *te_timeline::source::AssetKind::make("cube"),
                               locator(path), 0, {}, 0};
  return a;
}

// The limit is inclusive: a file of exactly the ceiling is read whole, and one byte more is
// refused. Both rounds expect the same results, whether or not the opener reports a size up front.
TEST(ReadAsset, CeilingWithAndWithoutAReportedSize) {
  constexpr std::size_t ceiling = te_factory::open::asset_ceiling;
  for (bool sized : {true, false}) {
    Opener o;
    o.sized = sized;
    o.add("exact", std::vector<std::uint8_t>(ceiling, 7));
    o.add("over", std::vector<std::uint8_t>(ceiling + 1, 7));
    o.add("small", std::vector<std::uint8_t>(70000, 3));
    auto exact = te_factory::open::read_asset(asset("exact"), o);
    ASSERT_TRUE(exact) << sized;
    EXPECT_EQ(exact->size(), ceiling);
    auto small = te_factory::open::read_asset(asset("small"), o);
    ASSERT_TRUE(small);
    EXPECT_EQ(*small, std::vector<std::uint8_t>(70000, 3));
    // Only the difference matters, because the two reads before this have already raised the
    // counter.
    const long reads_before = o.counters.reads;
    auto over = te_factory::open::read_asset(asset("over"), o);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "zasób większy niż 64 MiB");
    // A reported size over the ceiling is refused before any read.
    if (sized) {
      EXPECT_EQ(o.counters.reads, reads_before);
    }
    // Covers the refused read as well as the two good ones: each must have let go of its handle by
    // now.
    EXPECT_EQ(o.counters.live, 0);
  }
}

// keep_audio leaves an entry that is already there, while store_audio overwrites it. The
// comparison is of shared pointers, so it asks for the same object and not for equal contents. The
// last check shows that audio entries do not appear among the video ones.
TEST(Pool, RememberKeepsAndSourceSlotsReplace) {
  te_factory::open::Pool pool;
  auto one = std::make_shared<const std::vector<te_media::index::MediaIndex>>(1);
  auto two = std::make_shared<const std::vector<te_media::index::MediaIndex>>(2);
  pool.keep_audio(source_id(), one);
  pool.keep_audio(source_id(), two);
  EXPECT_EQ(pool.audio(source_id()), one);
  pool.store_audio(source_id(), two);
  EXPECT_EQ(pool.audio(source_id()), two);
  EXPECT_EQ(pool.video(source_id()), nullptr);
}

// Stands for a reader that holds two streams. It must be declared after the Readers it refers to,
// since it keeps a reference and calls back through it.
struct FakeReader final : te_factory::open::Closable {
  explicit FakeReader(te_factory::open::Readers& r) : readers(r) {}
  std::size_t close_if_idle() override {
    // Zero tells Readers that nothing was freed, so it has to try the next candidate.
    if (busy || !open) return 0;
    open = false;
    // The two streams are both reported here and returned, yet they must be taken off the total
    // once: the test expects 6 - 2 = 4. The call also re-enters Readers while its opened() is
    // still running.
    readers.closed(this, 2);
    return 2;
  }
  te_factory::open::Readers& readers;
  bool busy = false;
  bool open = true;
};

// With a budget of 4, a and b fill it. Using a makes b the oldest, so c raises the total to 6 and
// b closes, leaving 4. When b opens again the total is 6 once more; a is the oldest but busy, so c
// closes instead.
TEST(Readers, TheLeastRecentlyUsedIdleReaderCloses) {
  te_factory::open::Readers readers(4);
  auto a = std::make_shared<FakeReader>(readers);
  auto b = std::make_shared<FakeReader>(readers);
  auto c = std::make_shared<FakeReader>(readers);
  readers.opened(a, 2);
  readers.opened(b, 2);
  readers.used(a.get());
  readers.opened(c, 2);  // over the budget: b is the oldest
  EXPECT_TRUE(a->open);
  EXPECT_FALSE(b->open);
  EXPECT_EQ(readers.open_streams(), 4u);
  a->busy = true;
  // The fake does not reopen itself, so the flag is set by hand before b is registered again.
  b->open = true;
  readers.opened(b, 2);  // a is older than c but busy; c goes
  EXPECT_TRUE(a->open);
  EXPECT_FALSE(c->open);
  EXPECT_EQ(readers.open_streams(), 4u);
}

}  // namespace
