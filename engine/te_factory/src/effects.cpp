/*
 * Reads the parameters stored on an effect instance as typed values, fixed or keyframed. A reader
 * hands the schema entry's default and a converter to read, and gets back the stored value, the
 * default when nothing is stored, or a ParameterType error. The converters built on convert take
 * both constants and curves, while the readers of fixed values look at static_value alone. The
 * lookup and the number and pair converters also serve the generators' readers.
 */
#include "te_factory/effects.hpp"

namespace te_factory::effects {

using te_timeline::param::Value;
using te_types::anim::Curve;
using te_types::anim::Keyframe;

namespace {

// The value of alternative I of every static value or keyframe, or none.
template <class T, std::size_t I>
std::optional<Animated<T>> convert(const AnimatedValue& value) {
  if (const Value* s = value.static_value()) {
    // The match is on the exact alternative: a whole number, held as alternative 1, is not widened
    // to the double of alternative 2 and gives none.
    if (s->data.index() != I) return std::nullopt;
    return Animated<T>::fixed(std::get<I>(s->data));
  }
  const auto* curve = value.curve();
  if (!curve) return std::nullopt;
  const auto& keys = curve->keys();
  std::vector<Keyframe<T>> out;
  out.reserve(keys.size());
  for (const auto& k : keys) {
    // One key of another alternative rejects the whole curve, since a Curve<T> cannot hold mixed
    // values. Times and interpolation are carried over untouched.
    if (k.value.data.index() != I) return std::nullopt;
    out.push_back(Keyframe<T>{k.at, std::get<I>(k.value.data), k.interp});
  }
  // Counts and order were checked when the curve was made; make checks them again.
  auto c = Curve<T>::make(std::move(out));
  // A curve that make rejects comes out as none, so the caller reports it the same way as a value
  // of the wrong type.
  if (!c) return std::nullopt;
  return Animated<T>(std::move(*c));
}

// The expected text lands after "nie jest" in FactoryError::display, so it has to be a Polish
// phrase in the instrumental case: "liczbą" ends the message as "nie jest liczbą".
error::FactoryError refused(const EffectInstance& instance, std::string_view name, std::string_view expected) {
  return error::fail::ParameterType{instance.kind.str(), std::string(name), std::string(expected)};
}

constexpr std::string_view undescribed = "opisanym w schemacie efektu";

// Steps shared by every reader: the default first, then the instance's value if present.
template <class Out, class Default, class Convert>
Read<Out> read(const EffectInstance& instance, std::string_view name, const std::optional<Default>& fallback,
               Convert&& convert_value) {
  // Checked even when the instance stores a value: a name the schema has no default for is
  // refused, not read.
  if (!fallback) return std::unexpected(refused(instance, name, undescribed));
  const AnimatedValue* v = find(instance.params, name);
  if (!v) return Out(*fallback);
  return convert_value(*v);
}

}  // namespace

// The second template argument is the position in Value's variant: 0 bool, 1 integer, 2 double, 3
// pair, 4 triple, 5 points, 6 colour, 7 text. Reordering that variant means changing these numbers
// and the std::get calls below.
std::optional<Animated<double>> numbers(const AnimatedValue& value) { return convert<double, 2>(value); }
std::optional<Animated<Point2>> pairs(const AnimatedValue& value) { return convert<Point2, 3>(value); }
std::optional<Animated<Point3>> triples(const AnimatedValue& value) { return convert<Point3, 4>(value); }
std::optional<Animated<Rgba>> colours(const AnimatedValue& value) { return convert<Rgba, 6>(value); }

// A linear scan in which the first entry with the name wins. The result points at that entry's
// value, so it must not outlive params; null means the name is not stored.
const AnimatedValue* find(const ParamMap& params, std::string_view name) {
  for (const auto& e : params.entries())
    if (e.id.str() == name) return &e.value;
  return nullptr;
}

Read<Animated<double>> scalar(const EffectInstance& instance, const Effect& entry, std::string_view name) {
  auto d = entry.default_scalar(name);
  std::optional<Animated<double>> fallback;
  if (d) fallback = Animated<double>::fixed(*d);
  return read<Animated<double>>(instance, name, fallback, [&](const AnimatedValue& v) -> Read<Animated<double>> {
    if (auto r = numbers(v)) return std::move(*r);
    return std::unexpected(refused(instance, name, "liczbą"));
  });
}

// A curve has no static value, so a keyframed parameter is refused here even if its keys all hold
// the same number; scalar is the reader that takes curves.
Read<double> fixed_scalar(const EffectInstance& instance, const Effect& entry, std::string_view name) {
  return read<double>(instance, name, entry.default_scalar(name), [&](const AnimatedValue& v) -> Read<double> {
    const Value* s = v.static_value();
    if (s && s->kind() == te_timeline::param::ValueKind::Scalar) return std::get<2>(s->data);
    return std::unexpected(refused(instance, name, "pojedynczą liczbą"));
  });
}

Read<Animated<Point2>> vec2(const EffectInstance& instance, const Effect& entry, std::string_view name) {
  auto d = entry.default_vec2(name);
  std::optional<Animated<Point2>> fallback;
  if (d) fallback = Animated<Point2>::fixed(*d);
  return read<Animated<Point2>>(instance, name, fallback, [&](const AnimatedValue& v) -> Read<Animated<Point2>> {
    if (auto r = pairs(v)) return std::move(*r);
    return std::unexpected(refused(instance, name, "parą liczb"));
  });
}

Read<Animated<Point3>> vec3(const EffectInstance& instance, const Effect& entry, std::string_view name) {
  auto d = entry.default_vec3(name);
  std::optional<Animated<Point3>> fallback;
  if (d) fallback = Animated<Point3>::fixed(*d);
  return read<Animated<Point3>>(instance, name, fallback, [&](const AnimatedValue& v) -> Read<Animated<Point3>> {
    if (auto r = triples(v)) return std::move(*r);
    return std::unexpected(refused(instance, name, "trójką liczb"));
  });
}

Read<Animated<Rgba>> colour(const EffectInstance& instance, const Effect& entry, std::string_view name) {
  auto d = entry.default_colour(name);
  std::optional<Animated<Rgba>> fallback;
  if (d) fallback = Animated<Rgba>::fixed(*d);
  return read<Animated<Rgba>>(instance, name, fallback, [&](const AnimatedValue& v) -> Read<Animated<Rgba>> {
    if (auto r = colours(v)) return std::move(*r);
    return std::unexpected(refused(instance, name, "kolorem"));
  });
}

Read<bool> fixed_bool(const EffectInstance& instance, const Effect& entry, std::string_view name) {
  return read<bool>(instance, name, entry.default_bool(name), [&](const AnimatedValue& v) -> Read<bool> {
    const Value* s = v.static_value();
    if (s && s->kind() == te_timeline::param::ValueKind::Bool) return std::get<0>(s->data);
    return std::unexpected(refused(instance, name, "wartością logiczną"));
  });
}

Read<std::vector<Point2>> points(const EffectInstance& instance, const Effect& entry, std::string_view name) {
  auto d = entry.default_points(name);
  std::optional<std::vector<Point2>> fallback;
  if (d) {
    // Made before the loop, so an empty list of points in the table still counts as a default;
    // without it read would refuse the name as undescribed.
    fallback.emplace();
    for (const auto& [x, y] : *d) fallback->push_back(Point2{x, y});
  }
  return read<std::vector<Point2>>(instance, name, fallback, [&](const AnimatedValue& v) -> Read<std::vector<Point2>> {
    const Value* s = v.static_value();
    if (!s) return std::unexpected(refused(instance, name, "jednym kształtem, bez klatek kluczowych"));
    if (s->kind() != te_timeline::param::ValueKind::Points) return std::unexpected(refused(instance, name, "listą punktów"));
    return std::get<5>(s->data);
  });
}

Read<std::string> words(const EffectInstance& instance, const Effect& entry, std::string_view name) {
  auto d = entry.default_words(name);
  std::optional<std::string> fallback;
  if (d) fallback = std::string(*d);
  return read<std::string>(instance, name, fallback, [&](const AnimatedValue& v) -> Read<std::string> {
    const Value* s = v.static_value();
    if (!s) return std::unexpected(refused(instance, name, "jednym słowem, bez klatek kluczowych"));
    // Only the type is tested: whether the word is on the list is not decided here.
    if (s->kind() != te_timeline::param::ValueKind::Text) return std::unexpected(refused(instance, name, "słowem z listy"));
    return std::get<7>(s->data);
  });
}

Read<std::array<Animated<double>, 4>> bands(const EffectInstance& instance, const Effect& entry,
                                            const std::array<std::string_view, 4>& names) {
  // The first band that fails ends the reading with its own error. The array keeps the order of
  // names, so position 0 belongs to names[0].
  auto a = scalar(instance, entry, names[0]);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = scalar(instance, entry, names[1]);
  if (!b) return std::unexpected(std::move(b.error()));
  auto c = scalar(instance, entry, names[2]);
  if (!c) return std::unexpected(std::move(c.error()));
  auto d = scalar(instance, entry, names[3]);
  if (!d) return std::unexpected(std::move(d.error()));
  return std::array<Animated<double>, 4>{std::move(*a), std::move(*b), std::move(*c), std::move(*d)};
}

error::FactoryError no_pass() {
  // Reported as a missing capability, so FactoryError::missing returns it and a caller can tell it
  // from a bad parameter.
  return error::fail::MissingCapability{te_timeline::effect::missing::Analysis{"stabilisation"}};
}

}  // namespace te_factory::effects
