// The compiler's error texts, the factory-error conversion, the asset and analysis views, the
// choice of playing tracks and the node identities.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "te_timeline/compile/records.hpp"

namespace {

using namespace te_timeline::compile;
using te_timeline::model::Sequence;
using te_timeline::model::Track;
using te_timeline::model::TrackKind;

const ClipId clip = ClipId::from_ulid({0, 7});
const std::string clip_text = clip.to_string();

// Sets only the first byte and leaves the other 31 at zero, so different values of b give
// different hashes and their order follows b. The lookup by name below depends on that order.
ContentHash hash_of(std::uint8_t b) {
  std::array<std::uint8_t, 32> d{};
  d[0] = b;
  return *ContentHash::make(d);
}

TEST(CompileRecords, EveryErrorTextWithItsFields) {
  const auto h = hash_of(0xab);
  struct Row {
    CompileError error;
    std::string text;
  };
  // The texts are compared whole, so any change of wording has to be made here too. The last three
  // rows wrap errors of other modules and take the expected text from the wrapped error itself,
  // which checks that it passes through unchanged.
  const std::vector<Row> rows = {
      {failure::NoSuchSequence{SequenceId::from_ulid({0, 1})},
       "nie ma sekwencji " + SequenceId::from_ulid({0, 1}).to_string()},
      {failure::NoSuchSource{SourceId::from_ulid({0, 2})},
       "nie ma źródła " + SourceId::from_ulid({0, 2}).to_string() + " w puli mediów"},
      {failure::NoSuchGenerator{GeneratorId::from_ulid({0, 3})},
       "nie ma generatora " + GeneratorId::from_ulid({0, 3}).to_string() + " w puli mediów"},
      {failure::ClipNeeds{clip, Need::Picture}, "klip " + clip_text + " potrzebuje obrazu, a źródło tego nie ma"},
      {failure::ClipNeeds{clip, Need::Sound}, "klip " + clip_text + " potrzebuje dźwięku, a źródło tego nie ma"},
      {failure::ClipNeeds{clip, Need::MeasurableSequence},
       "klip " + clip_text + " potrzebuje sekwencji o dającej się zmierzyć długości, a źródło tego nie ma"},
      {failure::TooDeep{8}, "sekwencje zagnieżdżone głębiej niż 8"},
      {failure::Factory{"brak kodeka"}, "fabryka węzłów odmówiła: brak kodeka"},
      {failure::Missing{te_timeline::effect::missing::Plugin{"ofx.blur"}},
       "ta maszyna nie ma czego trzeba: " + te_timeline::effect::debug_text(te_timeline::effect::missing::Plugin{"ofx.blur"})},
      {CompileError(te_time::time::TimeError::Overflow),
       TimelineError(te_time::time::TimeError::Overflow).display()},
      {CompileError(GraphError(te_graph::error::NoOutput{})), GraphError(te_graph::error::NoOutput{}).display()},
      {CompileError(te_audio::error::AudioError(te_audio::error::WrongLength{4, 2})),
       te_audio::error::AudioError(te_audio::error::WrongLength{4, 2}).message()},
  };
  for (const auto& r : rows) EXPECT_EQ(r.error.display(), r.text) << r.error.debug();

  // The run of 18 spaces is part of the expected OutIntoPrevious text; building it by count keeps
  // its exact length visible.
  const std::string spaces(18, ' ');
  const std::vector<std::pair<JoinProblem, std::string>> joins = {
      {join::NoClipBefore{},
       "nie ma przed nim klipu, z którego mogłoby przejść — na początku ścieżki użyj krycia klipu"},
      {join::ZeroLength{}, "ma zerową długość, a to jest cięcie"},
      {join::LongerThanClip{}, "jest dłuższe niż klip, na którym stoi"},
      {join::NoMaterialAfterOut{}, "klip przed nim nie ma materiału za punktem wyjścia"},
      {join::NoMaterialBeforeIn{}, "klip przed nim gra wstecz i nie ma materiału przed punktem wejścia"},
      {join::MissingAsset{h}, "wskazuje zasób " + h.to_string() + ", którego nie ma w projekcie"},
      {join::NoTrackBelow{},
       "nie ma pod nim ścieżki, spod której mogłoby wyjść — na najniższej ścieżce użyj krycia klipu"},
      {join::OutIntoPrevious{}, "wychodzi w klip przed nim, a to jest przejście tamtego klipu" + spaces +
                                    "zapisane wspak — w drugą stronę wychodzi się spod spodu"},
      {join::UnderneathForSound{}, "wychodzi spod spodu, a to ma tylko obraz — dźwięk sumuje się zawsze"},
  };
  // A new alternative in the variant fails here until it gets a row with its text.
  ASSERT_EQ(joins.size(), std::variant_size_v<JoinProblem::Variant>);
  for (std::size_t i = 0; i < joins.size(); ++i) {
    // The rows must stand in the order of the variant's alternatives, since each row's position is
    // compared with the index its problem holds.
    EXPECT_EQ(joins[i].first.index(), i);
    CompileError e = failure::Join{clip, joins[i].first};
    EXPECT_EQ(e.display(), "przejście klipu " + clip_text + ": " + joins[i].second);
  }
}

// Has just the two members that the conversion is tested through. The pointer from missing()
// refers into this object, so it is valid only while the object lives.
struct FakeFactoryError {
  std::optional<MissingCapability> lacks;
  std::string text;
  const MissingCapability* missing() const { return lacks ? &*lacks : nullptr; }
  std::string display() const { return text; }
};

TEST(CompileRecords, FactoryErrorsConvertBothWays) {
  // A missing capability takes precedence: the result names Gpu and the error's own text, "bez
  // GPU", does not appear. Without one, as in the second case, the text is kept inside
  // failure::Factory.
  auto lacking = CompileError::from(FakeFactoryError{te_timeline::effect::missing::Gpu{}, "bez GPU"});
  ASSERT_TRUE(lacking.is<failure::Missing>());
  EXPECT_EQ(lacking.display(), "ta maszyna nie ma czego trzeba: Gpu");
  auto other = CompileError::from(FakeFactoryError{std::nullopt, "plik uszkodzony"});
  ASSERT_TRUE(other.is<failure::Factory>());
  EXPECT_EQ(other.display(), "fabryka węzłów odmówiła: plik uszkodzony");
}

// The results of the make calls are dereferenced unchecked, so callers must pass a label and a
// path that those types accept.
te_timeline::source::Asset asset(std::uint8_t b, std::string label, std::string path) {
  using namespace te_timeline::source;
  return Asset{hash_of(b), *AssetKind::make("png"),
               RootedLocator{RootName::project(), *RelativePath::make(std::move(path))}, 10,
               *te_timeline::text::Text::make(std::move(label)), 0};
}

TEST(CompileRecords, AssetsByHashAndByName) {
  te_timeline::source::MediaPool pool;
  // Admitted out of hash order (2, 1, 3) so that a lookup returning the first admitted or the last
  // match can be told from one that goes by hash. Asset 1 has an empty label and can be found by
  // its file name alone, while assets 2 and 3 both match "logo" when case is ignored.
  ASSERT_TRUE(pool.admit_asset(asset(2, "Logo", "img/banner.png")));
  ASSERT_TRUE(pool.admit_asset(asset(1, "", "maps\\Wipe.PNG")));
  ASSERT_TRUE(pool.admit_asset(asset(3, "logo", "x/y.png")));
  Assets view(pool);
  EXPECT_EQ(view.get(hash_of(2))->label.str(), "Logo");
  EXPECT_EQ(view.get(hash_of(9)), nullptr);
  EXPECT_EQ(view.named("LOGO")->content, hash_of(2));      // first in hash order, ignoring case
  EXPECT_EQ(view.named("wipe.png")->content, hash_of(1));  // the last component after a backslash
  EXPECT_EQ(view.named("banner.png")->content, hash_of(2));
  EXPECT_EQ(view.named("banner"), nullptr);  // part of a component
  EXPECT_EQ(view.named("img"), nullptr);
  // A view made without a pool answers null instead of needing a pool to look in.
  EXPECT_EQ(Assets().named("Logo"), nullptr);
}

TEST(CompileRecords, AnalysesOfOneSource) {
  using te_timeline::analysis::AnalysisKind;
  using te_timeline::analysis::AnalysisResult;
  const auto a = SourceId::from_ulid({0, 1}), b = SourceId::from_ulid({0, 2});
  std::vector<AnalysisResult> all(3);
  // The first entry has the right kind but the other source, and two entries match fully. The
  // expected answer, entry 1, thus shows both that the source is filtered and that the first match
  // wins.
  all[0].source = b, all[0].kind = AnalysisKind::Loudness;
  all[1].source = a, all[1].kind = AnalysisKind::Loudness;
  all[2].source = a, all[2].kind = AnalysisKind::Loudness;
  Analyses view(all, a);
  // Compares addresses: the view hands out pointers into the caller's vector, so that vector must
  // outlive the view and must not reallocate meanwhile.
  EXPECT_EQ(view.of_kind(AnalysisKind::Loudness), &all[1]);
  EXPECT_EQ(view.of_kind(AnalysisKind::Track), nullptr);
}

TEST(CompileRecords, PlayingTracks) {
  Sequence s;
  auto track = [&](std::uint64_t n, TrackKind kind, bool muted, bool solo) {
    Track t;
    t.id = TrackId::from_ulid({0, n});
    t.kind = kind;
    t.muted = muted;
    t.solo = solo;
    // The track is copied into the sequence, so later changes have to go through s.tracks, whose
    // index is one less than the number in the id.
    s.tracks.push_back(t);
  };
  track(1, TrackKind::Video, false, false);
  track(2, TrackKind::Video, true, false);
  track(3, TrackKind::Video, false, false);  // a matte source below
  track(4, TrackKind::Audio, false, false);
  // Track 1 takes its matte from track 3, which from here on counts as a matte source and not as a
  // picture of its own.
  s.tracks[0].matte = te_timeline::model::Matte{TrackId::from_ulid({0, 3})};
  auto ids = [](const std::vector<const Track*>& ts) {
    std::vector<std::uint64_t> out;
    for (auto* t : ts) out.push_back(t->id.ulid().low);
    return out;
  };
  // Of the three picture tracks, 2 is muted and 3 is a matte source, so 1 remains.
  EXPECT_EQ(ids(playing(s, TrackKind::Video)), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(ids(playing(s, TrackKind::Audio)), (std::vector<std::uint64_t>{4}));
  s.tracks[1].solo = true;  // solo plays even when muted
  // One solo track silences the others of its kind: track 1 was playing a moment ago and now drops
  // out.
  EXPECT_EQ(ids(playing(s, TrackKind::Video)), (std::vector<std::uint64_t>{2}));
  s.tracks[2].solo = true;  // a solo matte source is still left out
  EXPECT_EQ(ids(playing(s, TrackKind::Video)), (std::vector<std::uint64_t>{2}));
}

// Each unequal pair changes one thing only: the last number, or the function called with the same
// arguments. Equal identities there would let two different nodes pass for one.
TEST(CompileRecords, IdentitiesDependOnEveryPart) {
  const auto s = SequenceId::from_ulid({0, 1});
  const auto t = TrackId::from_ulid({0, 2});
  // The same arguments must give the same identity on each call, so that a node can be recognised
  // again after another compile.
  EXPECT_EQ(identity::source(s, t, clip, 0), identity::source(s, t, clip, 0));
  EXPECT_NE(identity::source(s, t, clip, 0), identity::source(s, t, clip, 1));
  EXPECT_NE(identity::source(s, t, clip, 0), identity::audio_source(s, t, clip, 0));
  EXPECT_NE(identity::bus(s, t), identity::composite(s, t));
  EXPECT_NE(identity::video_effect(clip.ulid(), EffectId::from_ulid({0, 5}), 0),
            identity::effect_mask(clip.ulid(), EffectId::from_ulid({0, 5}), 0));
}

}  // namespace
