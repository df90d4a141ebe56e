/*
 * Holds what the rest of the compile step leans on: the texts of its errors, lookups over the
 * media pool and the analyses, the ids of graph nodes, and the choice of tracks that play. Errors
 * have two forms, a Polish sentence from display and a struct-like dump from debug, and a join
 * error nests the text of its JoinProblem in its own. Node ids are built from the ids of the
 * objects concerned plus a role, so the same project objects lead to the same ids on each compile.
 */
#include "te_timeline/compile/records.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "te_graph/identity.hpp"

namespace te_timeline::compile {

namespace {

// Gathers the call operators of several lambdas into one visitor. std::visit needs a match for
// each alternative, so an alternative added to a variant without a lambda here fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// Folds the letters A to Z only; other bytes must match exactly, so "Ł" and "ł" differ in UTF-8.
// The sizes are compared first because std::equal is given no end for `b` and would otherwise read
// past it.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Cuts at the last slash of either kind, so "a\b/c.png" gives "c.png". A path without a slash
// comes back whole, and one that ends in a slash gives an empty name.
std::string_view last_component(std::string_view path) {
  auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

// ---- JoinProblem ----

std::string JoinProblem::display() const {
  // These texts are the tail of a sentence: CompileError::display puts "przejście klipu", the
  // clip's id and a colon before them, hence the lower case and the lack of a full stop.
  return std::visit(
      Overload{
          [](const join::NoClipBefore&) -> std::string {
            return "nie ma przed nim klipu, z którego mogłoby przejść — na początku ścieżki użyj krycia klipu";
          },
          [](const join::ZeroLength&) -> std::string { return "ma zerową długość, a to jest cięcie"; },
          [](const join::LongerThanClip&) -> std::string { return "jest dłuższe niż klip, na którym stoi"; },
          [](const join::NoMaterialAfterOut&) -> std::string {
            return "klip przed nim nie ma materiału za punktem wyjścia";
          },
          [](const join::NoMaterialBeforeIn&) -> std::string {
            return "klip przed nim gra wstecz i nie ma materiału przed punktem wejścia";
          },
          [](const join::MissingAsset& p) -> std::string {
            return fmt::format("wskazuje zasób {}, którego nie ma w projekcie", p.hash.to_string());
          },
          [](const join::NoTrackBelow&) -> std::string {
            return "nie ma pod nim ścieżki, spod której mogłoby wyjść — na najniższej ścieżce użyj krycia klipu";
          },
          // The stored text carries this run of spaces; it is kept byte for byte.
          [](const join::OutIntoPrevious&) -> std::string {
            return "wychodzi w klip przed nim, a to jest przejście tamtego klipu                  zapisane wspak — "
                   "w drugą stronę wychodzi się spod spodu";
          },
          [](const join::UnderneathForSound&) -> std::string {
            return "wychodzi spod spodu, a to ma tylko obraz — dźwięk sumuje się zawsze";
          },
      },
      value);
}

std::string JoinProblem::debug() const {
  // Looked up by the variant's index, so the names must stand in the order of its alternatives,
  // and a new alternative needs its name at the same place.
  static constexpr std::string_view names[] = {"NoClipBefore",       "ZeroLength",   "LongerThanClip",
                                               "NoMaterialAfterOut", "NoMaterialBeforeIn", "MissingAsset",
                                               "NoTrackBelow",       "OutIntoPrevious",    "UnderneathForSound"};
  if (const auto* m = std::get_if<join::MissingAsset>(&value)) {
    return fmt::format("MissingAsset {{ hash: {} }}", m->hash.to_string());
  }
  return std::string(names[value.index()]);
}

// ---- CompileError ----

std::string_view noun(Need need) {
  // The words are in the genitive, as they follow "potrzebuje" in the ClipNeeds sentence. With no
  // default case, compilers can warn about a Need left out; the return after the switch serves a
  // value outside the enumerators.
  switch (need) {
    case Need::Picture: return "obrazu";
    case Need::Sound: return "dźwięku";
    case Need::MeasurableSequence: return "sekwencji o dającej się zmierzyć długości";
  }
  return "obrazu";
}

namespace {
std::string_view need_name(Need need) {
  switch (need) {
    case Need::Picture: return "Picture";
    case Need::Sound: return "Sound";
    case Need::MeasurableSequence: return "MeasurableSequence";
  }
  return "Picture";
}
}  // namespace

// A missing capability wins over the text, which is then dropped. The difference matters to
// apply_video_effects: it skips an effect that failed with Missing, while Factory stops the
// compile.
CompileError CompileError::from(const MissingCapability* missing, std::string display) {
  if (missing) return failure::Missing{*missing};
  return failure::Factory{std::move(display)};
}

std::string CompileError::display() const {
  using namespace failure;
  return std::visit(
      Overload{
          [](const Timeline& e) { return e.error.display(); },
          [](const NoSuchSequence& e) { return fmt::format("nie ma sekwencji {}", e.id.to_string()); },
          [](const NoSuchSource& e) { return fmt::format("nie ma źródła {} w puli mediów", e.id.to_string()); },
          [](const NoSuchGenerator& e) {
            return fmt::format("nie ma generatora {} w puli mediów", e.id.to_string());
          },
          [](const ClipNeeds& e) {
            return fmt::format("klip {} potrzebuje {}, a źródło tego nie ma", e.clip.to_string(), noun(e.need));
          },
          [](const TooDeep& e) { return fmt::format("sekwencje zagnieżdżone głębiej niż {}", e.limit); },
          [](const failure::Join& e) {
            return fmt::format("przejście klipu {}: {}", e.clip.to_string(), e.problem.display());
          },
          [](const Factory& e) { return fmt::format("fabryka węzłów odmówiła: {}", e.message); },
          [](const Missing& e) {
            return fmt::format("ta maszyna nie ma czego trzeba: {}", effect::debug_text(e.capability));
          },
          [](const Graph& e) { return e.error.display(); },
          [](const Audio& e) { return e.error.message(); },
      },
      value);
}

std::string CompileError::debug() const {
  using namespace failure;
  return std::visit(
      Overload{
          [](const Timeline& e) { return fmt::format("Timeline({})", e.error.debug()); },
          [](const NoSuchSequence& e) { return fmt::format("NoSuchSequence({})", e.id.to_string()); },
          [](const NoSuchSource& e) { return fmt::format("NoSuchSource({})", e.id.to_string()); },
          [](const NoSuchGenerator& e) { return fmt::format("NoSuchGenerator({})", e.id.to_string()); },
          [](const ClipNeeds& e) {
            return fmt::format("ClipNeeds {{ clip: {}, need: {} }}", e.clip.to_string(), need_name(e.need));
          },
          [](const TooDeep& e) { return fmt::format("TooDeep {{ limit: {} }}", e.limit); },
          [](const failure::Join& e) {
            return fmt::format("Join {{ clip: {}, problem: {} }}", e.clip.to_string(), e.problem.debug());
          },
          [](const Factory& e) { return fmt::format("Factory({:?})", e.message); },
          [](const Missing& e) { return fmt::format("Missing({})", effect::debug_text(e.capability)); },
          [](const Graph& e) { return fmt::format("Graph({})", e.error.debug()); },
          [](const Audio& e) { return fmt::format("Audio({})", e.error.message()); },
      },
      value);
}

std::string debug(const MissingInstance& m) {
  return fmt::format("MissingInstance {{ capability: {}, effect: {} }}", effect::debug_text(m.capability),
                     m.effect.to_string());
}

// ---- views ----

const source::Asset* Assets::get(const ContentHash& hash) const { return pool_ ? pool_->asset(hash) : nullptr; }

// Returns the first match in the walk, comparing each asset's label and then its file name before
// going on to the next. An asset found early by its file name therefore beats a later one whose
// label matches. Null means no pool or no match.
const source::Asset* Assets::named(std::string_view name) const {
  if (!pool_) return nullptr;
  for (const auto& [hash, asset] : pool_->assets()) {  // the pool's map walks in content-hash order
    if (equal_ignoring_case(asset.label.view(), name)) return &asset;
    // Only a rooted locator has a path to take a file name from here; assets with another locator
    // are found by label alone.
    if (const auto* rooted = std::get_if<source::RootedLocator>(&asset.locator)) {
      if (equal_ignoring_case(last_component(rooted->path.str()), name)) return &asset;
    }
  }
  return nullptr;
}

// Both source and kind must match, and the first such entry in `all_` wins. The result points at
// that stored entry, so it must not outlive the storage.
const analysis::AnalysisResult* Analyses::of_kind(analysis::AnalysisKind kind) const {
  for (const auto& a : all_) {
    if (a.source == source_ && a.kind == kind) return &a;
  }
  return nullptr;
}

// ---- identities ----

namespace identity {
using te_graph::identity::NodeIdentity;

// `index` is the clip's position on its track, as clip_picture passes it, so the id depends on the
// clip's place as well as on the clip.
NodeId source(const SequenceId& s, const TrackId& t, const ClipId& c, std::uint64_t index) {
  return NodeIdentity::make().object(s).object(t).object(c).role("source").ordinal(index).finish();
}
// `owner` is the clip or the track that carries the effect stack, and `index` the effect's place
// in that stack. The role keeps this id apart from the effect_mask id built from the same three
// values.
NodeId video_effect(const te_types::id::Ulid& owner, const EffectId& e, std::uint64_t index) {
  return NodeIdentity::make().object(owner).object(e).role("effect").ordinal(index).finish();
}
NodeId effect_mask(const te_types::id::Ulid& owner, const EffectId& e, std::uint64_t index) {
  return NodeIdentity::make().object(owner).object(e).role("mask").ordinal(index).finish();
}
NodeId clip_mask(const SequenceId& s, const TrackId& t, const ClipId& c) {
  return NodeIdentity::make().object(s).object(t).object(c).role("clip.mask").finish();
}
NodeId clip_opacity(const SequenceId& s, const TrackId& t, const ClipId& c) {
  return NodeIdentity::make().object(s).object(t).object(c).role("clip.opacity").finish();
}
NodeId transition(const SequenceId& s, const TrackId& t, const ClipId& c) {
  return NodeIdentity::make().object(s).object(t).object(c).role("transition").finish();
}
NodeId track_assembly(const SequenceId& s, const TrackId& t) {
  return NodeIdentity::make().object(s).object(t).role("track.assembly").finish();
}
NodeId track_part(const SequenceId& s, const TrackId& t, std::uint64_t index) {
  return NodeIdentity::make().object(s).object(t).role("track.part").ordinal(index).finish();
}
// Uses the same role as track_assembly and adds the part's number. parted_segments gives one
// number to this node and to the track_part node that wraps it.
NodeId part_assembly(const SequenceId& s, const TrackId& t, std::uint64_t index) {
  return NodeIdentity::make().object(s).object(t).role("track.assembly").ordinal(index).finish();
}
NodeId matte(const SequenceId& s, const TrackId& t) {
  return NodeIdentity::make().object(s).object(t).role("matte").finish();
}
NodeId composite(const SequenceId& s, const TrackId& t) {
  return NodeIdentity::make().object(s).object(t).role("composite").finish();
}
NodeId audio_source(const SequenceId& s, const TrackId& t, const ClipId& c, std::uint64_t index) {
  return NodeIdentity::make().object(s).object(t).object(c).role("audio.source").ordinal(index).finish();
}
NodeId audio_effect(const te_types::id::Ulid& owner, const EffectId& e, std::uint64_t index) {
  return NodeIdentity::make().object(owner).object(e).role("audio.effect").ordinal(index).finish();
}
NodeId fader(const SequenceId& s, const TrackId& t, const ClipId& c) {
  return NodeIdentity::make().object(s).object(t).object(c).role("clip.fader").finish();
}
NodeId audio_transition(const SequenceId& s, const TrackId& t, const ClipId& c) {
  return NodeIdentity::make().object(s).object(t).object(c).role("audio.transition").finish();
}
NodeId bus(const SequenceId& s, const TrackId& t) {
  return NodeIdentity::make().object(s).object(t).role("audio.bus").finish();
}
NodeId master(const SequenceId& s) { return NodeIdentity::make().object(s).role("audio.master").finish(); }
}  // namespace identity

// ---- playing tracks ----

std::vector<const model::Track*> playing(const model::Sequence& sequence, model::TrackKind kind) {
  auto is_matte_source = [&](const model::Track& t) {
    for (const auto& other : sequence.tracks) {
      // A track that names itself as its matte does not drop out by this test; another track has
      // to name it.
      if (&other != &t && other.matte && other.matte->source == t.id) return true;
    }
    return false;
  };
  std::vector<const model::Track*> candidates;
  bool any_solo = false;
  for (const auto& t : sequence.tracks) {
    if (t.kind != kind || is_matte_source(t)) continue;
    candidates.push_back(&t);
    // Counted after the filter above, so a solo on a track of another kind, or on a matte source,
    // silences nothing here.
    any_solo |= t.solo;
  }
  // Once one candidate is soloed, mute is no longer looked at, and a track both soloed and muted
  // plays. With A muted, B soloed and C plain, only B stays; without the solo, B and C stay.
  std::erase_if(candidates, [&](const model::Track* t) { return any_solo ? !t->solo : t->muted; });
  return candidates;
}

}  // namespace te_timeline::compile
