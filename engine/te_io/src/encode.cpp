/*
 * Turns the project model into JSON in two ways that have to agree. The plain functions build
 * values in memory, from small forms such as rationals, times and keyframed values up to clips,
 * tracks and sequences. The stream functions write the same structure straight to a printer: a
 * track or sequence is built as a shell with an empty child list, and its children are then
 * written one by one in that list's place. Objects that have a residue key get their unknown
 * members back once their own are set. Absent masks, mattes and transitions are written as null
 * and not left out.
 */
#include "te_io/encode.hpp"

#include <algorithm>
#include <string>

#include "anim_adapt.hpp"
#include "common.hpp"
#include "stream.hpp"
#include "te_io/tokens.hpp"

namespace te_io::encode {

namespace err = te_io::error;
namespace msg = te_io::messages;
namespace tl = te_timeline;

// ---------------------------------------------------------------- value forms

Value rational(const te_time::rational::Rational& r) {
  // The result is a string and not a JSON number, so the ratio stays exact: 25/1 gives "25" and
  // 30000/1001 gives "30000/1001".
  if (r.den() == 1) {
    return std::to_string(r.num());
  }
  return std::to_string(r.num()) + "/" + std::to_string(r.den());
}

// Keeps the tick count beside the rate it is counted in, so nothing is rounded to seconds: 48
// ticks at rate 24 stay 48 and "24".
Value time(const te_time::time::RationalTime& t) {
  Value out = Value::object();
  out["ticks"] = t.ticks;
  out["rate"] = rational(t.rate);
  return out;
}

Value range(const te_time::range::TimeRange& r) {
  Value out = Value::object();
  out["start"] = time(r.start);
  out["duration"] = time(r.duration);
  return out;
}

// Unwraps a looked-up word. An empty optional fails with an Invalid error at path $ that names the
// field, so a value without a word does not reach the document.
Result<Value> token(std::optional<std::string_view> word, std::string_view field) {
  if (!word) {
    return std::unexpected(IoError(
        err::Invalid{"$", std::string(msg::token_missing_prefix) + "`" + std::string(field) + "`"}));
  }
  return Value(std::string(*word));
}

// Two lowercase digits for each byte, high half first: 0x0A 0xF3 becomes "0af3". No bytes give an
// empty string.
Value hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}

Value size(const te_image::size::Size& s) {
  Value out = Value::object();
  out["width"] = s.width;
  out["height"] = s.height;
  return out;
}

Value orientation(const tl::source::Orientation& o) {
  Value out = Value::object();
  // Held as quarter turns but written in degrees: 3 gives 270.
  out["turn"] = static_cast<std::uint32_t>(o.quarter_turns) * 90U;
  out["mirrored"] = o.mirrored;
  return out;
}

Value colour_space(const te_image::colour::ColourSpace& cs) {
  Value out = Value::object();
  out["primaries"] = tokens::primaries_key(cs.primaries);
  out["transfer"] = tokens::transfer_key(cs.transfer);
  out["matrix"] = tokens::matrix_key(cs.matrix);
  out["range"] = tokens::range_key(cs.range);
  return out;
}

Value working_space(const te_image::colour::WorkingSpace& ws) {
  Value out = Value::object();
  out["primaries"] = tokens::primaries_key(ws.primaries);
  out["transfer"] = tokens::transfer_key(ws.transfer);
  return out;
}

Value blend_space(te_image::colour::BlendSpace bs) {
  return bs == te_image::colour::BlendSpace::Linear ? "linear" : "working";
}

Value point(double x, double y) { return Value::array({x, y}); }

// Lists the contained positions in ascending enum order. Just the values 0 to 7 are tried, so a
// position numbered 8 or above would be missing from the list.
Value channels(const te_types::channels::ChannelLayout& layout) {
  Value out = Value::array();
  for (std::size_t i = 0; i < 8; ++i) {
    auto pos = static_cast<te_types::channels::ChannelPosition>(i);
    if (layout.contains(pos)) {
      out.push_back(tokens::channel_key(pos));
    }
  }
  return out;
}

namespace {

// The member naming what a clip shows, and the id it names.
std::pair<std::string_view, std::string> media_member(const tl::model::MediaRef& media) {
  return std::visit(
      [](const auto& id) {
        using Id = std::decay_t<decltype(id)>;
        // An id that is neither a source nor a sequence is named a generator, so a further kind of
        // media needs its own case before the last. The key views a string literal and stays valid
        // after the return.
        std::string_view key = std::is_same_v<Id, te_types::id::SourceId>     ? "source"
                               : std::is_same_v<Id, te_types::id::SequenceId> ? "sequence"
                                                                              : "generator";
        return std::pair{key, te_types::id::to_string(id)};
      },
      media);
}

}  // namespace

// One member, whose name tells the kind and whose value is the id. stream::clip uses the same
// media_member, which keeps the two forms alike.
Value media_ref(const tl::model::MediaRef& media) {
  auto [key, id] = media_member(media);
  Value out = Value::object();
  out[std::string(key)] = std::move(id);
  return out;
}

Value missing(const tl::effect::MissingCapability& m) {
  namespace mc = tl::effect::missing;
  Value out = Value::object();
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, mc::Gpu>) {
          out["gpu"] = true;
        } else if constexpr (std::is_same_v<C, mc::Plugin>) {
          out["plugin"] = c.id;
        } else if constexpr (std::is_same_v<C, mc::ModelWeights>) {
          out["model_weights"] = c.model;
        } else if constexpr (std::is_same_v<C, mc::Encoder>) {
          out["encoder"] = c.codec;
        } else {
          // The document has no form for a missing analysis; the engine finds
          // that reason again when it next tries the effect.
          out = nullptr;
        }
      },
      m);
  return out;
}

// ------------------------------------------------------------ keyframed values

Value interp(const te_types::anim::Interp& i) {
  using K = te_types::anim::Interp::Kind;
  // The three plain kinds return a bare word. Bezier leaves the switch because it needs an object
  // for its two control points, so this member is either a string or an object.
  switch (i.kind) {
    case K::Hold: return "hold";
    case K::Linear: return "linear";
    case K::Smooth: return "smooth";
    case K::Bezier: break;
  }
  Value b = Value::object();
  b["c1"] = point(i.c1.x, i.c1.y);
  b["c2"] = point(i.c2.x, i.c2.y);
  Value out = Value::object();
  out["bezier"] = std::move(b);
  return out;
}

namespace {

// One overload for each type that animated is instantiated with: a number, an [x, y] pair, or the
// tagged object from param_value.
Value kind_value(double v) { return v; }
Value kind_value(const Pair& p) { return point(p.x, p.y); }
Value kind_value(const tl::param::Value& v) { return param_value(v); }

}  // namespace

// Writes a fixed value as {"static": 0.5} and a curve as {"curve": [...]}, with its keys in the
// order curve_keys gives. A null from static_value is what marks a curve.
template <class T>
Value animated(const te_types::anim::Animated<T>& a) {
  Value out = Value::object();
  if (const T* s = detail::static_value(a)) {
    out["static"] = kind_value(*s);
    return out;
  }
  Value keys = Value::array();
  for (const auto& k : detail::curve_keys(a)) {
    Value key = Value::object();
    key["at"] = time(k.at);
    key["interp"] = interp(k.interp);
    key["value"] = kind_value(k.value);
    keys.push_back(std::move(key));
  }
  out["curve"] = std::move(keys);
  return out;
}

// The template body is in this source file, so other files can link only against the
// instantiations listed here. A new value type needs a line here and a kind_value overload.
template Value animated(const te_types::anim::Animated<double>&);
template Value animated(const te_types::anim::Animated<Pair>&);
template Value animated(const te_types::anim::Animated<tl::param::Value>&);

// ------------------------------------------------------------------ parameters

Value param_value(const tl::param::Value& v) {
  // The member name carries the type, which a bare JSON number would lose: integer 2 gives
  // {"integer": 2}, while scalar 2 goes under "scalar".
  Value out = Value::object();
  std::visit(
      [&](const auto& d) {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, bool>) {
          out["bool"] = d;
        } else if constexpr (std::is_same_v<D, std::int64_t>) {
          out["integer"] = d;
        } else if constexpr (std::is_same_v<D, double>) {
          out["scalar"] = d;
        } else if constexpr (std::is_same_v<D, tl::param::Vec2>) {
          out["vec2"] = point(d.x, d.y);
        } else if constexpr (std::is_same_v<D, tl::param::Vec3>) {
          out["vec3"] = Value::array({d.x, d.y, d.z});
        } else if constexpr (std::is_same_v<D, std::vector<tl::param::Point>>) {
          Value pts = Value::array();
          for (const auto& p : d) {
            pts.push_back(point(p.x, p.y));
          }
          out["points"] = std::move(pts);
        } else if constexpr (std::is_same_v<D, te_image::generator::Rgba>) {
          out["colour"] = Value::array({static_cast<double>(d.r), static_cast<double>(d.g),
                                        static_cast<double>(d.b), static_cast<double>(d.a)});
        } else if constexpr (std::is_same_v<D, std::string>) {
          out["text"] = d;
        } else if constexpr (std::is_same_v<D, te_time::time::RationalTime>) {
          out["time"] = time(d);
        } else {
          // Whatever no case above matched is taken for a content key, so a new alternative needs
          // a case of its own before this one.
          out["asset"] = te_types::content::to_string(d);
        }
      },
      v.data);
  return out;
}

// An array of name and value pairs and not an object, so the order of entries() is kept.
Value params(const tl::param::ParamMap& map) {
  Value out = Value::array();
  for (const auto& e : map.entries()) {
    Value entry = Value::object();
    entry["name"] = e.id.str();
    entry["value"] = animated(e.value);
    out.push_back(std::move(entry));
  }
  return out;
}

// -------------------------------------------------------------------- effects

Value effect(const tl::effect::EffectInstance& fx, const Residue& residue) {
  Value out = Value::object();
  out["id"] = te_types::id::to_string(fx.id);
  out["kind"] = fx.kind.str();
  out["effect_version"] = fx.effect_version;
  out["enabled"] = fx.enabled;
  // Null has two causes: the effect is not inactive, or its reason has no form in missing. The
  // document does not tell them apart.
  out["inactive"] = fx.inactive ? missing(*fx.inactive) : Value(nullptr);
  out["params"] = params(fx.params);
  out["mask"] = effect_mask(fx.mask);
  out["version"] = fx.version;
  // The id just written is also the residue key. Restoring comes after the known members are set,
  // an order the other encoders that take a residue keep as well.
  residue.restore(te_types::id::to_string(fx.id), out);
  return out;
}

Value effects(const tl::effect::EffectStack& stack, const Residue& residue) {
  Value out = Value::array();
  for (const auto& fx : stack.effects()) {
    out.push_back(effect(fx, residue));
  }
  return out;
}

// ---------------------------------------------------------------------- masks

namespace {

// Puts the operation, a shape word and that shape's own members in one flat object, so the word
// decides which members to expect. A polygon has just fixed points, while the numbers of a
// rectangle or ellipse can be keyframed.
Value mask_step(const tl::effect::MaskStep& step) {
  namespace fx = tl::effect;
  Value out = Value::object();
  out["op"] = fx::mask_op_key(step.op);
  std::visit(
      [&](const auto& shape) {
        using S = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<S, fx::RectShape>) {
          out["shape"] = "rect";
          out["centre"] = animated(shape.centre);
          out["size"] = animated(shape.size);
          out["rotation"] = animated(shape.rotation);
          out["corner"] = animated(shape.corner);
        } else if constexpr (std::is_same_v<S, fx::EllipseShape>) {
          out["shape"] = "ellipse";
          out["centre"] = animated(shape.centre);
          out["size"] = animated(shape.size);
          out["rotation"] = animated(shape.rotation);
        } else {
          out["shape"] = "polygon";
          Value pts = Value::array();
          for (const auto& p : shape.points) {
            pts.push_back(point(p.x, p.y));
          }
          out["points"] = std::move(pts);
        }
      },
      step.shape);
  return out;
}

}  // namespace

Value effect_mask(const std::optional<tl::effect::EffectMask>& mask) {
  namespace fx = tl::effect;
  if (!mask) {
    return nullptr;
  }
  // Receives exactly one member, qualifier, alpha or shapes, whose name tells the kind of source.
  // Feather, invert and opacity apply to all three and so stay outside it.
  Value source = Value::object();
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, fx::Qualifier>) {
          Value q = Value::object();
          q["hue"] = point(s.hue.x, s.hue.y);
          q["sat"] = point(s.sat.x, s.sat.y);
          q["lum"] = point(s.lum.x, s.lum.y);
          q["hue_soft"] = s.hue_soft;
          q["sat_soft"] = s.sat_soft;
          q["lum_soft"] = s.lum_soft;
          source["qualifier"] = std::move(q);
        } else if constexpr (std::is_same_v<S, fx::AlphaSource>) {
          source["alpha"] = true;
        } else {
          Value steps = Value::array();
          for (const auto& step : s.steps) {
            steps.push_back(mask_step(step));
          }
          source["shapes"] = std::move(steps);
        }
      },
      mask->source);
  Value out = Value::object();
  out["source"] = std::move(source);
  out["feather"] = animated(mask->feather);
  out["invert"] = mask->invert;
  out["opacity"] = animated(mask->opacity);
  return out;
}

}  // namespace te_io::encode

// ------------------------------------------- media pool, generators, profile

namespace te_io::encode {

Value locator(const tl::source::SourceLocator& l) {
  namespace src = tl::source;
  Value out = Value::object();
  // A rooted locator is a path with the name of its root. Anything else must be opaque, since
  // std::get throws on another alternative.
  if (const auto* rooted = std::get_if<src::RootedLocator>(&l)) {
    out["path"] = rooted->path.str();
    out["root"] = rooted->root.name;
  } else {
    const auto& opaque = std::get<src::OpaqueLocator>(l);
    // Raw bytes need not be valid UTF-8, which JSON strings require, so they go out as hex.
    out["payload"] = hex(opaque.payload());
    out["platform"] = tokens::platform_key(opaque.platform());
    out["version"] = opaque.version();
  }
  return out;
}

Value overrides(const tl::source::SourceOverrides& o) {
  Value out = Value::object();
  Value channels = Value::array();
  for (const auto& entry : o.channels.entries()) {
    // An empty entry is written as null to hold its place; dropping it would shift the later
    // channels down by one.
    channels.push_back(entry ? Value(tokens::channel_key(*entry)) : Value(nullptr));
  }
  out["channels"] = std::move(channels);
  out["desqueeze"] = rational(o.desqueeze);
  out["field_order"] = o.field_order ? Value(tokens::field_order_key(*o.field_order)) : Value(nullptr);
  out["orientation"] = o.orientation ? orientation(*o.orientation) : Value(nullptr);
  out["sar"] = o.sar ? rational(*o.sar) : Value(nullptr);
  return out;
}

Value source(const tl::source::Source& s, const Residue& residue) {
  Value out = Value::object();
  out["id"] = te_types::id::to_string(s.id);
  out["content"] = te_types::content::to_string(s.content);
  Value parts = Value::array();
  for (const auto& p : s.parts) {
    parts.push_back(locator(p));
  }
  out["parts"] = std::move(parts);
  Value summary = Value::object();
  summary["duration"] = time(s.summary.duration);
  // A source without video keeps the member as null, and audio below does the same, so absence
  // shows in the value and not in a missing name.
  if (s.summary.video) {
    Value v = Value::object();
    v["frame_rate"] = rational(s.summary.video->frame_rate);
    v["size"] = size(s.summary.video->size);
    summary["video"] = std::move(v);
  } else {
    summary["video"] = nullptr;
  }
  if (s.summary.audio) {
    Value a = Value::object();
    a["channels"] = s.summary.audio->channels;
    a["sample_rate"] = s.summary.audio->sample_rate;
    summary["audio"] = std::move(a);
  } else {
    summary["audio"] = nullptr;
  }
  out["summary"] = std::move(summary);
  out["label"] = s.label.str();
  out["overrides"] = overrides(s.overrides);
  out["locality"] = tokens::locality_key(s.locality);
  out["version"] = s.version;
  residue.restore(te_types::id::to_string(s.id), out);
  return out;
}

Value asset(const tl::source::Asset& a, const Residue& residue) {
  Value out = Value::object();
  // An asset is written without an id, so the text of its content key serves both as a member and
  // as the residue key.
  std::string key = te_types::content::to_string(a.content);
  out["bytes"] = a.bytes;
  out["content"] = key;
  out["kind"] = a.kind.str();
  out["label"] = a.label.str();
  out["locator"] = locator(a.locator);
  out["version"] = a.version;
  residue.restore(key, out);
  return out;
}

Value generator(const tl::generator::Generator& g, const Residue& residue) {
  Value out = Value::object();
  out["id"] = te_types::id::to_string(g.id);
  out["kind"] = tl::generator::kind_id(g.kind);
  out["generator_version"] = g.generator_version;
  out["params"] = params(g.params);
  out["version"] = g.version;
  residue.restore(te_types::id::to_string(g.id), out);
  return out;
}

// Takes no residue, unlike the media pool encoders, so no unknown members are merged into an
// analysis.
Value analysis(const tl::analysis::AnalysisResult& a) {
  Value out = Value::object();
  out["kind"] = tokens::analysis_key(a.kind);
  if (a.model) {
    Value m = Value::object();
    m["id"] = a.model->id;
    m["weights"] = te_types::content::to_string(a.model->weights);
    m["backend"] = a.model->backend;
    out["model"] = std::move(m);
  } else {
    out["model"] = nullptr;
  }
  out["source"] = te_types::id::to_string(a.source);
  out["range"] = range(a.range);
  out["params"] = te_types::content::to_string(a.params);
  // Hex doubles the length: a payload of 1000 bytes takes 2000 characters of the document's size
  // limit.
  out["payload"] = hex(a.payload.bytes());
  return out;
}

Value profile(const te_image::profile::Profile& p) {
  Value out = Value::object();
  out["size"] = size(p.size);
  // Rational text keeps a rate such as 24000/1001 exact, which no finite decimal could.
  out["frame_rate"] = rational(p.frame_rate);
  out["sample_rate"] = p.sample_rate;
  out["delivery"] = colour_space(p.delivery);
  out["bus"] = channels(p.bus);
  out["working_space"] = working_space(p.working_space);
  out["blend_space"] = blend_space(p.blend_space);
  out["workspace_policy"] = tokens::policy_key(p.workspace_policy);
  out["units_frozen"] = p.units_frozen;
  return out;
}

}  // namespace te_io::encode

// ------------------------------------------------------------ timeline objects

namespace te_io::encode {

Value time_map(const tl::model::TimeMap& m) {
  Value out = Value::object();
  namespace tm = tl::model::time_map;
  // The member name tells the kind: a constant speed is rational text, a ramp a keyframed value, a
  // freeze the time it holds. The last branch relies on there being no fourth kind, as std::get
  // would throw.
  if (const auto* c = std::get_if<tm::Constant>(&m)) {
    out["constant"] = rational(c->speed);
  } else if (const auto* r = std::get_if<tm::Ramp>(&m)) {
    out["ramp"] = animated(r->curve);
  } else {
    out["freeze"] = time(std::get<tm::Freeze>(m).at);
  }
  return out;
}

Value matte(const std::optional<tl::model::Matte>& m) {
  if (!m) {
    return nullptr;
  }
  Value out = Value::object();
  out["source"] = te_types::id::to_string(m->source);
  out["kind"] = tl::model::key(m->kind);
  out["invert"] = m->invert;
  return out;
}

Value transition(const std::optional<tl::model::Transition>& t) {
  if (!t) {
    return nullptr;
  }
  Value out = Value::object();
  out["kind"] = t->kind.str();
  out["version"] = t->version;
  out["from"] = tl::model::key(t->from);
  out["way"] = tl::model::key(t->way);
  out["duration"] = time(t->duration);
  out["params"] = params(t->params);
  return out;
}

Value marker(const tl::model::Marker& m, const Residue& residue) {
  Value out = Value::object();
  out["id"] = te_types::id::to_string(m.id);
  out["at"] = time(m.at);
  out["text"] = m.text.str();
  out["colour"] = tokens::colour_key(m.colour);
  out["version"] = m.version;
  residue.restore(te_types::id::to_string(m.id), out);
  return out;
}

// The whole-value form of a clip, used by track and by stream::clip when the residue holds
// something for the clip. Its members must match those stream::clip writes by hand, so a change to
// one belongs in both.
Result<Value> clip(const tl::model::Clip& c, const Residue& residue) {
  Value out = Value::object();
  out["id"] = te_types::id::to_string(c.id);
  out["source"] = media_ref(c.source);
  out["timeline"] = range(c.timeline);
  out["source_range"] = range(c.source_range);
  out["time_map"] = time_map(c.time_map);
  out["pitch_preserve"] = c.pitch_preserve;
  out["opacity"] = animated(c.opacity);
  out["gain"] = animated(c.gain);
  out["label"] = c.label.str();
  out["effects"] = effects(c.effects, residue);
  out["mask"] = effect_mask(c.mask);
  out["transition"] = transition(c.transition);
  out["version"] = c.version;
  residue.restore(te_types::id::to_string(c.id), out);
  return out;
}

namespace {

using json::stream::Members;
using json::stream::PrettyOut;

// Prints the same text that rational builds, quotes included, without making a string first.
// Digits, a sign and a slash need no escaping, so raw output is enough.
void rational_text(PrettyOut& w, const te_time::rational::Rational& r) {
  w.raw('"');
  w.integer(r.num());
  if (r.den() != 1) {
    w.raw('/');
    w.integer(r.den());
  }
  w.raw('"');
}

// The names must be written in sorted order, rate before ticks, since nothing sorts them
// afterwards. time can set them the other way round because the value orders them itself.
void time_text(PrettyOut& w, const te_time::time::RationalTime& t, unsigned indent) {
  Members m(w, indent);
  rational_text(m.key("rate"), t.rate);
  m.key("ticks").integer(t.ticks);
  m.close();
}

void range_text(PrettyOut& w, const te_time::range::TimeRange& r, unsigned indent) {
  Members m(w, indent);
  time_text(m.key("duration"), r.duration, m.inner());
  time_text(m.key("start"), r.start, m.inner());
  m.close();
}

// Writes a fixed value directly and leaves a curve to animated, so the form of a keyframe is
// defined in one place.
void level_text(PrettyOut& w, const te_types::anim::Animated<double>& a, unsigned indent) {
  const double* fixed = detail::static_value(a);
  if (!fixed) {
    w.value(animated(a), indent);
    return;
  }
  Members m(w, indent);
  m.key("static").real(*fixed);
  m.close();
}

}  // namespace

// Writes a clip member by member without building a value for all of it. The calls must stay in
// byte order of the names, to match the sorted whole value: time_map comes before timeline because
// '_' (0x5F) is below 'l' (0x6C), and source comes before source_range because a prefix sorts
// first. A new member goes in at its sorted place.
Result<void> stream::clip(PrettyOut& w, const tl::model::Clip& c, const Residue& residue, unsigned indent) {
  const std::string id = te_types::id::to_string(c.id);
  // Unknown members kept for the clip go in among its own, which only its whole value sorts.
  if (!residue.empty() && residue.holds(id)) {
    w.value(TE_TRY(encode::clip(c, residue)), indent);
    return {};
  }
  Members m(w, indent);
  const unsigned inner = m.inner();
  if (c.effects.empty()) {
    m.key("effects").raw("[]");
  } else {
    m.key("effects").value(effects(c.effects, residue), inner);
  }
  level_text(m.key("gain"), c.gain, inner);
  m.key("id").text(id);
  m.key("label").text(c.label.view());
  if (c.mask) {
    m.key("mask").value(effect_mask(c.mask), inner);
  } else {
    m.key("mask").raw("null");
  }
  level_text(m.key("opacity"), c.opacity, inner);
  m.key("pitch_preserve").raw(c.pitch_preserve ? "true" : "false");
  {
    const auto [key, media] = media_member(c.source);
    // The nested object shares the clip's output, so it has to be closed before the clip's next
    // key is started.
    Members source(m.key("source"), inner);
    source.key(key).text(media);
    source.close();
  }
  range_text(m.key("source_range"), c.source_range, inner);
  // A constant speed is written in place; a ramp or a freeze goes through time_map, whose constant
  // form this branch has to match.
  if (const auto* constant = std::get_if<tl::model::time_map::Constant>(&c.time_map)) {
    Members tm(m.key("time_map"), inner);
    rational_text(tm.key("constant"), constant->speed);
    tm.close();
  } else {
    m.key("time_map").value(time_map(c.time_map), inner);
  }
  range_text(m.key("timeline"), c.timeline, inner);
  if (c.transition) {
    m.key("transition").value(transition(c.transition), inner);
  } else {
    m.key("transition").raw("null");
  }
  m.key("version").integer(c.version);
  m.close();
  return {};
}

// A track with all but its clips. The empty clips array marks where they belong: track appends to
// it, while stream::track and stream::track_part fill it through object_deferring.
Result<Value> stream::track_shell(const tl::model::Track& t, const Residue& residue) {
  Value out = Value::object();
  out["id"] = te_types::id::to_string(t.id);
  out["kind"] = tokens::track_kind_key(t.kind);
  out["channels"] = channels(t.channels);
  out["name"] = t.name.str();
  out["blend"] = tokens::blend(t.blend);
  out["opacity"] = animated(t.opacity);
  out["matte"] = matte(t.matte);
  out["muted"] = t.muted;
  out["locked"] = t.locked;
  out["solo"] = t.solo;
  out["effects"] = effects(t.effects, residue);
  out["clips"] = Value::array();
  out["version"] = t.version;
  residue.restore(te_types::id::to_string(t.id), out);
  return out;
}

Result<void> stream::track(PrettyOut& w, const tl::model::Track& t, const Residue& residue, unsigned indent) {
  auto shell = TE_TRY(track_shell(t, residue));
  return json::stream::object_deferring(w, shell, indent, "clips", t.clips.size(),
                                        [&](std::size_t k, unsigned inner) { return clip(w, t.clips[k], residue, inner); });
}

// Writes a track with just a window of its clips: at most count of them, starting at index from.
// clip_count gives the full number, so that a partial list can be recognised.
Result<void> stream::track_part(PrettyOut& w, const tl::model::Track& t, const Residue& residue, std::uint64_t from,
                                std::uint64_t count) {
  auto shell = TE_TRY(track_shell(t, residue));
  shell["clip_count"] = t.clips.size();
  // Both bounds are clamped in 64 bits before they are narrowed. With 12 clips, from 10 and count
  // 5 give first 10 and n 2, so clips 10 and 11 are written; from 20 gives first 12 and n 0, an
  // empty list. Because first cannot exceed the clip count, the subtraction below cannot wrap.
  const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(from, t.clips.size()));
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, t.clips.size() - first));
  return json::stream::object_deferring(w, shell, 0, "clips", n, [&](std::size_t k, unsigned inner) {
    return clip(w, t.clips[first + k], residue, inner);
  });
}

// Fills the empty tracks of the shell through stream::track, which does the same for its clips. A
// shell for each level is held at a time, not the values of all the clips.
Result<void> stream::sequence(PrettyOut& w, const tl::model::Sequence& s, const Residue& residue, unsigned indent) {
  auto shell = TE_TRY(sequence_shell(s, residue));
  return json::stream::object_deferring(w, shell, indent, "tracks", s.tracks.size(),
                                        [&](std::size_t j, unsigned inner) { return track(w, s.tracks[j], residue, inner); });
}

// Shares track_shell with stream::track, so the two differ only in how the clips are added.
Result<Value> track(const tl::model::Track& t, const Residue& residue) {
  Value out = TE_TRY(stream::track_shell(t, residue));
  Value& clips = out["clips"];
  for (const auto& c : t.clips) {
    clips.push_back(TE_TRY(clip(c, residue)));
  }
  return out;
}

// Markers are encoded in full as part of the shell; tracks alone are left empty for the caller to
// fill.
Result<Value> stream::sequence_shell(const tl::model::Sequence& s, const Residue& residue) {
  Value out = Value::object();
  out["id"] = te_types::id::to_string(s.id);
  out["name"] = s.name.str();
  out["tracks"] = Value::array();
  Value markers = Value::array();
  for (const auto& m : s.markers) {
    markers.push_back(marker(m, residue));
  }
  out["markers"] = std::move(markers);
  out["master_gain"] = animated(s.master_gain);
  out["version"] = s.version;
  residue.restore(te_types::id::to_string(s.id), out);
  return out;
}

Result<Value> sequence(const tl::model::Sequence& s, const Residue& residue) {
  Value out = TE_TRY(stream::sequence_shell(s, residue));
  Value& tracks = out["tracks"];
  for (const auto& t : s.tracks) {
    tracks.push_back(TE_TRY(track(t, residue)));
  }
  return out;
}

Value workspace_change(const tl::model::WorkspaceChange& c) {
  Value out = Value::object();
  out["what"] = c.what == tl::model::WorkspaceWhat::Space ? "space" : "blend";
  // Each side is written by the type it holds and not by what: a working space gives an object
  // with primaries and transfer, a blend space gives a bare word.
  auto side = [](const tl::model::WorkspaceChange::Value& v) -> Value {
    if (const auto* ws = std::get_if<te_image::colour::WorkingSpace>(&v)) {
      return working_space(*ws);
    }
    return blend_space(std::get<te_image::colour::BlendSpace>(v));
  };
  out["from"] = side(c.from);
  out["to"] = side(c.to);
  out["at"] = c.at;
  return out;
}

}  // namespace te_io::encode
