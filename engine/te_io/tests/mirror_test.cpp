/*
 * Checks how questions about a project are read and answered as JSON text. read_ask turns a
 * one-key object into an Ask or an error with a path, and describe looks that Ask up in a loaded
 * project, giving text, or an empty optional when nothing matches. The tests that call describe
 * load a fixture document first. Most expected answers come from the saved document or from the
 * encode functions rather than from literals, so an answer that departs from the saved form fails
 * here.
 */
#include "fixtures.hpp"
#include "support.hpp"
#include "te_io/document.hpp"
#include "te_io/encode.hpp"
#include "te_io/unknown.hpp"
#include "te_io/mirror.hpp"

namespace te_io::testing {
namespace {

using mirror::Ask;
using mirror::describe;
using mirror::read_ask;
namespace ask = mirror::ask;

TEST(Mirror, ReadAsk) {
  struct Case {
    std::string text;
    // Empty when the question must be accepted; otherwise the exact error, path and message
    // included.
    std::optional<IoError> want;
  };
  // A sequence may be named by position or by identifier. Only a number the parser stores as
  // unsigned is a position, so -1, 1.0, 1e0 and -0 all get the position message, while true is no
  // number and gets the identifier one. In identifiers the prefix must be lower case, but the ULID
  // after it may be in either case: clp_01arz3… passes and CLP_01ARZ3… does not. For track_part,
  // from and count may be left out, and an unknown field is refused by its own path.
  const Case cases[] = {
      {R"({"project": null})", std::nullopt},
      {R"({"project": {}})", std::nullopt},
      {R"({"sequence": 0})", std::nullopt},
      {R"({"sequence": 18446744073709551615})", std::nullopt},
      {R"({"sequence": "seq_01ARZ3NDEKTSV4RRFFQ69G5FA4"})", std::nullopt},
      {R"({"sequence": -1})", invalid("$.sequence", "pozycja sekwencji nie jest liczbą naturalną")},
      {R"({"sequence": 1.0})", invalid("$.sequence", "pozycja sekwencji nie jest liczbą naturalną")},
      {R"({"sequence": 1e0})", invalid("$.sequence", "pozycja sekwencji nie jest liczbą naturalną")},
      {R"({"sequence": -0})", invalid("$.sequence", "pozycja sekwencji nie jest liczbą naturalną")},
      {R"({"sequence": true})", expected("$.sequence", "identyfikator")},
      {R"({"clip": "trk_01ARZ3NDEKTSV4RRFFQ69G5FA5"})", invalid("$.clip", "to nie jest identyfikator klipu")},
      {R"({"clip": 5})", expected("$.clip", "identyfikator")},
      {R"({"clip": "clp_01arz3ndektsv4rrffq69g5fc1"})", std::nullopt},
      {R"({"clip": "CLP_01ARZ3NDEKTSV4RRFFQ69G5FC1"})", invalid("$.clip", "to nie jest identyfikator klipu")},
      {R"({"track": "TRK_01ARZ3NDEKTSV4RRFFQ69G5FA5"})", invalid("$.track", "to nie jest identyfikator ścieżki")},
      {R"({"sequence": "Seq_01ARZ3NDEKTSV4RRFFQ69G5FA4"})", invalid("$.sequence", "to nie jest identyfikator sekwencji")},
      {R"({"track": "x"})", invalid("$.track", "to nie jest identyfikator ścieżki")},
      {R"({"marker": "x"})", invalid("$.marker", "to nie jest identyfikator znacznika")},
      {R"({"effect": "x"})", invalid("$.effect", "to nie jest identyfikator efektu")},
      {R"({"source": "x"})", invalid("$.source", "to nie jest identyfikator źródła")},
      {R"({"generator": "x"})", invalid("$.generator", "to nie jest identyfikator generatora")},
      {R"({"sequence": "x"})", invalid("$.sequence", "to nie jest identyfikator sekwencji")},
      {R"({"tracks": 1})", invalid("$.tracks", "nie ma takiego rodzaju obiektu")},
      {R"({"Clip": 1})", invalid("$.Clip", "nie ma takiego rodzaju obiektu")},
      {R"({"asset": 1})", invalid("$.asset", "nie ma takiego rodzaju obiektu")},
      {"{}", expected("$", "obiekt z jednym kluczem")},
      {"[]", expected("$", "obiekt z jednym kluczem")},
      {R"("clip")", expected("$", "obiekt z jednym kluczem")},
      {R"({"clip": 1, "track": 2})", expected("$", "obiekt z jednym kluczem")},
      {R"({"track_part": {"id": "trk_01ARZ3NDEKTSV4RRFFQ69G5FA5"}})", std::nullopt},
      {R"({"track_part": {"id": "trk_01ARZ3NDEKTSV4RRFFQ69G5FA5", "from": 2, "count": 18446744073709551615}})",
       std::nullopt},
      {R"({"track_part": "trk_01ARZ3NDEKTSV4RRFFQ69G5FA5"})", expected("$.track_part", "obiekt")},
      {R"({"track_part": {}})", missing("$.track_part.id")},
      {R"({"track_part": {"id": "clp_01ARZ3NDEKTSV4RRFFQ69G5FC1"}})",
       invalid("$.track_part.id", "to nie jest identyfikator ścieżki")},
      {R"({"track_part": {"id": "trk_01ARZ3NDEKTSV4RRFFQ69G5FA5", "from": -1}})",
       expected("$.track_part.from", "liczba całkowita nieujemna")},
      {R"({"track_part": {"id": "trk_01ARZ3NDEKTSV4RRFFQ69G5FA5", "to": 3}})",
       invalid("$.track_part.to", "pytanie nie zna tego pola")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_ask(c.text);
    if (c.want) {
      EXPECT_TRUE(is_error(r, *c.want));
    } else {
      EXPECT_TRUE(ok(r));
    }
  }
  std::string padded = R"({"project": true})";
  // The limit applies to the raw text, trailing blanks included. Padding to exactly 65536 bytes
  // must pass, and the one space added afterwards makes 65537 and fails.
  padded.append(mirror::max_ask_bytes - padded.size(), ' ');
  EXPECT_TRUE(ok(read_ask(padded)));
  padded.push_back(' ');
  EXPECT_TRUE(is_error(read_ask(padded), IoError(err::TooLarge{65537, 65536})));
}

TEST(Mirror, DescribeMatchesTheSavedDocument) {
  auto loaded = document::read_project(rich_document(), document::LoadPolicy::defaults());
  ASSERT_TRUE(ok(loaded));
  const auto& project = loaded->project;
  // Saved again from the loaded project rather than taken from the fixture text, so both sides of
  // the comparisons below come from the same objects in memory.
  auto saved = J(*document::project_to_bytes(project, 3, loaded->journal));
  const auto& seq = saved["sequences"][0];

  auto text = [&](const Ask& a) {
    auto r = describe(project, a);
    EXPECT_TRUE(ok(r));
    return r && *r ? **r : std::string("<none>");
  };
  auto by_position = text(ask::SequenceAt{0});
  EXPECT_EQ(by_position.find('\n'), std::string::npos);
  // Compared after parsing, so spacing does not matter here; the byte-exact comparison is in the
  // next test.
  EXPECT_EQ(J(by_position), seq);
  EXPECT_EQ(text(*read_ask(R"({"sequence": "seq_01ARZ3NDEKTSV4RRFFQ69G5FA4"})")), by_position);
  EXPECT_EQ(J(text(*read_ask(R"({"clip": "clp_01ARZ3NDEKTSV4RRFFQ69G5FC1"})"))), seq["tracks"][0]["clips"][0]);
  // A lower-case ULID names the same object; the answer writes it in upper case.
  EXPECT_EQ(text(*read_ask(R"({"clip": "clp_01arz3ndektsv4rrffq69g5fc1"})")),
            text(*read_ask(R"({"clip": "clp_01ARZ3NDEKTSV4RRFFQ69G5FC1"})")));
  EXPECT_EQ(J(text(*read_ask(R"({"source": "src_01arz3ndektsv4rrffq69g5fa1"})")))["id"], "src_01ARZ3NDEKTSV4RRFFQ69G5FA1");
  EXPECT_EQ(J(text(*read_ask(R"({"track": "trk_01ARZ3NDEKTSV4RRFFQ69G5FA6"})"))), seq["tracks"][1]);
  EXPECT_EQ(J(text(*read_ask(R"({"marker": "mrk_01ARZ3NDEKTSV4RRFFQ69G5FB2"})"))), seq["markers"][0]);
  EXPECT_EQ(J(text(*read_ask(R"({"effect": "efx_01ARZ3NDEKTSV4RRFFQ69G5FA7"})"))), seq["tracks"][0]["effects"][0]);
  EXPECT_EQ(J(text(*read_ask(R"({"source": "src_01ARZ3NDEKTSV4RRFFQ69G5FA1"})"))), saved["media_pool"][0]);
  EXPECT_EQ(J(text(*read_ask(R"({"generator": "gen_01ARZ3NDEKTSV4RRFFQ69G5FA3"})"))), saved["generators"][0]);

  // The fixture has one sequence, so position 1 is the first past the end. That, like a
  // well-formed identifier nobody bears, is an empty answer and not an error.
  EXPECT_EQ(text(ask::SequenceAt{1}), "<none>");
  EXPECT_EQ(text(*read_ask(R"({"clip": "clp_01ARZ3NDEKTSV4RRFFQ69G5FZZ"})")), "<none>");

  auto overview = J(text(ask::Whole{}));
  std::vector<std::string> keys;
  for (auto it = overview.begin(); it != overview.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"engine", "generators", "profile", "revision", "schema", "seed",
                                            "sequences", "sources"}));
  // In the overview a sequence is cut down to three members, without its tracks, whereas the
  // sources and the profile appear in full, the sources under another key than the saved
  // media_pool.
  EXPECT_EQ(overview["sequences"], J(R"([{"id": "seq_01ARZ3NDEKTSV4RRFFQ69G5FA4", "name": "Główna", "version": 11}])"));
  EXPECT_EQ(overview["sources"], saved["media_pool"]);
  EXPECT_EQ(overview["profile"], saved["profile"]);
  EXPECT_EQ(overview["revision"], 12);
}

// Sequences, tracks and clips are printed one clip at a time: byte for byte what printing the writers'
// whole values compactly gives, with kept unknown keys, text beyond ASCII, masks, transitions and an empty track.
TEST(Mirror, LongAnswersAreTheWritersValuesPrintedCompactly) {
  auto loaded = document::read_project(rich_document(), document::LoadPolicy::defaults());
  ASSERT_TRUE(ok(loaded));
  const auto& project = loaded->project;
  // The unknown keys kept on loading sit in the project as bytes. The encode functions take them
  // as a Residue, and without it the expected text would lack those keys.
  auto residue = unknown::Residue::from_bytes(project.preserved.bytes());
  ASSERT_TRUE(ok(residue));
  const auto& seq = project.sequences[0];
  auto answer = [&](const Ask& a) {
    auto r = describe(project, a);
    return r && *r ? **r : std::string("<none>");
  };
  // Text is compared with text, so key order, separators and escaping must match as well as the
  // values.
  EXPECT_EQ(answer(ask::SequenceAt{0}), encode::sequence(seq, *residue)->dump());
  EXPECT_EQ(answer(ask::Sequence{seq.id}), encode::sequence(seq, *residue)->dump());
  // Stops the loop below from passing after comparing too few tracks, or none.
  ASSERT_EQ(seq.tracks.size(), 3u);
  for (const auto& track : seq.tracks) {
    EXPECT_EQ(answer(ask::Track{track.id}), encode::track(track, *residue)->dump()) << track.name.str();
    for (const auto& clip : track.clips) {
      EXPECT_EQ(answer(ask::Clip{clip.id}), encode::clip(clip, *residue)->dump()) << clip.label.str();
    }
  }
  EXPECT_EQ(answer(*read_ask(R"({"track": "trk_01ARZ3NDEKTSV4RRFFQ69G5FZZ"})")), "<none>");
  EXPECT_EQ(answer(*read_ask(R"({"sequence": "seq_01ARZ3NDEKTSV4RRFFQ69G5FZZ"})")), "<none>");
}

// A part of a track: its own members as the whole form writes them, the number of its clips, and only
// the clips of the range asked for, each as the whole form writes it.
TEST(Mirror, APartOfATrackCarriesItsOwnMembersAndTheClipsOfItsRange) {
  auto loaded = document::read_project(rich_document(), document::LoadPolicy::defaults());
  ASSERT_TRUE(ok(loaded));
  const auto& project = loaded->project;
  const auto& track = project.sequences[0].tracks[0];
  const auto n = track.clips.size();
  // With a single clip, the case that starts at clip 1 would expect n - 1 = 0 clips and prove
  // nothing about a shifted start.
  ASSERT_GE(n, 2u);
  auto whole = J(**describe(project, ask::Track{track.id}));
  struct Case {
    // What is asked for, followed by the first clip and the number of clips the answer must hold
    // once the range is cut to the track.
    std::uint64_t from, count;
    std::size_t first, taken;
  };
  // For n = 3, asking for 100 clips from 1 gives clips 1 and 2, and a start at or past n gives
  // none. In the last case both numbers are 2^64 - 1: adding them wraps round to 2^64 - 2, below
  // the start, so an end computed by plain addition would be wrong, yet the answer must still be
  // an empty list.
  for (const Case c : {Case{0, 0, 0, 0}, Case{0, 1, 0, 1}, Case{1, 100, 1, n - 1}, Case{0, n, 0, n},
                       Case{n, 5, n, 0}, Case{~std::uint64_t{0}, ~std::uint64_t{0}, n, 0}}) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.count));
    auto r = describe(project, ask::TrackPart{track.id, c.from, c.count});
    ASSERT_TRUE(ok(r) && *r);
    EXPECT_EQ((**r).find('\n'), std::string::npos);
    auto part = J(**r);
    // The count covers the whole track, not the clips returned: asking for one clip from 0 still
    // reports n.
    EXPECT_EQ(part["clip_count"], n);
    // The clips are moved out first for the checks further down; with both keys erased, what is
    // left must equal the whole track without its clips.
    auto clips = std::move(part["clips"]);
    part.erase("clip_count");
    part.erase("clips");
    auto own = whole;
    own.erase("clips");
    EXPECT_EQ(part, own);
    ASSERT_EQ(clips.size(), c.taken);
    // Clip k of the part is clip first + k of the track, so a start of 1 pairs part clip 0 with
    // whole clip 1.
    for (std::size_t k = 0; k < c.taken; ++k) EXPECT_EQ(clips[k], whole["clips"][c.first + k]);
  }
  // A question without from starts at clip 0, so it must give the same text as the explicit range.
  EXPECT_EQ(**describe(project, *read_ask(R"({"track_part": {"id": ")" + te_types::id::to_string(track.id) +
                                          R"(", "count": 1}})")),
            **describe(project, ask::TrackPart{track.id, 0, 1}));
  EXPECT_FALSE(*describe(project, *read_ask(R"({"track_part": {"id": "trk_01ARZ3NDEKTSV4RRFFQ69G5FZZ"}})")));
}

TEST(Mirror, SmallValues) {
  using te_time::rational::Rational;
  // A ratio with denominator 1 is written as the bare numerator, "1", while 4/3 below keeps both
  // parts.
  EXPECT_EQ(mirror::presentation_value(1920, 1080, Rational::constant(1, 1)).dump(),
            R"({"height":1080,"pixel_aspect":"1","width":1920})");
  EXPECT_EQ(mirror::presentation_value(720, 576, Rational::constant(4, 3))["pixel_aspect"], "4/3");
  te_image::colour::ColourSpace cs;
  EXPECT_EQ(mirror::colour_space_value(cs).size(), 4u);
}

TEST(Mirror, EmptyProject) {
  auto loaded = document::read_project(minimal_document(), document::LoadPolicy::defaults());
  ASSERT_TRUE(ok(loaded));
  // This project has no sequence, so even position 0 is past the end: the call succeeds and the
  // optional inside is empty.
  auto r = describe(loaded->project, ask::SequenceAt{0});
  ASSERT_TRUE(ok(r));
  EXPECT_FALSE(r->has_value());
}

}  // namespace
}  // namespace te_io::testing
