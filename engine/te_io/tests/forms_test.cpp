/*
 * Feeds small JSON texts to the te_io decoders and checks either the exact refusal or the
 * normalised JSON written back. Decoders and writers of different types are wrapped into one
 * Reader signature, so a single table can drive them all. A row's text is parsed, rooted at "$",
 * passed to its reader, and the outcome is compared with the error or written form the row states.
 * Readers that need a Residue share one scratch object across rows. Separate tests cover array
 * limits, a source with the largest accepted number of parts, and the writer for single tokens.
 */
#include <functional>

#include "fixtures.hpp"
#include "support.hpp"
#include "te_io/decode.hpp"
#include "te_io/encode.hpp"

namespace te_io::testing {
namespace {

using json::At;
using Reader = std::function<std::expected<nlohmann::json, IoError>(const At&)>;

// Reads with a decoder and writes back with the matching writer, so a case can
// state both the refusal and the normalised form.
template <class F, class W>
Reader via(F read, W write) {
  // Both callables are captured by copy, so a reader built from temporary lambdas stays valid
  // after via returns. The fixed return type lets a writer hand back plain JSON or something that
  // already converts to the expected type.
  return [read, write](const At& at) -> std::expected<nlohmann::json, IoError> {
    auto v = read(at);
    // The decoder's error is passed on untouched, path included, and the writer never sees a value
    // that failed to decode.
    if (!v) return std::unexpected(v.error());
    return write(*v);
  };
}

// One Residue is built on the first call and lives until the program ends. Nothing here resets it,
// so anything a decoder stores in it is still there for later rows. A new row must not count on it
// being empty.
unknown::Residue& scratch() {
  static unknown::Residue r;
  return r;
}

// The project root is the single entry, which is why a locator naming "media" is refused with
// UnknownRoot at $.root. Adding a root here would change that row.
const std::vector<te_timeline::source::RootName> roots = {te_timeline::source::RootName::project()};

// A rate is normalised on the way through: "-30/-2" comes back as "15", with the signs cancelled
// and the fraction reduced. A zero denominator is refused at $.rate, while a zero rate is refused
// at "$", against the time as a whole.
const Reader time_r = via(decode::time, encode::time);
// Start and duration may carry different rates, and each rate is written back as given. A duration
// of 0 ticks is accepted. A duration of -1 is refused with the path of the whole range, not of the
// duration member.
const Reader range_r = via(decode::range, encode::range);
// The limit is inclusive: 4096 letters pass and 4097 are refused. Tab and newline are allowed
// control characters, but carriage return (0x0D) is not.
const Reader text_r = via(decode::text, [](const auto& t) { return nlohmann::json(t.str()); });
// The limit of 4 counts decoded bytes, not digits: 8 digits pass, and 10 digits are refused as 5
// over 4. Upper-case digits and an odd number of digits are refused as well, while an empty string
// is a valid empty value.
const Reader hex_r = via([](const At& a) { return decode::unhex(a, 4); }, [](const auto& b) { return encode::hex(b); });
// Two ceilings apply, 65536 for a side and 268435456 for the area, which is 16384 x 16384. So
// 16385 x 16384 fails on area although both sides fit, and 65537 x 1 fails on the side although
// its area is tiny. A width above 4294967295 is refused earlier, at $.width.
const Reader size_r = via(decode::size, encode::size);
// Turns are not reduced modulo 360: 450 and -90 are refused even though they equal a quarter turn
// one way or the other. 90.0 is refused too, because the number must be written as an integer.
const Reader orient_r = via(decode::orientation, encode::orientation);
// The four members are all fetched before their values are judged. With primaries "x" and no
// range, the error is therefore the missing $.range and not the unknown primaries.
const Reader cs_r = via(decode::colour_space, encode::colour_space);
// Too few and too many elements give different errors: [1] is an invalid pair, while [1, 2, 3] is
// out of range as 3 over 2.
const Reader pair_r = via(decode::pair, [](const auto& p) { return encode::point(p.x, p.y); });
const Reader triple_r = via(decode::triple, [](const auto& p) { return nlohmann::json::array({p.x, p.y, p.z}); });
// Positions are written in a canonical order and repeats collapse, so ["lfe", "lfe"] becomes
// ["lfe"]. The limit of 8 applies to the array as read: nine times "lfe" is refused although it
// would collapse to one channel.
const Reader channels_r = via(decode::channels, encode::channels);
// When both members are present, source wins and sequence is dropped from the written form.
const Reader media_r = via(decode::media_ref, encode::media_ref);
// The key alone selects the gpu kind, so {"gpu": 0} is written back as {"gpu": true}. With encoder
// and gpu both present, encoder is the one kept.
const Reader missing_r = via(decode::missing, encode::missing);
// A static member wins unless it is null, in which case the curve is read; that is why {} reports
// the curve as missing. Keyframe instants must strictly increase, and an empty curve is refused
// with the same UnorderedKeyframes error. Unknown keys inside a keyframe are accepted but not
// written back.
const Reader real_anim = via(decode::animated<double>, [](const auto& a) { return encode::animated(a); });
// Colour components pass through a 32-bit float, so 0.1 returns as 0.10000000149011612. The
// largest finite float, 3.4028234663852886e38, still passes, while 1e39 is refused at its own
// index. When scalar and text are both given, scalar is kept.
const Reader value_r = via(decode::param_value, encode::param_value);
// A repeated name leaves one entry with the last value: a=1, b=2, a=3 is written as a=3, b=2.
const Reader params_r = via(decode::params, encode::params);
// The alpha source is chosen by a non-null member whatever its value, so false is written back as
// true, while null counts as absent and leaves the source unknown. A rect needs a corner; an
// ellipse ignores one and drops it. A hue range of 300 to 20 is kept as given, not swapped.
const Reader mask_r = via(decode::effect_mask, [](const auto& m) { return encode::effect_mask(m); });
// A constant is preferred over a ramp when both are present. "0/5" is a readable fraction, but it
// is refused because its value is zero.
const Reader time_map_r = via(decode::time_map, encode::time_map);
// A missing way, from and params are written out as "in", "previous" and an empty list. The rows
// with a bad way, from or version also leave out the duration, so they pin that those members are
// reported first.
const Reader transition_r = via(decode::transition, [](const auto& t) { return encode::transition(t); });
// A null root counts as no root, so the platform, version and payload form is read instead. Its
// payload limit is 16384 decoded bytes.
const Reader locator_r = via([](const At& a) { return decode::locator(a, roots); }, encode::locator);
// There is no writer here: a summary that decodes yields an empty object, so this reader can check
// refusals but says nothing about the decoded values.
const Reader summary_r = [](const At& a) -> std::expected<nlohmann::json, IoError> {
  auto s = decode::summary(a);
  if (!s) return std::unexpected(s.error());
  return nlohmann::json::object();
};
// A null entry in the channel map is accepted: in [null, "front-left", 3] the refusal points at
// index 2, not 0.
const Reader overrides_r = via(decode::overrides, encode::overrides);
// Reading and writing use the same scratch Residue, unlike the asset, generator and source
// readers, which write with a fresh one.
const Reader effects_r = via([](const At& a) { return decode::effects(a, scratch()); },
                             [](const auto& s) { return encode::effects(s, scratch()); });
// The table gives this reader tracks the decoder refuses, so those rows end at the error return
// and the writer is not reached. The bad kind and blend rows omit most other members, which pins
// that these two are judged before the absent ones are reported.
const Reader track_r = [](const At& a) -> std::expected<nlohmann::json, IoError> {
  auto t = decode::track(a, scratch());
  if (!t) return std::unexpected(t.error());
  return *encode::track(*t, unknown::Residue());
};

// The kind loses a leading dot and is lowered, so ".CuBe3" is written as "cube3"; "." and "" are
// both refused as empty. Sixteen characters pass and seventeen do not. For ".cu-be" the refusal
// carries 2, which matches the index of the dash once the dot is gone. Writing with a fresh
// Residue keeps whatever scratch holds out of the result.
const Reader asset_r = via([](const At& a) { return decode::asset(a, roots, scratch()); },
                           [](const auto& x) { return encode::asset(x, unknown::Residue()); });
// Kinds are matched with exact case, so neither "talvo.generator.Title" nor an all-capitals kind
// is recognised.
const Reader generator_r = via([](const At& a) { return decode::generator(a, scratch()); },
                               [](const auto& g) { return encode::generator(g, unknown::Residue()); });
const Reader source_r = via([](const At& a) { return decode::source(a, roots, scratch()); },
                            [](const auto& x) { return encode::source(x, unknown::Residue()); });

// An asset whose "kind" member is `kind` (JSON text).
std::string asset_with(const std::string& kind) {
  // The kind is spliced in without quotes, so callers supply them. This is what lets a row pass
  // the bare number 3 and expect a type error.
  return R"({"content": ")" + sha_b + R"(", "kind": )" + kind +
         R"(, "locator": {"root": "project", "path": "a"}, "bytes": 0, "label": "", "version": 0})";
}
// Unlike asset_with, this takes the bare kind and adds the quotes itself.
std::string asset_written(const std::string& kind) {
  return R"({"bytes": 0, "content": ")" + sha_b + R"(", "kind": ")" + kind +
         R"(", "label": "", "locator": {"path": "a", "root": "project"}, "version": 0})";
}
// Takes the bare kind and adds the quotes, so it can only produce a string kind.
std::string generator_with(const std::string& kind) {
  return R"({"id": "gen_01ARZ3NDEKTSV4RRFFQ69G5FA3", "kind": ")" + kind +
         R"(", "generator_version": 1, "version": 0, "params": []})";
}

const std::string K0 = R"({"at": {"ticks": 0, "rate": "25"}, "interp": "linear", "value": 1})";
// Zero ticks at rate 50 is the same instant as zero ticks at rate 25. Placed after K0 it shows
// that keyframes are compared by time, not by their written form.
const std::string K0b = R"({"at": {"ticks": 0, "rate": "50"}, "interp": "linear", "value": 1})";
// One row cuts off the last character and appends another member, so this text must end with its
// closing brace.
const std::string K1 = R"({"at": {"ticks": 1, "rate": "25"}, "interp": "linear", "value": 1})";
// Complete except for the corner, so that the missing corner is the error a reader reports.
const std::string STEP_RECT =
    R"({"op": "add", "shape": "rect", "centre": {"static": [0, 0]}, "size": {"static": [1, 1]}, "rotation": {"static": 0}})";
// Starts with a comma and closes the outer object, so it must follow a finished source member and
// nothing may come after it.
const std::string MASK_TAIL = R"(, "feather": {"static": 0}, "invert": false, "opacity": {"static": 1}})";
// Placed twice in one array, it gives the second effect an id already taken, which is refused with
// AlreadyExists.
const std::string FX1 = R"({"id": "efx_01ARZ3NDEKTSV4RRFFQ69G5FA7", "kind": "k", "effect_version": 0, "enabled": true, "version": 0, "params": []})";

struct Case {
  const char* name;
  // Points at one of the readers above. They live for the whole program, so rows can share a
  // reader without copying the function object.
  const Reader* reader;
  std::string input;
  std::variant<std::string, IoError> want;  // the written form, or the refusal
};

// Counts bytes, not digits, and includes the JSON quotes: hex_of(4) is eight letters "a" between
// quotes.
std::string hex_of(std::size_t bytes) { return "\"" + std::string(bytes * 2, 'a') + "\""; }

// Rows with several faults or absent members also pin the order of checks. A mask shape with op
// "Add", for example, has no centre or size, yet the refusal must name the op. Moving a check
// inside a decoder can therefore break a row without changing what is accepted overall.
TEST(Forms, ReadersTable) {
  using te_timeline::error::TimelineError;
  namespace tle = te_timeline::error;
  // Sits exactly on the text limit; one row uses it as it is, and the next adds one letter to
  // reach 4097.
  std::string text4096(4096, 'a');
  std::vector<Case> cases = {
      // times, ranges, texts
      {"ticks float", &time_r, R"({"ticks": 3.0, "rate": "25"})", expected("$.ticks", "liczba całkowita")},
      {"ticks big", &time_r, R"({"ticks": 9223372036854775808, "rate": "25"})", expected("$.ticks", "liczba całkowita")},
      {"rate number", &time_r, R"({"ticks": 1, "rate": 25})", expected("$.rate", "napis")},
      {"rate zero", &time_r, R"({"ticks": 1, "rate": "0"})", invalid("$", "częstotliwość musi być dodatnia")},
      {"rate zero den", &time_r, R"({"ticks": 1, "rate": "1/0"})", invalid("$.rate", "mianownik równy zeru")},
      {"rate negatives", &time_r, R"({"ticks": 1, "rate": "-30/-2"})", R"({"rate": "15", "ticks": 1})"},
      {"negative duration", &range_r, R"({"start": {"ticks": 0, "rate": "1"}, "duration": {"ticks": -1, "rate": "1"}})",
       invalid("$", "czas trwania nie może być ujemny")},
      {"zero duration", &range_r, R"({"start": {"ticks": 0, "rate": "1"}, "duration": {"ticks": 0, "rate": "2"}})",
       R"({"duration": {"rate": "2", "ticks": 0}, "start": {"rate": "1", "ticks": 0}})"},
      {"text 4096", &text_r, "\"" + text4096 + "\"", "\"" + text4096 + "\""},
      {"text 4097", &text_r, "\"" + text4096 + "a\"", IoError(TimelineError(tle::TooLarge{"tekst", 4097, 4096}))},
      {"text tab", &text_r, R"("a\tb\n")", R"("a\tb\n")"},
      {"text cr", &text_r, R"("a\r")", IoError(TimelineError(tle::BadText{"znak sterujący", 0x0D}))},
      // hex
      {"hex empty", &hex_r, R"("")", R"("")"},
      {"hex upper", &hex_r, R"("aB")", invalid("$", "znak spoza [0-9a-f]")},
      {"hex odd", &hex_r, R"("abc")", invalid("$", "nieparzysta liczba znaków szesnastkowych")},
      {"hex too long", &hex_r, hex_of(5), out_of_range("$", 5, 4)},
      {"hex at limit", &hex_r, hex_of(4), hex_of(4)},
      // sizes
      {"size max area", &size_r, R"({"width": 16384, "height": 16384})", R"({"height": 16384, "width": 16384})"},
      {"size area", &size_r, R"({"width": 16385, "height": 16384})", out_of_range("$", 16385ULL * 16384, 268435456)},
      {"size side", &size_r, R"({"width": 65537, "height": 1})", invalid("$", "wymiar 65537 powyżej sufitu 65536")},
      {"size zero", &size_r, R"({"width": 0, "height": 1080})", invalid("$", "obraz o zerowej szerokości albo wysokości")},
      {"size negative", &size_r, R"({"width": -1, "height": 1})", expected("$.width", "liczba całkowita nieujemna")},
      {"size huge", &size_r, R"({"width": 4294967296, "height": 1})", out_of_range("$.width", 4294967296ULL, 4294967295ULL)},
      // orientation, colour space, pairs
      {"turn 450", &orient_r, R"({"turn": 450, "mirrored": false})", invalid("$.turn", "obrót inny niż 0, 90, 180 albo 270 stopni")},
      {"turn -90", &orient_r, R"({"turn": -90, "mirrored": false})", invalid("$.turn", "obrót inny niż 0, 90, 180 albo 270 stopni")},
      {"turn float", &orient_r, R"({"turn": 90.0, "mirrored": false})", expected("$.turn", "liczba całkowita")},
      {"mirrored", &orient_r, R"({"turn": 90, "mirrored": 1})", expected("$.mirrored", "prawda albo fałsz")},
      {"cs fetch first", &cs_r, R"({"primaries": "x", "transfer": "srgb", "matrix": "bt709"})", missing("$.range")},
      {"cs primaries", &cs_r, R"({"primaries": "x", "transfer": "srgb", "matrix": "bt709", "range": "full"})",
       invalid("$.primaries", "nieznane primaries")},
      {"cs transfer", &cs_r, R"({"primaries": "bt709", "transfer": "x", "matrix": "bt709", "range": "full"})",
       invalid("$.transfer", "nieznana krzywa przenoszenia")},
      {"cs matrix", &cs_r, R"({"primaries": "bt709", "transfer": "srgb", "matrix": "x", "range": "full"})",
       invalid("$.matrix", "nieznana macierz")},
      {"cs range", &cs_r, R"({"primaries": "bt709", "transfer": "srgb", "matrix": "bt709", "range": 1})",
       expected("$.range", "napis")},
      {"pair short", &pair_r, "[1]", invalid("$", "oczekiwano dwóch liczb")},
      {"pair long", &pair_r, "[1, 2, 3]", out_of_range("$", 3, 2)},
      {"pair string", &pair_r, R"([1, "2"])", expected("$[1]", "liczba")},
      {"triple short", &triple_r, "[1, 2]", invalid("$", "oczekiwano trzech liczb")},
      // channel layouts, media, missing capability
      {"layout canonical", &channels_r, R"(["front-right", "front-left"])", R"(["front-left", "front-right"])"},
      {"layout repeat", &channels_r, R"(["lfe", "lfe"])", R"(["lfe"])"},
      {"layout nine", &channels_r, R"(["lfe","lfe","lfe","lfe","lfe","lfe","lfe","lfe","lfe"])", out_of_range("$", 9, 8)},
      {"layout empty", &channels_r, "[]", invalid("$", "układ kanałów bez ani jednego kanału")},
      {"layout unknown", &channels_r, R"(["Front-left"])", invalid("$[0]", "nieznana pozycja kanału")},
      {"media both", &media_r, R"({"sequence": "seq_01ARZ3NDEKTSV4RRFFQ69G5FA4", "source": "src_01ARZ3NDEKTSV4RRFFQ69G5FA1"})",
       R"({"source": "src_01ARZ3NDEKTSV4RRFFQ69G5FA1"})"},
      {"media none", &media_r, R"({"clip": 1})", invalid("$", "klip nie mówi, co odtwarza")},
      {"missing first key", &missing_r, R"({"encoder": "x", "gpu": true})", R"({"encoder": "x"})"},
      {"missing gpu", &missing_r, R"({"gpu": 0})", R"({"gpu": true})"},
      {"missing empty", &missing_r, "{}", invalid("$", "brak rodzaju nieobecnej zdolności")},
      {"missing unknown", &missing_r, R"({"cpu": 1})", invalid("$", "nieznany rodzaj nieobecnej zdolności")},
      {"missing plugin", &missing_r, R"({"plugin": "A"})",
       IoError(TimelineError(tle::BadText{"znak spoza [a-z0-9._:-] w identyfikatorze efektu", 'A'}))},
      // keyframed values
      {"static", &real_anim, R"({"static": 0.5})", R"({"static": 0.5})"},
      {"static null", &real_anim, R"({"static": null, "curve": [)" + K0 + "]}",
       R"({"curve": [{"at": {"rate": "25", "ticks": 0}, "interp": "linear", "value": 1.0}]})"},
      {"empty object", &real_anim, "{}", missing("$.curve")},
      {"not object", &real_anim, "0.5", expected("$", "obiekt")},
      {"empty curve", &real_anim, R"({"curve": []})", IoError(TimelineError(tle::UnorderedKeyframes{}))},
      {"equal instants", &real_anim, R"({"curve": [)" + K0 + "," + K0b + "]}", IoError(TimelineError(tle::UnorderedKeyframes{}))},
      {"no interp", &real_anim, R"({"curve": [)" + K0 + R"(, {"at": {"ticks": 2, "rate": "25"}, "value": 1}]})",
       missing("$.curve[1].interp")},
      {"interp case", &real_anim, R"({"curve": [{"at": {"ticks": 0, "rate": "25"}, "interp": "Linear", "value": 1}]})",
       invalid("$.curve[0].interp", "nieznana interpolacja")},
      {"bezier long", &real_anim,
       R"({"curve": [{"at": {"ticks": 0, "rate": "25"}, "interp": {"bezier": {"c1": [0.25, 0.1], "c2": [0.25, 1, 0]}}, "value": 1}]})",
       out_of_range("$.curve[0].interp.bezier.c2", 3, 2)},
      {"extra keyframe key", &real_anim, R"({"curve": [)" + K1.substr(0, K1.size() - 1) + R"(, "note": 1}]})",
       R"({"curve": [{"at": {"rate": "25", "ticks": 1}, "interp": "linear", "value": 1.0}]})"},
      // parameter values
      {"scalar and text", &value_r, R"({"scalar": 2, "text": "x"})", R"({"scalar": 2.0})"},
      {"kind case", &value_r, R"({"Scalar": 2})", invalid("$", "nieznany rodzaj wartości parametru")},
      {"no kind", &value_r, "{}", invalid("$", "wartość parametru bez rodzaju")},
      {"not object", &value_r, "3", expected("$", "obiekt")},
      {"colour three", &value_r, R"({"colour": [1, 2, 3]})", invalid("$.colour", "kolor to cztery liczby")},
      {"colour five", &value_r, R"({"colour": [1, 2, 3, 4, 5]})", out_of_range("$.colour", 5, 4)},
      {"colour float", &value_r, R"({"colour": [0.1, 0, 0, 1]})", R"({"colour": [0.10000000149011612, 0.0, 0.0, 1.0]})"},
      {"colour infinite", &value_r, R"({"colour": [0, 1e39, 0, 1]})", invalid("$.colour[1]", "składowa koloru nie mieści się w liczbie 32-bitowej")},
      {"colour largest", &value_r, R"({"colour": [0, 3.4028234663852886e38, 0, 1]})",
       R"({"colour": [0.0, 3.4028234663852886e38, 0.0, 1.0]})"},
      {"integer float", &value_r, R"({"integer": 1.5})", expected("$.integer", "liczba całkowita")},
      {"points", &value_r, R"({"points": [[1, 2], [3]]})", invalid("$.points[1]", "oczekiwano dwóch liczb")},
      {"bool", &value_r, R"({"bool": 1})", expected("$.bool", "prawda albo fałsz")},
      {"asset", &value_r, R"({"asset": "md5:00"})", invalid("$.asset", "nieznany algorytm skrótu `md5`")},
      {"params repeated", &params_r,
       R"([{"name": "a", "value": {"static": {"scalar": 1}}}, {"name": "b", "value": {"static": {"scalar": 2}}}, {"name": "a", "value": {"static": {"scalar": 3}}, "x": 1}])",
       R"([{"name": "a", "value": {"static": {"scalar": 3.0}}}, {"name": "b", "value": {"static": {"scalar": 2.0}}}])"},
      {"param name", &params_r, R"([{"name": "a-b", "value": {"static": {"scalar": 1}}}])",
       IoError(TimelineError(tle::BadText{"znak spoza [a-z0-9._] w nazwie parametru", '-'}))},
      // masks
      {"alpha false", &mask_r, R"({"source": {"alpha": false})" + MASK_TAIL,
       R"({"feather": {"static": 0.0}, "invert": false, "opacity": {"static": 1.0}, "source": {"alpha": true}})"},
      {"alpha null", &mask_r, R"({"source": {"alpha": null})" + MASK_TAIL, invalid("$.source", "nieznane źródło maski efektu")},
      {"source order", &mask_r, R"({"source": {"alpha": true, "shapes": []})" + MASK_TAIL,
       R"({"feather": {"static": 0.0}, "invert": false, "opacity": {"static": 1.0}, "source": {"alpha": true}})"},
      {"no shapes", &mask_r, R"({"source": {"shapes": []}, "note": 1)" + MASK_TAIL,
       R"({"feather": {"static": 0.0}, "invert": false, "opacity": {"static": 1.0}, "source": {"shapes": []}})"},
      {"rect corner", &mask_r, R"({"source": {"shapes": [)" + STEP_RECT + "]}" + MASK_TAIL, missing("$.source.shapes[0].corner")},
      {"ellipse corner", &mask_r,
       R"({"source": {"shapes": [{"op": "subtract", "shape": "ellipse", "centre": {"static": [0, 0]}, "size": {"static": [1, 1]}, "rotation": {"static": 0}, "corner": {"static": 1}}]})" +
           MASK_TAIL,
       R"({"feather": {"static": 0.0}, "invert": false, "opacity": {"static": 1.0}, "source": {"shapes": [{"centre": {"static": [0.0, 0.0]}, "op": "subtract", "rotation": {"static": 0.0}, "shape": "ellipse", "size": {"static": [1.0, 1.0]}}]}})"},
      {"op case", &mask_r, R"({"source": {"shapes": [{"op": "Add", "shape": "rect"}]})" + MASK_TAIL,
       invalid("$.source.shapes[0].op", "nieznany sposób łączenia kształtów maski")},
      {"circle", &mask_r, R"({"source": {"shapes": [{"op": "add", "shape": "circle"}]})" + MASK_TAIL,
       invalid("$.source.shapes[0].shape", "nieznany kształt maski")},
      {"invert", &mask_r, R"({"source": {"alpha": 1}, "feather": {"static": 0}, "invert": 0})", expected("$.invert", "prawda albo fałsz")},
      {"source not object", &mask_r, R"({"source": []})", expected("$.source", "obiekt")},
      {"hue reversed", &mask_r,
       R"({"source": {"qualifier": {"hue": [300, 20], "hue_soft": 0, "sat": [0, 1], "sat_soft": 0, "lum": [0, 1], "lum_soft": 0}})" + MASK_TAIL,
       R"({"feather": {"static": 0.0}, "invert": false, "opacity": {"static": 1.0}, "source": {"qualifier": {"hue": [300.0, 20.0], "hue_soft": 0.0, "lum": [0.0, 1.0], "lum_soft": 0.0, "sat": [0.0, 1.0], "sat_soft": 0.0}}})"},
      // timeline pieces
      {"time map empty", &time_map_r, "{}", invalid("$", "nieznana mapa czasu")},
      {"time map zero", &time_map_r, R"({"constant": "0/5"})", invalid("$.constant", "mnożnik prędkości równy zeru")},
      {"time map first", &time_map_r, R"({"ramp": {"static": 2}, "constant": "-2"})", R"({"constant": "-2"})"},
      {"transition defaults", &transition_r, R"({"kind": "talvo.wipe", "version": 1, "duration": {"ticks": 1, "rate": "25"}, "x": 1})",
       R"({"duration": {"rate": "25", "ticks": 1}, "from": "previous", "kind": "talvo.wipe", "params": [], "version": 1, "way": "in"})"},
      {"transition way", &transition_r, R"({"kind": "t", "version": 1, "way": "In"})", invalid("$.way", "nieznany kierunek przejścia")},
      {"transition from", &transition_r, R"({"kind": "t", "version": 1, "from": "next"})",
       invalid("$.from", "nieznane, spod czego przejście wychodzi")},
      {"transition version", &transition_r, R"({"kind": "t", "version": 4294967296})",
       out_of_range("$.version", 4294967296ULL, 4294967295ULL)},
      // media pool pieces
      {"locator opaque", &locator_r, R"({"root": null, "platform": "android", "version": 65535, "payload": "0a"})",
       R"({"payload": "0a", "platform": "android", "version": 65535})"},
      {"locator media root", &locator_r, R"({"root": "media", "path": "a"})", IoError(err::UnknownRoot{"$.root", "media"})},
      {"locator root case", &locator_r, R"({"root": "Project", "path": "a"})",
       IoError(TimelineError(tle::BadText{"znak spoza [a-z0-9-_] w nazwie korzenia", 'P'}))},
      {"locator empty root", &locator_r, R"({"root": "", "path": "a"})",
       IoError(TimelineError(tle::TooLarge{"nazwa korzenia", 0, 64}))},
      {"locator platform", &locator_r, R"({"platform": "ios", "version": 1, "payload": ""})",
       invalid("$.platform", "nieznana platforma locatora")},
      {"locator payload", &locator_r, R"({"platform": "apple", "version": 1, "payload": )" + hex_of(16385) + "}",
       out_of_range("$.payload", 16385, 16384)},
      {"summary rate", &summary_r, R"({"duration": {"ticks": 1, "rate": "1"}, "audio": {"sample_rate": 0, "channels": 2}})",
       invalid("$.audio.sample_rate", "częstotliwość musi być dodatnia")},
      {"field order", &overrides_r, R"({"desqueeze": "1", "field_order": "interlaced", "channels": []})",
       invalid("$.field_order", "nieznana kolejność pól")},
      {"asset kind", &asset_r, asset_with(R"("cube")"), asset_written("cube")},
      {"asset kind upper", &asset_r, asset_with(R"(".CuBe3")"), asset_written("cube3")},
      {"asset kind 16", &asset_r, asset_with("\"" + std::string(16, 'X') + "\""), asset_written(std::string(16, 'x'))},
      {"asset kind 17", &asset_r, asset_with("\"" + std::string(17, 'x') + "\""),
       IoError(TimelineError(tle::TooLarge{"rozszerzenie zasobu", 17, 16}))},
      {"asset kind empty", &asset_r, asset_with(R"("")"),
       IoError(TimelineError(tle::BadText{"zasób bez rozszerzenia — po czym schemat ma poznać, że go przyjmuje", 0}))},
      {"asset kind dot", &asset_r, asset_with(R"(".")"),
       IoError(TimelineError(tle::BadText{"zasób bez rozszerzenia — po czym schemat ma poznać, że go przyjmuje", 0}))},
      {"asset kind char", &asset_r, asset_with(R"(".cu-be")"),
       IoError(TimelineError(tle::BadText{"znak spoza [A-Za-z0-9] w rozszerzeniu zasobu", 2}))},
      {"asset kind number", &asset_r, asset_with("3"), expected("$.kind", "napis")},
      {"generator kind", &generator_r, generator_with("talvo.generator.timecode"),
       R"({"generator_version": 1, "id": "gen_01ARZ3NDEKTSV4RRFFQ69G5FA3", "kind": "talvo.generator.timecode", "params": [], "version": 0})"},
      {"generator kind case", &generator_r, generator_with("talvo.generator.Title"),
       invalid("$.kind", "generator, którego ten build nie zna")},
      {"generator kind upper", &generator_r, generator_with("TALVO.GENERATOR.SUBTITLES"),
       invalid("$.kind", "generator, którego ten build nie zna")},
      {"channel map", &overrides_r, R"({"desqueeze": "1", "channels": [null, "front-left", 3]})", expected("$.channels[2]", "napis")},
      // effect stacks and tracks
      {"duplicate effect", &effects_r, "[" + FX1 + "," + FX1 + "]",
       IoError(TimelineError(tle::AlreadyExists{te_types::id::EffectId::parse("efx_01ARZ3NDEKTSV4RRFFQ69G5FA7").value()}))},
      {"effect enabled", &effects_r, R"([{"id": "efx_01ARZ3NDEKTSV4RRFFQ69G5FA7", "kind": "k", "effect_version": 0, "version": 0, "params": [], "enabled": 1}])",
       expected("$[0].enabled", "prawda albo fałsz")},
      {"track kind case", &track_r, R"({"id": "trk_01ARZ3NDEKTSV4RRFFQ69G5FA5", "kind": "Video"})",
       invalid("$.kind", "nieznany rodzaj ścieżki")},
      {"track blend case", &track_r, R"({"id": "trk_01ARZ3NDEKTSV4RRFFQ69G5FA5", "kind": "video", "blend": "Normal"})",
       invalid("$.blend", "nieznany tryb mieszania")},
      {"matte kind", &track_r,
       R"({"id": "trk_01ARZ3NDEKTSV4RRFFQ69G5FA5", "kind": "video", "blend": "normal", "version": 0, "channels": ["lfe"], "name": "", "opacity": {"static": 1}, "muted": false, "locked": false, "solo": false, "effects": [], "matte": {"kind": "Alpha"}})",
       invalid("$.matte.kind", "nieznany sposób czytania maski")},
  };
  for (const auto& c : cases) {
    // Row names are not unique: "not object" appears for both the keyframed and the parameter
    // readers, so a failure may need the input to tell which row it was.
    SCOPED_TRACE(c.name);
    // Held in a named variable so that the document outlives the At built from it and the read
    // that follows.
    auto v = J(c.input);
    auto got = (*c.reader)(At::root(v));
    // The alternative held by want decides the branch: an IoError means the read must fail with
    // exactly that error, and a string means it must succeed.
    if (const auto* want = std::get_if<IoError>(&c.want)) {
      EXPECT_TRUE(is_error(got, *want));
    } else {
      // Guards the dereference below. Being an ASSERT, it leaves the whole test, so rows after an
      // unexpected refusal are not run, whereas a wrong refusal in the other branch lets the loop
      // go on.
      ASSERT_TRUE(ok(got));
      // Comparing dumped text is stricter than comparing JSON values: 1 and 1.0 are equal as
      // values but print differently, so a row also pins whether a number is written as a float.
      // Parsing the expected form first makes its spacing irrelevant.
      EXPECT_EQ(got->dump(), J(std::get<std::string>(c.want)).dump());
    }
  }
}

// Each array is one element over its limit and filled with 1, which is not a valid element for any
// of these readers. Getting the count error instead of an element error shows that the length is
// checked before any element is read.
TEST(Forms, ArrayLimitsBeforeElements) {
  auto many = [](std::size_t n, const std::string& element) {
    std::string s = "[";
    // The comma goes before each element but the first, so many(3, "1") gives [1,1,1].
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + element;
    return s + "]";
  };
  // Hides the outer Case inside this test. These rows all expect a refusal, so a plain IoError
  // replaces the variant.
  struct Case {
    const Reader* reader;
    std::string input;
    IoError want;
  };
  // The mask and source inputs also lack required members such as feather or summary, so these
  // rows show that the array limit is reported ahead of those as well.
  const Case cases[] = {
      {&params_r, many(1025, "1"), out_of_range("$", 1025, 1024)},
      {&effects_r, many(257, "1"), out_of_range("$", 257, 256)},
      {&mask_r, R"({"source": {"shapes": )" + many(1025, "1") + "}}", out_of_range("$.source.shapes", 1025, 1024)},
      {&mask_r, R"({"source": {"shapes": [{"op": "add", "shape": "polygon", "points": )" + many(1025, "1") + "}]}}",
       out_of_range("$.source.shapes[0].points", 1025, 1024)},
      {&value_r, R"({"points": )" + many(1025, "1") + "}", out_of_range("$.points", 1025, 1024)},
      {&source_r, R"({"id": "src_01ARZ3NDEKTSV4RRFFQ69G5FA1", "content": ")" + sha_a + R"(", "parts": )" +
                      many(1025, "1") + "}",
       out_of_range("$.parts", 1025, 1024)},
  };
  for (const auto& c : cases) {
    auto v = J(c.input);
    EXPECT_TRUE(is_error((*c.reader)(At::root(v)), c.want));
  }
}

// The accepting side of the parts limit: 1024 parts must be read and written in full, where the
// test above has 1025 refused.
TEST(Forms, SourceOfMostParts) {
  std::string parts = "[";
  // Numbering starts at 0, so the last path is p1023. The array is left open here, and the text
  // that follows supplies its closing bracket.
  for (int i = 0; i < 1024; ++i) parts += (i ? "," : "") + std::string(R"({"root": "project", "path": "p)") + std::to_string(i) + "\"}";
  auto v = J(R"({"id": "src_01ARZ3NDEKTSV4RRFFQ69G5FA1", "content": ")" + sha_a + R"(", "parts": )" + parts +
             R"(], "summary": {"duration": {"ticks": 1, "rate": "1"}}, "version": 0, "label": "",
                "overrides": {"desqueeze": "1", "channels": []}, "locality": "unrestricted"})");
  auto written = source_r(At::root(v));
  ASSERT_TRUE(ok(written));
  // An ASSERT, because the next line indexes element 1023 and needs it to exist.
  ASSERT_EQ((*written)["parts"].size(), 1024u);
  // Checking the last element shows that the tail of the list was neither cut off nor moved.
  EXPECT_EQ((*written)["parts"][1023]["path"], "p1023");
}

// An empty optional stands for a value that has no token. The writer refuses it at "$" and puts
// the given field name into the message, as the path alone would not tell which field failed.
TEST(Forms, TokenWriterNamesTheField) {
  EXPECT_TRUE(is_error(encode::token(std::nullopt, "blend"),
                       invalid("$", "to wydanie nie umie zapisać wartości pola `blend`")));
  // With a token present, the result is that token unchanged, and the field name does not appear
  // in it.
  EXPECT_EQ(*encode::token("screen", "blend"), "screen");
}

}  // namespace
}  // namespace te_io::testing
