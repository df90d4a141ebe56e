/*
 * Tests the JSON form of timeline commands from both sides: read_commands turns text into
 * commands, and command_codec::command writes them back. JSON fragments defined first are spliced
 * into larger ones, from identifiers up to a whole sequence, and canonical() builds at least one
 * command of each kind from them. The tests then check that canonical text survives a round trip,
 * that looser input is written back in canonical form, that bad input gives one exact error, and
 * where the size limit lies.
 */
#include <set>

#include "fixtures.hpp"
#include "support.hpp"
#include "te_io/command_codec.hpp"
#include "te_io/commands.hpp"

namespace te_io::testing {
namespace {

using commands::read_commands;
namespace cmd = te_timeline::command;

// The identifiers carry their own JSON quotes, so they are spliced in as complete values. The
// constants build on one another and are initialised from top to bottom, so a fragment has to
// stand below those it uses.
const std::string SEQ = "\"seq_01ARZ3NDEKTSV4RRFFQ69G5FA4\"";
const std::string TRK = "\"trk_01ARZ3NDEKTSV4RRFFQ69G5FA5\"";
const std::string TRK2 = "\"trk_01ARZ3NDEKTSV4RRFFQ69G5FA6\"";
const std::string CLP = "\"clp_01ARZ3NDEKTSV4RRFFQ69G5FC1\"";
const std::string CLP2 = "\"clp_01ARZ3NDEKTSV4RRFFQ69G5FC2\"";
const std::string MRK = "\"mrk_01ARZ3NDEKTSV4RRFFQ69G5FB1\"";
const std::string EFX = "\"efx_01ARZ3NDEKTSV4RRFFQ69G5FA7\"";
const std::string SRC = "\"src_01ARZ3NDEKTSV4RRFFQ69G5FA1\"";
const std::string GEN = "\"gen_01ARZ3NDEKTSV4RRFFQ69G5FA3\"";
const std::string T = R"({"rate": "25", "ticks": 5})";
const std::string R = R"({"duration": {"rate": "25", "ticks": 10}, "start": {"rate": "25", "ticks": 0}})";
const std::string S = R"({"static": 0.5})";
// Two points with different "interp" forms, the plain word "hold" and a "bezier" object with two
// control points, so both pass through the codec wherever a curve is used.
const std::string CURVE =
    R"({"curve": [{"at": {"rate": "25", "ticks": 0}, "interp": "hold", "value": 1.0}, {"at": {"rate": "25", "ticks": 3}, "interp": {"bezier": {"c1": [0.25, 0.1], "c2": [0.75, 1.0]}}, "value": 2.0}]})";
const std::string MASK =
    R"({"feather": {"static": 0.0}, "invert": false, "opacity": {"static": 1.0}, "source": {"alpha": true}})";
// Used under both a track and a clip owner in canonical(). Here "inactive" and "mask" are spelled
// out as null, because the canonical form writes them even when there is nothing in them.
const std::string FX = R"({"effect_version": 1, "enabled": true, "id": )" + EFX +
                       R"(, "inactive": null, "kind": "talvo.blur", "mask": null, "params": [{"name": "radius", "value": {"static": {"scalar": 2.0}}}], "version": 0})";
const std::string MARKER = R"({"at": )" + T + R"(, "colour": "cyan", "id": )" + MRK + R"(, "text": "t", "version": 0})";
// Source range and timeline range are the same 10 ticks, which fits the constant time map of "1".
// "mask" and "transition" are written as null, not left out.
const std::string CLIP = R"({"effects": [], "gain": {"static": 1.0}, "id": )" + CLP +
                         R"(, "label": "", "mask": null, "opacity": {"static": 1.0}, "pitch_preserve": false, "source": {"source": )" +
                         SRC + R"(}, "source_range": )" + R + R"(, "time_map": {"constant": "1"}, "timeline": )" + R +
                         R"(, "transition": null, "version": 0})";
// Has to end with the object's closing brace: ReadingNormalisesToCanonicalForm cuts off the last
// character to slip one more member in.
const std::string TRACK = R"({"blend": "normal", "channels": ["front-left"], "clips": [)" + CLIP +
                          R"(], "effects": [], "id": )" + TRK +
                          R"(, "kind": "video", "locked": false, "matte": null, "muted": false, "name": "V", "opacity": {"static": 1.0}, "solo": false, "version": 0})";
const std::string SEQUENCE = R"({"id": )" + SEQ + R"(, "markers": [)" + MARKER +
                             R"(], "master_gain": {"static": 1.0}, "name": "S", "tracks": [)" + TRACK +
                             R"(], "version": 0})";
// Version 3, where the other fragments have 0, so a codec that dropped the number and fell back to
// zero would be noticed.
const std::string TRANSITION = R"({"duration": )" + T +
                               R"(, "from": "underneath", "kind": "talvo.wipe", "params": [], "version": 3, "way": "out"})";
const std::string GENERATOR = R"({"generator_version": 1, "id": )" + GEN +
                              R"(, "kind": "talvo.generator.timecode", "params": [], "version": 0})";
// Null appears at two levels, as a whole member and as the first element of "channels", and both
// have to come back as null.
const std::string OVERRIDES =
    R"({"channels": [null, "lfe"], "desqueeze": "1", "field_order": null, "orientation": {"mirrored": false, "turn": 90}, "sar": "1"})";
// sha_a comes without quotes, unlike the identifiers above, so the quotes stand in the surrounding
// text.
const std::string ANALYSIS = R"({"kind": "transcript", "model": null, "params": ")" + sha_a + R"(", "payload": "00", "range": )" +
                             R + R"(, "source": )" + SRC + "}";
// A full colour space has four members; the working space below has only primaries and transfer.
const std::string CS = R"({"matrix": "bt709", "primaries": "bt709", "range": "full", "transfer": "srgb"})";
const std::string WS = R"({"primaries": "bt2020", "transfer": "hlg"})";

// Every kind in its canonical written form.
std::vector<std::string> canonical() {
  // Several kinds appear more than once, to cover their variants: a matte that is set and one that
  // is null, an effect owned by a track and by a clip, a parameter of a join, a generator and an
  // effect. An absent "index" or "working_space" is left out of the text, whereas an absent matte
  // or transition is written as null. Two numbers sit at their upper limits: 100000 for the target
  // of MoveTrack and 18446744073709551615, the largest 64-bit unsigned value, for the seed.
  return {
      R"({"AddSequence": {"sequence": )" + SEQUENCE + "}}",
      R"({"RemoveSequence": {"sequence": )" + SEQ + "}}",
      R"({"SetSequenceName": {"name": "Nowa", "sequence": )" + SEQ + "}}",
      R"({"SetMasterGain": {"gain": )" + CURVE + R"(, "sequence": )" + SEQ + "}}",
      R"({"AddGenerator": {"generator": )" + GENERATOR + "}}",
      R"({"RemoveGenerator": {"generator": )" + GEN + "}}",
      R"({"AddTrack": {"index": 2, "sequence": )" + SEQ + R"(, "track": )" + TRACK + "}}",
      R"({"RemoveTrack": {"track": )" + TRK + "}}",
      R"({"MoveTrack": {"to": 100000, "track": )" + TRK + "}}",
      R"({"SetTrackFlags": {"flags": {"locked": false, "muted": true, "solo": false}, "track": )" + TRK + "}}",
      R"({"SetTrackBlend": {"blend": "screen", "track": )" + TRK + "}}",
      R"({"SetTrackMatte": {"matte": {"invert": true, "kind": "alpha", "source": )" + TRK2 + R"(}, "track": )" + TRK + "}}",
      R"({"SetTrackMatte": {"matte": null, "track": )" + TRK + "}}",
      R"({"SetTrackOpacity": {"opacity": )" + S + R"(, "track": )" + TRK + "}}",
      R"({"SetTrackName": {"name": "x", "track": )" + TRK + "}}",
      R"({"InsertClip": {"clip": )" + CLIP + R"(, "track": )" + TRK + "}}",
      R"({"RemoveClip": {"clip": )" + CLP + "}}",
      R"({"MoveClip": {"clip": )" + CLP + R"(, "to_start": )" + T + R"(, "to_track": )" + TRK + "}}",
      R"({"SetClipRanges": {"clip": )" + CLP + R"(, "source": )" + R + R"(, "timeline": )" + R + "}}",
      R"({"SplitClip": {"at": )" + T + R"(, "clip": )" + CLP + R"(, "right": )" + CLP2 + "}}",
      R"({"MergeClips": {"left": )" + CLP + R"(, "right": )" + CLP2 + "}}",
      R"({"SetClipTimeMap": {"clip": )" + CLP + R"(, "time_map": {"freeze": )" + T + "}}}",
      R"({"SetClipPitchPreserve": {"clip": )" + CLP + R"(, "preserve": true}})",
      R"({"SetClipOpacity": {"clip": )" + CLP + R"(, "opacity": )" + CURVE + "}}",
      R"({"SetClipGain": {"clip": )" + CLP + R"(, "gain": )" + S + "}}",
      R"({"SetClipLabel": {"clip": )" + CLP + R"(, "label": "etykieta"}})",
      R"({"SetClipTransition": {"clip": )" + CLP + R"(, "transition": )" + TRANSITION + "}}",
      R"({"SetClipTransition": {"clip": )" + CLP + R"(, "transition": null}})",
      R"({"AddEffect": {"effect": )" + FX + R"(, "index": 0, "owner": {"track": )" + TRK + "}}}",
      R"({"AddEffect": {"effect": )" + FX + R"(, "index": 1, "owner": {"clip": )" + CLP + "}}}",
      R"({"RemoveEffect": {"effect": )" + EFX + "}}",
      R"({"SetClipMask": {"clip": )" + CLP + R"(, "mask": )" + MASK + "}}",
      R"({"SetEffectEnabled": {"effect": )" + EFX + R"(, "enabled": false}})",
      R"({"SetEffectMask": {"effect": )" + EFX + R"(, "mask": null}})",
      R"({"SetParam": {"owner": {"join": )" + CLP + R"(}, "param": "progress", "value": {"static": {"colour": [0.5, 0.25, 1.0, 0.0]}}}})",
      R"({"SetParam": {"owner": {"generator": )" + GEN + R"(}, "param": "font.family", "value": {"static": {"text": "Sans"}}}})",
      R"({"SetParam": {"index": 0, "owner": {"effect": )" + EFX + R"(}, "param": "a", "value": {"static": {"bool": true}}}})",
      R"({"ClearParam": {"owner": {"effect": )" + EFX + R"(}, "param": "radius"}})",
      R"({"AddMarker": {"marker": )" + MARKER + R"(, "sequence": )" + SEQ + "}}",
      R"({"RemoveMarker": {"marker": )" + MRK + "}}",
      R"({"MoveMarker": {"marker": )" + MRK + R"(, "to": )" + T + "}}",
      R"({"SetMarkerText": {"marker": )" + MRK + R"(, "text": "tekst"}})",
      R"({"SetMarkerColour": {"colour": "orange", "marker": )" + MRK + "}}",
      R"({"SetSourceOverrides": {"overrides": )" + OVERRIDES + R"(, "source": )" + SRC + "}}",
      R"({"SetSourceLabel": {"label": "l", "source": )" + SRC + "}}",
      R"({"SetSourceLocality": {"locality": "device-only", "source": )" + SRC + "}}",
      R"({"SetProfileSize": {"size": {"height": 1080, "width": 1920}}})",
      R"({"SetProfileDelivery": {"delivery": )" + CS + "}}",
      R"({"SetProfileDelivery": {"delivery": )" + CS + R"(, "working_space": )" + WS + "}}",
      R"({"SetProfileBus": {"bus": ["front-left", "front-right", "lfe"]}})",
      R"({"SetWorkingSpace": {"space": )" + WS + "}}",
      R"({"SetBlendSpace": {"blend": "linear"}})",
      R"({"SetAnalysis": {"result": )" + ANALYSIS + "}}",
      R"({"SetAnalysis": {"index": 2, "result": )" + ANALYSIS + "}}",
      R"({"RemoveAnalysis": {"kind": "loudness", "params": ")" + sha_b + R"(", "source": )" + SRC + "}}",
      R"({"SetSeed": {"seed": 18446744073709551615}})",
      R"({"Batch": {"commands": [{"SetSeed": {"seed": 1}}, {"RemoveClip": {"clip": )" + CLP + "}}]}}",
      R"({"Batch": {"commands": []}})",
  };
}

// Reads all canonical commands as one array, then takes each through write and read again.
// Comparing the written JSON with the source text catches a loss in either direction, and
// comparing the reread command with the first catches a writer and a reader that disagree.
TEST(Commands, EveryKindRoundTrips) {
  auto elements = canonical();
  std::string batch = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) batch += (i ? "," : "") + elements[i];
  batch += "]";
  auto read = read_commands(batch);
  ASSERT_TRUE(ok(read));
  // The loop below indexes both lists together, so a length mismatch has to stop the test here.
  ASSERT_EQ(read->size(), elements.size());
  std::set<cmd::CommandKind> kinds;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto& c = (*read)[i];
    kinds.insert(c.kind());
    auto written = command_codec::command(c);
    ASSERT_TRUE(ok(written)) << elements[i];
    // Compares JSON values, so spacing and key order in the source text do not matter.
    EXPECT_EQ(*written, J(elements[i])) << elements[i];
    auto again = command_codec::command_of(json::At::root(*written));
    ASSERT_TRUE(ok(again));
    EXPECT_TRUE(*again == c) << elements[i];
  }
  // A set, because some kinds occur twice. A kind added to the enum and its count fails here until
  // canonical() has an element for it.
  EXPECT_EQ(kinds.size(), cmd::command_kind_count);
}

// The cases also settle which key counts when several are given. An owner whose "clip" is null
// falls through to "track"; with a usable "clip" the "track" beside it is not even checked, so 5
// passes; "effect" wins over "generator". The "value" in ClearParam is ignored like other unknown
// keys, and so is "Zzz" beside the kind itself. A missing matte or mask reads as null.
TEST(Commands, ReadingNormalisesToCanonicalForm) {
  // Any key order, absent optional keys, unknown keys inside fields and embedded objects.
  auto read = read_commands("[" + std::string(R"({"AddTrack": {"track": )") + TRACK.substr(0, TRACK.size() - 1) +
                            R"(, "note": 1}, "sequence": )" + SEQ + R"(, "index": 2, "x": 0}, "Zzz": 1},
      {"SetTrackMatte": {"track": )" + TRK + R"(}},
      {"SetClipMask": {"clip": )" + CLP + R"(}},
      {"ClearParam": {"owner": {"effect": )" + EFX + R"(}, "param": "radius", "value": {"static": 1}}},
      {"AddEffect": {"owner": {"clip": null, "track": )" + TRK + R"(}, "effect": )" + FX + R"(, "index": 0}},
      {"AddEffect": {"owner": {"clip": )" + CLP + R"(, "track": 5}, "effect": )" + FX + R"(, "index": 0}},
      {"SetParam": {"owner": {"effect": )" + EFX + R"(, "generator": )" + GEN + R"(}, "param": "p", "value": {"static": {"scalar": 3}}}}])");
  ASSERT_TRUE(ok(read));
  // One expected text for each input above, in the same order, since the loop pairs them by index.
  std::vector<std::string> want = {
      R"({"AddTrack": {"index": 2, "sequence": )" + SEQ + R"(, "track": )" + TRACK + "}}",
      R"({"SetTrackMatte": {"matte": null, "track": )" + TRK + "}}",
      R"({"SetClipMask": {"clip": )" + CLP + R"(, "mask": null}})",
      R"({"ClearParam": {"owner": {"effect": )" + EFX + R"(}, "param": "radius"}})",
      R"({"AddEffect": {"effect": )" + FX + R"(, "index": 0, "owner": {"track": )" + TRK + "}}}",
      R"({"AddEffect": {"effect": )" + FX + R"(, "index": 0, "owner": {"clip": )" + CLP + "}}}",
      R"({"SetParam": {"owner": {"effect": )" + EFX + R"(}, "param": "p", "value": {"static": {"scalar": 3.0}}}})",
  };
  ASSERT_EQ(read->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    auto written = command_codec::command((*read)[i]);
    ASSERT_TRUE(ok(written));
    // Compares printed text on purpose: as JSON values the integer 3 and the real 3.0 are equal,
    // and only the text shows that the scalar was written as 3.0.
    EXPECT_EQ(written->dump(), J(want[i]).dump()) << i;
  }
}

// Each input must give one exact error, path included. Many inputs have two faults, so the table
// also fixes the order in which the reader checks things, and moving a check in the reader can
// fail a case here although the input is still refused.
TEST(Commands, Refusals) {
  struct Case {
    std::string text;
    IoError want;
  };
  // 4097 elements, one above the limit of 4096. Each is the number 1, which is no command either,
  // so the expected range error also proves that the count is checked before any element is read.
  const std::string big_batch = [] {
    std::string s = R"([{"Batch": {"commands": [)";
    for (int i = 0; i < 4097; ++i) s += (i ? "," : "") + std::string("1");
    return s + "]}}]";
  }();
  // Examples of the order: SetTrackBlend without "blend" reports that absence even though "track"
  // is bad, but once both are present the bad track comes before the wrongly typed blend. With two
  // kinds in one object AddTrack is taken, although SetSeed stands first in the text, because the
  // parsed object holds its keys sorted. A number of the wrong type and one too large differ: -1,
  // 2.0 and -0 are not unsigned integers, while 100001 is one and fails the range. The seed
  // 18446744073709551616 no longer fits 64 bits, so it is refused by type.
  const Case cases[] = {
      {"{}", expected("$", "tablica poleceń")},
      {"[1]", expected("$[0]", "obiekt")},
      {"[{}]", invalid("$[0]", "polecenie bez rodzaju")},
      {R"([{"addTrack": {}}])", invalid("$[0]", "nieznany rodzaj polecenia")},
      {R"([{"SetSeed": {"seed": 7}, "AddTrack": {}}])", missing("$[0].AddTrack.sequence")},
      {R"([{"SetSeed": 5}])", expected("$[0].SetSeed", "obiekt")},
      {R"([{"MoveTrack": {"track": )" + TRK + R"(, "to": 100001}}])", out_of_range("$[0].MoveTrack.to", 100001, 100000)},
      {R"([{"MoveTrack": {"track": )" + TRK + R"(, "to": -1}}])", expected("$[0].MoveTrack.to", "liczba całkowita nieujemna")},
      {R"([{"MoveTrack": {"track": )" + TRK + R"(, "to": 2.0}}])", expected("$[0].MoveTrack.to", "liczba całkowita nieujemna")},
      {R"([{"MoveTrack": {"track": )" + TRK + R"(, "to": -0}}])", expected("$[0].MoveTrack.to", "liczba całkowita nieujemna")},
      {R"([{"MoveTrack": {"track": )" + TRK + R"(, "to": "3"}}])", expected("$[0].MoveTrack.to", "liczba całkowita nieujemna")},
      {R"([{"SetSeed": {"seed": 18446744073709551616}}])", expected("$[0].SetSeed.seed", "liczba całkowita nieujemna")},
      {R"([{"SetSeed": {"seed": 1.5}}])", expected("$[0].SetSeed.seed", "liczba całkowita nieujemna")},
      {R"([{"AddEffect": {"owner": {}, "effect": {}, "index": 0}}])", invalid("$[0].AddEffect.owner", "efekt bez właściciela")},
      {R"([{"SetParam": {"owner": {"clip": )" + CLP + R"(}}}])", invalid("$[0].SetParam.owner", "parametr bez właściciela")},
      {R"([{"SetTrackFlags": {"track": )" + TRK + R"(, "flags": {"muted": true, "solo": false}}}])",
       missing("$[0].SetTrackFlags.flags.locked")},
      {R"([{"SetTrackFlags": {"track": )" + TRK + R"(, "flags": {"muted": 1}}}])",
       expected("$[0].SetTrackFlags.flags.muted", "prawda albo fałsz")},
      {R"([{"SetTrackFlags": {"track": )" + TRK + R"(, "flags": {"muted": true, "locked": true}}}])",
       missing("$[0].SetTrackFlags.flags.solo")},
      {R"([{"Batch": {"commands": [{"Batch": {"commands": []}}]}}])", IoError(te_timeline::error::NestedBatch{})},
      {big_batch, out_of_range("$[0].Batch.commands", 4097, 4096)},
      {R"([{"Batch": {"commands": [1, 2, 3, {"RemoveClip": {}}]}}])", expected("$[0].Batch.commands[0]", "obiekt")},
      {R"([{"Batch": {"commands": [{"SetSeed": {"seed": 1}}, {"RemoveClip": {}}]}}])",
       missing("$[0].Batch.commands[1].RemoveClip.clip")},
      {R"([{"SetTrackBlend": {"track": "bad"}}])", missing("$[0].SetTrackBlend.blend")},
      {R"([{"SetTrackBlend": {"blend": 3, "track": "bad"}}])",
       invalid("$[0].SetTrackBlend.track", "oczekiwano kształtu `trk_<ulid>`")},
      {R"([{"SetTrackBlend": {"blend": "Screen", "track": )" + TRK + "}}]",
       invalid("$[0].SetTrackBlend.blend", "nieznany tryb mieszania")},
      {R"([{"SetTrackBlend": {"blend": 3, "track": )" + TRK + "}}]", expected("$[0].SetTrackBlend.blend", "napis")},
      {R"([{"MoveClip": {"clip": )" + CLP + R"(, "to_start": 1}}])", missing("$[0].MoveClip.to_track")},
      {R"([{"SplitClip": {"clip": )" + CLP + R"(, "at": )" + T + R"(, "right": )" + TRK + "}}]",
       invalid("$[0].SplitClip.right", "identyfikator obiektu `trk`, a oczekiwano `clp`")},
      {R"([{"SetClipPitchPreserve": {"clip": )" + CLP + R"(, "preserve": 1}}])",
       expected("$[0].SetClipPitchPreserve.preserve", "prawda albo fałsz")},
      {R"([{"MergeClips": {"left": )" + CLP + "}}]", missing("$[0].MergeClips.right")},
      {R"([{"SetEffectEnabled": {"effect": )" + EFX + R"(, "enabled": "true"}}])",
       expected("$[0].SetEffectEnabled.enabled", "prawda albo fałsz")},
      {R"([{"SetMarkerColour": {"marker": 5}}])", missing("$[0].SetMarkerColour.colour")},
      {R"([{"SetMarkerColour": {"colour": "Blue", "marker": )" + MRK + "}}]",
       invalid("$[0].SetMarkerColour.colour", "nieznany kolor znacznika")},
      {R"([{"SetSourceLocality": {"locality": "device_only", "source": )" + SRC + "}}]",
       invalid("$[0].SetSourceLocality.locality", "nieznany znacznik lokalności")},
      {R"([{"RemoveAnalysis": {"kind": "volume", "source": )" + SRC + "}}]",
       invalid("$[0].RemoveAnalysis.kind", "nieznany rodzaj analizy")},
      {R"([{"RemoveAnalysis": {"kind": "loudness", "source": )" + SRC + "}}]", missing("$[0].RemoveAnalysis.params")},
      {R"([{"SetParam": {"owner": {"effect": )" + EFX + R"(}, "param": "Radius", "value": {}}}])",
       IoError(te_timeline::error::BadText{"znak spoza [a-z0-9._] w nazwie parametru", 'R'})},
  };
  for (const auto& c : cases) {
    // Shortened because the oversized batch alone is more than 8000 characters long; shorter texts
    // are shown whole.
    SCOPED_TRACE(c.text.substr(0, 120));
    EXPECT_TRUE(is_error(read_commands(c.text), c.want));
  }
}

// An empty array is a valid request with no commands, not an error.
TEST(Commands, SizeLimitAndEmpty) {
  auto empty = read_commands("[]");
  ASSERT_TRUE(ok(empty));
  EXPECT_TRUE(empty->empty());
  std::string exact = "[]";
  // Pads with spaces, which JSON allows after the value, so the text reaches the limit exactly
  // without changing what it means. The limit itself is still accepted.
  exact.append(commands::max_batch_bytes - exact.size(), ' ');
  EXPECT_TRUE(ok(read_commands(exact)));
  exact.push_back(' ');
  // One byte more, 4194305 against 4194304, is refused, and the error carries both numbers. Only
  // the size differs from the accepted text, so nothing else can be the cause.
  EXPECT_TRUE(is_error(read_commands(exact), IoError(err::TooLarge{4194305, 4194304})));
}

}  // namespace
}  // namespace te_io::testing
