/*
 * Turns nodes of a parsed timeline document into typed model objects, from rationals, times and
 * hex bytes up to sources, tracks and whole sequences. Decoders nest the way the document does: a
 * sequence reads its tracks, a track its clips, a clip its effects, masks and curves, and a
 * failure at any depth travels back up as an error result. Decoders of objects with an identity
 * share one Residue, passed down by reference, which collects the members they do not know.
 * Document shape, size limits and narrowing to smaller integers are checked here, while rules of
 * the model itself are left to the make, set and insert calls of the model types, whose errors are
 * passed on.
 */
#include "te_io/decode.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "anim_adapt.hpp"
#include "common.hpp"
#include "lazy.hpp"
#include "te_io/tokens.hpp"
#include "te_types/utf8.hpp"

namespace te_io::decode {

namespace err = te_io::error;
namespace msg = te_io::messages;
namespace tl = te_timeline;

using te_image::colour::BlendSpace;
using te_image::colour::ColourSpace;
using te_image::colour::WorkingSpace;
using te_time::range::TimeRange;
using te_time::rational::Rational;
using te_time::time::RationalTime;
using tl::text::Text;

namespace {

// Assets are identified by their content hash rather than by an id, so keep needs this overload
// too. Being a non-template it wins over the template below for a ContentHash.
std::string key_text(const te_types::content::ContentHash& h) { return te_types::content::to_string(h); }
template <class Id>
std::string key_text(const Id& id) {
  return te_types::id::to_string(id);
}

// Records the object's unknown members under its identity; the identity's text is only made when there are some.
template <class Key>
void keep(Residue& residue, const Key& key, const At& at, std::initializer_list<std::string_view> known) {
  // The known list has to name every member the calling decoder reads, the optional ones included.
  // A name missing from it would be recorded as unknown although it was decoded.
  if (Residue::any_unknown(at.value(), known)) {
    residue.record(key_text(key), at.value(), known);
  }
}

}  // namespace

// ---------------------------------------------------------------- value forms

Result<Rational> rational(const At& at) {
  // Sign and zero are not judged here. Callers that need a positive rate (time, summary, profile)
  // or a nonzero speed (time_map) test num() themselves.
  auto text = TE_TRY(at.string());
  auto parsed = Rational::parse(text);
  if (!parsed) {
    return std::unexpected(at.bad(te_time::rational::message(parsed.error())));
  }
  return *parsed;
}

// Ticks keep their sign, so a time before zero is accepted; range adds the rule that a duration
// may not be negative. The rate test covers zero as well as negative rates.
Result<RationalTime> time(const At& at) {
  auto ticks_at = TE_TRY(at.field("ticks"));
  auto ticks = TE_TRY(ticks_at.integer());
  auto rate_at = TE_TRY(at.field("rate"));
  auto rate = TE_TRY(rational(rate_at));
  if (rate.num() < 1) {
    return std::unexpected(at.bad(msg::rate_positive));
  }
  return RationalTime{ticks, rate};
}

// Start and duration are two full times, each with its own rate, and the rates are not compared
// here. A duration of zero ticks passes.
Result<TimeRange> range(const At& at) {
  auto start_at = TE_TRY(at.field("start"));
  auto start = TE_TRY(time(start_at));
  auto duration_at = TE_TRY(at.field("duration"));
  auto duration = TE_TRY(time(duration_at));
  if (duration.ticks < 0) {
    return std::unexpected(at.bad(msg::negative_duration));
  }
  return TimeRange{start, duration};
}

Result<Text> text(const At& at) {
  auto s = TE_TRY(at.string());
  return TE_TRY(Text::make(std::string(s)));
}

// The limit counts decoded bytes, so the text may hold twice as many characters. An empty string
// gives an empty vector, and "0aff" gives the bytes 10 and 255.
Result<std::vector<std::uint8_t>> unhex(const At& at, std::size_t limit) {
  auto s = TE_TRY(at.string());
  // The loop below reads characters two at a time, so an odd length would make s[i + 1] run past
  // the last digit.
  if (s.size() % 2 != 0) {
    return std::unexpected(at.bad(msg::odd_hex));
  }
  // Checked before reserve, so an oversized document value is refused without allocating room for
  // it.
  if (s.size() / 2 > limit) {
    return std::unexpected(at.out_of_range(s.size() / 2, limit));
  }
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Upper case digits end up here too, so "0AFF" is refused and a given byte has a single
    // accepted spelling.
    return -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(s.size() / 2);
  for (std::size_t i = 0; i < s.size(); i += 2) {
    int hi = digit(s[i]);
    int lo = digit(s[i + 1]);
    if (hi < 0 || lo < 0) {
      return std::unexpected(at.bad(msg::bad_hex));
    }
    // The first digit is the high half of the byte: "a7" gives 10 * 16 + 7 = 167.
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

Result<te_image::size::Size> size(const At& at) {
  // The largest 32-bit value. It keeps the casts to uint32_t below from cutting anything, and it
  // keeps w * h within 64 bits, since even the largest product stays under 2 to the power 64.
  constexpr std::uint64_t side_limit = 4294967295ULL;
  auto w_at = TE_TRY(at.field("width"));
  auto w = TE_TRY(w_at.unsigned_within(side_limit));
  auto h_at = TE_TRY(at.field("height"));
  auto h = TE_TRY(h_at.unsigned_within(side_limit));
  auto made = te_image::size::Size::make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  if (!made) {
    return std::unexpected(at.bad(made.error().display()));
  }
  // Equal to 16384 * 16384, and that exact area still passes. The area is bounded apart from the
  // sides, so a long thin frame may have a side far above 16384 as long as the product stays
  // within the limit.
  constexpr std::uint64_t area_limit = 268435456ULL;
  if (w * h > area_limit) {
    return std::unexpected(at.out_of_range(w * h, area_limit));
  }
  return *made;
}

Result<tl::source::Orientation> orientation(const At& at) {
  auto turn_at = TE_TRY(at.field("turn"));
  auto turn = TE_TRY(turn_at.integer());
  std::uint8_t quarters = 0;
  // Degrees become quarter turns, and only these four spellings exist. Nothing is reduced modulo
  // 360, so -90 and 360 are refused, and a turn of -90 has to be written as 270.
  switch (turn) {
    case 0: quarters = 0; break;
    case 90: quarters = 1; break;
    case 180: quarters = 2; break;
    case 270: quarters = 3; break;
    default: return std::unexpected(turn_at.bad(msg::bad_turn));
  }
  auto mirrored_at = TE_TRY(at.field("mirrored"));
  auto mirrored = TE_TRY(mirrored_at.boolean());
  tl::source::Orientation o;
  o.quarter_turns = quarters;
  o.mirrored = mirrored;
  return o;
}

namespace {

// Shared path for enumerated strings: lookup maps the text to an optional-like result, and an
// unknown text is an error rather than a default. E appears only in the return type, so callers
// have to name it.
template <class E, class Lookup>
Result<E> token(const At& at, Lookup lookup, std::string_view message) {
  auto s = TE_TRY(at.string());
  auto v = lookup(s);
  if (!v) {
    return std::unexpected(at.bad(message));
  }
  return *v;
}

}  // namespace

Result<ColourSpace> colour_space(const At& at) {
  // All four members are located before the first token is looked up. When one is missing and
  // another holds an unknown word, the missing member is the one reported.
  auto p_at = TE_TRY(at.field("primaries"));
  auto t_at = TE_TRY(at.field("transfer"));
  auto m_at = TE_TRY(at.field("matrix"));
  auto r_at = TE_TRY(at.field("range"));
  ColourSpace cs;
  cs.primaries = TE_TRY(token<te_image::colour::Primaries>(p_at, tokens::primaries_of, msg::unknown_primaries));
  cs.transfer =
      TE_TRY(token<te_image::colour::TransferFunction>(t_at, tokens::transfer_of, msg::unknown_transfer));
  cs.matrix = TE_TRY(token<te_image::colour::MatrixCoefficients>(m_at, tokens::matrix_of, msg::unknown_matrix));
  cs.range = TE_TRY(token<te_image::colour::SignalRange>(r_at, tokens::range_of, msg::unknown_range));
  return cs;
}

Result<WorkingSpace> working_space(const At& at) {
  auto p_at = TE_TRY(at.field("primaries"));
  auto t_at = TE_TRY(at.field("transfer"));
  // Uses the same primaries and transfer lookups as colour_space, so both forms accept the same
  // words and give the same messages.
  WorkingSpace ws;
  ws.primaries = TE_TRY(token<te_image::colour::Primaries>(p_at, tokens::primaries_of, msg::unknown_primaries));
  ws.transfer =
      TE_TRY(token<te_image::colour::TransferFunction>(t_at, tokens::transfer_of, msg::unknown_transfer));
  return ws;
}

Result<BlendSpace> blend_space(const At& at) {
  auto s = TE_TRY(at.string());
  if (s == "working") return BlendSpace::Working;
  if (s == "linear") return BlendSpace::Linear;
  return std::unexpected(at.bad(msg::unknown_blend_space));
}

namespace {

// Reads exactly N numbers. The argument to array bounds the length from above and the size test
// from below, so for a pair both one and three elements are refused.
template <std::size_t N>
Result<std::array<double, N>> numbers(const At& at, std::string_view too_few) {
  auto elements = TE_TRY(at.array(N));
  if (elements.size() < N) {
    return std::unexpected(at.bad(too_few));
  }
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    auto e = elements[i];
    out[i] = TE_TRY(e.real());
  }
  return out;
}

}  // namespace

Result<Pair> pair(const At& at) {
  auto n = TE_TRY(numbers<2>(at, msg::two_numbers));
  return Pair{n[0], n[1]};
}
Result<Triple> triple(const At& at) {
  auto n = TE_TRY(numbers<3>(at, msg::three_numbers));
  return Triple{n[0], n[1], n[2]};
}

Result<bool> flag(const At& at) { return at.boolean(); }

Result<te_types::channels::ChannelLayout> channels(const At& at) {
  // At most eight positions, kept in document order. An empty array is not stopped here but goes
  // on to from_positions.
  auto elements = TE_TRY(at.array(8));
  std::vector<te_types::channels::ChannelPosition> positions;
  positions.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto e = elements[i];
    positions.push_back(TE_TRY(token<te_types::channels::ChannelPosition>(e, tokens::channel_of, msg::unknown_channel)));
  }
  // The loop checks each name alone; whether the positions form a valid layout together is decided
  // here, and a refusal is reported against the whole array.
  auto layout = te_types::channels::ChannelLayout::from_positions(positions);
  if (!layout) {
    return std::unexpected(at.bad(te_types::channels::message(layout.error())));
  }
  return *layout;
}

Result<te_types::content::ContentHash> content_hash(const At& at) {
  auto s = TE_TRY(at.string());
  auto parsed = te_types::content::ContentHash::parse(s);
  if (!parsed) {
    return std::unexpected(at.bad(te_types::content::to_string(parsed.error())));
  }
  return *parsed;
}

// Id occurs only in the return type, so a call has to spell it out, as in
// id<te_types::id::ClipId>(node). The id type's own parse decides which text is valid.
template <class Id>
Result<Id> id(const At& at) {
  auto s = TE_TRY(at.string());
  auto parsed = Id::parse(s);
  if (!parsed) {
    return std::unexpected(at.bad(te_types::id::to_string(parsed.error())));
  }
  return *parsed;
}

// The template body lives in this source file, so code elsewhere can only link against the id
// types instantiated here. A new id type needs its own line in this list.
template Result<te_types::id::SequenceId> id(const At&);
template Result<te_types::id::TrackId> id(const At&);
template Result<te_types::id::ClipId> id(const At&);
template Result<te_types::id::EffectId> id(const At&);
template Result<te_types::id::MarkerId> id(const At&);
template Result<te_types::id::SourceId> id(const At&);
template Result<te_types::id::GeneratorId> id(const At&);

Result<tl::model::MediaRef> media_ref(const At& at) {
  // The members are tried in the order source, sequence, generator, and the first one present
  // decides. Any of the others in the same object is then not looked at.
  if (auto s = TE_TRY(at.optional("source"))) {
    return tl::model::MediaRef(TE_TRY(id<te_types::id::SourceId>(*s)));
  }
  if (auto s = TE_TRY(at.optional("sequence"))) {
    return tl::model::MediaRef(TE_TRY(id<te_types::id::SequenceId>(*s)));
  }
  if (auto s = TE_TRY(at.optional("generator"))) {
    return tl::model::MediaRef(TE_TRY(id<te_types::id::GeneratorId>(*s)));
  }
  return std::unexpected(at.bad(msg::unknown_media));
}

Result<tl::effect::MissingCapability> missing(const At& at) {
  auto keys = TE_TRY(at.keys());
  // Has to come before keys.front(), which needs at least one element.
  if (keys.empty()) {
    return std::unexpected(at.bad(msg::missing_without_kind));
  }
  // The name of the first key selects the capability, and further keys are not consulted.
  std::string_view first = keys.front();
  namespace m = tl::effect::missing;
  // Returns before the member's value is fetched, because this kind carries no data. Whatever
  // value stands beside the key is ignored.
  if (first == "gpu") {
    return tl::effect::MissingCapability(m::Gpu{});
  }
  auto value_at = TE_TRY(at.field(first));
  if (first == "plugin") {
    auto s = TE_TRY(value_at.string());
    // The name goes through the same EffectKindId rules as an effect's kind, and only then is it
    // stored as plain text.
    auto kind = TE_TRY(tl::effect::EffectKindId::make(std::string(s)));
    return tl::effect::MissingCapability(m::Plugin{kind.str()});
  }
  if (first == "model_weights") {
    auto t = TE_TRY(text(value_at));
    return tl::effect::MissingCapability(m::ModelWeights{t.str()});
  }
  if (first == "encoder") {
    auto t = TE_TRY(text(value_at));
    return tl::effect::MissingCapability(m::Encoder{t.str()});
  }
  return std::unexpected(at.bad(msg::unknown_missing));
}

}  // namespace te_io::decode

// -------------------------------------------------------------- keyframed values

namespace te_io::decode {

namespace {

// Picks the reader for one value by type, so animated can be written once for static values and
// keyframes alike. The primary template has no body: a new animated type needs a specialisation
// here and an instantiation below animated.
template <class T>
Result<T> kind_value(const At& at);

template <>
Result<double> kind_value<double>(const At& at) {
  return at.real();
}
template <>
Result<Pair> kind_value<Pair>(const At& at) {
  return pair(at);
}
template <>
Result<tl::param::Value> kind_value<tl::param::Value>(const At& at) {
  return param_value(at);
}

}  // namespace

template <class T>
Result<te_types::anim::Animated<T>> animated(const At& at) {
  // A static value wins over a curve: if both members are present, the curve is not read. If
  // neither is, the failing lookup of curve gives the error.
  if (auto s = TE_TRY(at.optional("static"))) {
    return detail::make_static<T>(TE_TRY(kind_value<T>(*s)));
  }
  auto curve_at = TE_TRY(at.field("curve"));
  // Bounds the number of keyframes before the reserve below sizes memory from it.
  auto elements = TE_TRY(curve_at.array(100000));
  std::vector<te_types::anim::Keyframe<T>> keys;
  keys.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto k = elements[i];
    auto at_at = TE_TRY(k.field("at"));
    auto when = TE_TRY(time(at_at));
    auto value_at = TE_TRY(k.field("value"));
    auto value = TE_TRY(kind_value<T>(value_at));
    auto interp_at = TE_TRY(k.field("interp"));
    auto how = TE_TRY(interp(interp_at));
    // Keys are collected in document order and not sorted here. Rules about the list as a whole,
    // such as key order or an empty list, are left to make_curve, whose error is passed on.
    keys.push_back(te_types::anim::Keyframe<T>{when, std::move(value), how});
  }
  return TE_TRY(detail::make_curve<T>(std::move(keys)));
}

// These three match the kind_value specialisations. As with id, the body is in this file, so users
// elsewhere depend on these instantiations.
template Result<te_types::anim::Animated<double>> animated(const At&);
template Result<te_types::anim::Animated<Pair>> animated(const At&);
template Result<te_types::anim::Animated<tl::param::Value>> animated(const At&);

Result<te_types::anim::Interp> interp(const At& at) {
  using te_types::anim::Interp;
  // Interpolations without parameters are plain strings, and the one with control points is an
  // object. Anything that is not a string is therefore read as an object with a bezier member, and
  // fails there if it has none.
  if (at.value().is_string()) {
    auto s = TE_TRY(at.string());
    if (s == "hold") return Interp::hold();
    if (s == "linear") return Interp::linear();
    if (s == "smooth") return Interp::smooth();
    return std::unexpected(at.bad(msg::unknown_interp));
  }
  auto b = TE_TRY(at.field("bezier"));
  auto c1_at = TE_TRY(b.field("c1"));
  auto c1 = TE_TRY(pair(c1_at));
  auto c2_at = TE_TRY(b.field("c2"));
  auto c2 = TE_TRY(pair(c2_at));
  return Interp::bezier(c1, c2);
}

// ------------------------------------------------------------------ parameters

Result<tl::param::Value> param_value(const At& at) {
  using tl::param::Value;
  auto keys = TE_TRY(at.keys());
  // Guards the front() call below.
  if (keys.empty()) {
    return std::unexpected(at.bad(msg::value_without_kind));
  }
  // A value is an object whose first key names its kind: {"vec2": [0.5, 1]} gives the kind vec2
  // and leaves v on the two numbers. Later keys are not looked at, so the order of keys matters if
  // there is more than one.
  std::string_view kind = keys.front();
  auto v = TE_TRY(at.field(kind));
  if (kind == "bool") return Value::boolean(TE_TRY(v.boolean()));
  if (kind == "integer") return Value::integer(TE_TRY(v.integer()));
  if (kind == "scalar") return Value::scalar(TE_TRY(v.real()));
  if (kind == "vec2") return Value::vec2(TE_TRY(pair(v)));
  if (kind == "vec3") return Value::vec3(TE_TRY(triple(v)));
  if (kind == "points") {
    // Up to 1024 points, each of exactly two numbers because pair checks it. An empty list is
    // accepted.
    auto elements = TE_TRY(v.array(1024));
    std::vector<tl::param::Point> points;
    points.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      auto e = elements[i];
      points.push_back(TE_TRY(pair(e)));
    }
    return Value::points(std::move(points));
  }
  if (kind == "colour") {
    // Together with the size test this demands exactly four components, which go to Rgba in array
    // order. A three-component colour is refused rather than completed with a default.
    auto elements = TE_TRY(v.array(4));
    if (elements.size() < 4) {
      return std::unexpected(v.bad(msg::colour_four));
    }
    float c[4];
    for (std::size_t i = 0; i < 4; ++i) {
      auto e = elements[i];
      double d = TE_TRY(e.real());
      // From half an ulp above the largest float on, rounding gives an
      // infinity, which would be written back as null and not read again.
      constexpr double rounds_to_infinity = 0x1.ffffffp+127;
      // The bound itself is refused too, since a tie at that point rounds to even, which here is
      // the infinity. fabs applies the same rule to negative components. Anything just below the
      // bound still casts to the largest finite float.
      if (std::fabs(d) >= rounds_to_infinity) {
        return std::unexpected(e.bad(msg::colour_not_float));
      }
      c[i] = static_cast<float>(d);
    }
    return Value::colour(te_image::generator::Rgba{c[0], c[1], c[2], c[3]});
  }
  // Checked by the rules of Text first, then stored as a plain string.
  if (kind == "text") return Value::text(TE_TRY(text(v)).str());
  if (kind == "time") return Value::time(TE_TRY(time(v)));
  if (kind == "asset") return Value::asset(TE_TRY(content_hash(v)));
  // Reported on the enclosing object, because the key is what is wrong and not the value under it.
  return std::unexpected(at.bad(msg::unknown_value_kind));
}

namespace {

// One params array, each entry handed to `set` in array order.
template <class Set>
Result<void> each_param(const At& at, Set set) {
  auto elements = TE_TRY(at.array(1024));
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto e = elements[i];
    auto name_at = TE_TRY(e.field("name"));
    auto name = TE_TRY(name_at.string());
    // The name has to be a valid ParamId before its value is read, so a bad name is reported ahead
    // of a bad value in the same entry.
    auto pid = TE_TRY(tl::param::ParamId::make(std::string(name)));
    auto value_at = TE_TRY(e.field("value"));
    auto value = TE_TRY(animated<tl::param::Value>(value_at));
    // Repeated names are not looked for here; how a second entry with the same name is treated
    // depends on the call that set makes. A failure ends the loop with the target partly filled,
    // and both callers then drop that target.
    TE_CHECK(set(pid, std::move(value)));
  }
  return {};
}

}  // namespace

Result<tl::param::ParamMap> params(const At& at) {
  tl::param::ParamMap map;
  // The callback stores into the local map, which is returned only after the whole array has
  // passed. The decoders of generators and transitions get their parameters this way.
  TE_CHECK(each_param(at, [&](const tl::param::ParamId& pid, tl::param::AnimatedValue v) -> Result<void> {
    TE_CHECK(map.set(pid, std::move(v)));
    return {};
  }));
  return map;
}

// -------------------------------------------------------------------- effects

Result<tl::effect::EffectInstance> effect(const At& at, Residue& residue) {
  auto id_at = TE_TRY(at.field("id"));
  auto eid = TE_TRY(id<te_types::id::EffectId>(id_at));
  auto kind_at = TE_TRY(at.field("kind"));
  auto kind_text = TE_TRY(kind_at.string());
  auto kind = TE_TRY(tl::effect::EffectKindId::make(std::string(kind_text)));
  auto ev_at = TE_TRY(at.field("effect_version"));
  // The limit is the largest 32-bit value, so the cast to uint32_t below loses nothing.
  auto ev = TE_TRY(ev_at.unsigned_within(4294967295ULL));
  auto version_at = TE_TRY(at.field("version"));
  auto version = TE_TRY(version_at.unsigned_int());

  // Built enabled and without parameters or mask, because set_param needs an instance to work on;
  // the real state is filled in below. The list is positional, so a change to the field order of
  // EffectInstance has to be matched here.
  tl::effect::EffectInstance fx{eid, std::move(kind), static_cast<std::uint32_t>(ev), true, std::nullopt, {},
                                std::nullopt, version};
  auto params_at = TE_TRY(at.field("params"));
  // Parameters go in through the effect's own set_param, with the document's version, instead of
  // through a ready-made ParamMap, so any refusal by the effect itself surfaces here.
  TE_CHECK(each_param(params_at, [&](const tl::param::ParamId& pid, tl::param::AnimatedValue v) -> Result<void> {
    TE_CHECK(fx.set_param(pid, std::move(v), version));
    return {};
  }));
  if (auto m = TE_TRY(at.optional("mask"))) {
    fx.mask = TE_TRY(effect_mask(*m));
  }
  auto enabled_at = TE_TRY(at.field("enabled"));
  fx.enabled = TE_TRY(enabled_at.boolean());
  if (auto i = TE_TRY(at.optional("inactive"))) {
    fx.inactive = TE_TRY(missing(*i));
  }
  // Set again after the set_param calls, which were handed a version as well, so the stored
  // version is the document's whatever those calls did to it.
  fx.version = version;
  // Reached only once all known members have decoded, so an effect that fails adds no entry of its
  // own.
  keep(residue, eid, at, {"id", "kind", "effect_version", "enabled", "inactive", "params", "mask", "version"});
  return fx;
}

Result<tl::effect::EffectStack> effects(const At& at, Residue& residue) {
  auto elements = TE_TRY(at.array(256));
  tl::effect::EffectStack stack;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto e = elements[i];
    auto fx = TE_TRY(effect(e, residue));
    // The stack holds exactly i effects at this point, so inserting at i appends and document
    // order is kept.
    TE_CHECK(stack.insert(i, std::move(fx)));
  }
  return stack;
}

// ---------------------------------------------------------------------- masks

Result<tl::effect::EffectMask> effect_mask(const At& at) {
  namespace fx = tl::effect;
  auto source_at = TE_TRY(at.field("source"));
  // A source of the wrong type gets a type error here. Only real objects go on to the probes
  // below, where the last branch reports an object with no known mask source.
  if (!source_at.value().is_object()) {
    return std::unexpected(source_at.expected_error(msg::object));
  }
  fx::MaskSource source;
  // The kinds are tried in the order qualifier, alpha, shapes, and the first one present decides.
  // A qualifier needs all six of its members.
  if (auto q = TE_TRY(source_at.optional("qualifier"))) {
    fx::Qualifier qual;
    auto hue_at = TE_TRY(q->field("hue"));
    qual.hue = TE_TRY(pair(hue_at));
    auto hs_at = TE_TRY(q->field("hue_soft"));
    qual.hue_soft = TE_TRY(hs_at.real());
    auto sat_at = TE_TRY(q->field("sat"));
    qual.sat = TE_TRY(pair(sat_at));
    auto ss_at = TE_TRY(q->field("sat_soft"));
    qual.sat_soft = TE_TRY(ss_at.real());
    auto lum_at = TE_TRY(q->field("lum"));
    qual.lum = TE_TRY(pair(lum_at));
    auto ls_at = TE_TRY(q->field("lum_soft"));
    qual.lum_soft = TE_TRY(ls_at.real());
    source = qual;
  } else if (auto a = TE_TRY(source_at.optional("alpha"))) {
    source = fx::AlphaSource{};
  } else if (auto s = TE_TRY(source_at.optional("shapes"))) {
    auto elements = TE_TRY(s->array(1024));
    fx::Shapes shapes;
    shapes.steps.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      auto e = elements[i];
      // Steps are kept in document order, each with its own op. An empty shapes list is accepted
      // here.
      shapes.steps.push_back(TE_TRY(mask_step(e)));
    }
    source = std::move(shapes);
  } else {
    return std::unexpected(source_at.bad(msg::unknown_mask_source));
  }
  // Feather, invert and opacity apply to all three kinds of source and have to be present for each
  // of them.
  auto feather_at = TE_TRY(at.field("feather"));
  auto feather = TE_TRY(animated<double>(feather_at));
  auto invert_at = TE_TRY(at.field("invert"));
  auto invert = TE_TRY(invert_at.boolean());
  auto opacity_at = TE_TRY(at.field("opacity"));
  auto opacity = TE_TRY(animated<double>(opacity_at));
  return fx::EffectMask{std::move(source), std::move(feather), invert, std::move(opacity)};
}

Result<tl::effect::MaskStep> mask_step(const At& at) {
  namespace fx = tl::effect;
  auto op_at = TE_TRY(at.field("op"));
  auto op = TE_TRY(token<fx::MaskOp>(op_at, fx::mask_op_from_key, msg::unknown_mask_op));
  auto shape_at = TE_TRY(at.field("shape"));
  auto shape = TE_TRY(shape_at.string());
  // Rect and ellipse share centre, size and rotation, all of which may be keyframed.
  if (shape == "rect" || shape == "ellipse") {
    auto c_at = TE_TRY(at.field("centre"));
    auto centre = TE_TRY(animated<Pair>(c_at));
    auto s_at = TE_TRY(at.field("size"));
    auto sz = TE_TRY(animated<Pair>(s_at));
    auto r_at = TE_TRY(at.field("rotation"));
    auto rotation = TE_TRY(animated<double>(r_at));
    // An ellipse returns before corner is looked up, so corner is required for a rect and ignored
    // on an ellipse.
    if (shape == "ellipse") {
      return fx::MaskStep{op, fx::EllipseShape{std::move(centre), std::move(sz), std::move(rotation)}};
    }
    auto k_at = TE_TRY(at.field("corner"));
    auto corner = TE_TRY(animated<double>(k_at));
    return fx::MaskStep{op, fx::RectShape{std::move(centre), std::move(sz), std::move(rotation), std::move(corner)}};
  }
  if (shape == "polygon") {
    auto p_at = TE_TRY(at.field("points"));
    auto elements = TE_TRY(p_at.array(1024));
    fx::PolygonShape poly;
    poly.points.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      auto e = elements[i];
      // Polygon points are plain pairs. Unlike the centre and size of the other shapes they cannot
      // be keyframed.
      poly.points.push_back(TE_TRY(pair(e)));
    }
    return fx::MaskStep{op, std::move(poly)};
  }
  return std::unexpected(shape_at.bad(msg::unknown_mask_shape));
}

}  // namespace te_io::decode

// ------------------------------------------------------------------ media pool

namespace te_io::decode {

Result<tl::source::SourceLocator> locator(const At& at, Roots roots) {
  namespace src = tl::source;
  // The presence of root selects the form: a named root with a relative path, or else a platform
  // with an opaque payload. With root present, platform, version and payload are not read.
  auto root_at = TE_TRY(at.optional("root"));
  if (root_at) {
    auto name = TE_TRY(root_at->string());
    // Length is counted in bytes, and 1 to 64 pass. The character test below would let an empty
    // name through, because its loop would not run at all.
    if (name.empty() || name.size() > 64) {
      return std::unexpected(IoError(tl::error::TimelineError(tl::error::TooLarge{"nazwa korzenia", name.size(), 64})));
    }
    // Walks by code point so that an error can name the whole character: "a/b" passes the first
    // letter and then reports 47 for the slash, and a two-byte é is reported as 233. On success
    // decode itself moves pos forward, which is why the loop header has no step.
    for (std::size_t pos = 0; pos < name.size();) {
      std::size_t start = pos;
      auto cp = te_types::utf8::decode(name, pos);
      // When the bytes are not valid UTF-8, the single byte at start stands in as the character to
      // report. Such a byte lies outside ASCII, so the test below refuses it.
      char32_t c = cp ? *cp : static_cast<unsigned char>(name[start]);
      if (!cp) {
        pos = start + 1;
      }
      bool ok = (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'_' || c == U'-';
      if (!ok) {
        return std::unexpected(IoError(tl::error::TimelineError(
            tl::error::BadText{"znak spoza [a-z0-9-_] w nazwie korzenia", static_cast<std::uint32_t>(c)})));
      }
    }
    // The name has to equal one of the caller's roots exactly. With an empty list of roots every
    // rooted locator is refused.
    bool allowed = false;
    for (const auto& r : roots) {
      allowed = allowed || r.name == name;
    }
    if (!allowed) {
      return std::unexpected(IoError(err::UnknownRoot{root_at->path(), std::string(name)}));
    }
    // The path is read only after its root has been accepted, and RelativePath::make then decides
    // whether it may be used under that root.
    auto path_at = TE_TRY(at.field("path"));
    auto path = TE_TRY(path_at.string());
    auto rel = TE_TRY(src::RelativePath::make(std::string(path)));
    return src::SourceLocator(src::RootedLocator{src::RootName{std::string(name)}, std::move(rel)});
  }
  auto platform_at = TE_TRY(at.field("platform"));
  auto platform = TE_TRY(token<src::LocatorPlatform>(platform_at, tokens::platform_of, msg::unknown_platform));
  auto version_at = TE_TRY(at.field("version"));
  // The limit matches uint16_t, so the cast below keeps the value whole.
  auto version = TE_TRY(version_at.unsigned_within(65535));
  auto payload_at = TE_TRY(at.field("payload"));
  // The limit is in decoded bytes, so the hex text itself may be up to twice as long.
  auto payload = TE_TRY(unhex(payload_at, src::max_locator_payload));
  return TE_TRY(src::opaque(platform, static_cast<std::uint16_t>(version), std::move(payload)));
}

Result<tl::source::Summary> summary(const At& at) {
  namespace src = tl::source;
  src::Summary out;
  auto d_at = TE_TRY(at.field("duration"));
  out.duration = TE_TRY(time(d_at));
  // Video and audio are independent and both optional, so a summary may hold either, both or just
  // a duration.
  if (auto v = TE_TRY(at.optional("video"))) {
    auto s_at = TE_TRY(v->field("size"));
    auto sz = TE_TRY(size(s_at));
    auto r_at = TE_TRY(v->field("frame_rate"));
    auto rate = TE_TRY(rational(r_at));
    // Needed because rational lets zero and negative values through.
    if (rate.num() <= 0) {
      return std::unexpected(r_at.bad(msg::rate_positive));
    }
    out.video = src::VideoSummary{sz, rate};
  }
  if (auto a = TE_TRY(at.optional("audio"))) {
    auto sr_at = TE_TRY(a->field("sample_rate"));
    auto sr = TE_TRY(sr_at.unsigned_within(4294967295ULL));
    if (sr == 0) {
      return std::unexpected(sr_at.bad(msg::rate_positive));
    }
    auto ch_at = TE_TRY(a->field("channels"));
    // Bounded to fit uint16_t. A count of zero is accepted, unlike a sample rate of zero.
    auto ch = TE_TRY(ch_at.unsigned_within(65535));
    out.audio = src::AudioSummary{static_cast<std::uint32_t>(sr), static_cast<std::uint16_t>(ch)};
  }
  return out;
}

Result<tl::source::SourceOverrides> overrides(const At& at) {
  namespace src = tl::source;
  src::SourceOverrides out;
  // When sar, orientation or field_order is absent, the field keeps the value a fresh
  // SourceOverrides has. Desqueeze and channels have to be present.
  if (auto s = TE_TRY(at.optional("sar"))) {
    out.sar = TE_TRY(rational(*s));
  }
  auto d_at = TE_TRY(at.field("desqueeze"));
  out.desqueeze = TE_TRY(rational(d_at));
  if (auto o = TE_TRY(at.optional("orientation"))) {
    out.orientation = TE_TRY(orientation(*o));
  }
  if (auto f = TE_TRY(at.optional("field_order"))) {
    out.field_order = TE_TRY(token<src::FieldOrder>(*f, tokens::field_order_of, msg::unknown_field_order));
  }
  auto c_at = TE_TRY(at.field("channels"));
  auto elements = TE_TRY(c_at.array(src::max_channel_map));
  std::vector<std::optional<te_types::channels::ChannelPosition>> entries;
  entries.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto e = elements[i];
    // A null becomes an empty entry instead of being skipped, so the entries after it keep their
    // index: position, null, position gives three entries with the middle one empty.
    if (e.is_null()) {
      entries.emplace_back();
      continue;
    }
    entries.emplace_back(
        TE_TRY(token<te_types::channels::ChannelPosition>(e, tokens::channel_of, msg::unknown_channel)));
  }
  out.channels = TE_TRY(src::ChannelMap::make(std::move(entries)));
  return out;
}

Result<tl::source::Source> source(const At& at, Roots roots, Residue& residue) {
  namespace src = tl::source;
  auto id_at = TE_TRY(at.field("id"));
  auto sid = TE_TRY(id<te_types::id::SourceId>(id_at));
  auto content_at = TE_TRY(at.field("content"));
  auto content = TE_TRY(content_hash(content_at));
  auto parts_at = TE_TRY(at.field("parts"));
  auto elements = TE_TRY(parts_at.array(src::max_source_parts));
  std::vector<src::SourceLocator> parts;
  parts.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto e = elements[i];
    // Each part is checked against the allowed roots separately, so one part with an unknown root
    // fails the whole source. Parts keep their document order.
    parts.push_back(TE_TRY(locator(e, roots)));
  }
  auto summary_at = TE_TRY(at.field("summary"));
  auto sum = TE_TRY(summary(summary_at));
  auto made = TE_TRY(src::Source::make(sid, std::move(parts), content, std::move(sum)));
  // Read ahead of label and overrides because both setters take the version as an argument.
  auto version_at = TE_TRY(at.field("version"));
  auto version = TE_TRY(version_at.unsigned_int());
  auto label_at = TE_TRY(at.field("label"));
  made.set_label(TE_TRY(text(label_at)), version);
  auto overrides_at = TE_TRY(at.field("overrides"));
  made.set_overrides(TE_TRY(overrides(overrides_at)), version);
  auto locality_at = TE_TRY(at.field("locality"));
  made.locality = TE_TRY(token<src::Locality>(locality_at, tokens::locality_of, msg::unknown_locality));
  // Assigned after the setters so that the document's version is the one that remains.
  made.version = version;
  keep(residue, sid, at, {"id", "content", "parts", "summary", "label", "overrides", "locality", "version"});
  return made;
}

Result<tl::source::Asset> asset(const At& at, Roots roots, Residue& residue) {
  namespace src = tl::source;
  auto content_at = TE_TRY(at.field("content"));
  auto content = TE_TRY(content_hash(content_at));
  auto kind_at = TE_TRY(at.field("kind"));
  auto kind_text = TE_TRY(kind_at.string());
  auto kind = TE_TRY(src::AssetKind::make(kind_text));
  auto locator_at = TE_TRY(at.field("locator"));
  auto where = TE_TRY(locator(locator_at, roots));
  auto bytes_at = TE_TRY(at.field("bytes"));
  auto bytes = TE_TRY(bytes_at.unsigned_int());
  auto version_at = TE_TRY(at.field("version"));
  auto version = TE_TRY(version_at.unsigned_int());
  auto label_at = TE_TRY(at.field("label"));
  auto label = TE_TRY(text(label_at));
  // The label starts out empty and is filled by set_label on the next line, the same way a source
  // gets its label.
  src::Asset out{content, std::move(kind), std::move(where), bytes, {}, version};
  out.set_label(std::move(label), version);
  // An asset has no id of its own, so its content hash serves as the key for unknown members.
  keep(residue, content, at,
                 {"content", "kind", "locator", "bytes", "label", "version"});
  return out;
}

// ------------------------------------------- generators, analyses, profile, log

Result<te_image::profile::Profile> profile(const At& at) {
  te_image::profile::Profile out;
  auto size_at = TE_TRY(at.field("size"));
  out.size = TE_TRY(size(size_at));
  auto rate_at = TE_TRY(at.field("frame_rate"));
  out.frame_rate = TE_TRY(rational(rate_at));
  // The same rule as for a source's frame rate: rational accepts zero and below, a profile does
  // not.
  if (out.frame_rate.num() <= 0) {
    return std::unexpected(at.bad(msg::rate_positive));
  }
  auto sr_at = TE_TRY(at.field("sample_rate"));
  // Capped at the largest 32-bit value for the cast below; zero fits that range and so needs its
  // own test.
  auto sr = TE_TRY(sr_at.unsigned_within(4294967295ULL));
  if (sr == 0) {
    return std::unexpected(sr_at.bad(msg::rate_positive));
  }
  out.sample_rate = static_cast<std::uint32_t>(sr);
  auto policy_at = TE_TRY(at.field("workspace_policy"));
  out.workspace_policy =
      TE_TRY(token<te_image::profile::WorkspacePolicy>(policy_at, tokens::policy_of, msg::unknown_policy));
  auto delivery_at = TE_TRY(at.field("delivery"));
  out.delivery = TE_TRY(colour_space(delivery_at));
  auto bus_at = TE_TRY(at.field("bus"));
  // The bus goes through channels, so it is limited to eight positions and has to form a valid
  // layout.
  out.bus = TE_TRY(channels(bus_at));
  auto ws_at = TE_TRY(at.field("working_space"));
  out.working_space = TE_TRY(working_space(ws_at));
  auto bs_at = TE_TRY(at.field("blend_space"));
  out.blend_space = TE_TRY(blend_space(bs_at));
  auto frozen_at = TE_TRY(at.field("units_frozen"));
  out.units_frozen = TE_TRY(frozen_at.boolean());
  return out;
}

Result<tl::model::WorkspaceChange> workspace_change(const At& at) {
  namespace m = tl::model;
  auto what_at = TE_TRY(at.field("what"));
  auto what = TE_TRY(what_at.string());
  // Checked first because it decides how from and to are read: as objects with primaries and
  // transfer for a space change, as single words for a blend change.
  if (what != "space" && what != "blend") {
    return std::unexpected(what_at.bad(msg::unknown_change));
  }
  auto from_at = TE_TRY(at.field("from"));
  if (what == "space") {
    auto from = TE_TRY(working_space(from_at));
    auto to_at = TE_TRY(at.field("to"));
    auto to = TE_TRY(working_space(to_at));
    auto at_at = TE_TRY(at.field("at"));
    // Here at is a plain unsigned number, not an object with ticks and rate as it is in keyframes
    // and markers.
    auto when = TE_TRY(at_at.unsigned_int());
    return m::WorkspaceChange{m::WorkspaceWhat::Space, from, to, when};
  }
  auto from = TE_TRY(blend_space(from_at));
  auto to_at = TE_TRY(at.field("to"));
  auto to = TE_TRY(blend_space(to_at));
  auto at_at = TE_TRY(at.field("at"));
  auto when = TE_TRY(at_at.unsigned_int());
  return m::WorkspaceChange{m::WorkspaceWhat::Blend, from, to, when};
}

Result<tl::generator::Generator> generator(const At& at, Residue& residue) {
  namespace g = tl::generator;
  auto id_at = TE_TRY(at.field("id"));
  auto gid = TE_TRY(id<te_types::id::GeneratorId>(id_at));
  auto kind_at = TE_TRY(at.field("kind"));
  auto kind = TE_TRY(token<g::GeneratorKind>(kind_at, g::named, msg::unknown_generator));
  auto gv_at = TE_TRY(at.field("generator_version"));
  auto gv = TE_TRY(gv_at.unsigned_within(4294967295ULL));
  auto version_at = TE_TRY(at.field("version"));
  auto version = TE_TRY(version_at.unsigned_int());
  auto params_at = TE_TRY(at.field("params"));
  auto map = TE_TRY(params(params_at));
  // Recorded before make runs, so if make refuses the generator, residue already holds its entry
  // when the error is returned.
  keep(residue, gid, at, {"id", "kind", "generator_version", "params", "version"});
  return TE_TRY(g::Generator::make(gid, kind, static_cast<std::uint32_t>(gv), std::move(map), version));
}

Result<tl::analysis::AnalysisResult> analysis(const At& at) {
  namespace an = tl::analysis;
  an::AnalysisResult out;
  auto kind_at = TE_TRY(at.field("kind"));
  out.kind = TE_TRY(token<an::AnalysisKind>(kind_at, tokens::analysis_of, msg::unknown_analysis));
  // The model as a whole may be absent, but once present it needs id, weights and backend
  // together.
  if (auto m = TE_TRY(at.optional("model"))) {
    an::ModelRef ref;
    auto id_at = TE_TRY(m->field("id"));
    ref.id = TE_TRY(text(id_at)).str();
    auto w_at = TE_TRY(m->field("weights"));
    ref.weights = TE_TRY(content_hash(w_at));
    auto b_at = TE_TRY(m->field("backend"));
    ref.backend = TE_TRY(text(b_at)).str();
    out.model = std::move(ref);
  }
  auto source_at = TE_TRY(at.field("source"));
  out.source = TE_TRY(id<te_types::id::SourceId>(source_at));
  auto range_at = TE_TRY(at.field("range"));
  out.range = TE_TRY(range(range_at));
  auto params_at = TE_TRY(at.field("params"));
  out.params = TE_TRY(content_hash(params_at));
  auto payload_at = TE_TRY(at.field("payload"));
  // Allows 4194304 decoded bytes, which means up to 8388608 hex characters in the document.
  out.payload = an::Payload(TE_TRY(unhex(payload_at, 4194304)));
  return out;
}

}  // namespace te_io::decode

// ------------------------------------------------------------ timeline objects

namespace te_io::decode {

Result<tl::model::TimeMap> time_map(const At& at) {
  namespace m = tl::model;
  // The kinds are tried in the order constant, ramp, freeze, and the first one present decides.
  if (auto c = TE_TRY(at.optional("constant"))) {
    auto speed = TE_TRY(rational(*c));
    // Zero is refused but a negative speed passes. The error points at the constant member rather
    // than at the whole map.
    if (speed.num() == 0) {
      return std::unexpected(c->bad(msg::zero_speed));
    }
    return m::TimeMap(m::time_map::Constant{speed});
  }
  if (auto r = TE_TRY(at.optional("ramp"))) {
    return m::TimeMap(m::time_map::Ramp{TE_TRY(animated<double>(*r))});
  }
  if (auto f = TE_TRY(at.optional("freeze"))) {
    return m::TimeMap(m::time_map::Freeze{TE_TRY(time(*f))});
  }
  return std::unexpected(at.bad(msg::unknown_time_map));
}

Result<tl::model::Matte> matte(const At& at) {
  namespace m = tl::model;
  auto kind_at = TE_TRY(at.field("kind"));
  auto kind = TE_TRY(token<m::MatteKind>(kind_at, m::matte_kind_from_key, msg::unknown_matte));
  auto source_at = TE_TRY(at.field("source"));
  // The source of a matte is a track id, not a media source as in a clip. Whether that track
  // exists is not checked here.
  auto source = TE_TRY(id<te_types::id::TrackId>(source_at));
  auto invert_at = TE_TRY(at.field("invert"));
  auto invert = TE_TRY(invert_at.boolean());
  return m::Matte{source, kind, invert};
}

Result<tl::model::Transition> transition(const At& at) {
  namespace m = tl::model;
  auto kind_at = TE_TRY(at.field("kind"));
  auto kind_text = TE_TRY(kind_at.string());
  auto kind = TE_TRY(tl::effect::EffectKindId::make(std::string(kind_text)));
  auto version_at = TE_TRY(at.field("version"));
  auto version = TE_TRY(version_at.unsigned_within(4294967295ULL));
  // A missing from means Previous and a missing way means In; missing params give an empty map.
  // Only kind, version and duration are required, but a value that is present and unknown is still
  // an error.
  auto from = m::JoinPartner::Previous;
  if (auto f = TE_TRY(at.optional("from"))) {
    from = TE_TRY(token<m::JoinPartner>(*f, m::join_partner_from_key, msg::unknown_partner));
  }
  auto way = m::JoinWay::In;
  if (auto w = TE_TRY(at.optional("way"))) {
    way = TE_TRY(token<m::JoinWay>(*w, m::join_way_from_key, msg::unknown_way));
  }
  auto duration_at = TE_TRY(at.field("duration"));
  auto duration = TE_TRY(time(duration_at));
  tl::param::ParamMap map;
  if (auto p = TE_TRY(at.optional("params"))) {
    map = TE_TRY(params(*p));
  }
  return m::Transition{std::move(kind), static_cast<std::uint32_t>(version), from, way, duration, std::move(map)};
}

Result<tl::model::Marker> marker(const At& at, Residue& residue) {
  namespace m = tl::model;
  auto id_at = TE_TRY(at.field("id"));
  auto mid = TE_TRY(id<te_types::id::MarkerId>(id_at));
  auto colour_at = TE_TRY(at.field("colour"));
  auto colour = TE_TRY(token<m::MarkerColour>(colour_at, tokens::colour_of, msg::unknown_colour));
  auto version_at = TE_TRY(at.field("version"));
  auto version = TE_TRY(version_at.unsigned_int());
  // Runs before at and text are decoded, so a marker that fails on one of those has already left
  // its unknown members in residue.
  keep(residue, mid, at, {"id", "at", "text", "colour", "version"});
  auto at_at = TE_TRY(at.field("at"));
  auto when = TE_TRY(time(at_at));
  auto text_at = TE_TRY(at.field("text"));
  auto words = TE_TRY(text(text_at));
  return m::Marker{mid, when, std::move(words), colour, version};
}

Result<tl::model::Clip> clip(const At& at, Residue& residue) {
  // A clip of a document was read while the document was parsed.
  if (auto taken = json::lazy::take_clip(at, residue)) {
    return std::move(*taken);
  }
  namespace m = tl::model;
  auto id_at = TE_TRY(at.field("id"));
  auto cid = TE_TRY(id<te_types::id::ClipId>(id_at));
  auto version_at = TE_TRY(at.field("version"));
  auto version = TE_TRY(version_at.unsigned_int());
  auto source_at = TE_TRY(at.field("source"));
  auto media = TE_TRY(media_ref(source_at));
  auto timeline_at = TE_TRY(at.field("timeline"));
  auto timeline = TE_TRY(range(timeline_at));
  auto source_range_at = TE_TRY(at.field("source_range"));
  auto source_range = TE_TRY(range(source_range_at));
  m::Clip out;
  out.id = cid;
  out.source = media;
  out.timeline = timeline;
  out.source_range = source_range;
  out.version = version;

  // Time map, effects, opacity, gain and label have to be present. Only pitch_preserve, transition
  // and mask may be left out of a clip.
  auto tm_at = TE_TRY(at.field("time_map"));
  auto tm = TE_TRY(time_map(tm_at));
  auto effects_at = TE_TRY(at.field("effects"));
  auto stack = TE_TRY(effects(effects_at, residue));
  auto opacity_at = TE_TRY(at.field("opacity"));
  auto opacity = TE_TRY(animated<double>(opacity_at));
  auto gain_at = TE_TRY(at.field("gain"));
  auto gain = TE_TRY(animated<double>(gain_at));
  auto label_at = TE_TRY(at.field("label"));
  auto label = TE_TRY(text(label_at));
  // When absent, the clip keeps the value a fresh Clip has. It is set on out ahead of the setters
  // below, which carry it along in their copies.
  if (auto p = TE_TRY(at.optional("pitch_preserve"))) {
    out.pitch_preserve = TE_TRY(p->boolean());
  }
  // Transition and mask are decoded into locals first, so any error in them comes up before the
  // first setter copies the clip.
  std::optional<m::Transition> joint;
  if (auto t = TE_TRY(at.optional("transition"))) {
    joint = TE_TRY(transition(*t));
  }
  std::optional<tl::effect::EffectMask> mask;
  if (auto k = TE_TRY(at.optional("mask"))) {
    mask = TE_TRY(effect_mask(*k));
  }
  // The setters copy the clip they are called on: call them while it holds no effects or curves yet.
  if (joint) {
    out = out.with_transition(std::move(joint));
  }
  if (mask) {
    out = out.with_mask(std::move(mask));
  }
  out = out.with_details(std::move(tm), std::move(stack), std::move(opacity), std::move(gain), std::move(label));
  keep(residue, cid, at, {"id", "source", "timeline", "source_range", "time_map", "pitch_preserve", "opacity", "gain",
                  "label", "effects", "mask", "transition", "version"});
  return out;
}

Result<tl::model::Track> track(const At& at, Residue& residue) {
  namespace m = tl::model;
  auto id_at = TE_TRY(at.field("id"));
  auto tid = TE_TRY(id<te_types::id::TrackId>(id_at));
  auto kind_at = TE_TRY(at.field("kind"));
  auto kind = TE_TRY(token<m::TrackKind>(kind_at, tokens::track_kind_of, msg::unknown_track_kind));
  auto blend_at = TE_TRY(at.field("blend"));
  auto blend = TE_TRY(token<te_image::blend::BlendMode>(blend_at, te_image::blend::BlendMode::from_key,
                                                        msg::unknown_blend));
  auto version_at = TE_TRY(at.field("version"));
  auto version = TE_TRY(version_at.unsigned_int());
  auto channels_at = TE_TRY(at.field("channels"));
  auto layout = TE_TRY(channels(channels_at));
  m::Track out;
  out.id = tid;
  out.kind = kind;
  out.channels = layout;
  out.version = version;

  auto name_at = TE_TRY(at.field("name"));
  auto name = TE_TRY(text(name_at));
  auto opacity_at = TE_TRY(at.field("opacity"));
  auto opacity = TE_TRY(animated<double>(opacity_at));
  auto muted_at = TE_TRY(at.field("muted"));
  auto muted = TE_TRY(muted_at.boolean());
  auto locked_at = TE_TRY(at.field("locked"));
  auto locked = TE_TRY(locked_at.boolean());
  auto solo_at = TE_TRY(at.field("solo"));
  auto solo = TE_TRY(solo_at.boolean());
  auto effects_at = TE_TRY(at.field("effects"));
  auto stack = TE_TRY(effects(effects_at, residue));
  // Called while the track has no clips yet, since the result replaces out as a whole. Matte and
  // clips are added to the new value afterwards.
  out = out.with_details(std::move(name), blend, std::move(opacity), muted, locked, solo, std::move(stack));

  if (auto mt = TE_TRY(at.optional("matte"))) {
    out.matte = TE_TRY(matte(*mt));
  }
  auto clips_at = TE_TRY(at.field("clips"));
  auto elements = TE_TRY(clips_at.array(100000));
  // Has to follow with_details: the assignment to out replaces the clips vector, and room reserved
  // earlier would be lost with it.
  out.clips.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto e = elements[i];
    auto c = TE_TRY(clip(e, residue));
    // Clips are offered in document order, and insert_clip may refuse one, in which case the whole
    // track fails.
    TE_CHECK(out.insert_clip(std::move(c), version));
  }
  // Set again because each insert_clip call was handed a version too; the track ends with the
  // document's value.
  out.version = version;
  keep(residue, tid, at, {"id", "kind", "channels", "name", "blend", "opacity", "matte", "muted", "locked", "solo",
                  "effects", "clips", "version"});
  return out;
}

Result<tl::model::Sequence> sequence(const At& at, Residue& residue) {
  namespace m = tl::model;
  auto id_at = TE_TRY(at.field("id"));
  auto sid = TE_TRY(id<te_types::id::SequenceId>(id_at));
  auto version_at = TE_TRY(at.field("version"));
  auto version = TE_TRY(version_at.unsigned_int());
  m::Sequence out;
  out.id = sid;
  out.version = version;
  auto name_at = TE_TRY(at.field("name"));
  // Named while tracks and markers are still empty, as the assignment replaces the whole sequence.
  // It also has to come before the reserve on tracks, which would otherwise be lost.
  out = out.with_name(TE_TRY(text(name_at)));
  auto tracks_at = TE_TRY(at.field("tracks"));
  auto tracks = TE_TRY(tracks_at.array(256));
  out.tracks.reserve(tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    auto e = tracks[i];
    auto t = TE_TRY(track(e, residue));
    // At this point i tracks are in place, so inserting at i appends and keeps the document's
    // track order.
    TE_CHECK(out.insert_track(i, std::move(t), version));
  }
  auto markers_at = TE_TRY(at.field("markers"));
  auto markers = TE_TRY(markers_at.array(100000));
  for (std::size_t i = 0; i < markers.size(); ++i) {
    auto e = markers[i];
    auto mk = TE_TRY(marker(e, residue));
    TE_CHECK(out.add_marker(std::move(mk), version));
  }
  auto gain_at = TE_TRY(at.field("master_gain"));
  auto gain = TE_TRY(animated<double>(gain_at));
  keep(residue, sid, at, {"id", "name", "tracks", "markers", "master_gain", "version"});
  // The setter copies the whole sequence: hand it one without its tracks and markers.
  auto placed = std::move(out.tracks);
  auto marks = std::move(out.markers);
  // Makes both containers empty for certain, whatever the moves left in them, before the setter
  // copies the sequence.
  out.tracks.clear();
  out.markers.clear();
  out = out.with_master_gain(std::move(gain));
  // Must come after the setter: its result replaces out, so tracks and markers put back earlier
  // would be part of the copy again.
  out.tracks = std::move(placed);
  out.markers = std::move(marks);
  // Restores the document's version as the last word after all inserts and setters.
  out.version = version;
  return out;
}

// ------------------------------------------------------------------- envelope

te_timeline::version::EngineVersion engine_version(std::string_view text) {
  te_timeline::version::EngineVersion out;
  std::string_view core = text;
  // Splits at the first plus, so a later one stays in the suffix: "1.2.3+a+b" gives the suffix
  // "a+b". Dots in the suffix do not disturb the numbers, as only core is split on dots.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    core = text.substr(0, plus);
    out.suffix = std::string(text.substr(plus + 1));
  }
  auto piece = [](std::string_view p) -> std::uint16_t {
    // Five digits are enough for the largest 16-bit number and keep v at 99999 or below, far from
    // overflowing 32 bits.
    if (p.empty() || p.size() > 5) return 0;
    std::uint32_t v = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return 0;
      v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    // A number that does not fit becomes 0 and is not clamped: 65535 stays, 70000 gives 0.
    return v > 65535 ? 0 : static_cast<std::uint16_t>(v);
  };
  std::uint16_t parts[3] = {0, 0, 0};
  std::size_t start = 0;
  for (int i = 0; i < 3 && start <= core.size(); ++i) {
    auto dot = core.find('.', start);
    auto end = dot == std::string_view::npos ? core.size() : dot;
    parts[i] = piece(core.substr(start, end - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  out.major = parts[0];
  out.minor = parts[1];
  out.patch = parts[2];
  return out;
}

Result<te_types::id::DeviceId> device(const At& at) {
  auto s = TE_TRY(at.string());
  // Must be tested before substr(4), which throws when the text is shorter than four characters.
  if (!s.starts_with("dev_")) {
    return std::unexpected(at.bad(msg::device_prefix));
  }
  // What follows the prefix has to be a ULID on its own. Prefix and ULID have separate messages,
  // so the error tells which half was wrong.
  auto ulid = te_types::id::parse_ulid(s.substr(4));
  if (!ulid) {
    return std::unexpected(at.bad(msg::device_ulid));
  }
  return te_types::id::DeviceId::from_ulid(*ulid);
}

Result<JournalWatermark> watermark(const At& at) {
  // Both seq and device are required, so there is no watermark without a device.
  auto seq_at = TE_TRY(at.field("seq"));
  auto seq = TE_TRY(seq_at.unsigned_int());
  auto device_at = TE_TRY(at.field("device"));
  auto dev = TE_TRY(device(device_at));
  return JournalWatermark{seq, dev};
}

}  // namespace te_io::decode
