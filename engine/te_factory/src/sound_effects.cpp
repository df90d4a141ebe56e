// Sound effects: the catalogue row of an instance, its parameters read against the row, and the
// processor built from them as a graph node.
#include <te_audio/dynamics.hpp>
#include <te_audio/eq.hpp>
#include <te_audio/pan.hpp>
#include <te_audio/reverb.hpp>
#include <te_graph/adapt.hpp>

#include "te_factory/effects.hpp"

namespace te_factory::effects {

using te_graph::node::AudioNodeRef;
namespace fail = error::fail;

namespace {

// Common last step of the builders: a refused effect version becomes a factory error naming the
// given and supported versions, and an accepted processor is moved into a graph node.
template <class Processor>
Read<AudioNodeRef> node(const Sound& s, std::expected<Processor, te_audio::effect::VersionRefused> made) {
  if (!made) return std::unexpected(fail::EffectVersion{std::string(s.entry.id), made.error().given, made.error().supported});
  return te_graph::adapt::from_processor(std::move(*made));
}

te_time::sample_rate::SampleRate rate_of(const Sound& s) { return te_time::sample_rate::SampleRate{s.rate}; }

// Shows the pattern the other builders follow: read each parameter against the catalogue row, stop
// at the first error, and let node deal with the version.
Read<AudioNodeRef> pan(const Sound& s) {
  auto position = scalar(s.instance, s.entry, "position");
  if (!position) return std::unexpected(std::move(position.error()));
  return node(s, te_audio::pan::Pan::make(s.id, s.instance.effect_version, s.channels, rate_of(s), std::move(*position)));
}

Read<AudioNodeRef> eq(const Sound& s) {
  auto b = te_audio::eq::EqBands::defaults();  // every field is read below
  // Pointers and names are paired by index, so the two arrays must keep the same order; swapping
  // one entry would feed a gain into a frequency without any error.
  Animated<double>* singles[] = {&b.low_cut, &b.high_cut, &b.low_shelf_freq, &b.low_shelf_gain, &b.high_shelf_freq,
                                 &b.high_shelf_gain};
  constexpr std::string_view names[] = {"low_cut",         "high_cut",        "low_shelf_freq",
                                        "low_shelf_gain",  "high_shelf_freq", "high_shelf_gain"};
  for (std::size_t k = 0; k < 6; ++k) {
    auto v = scalar(s.instance, s.entry, names[k]);
    if (!v) return std::unexpected(std::move(v.error()));
    *singles[k] = std::move(*v);
  }
  // The four bands are read a group at a time, and the position of a name within its group is the
  // index of the band it fills.
  const std::pair<std::array<std::string_view, 4>, std::array<Animated<double>, 4>*> groups[] = {
      {{"band1_freq", "band2_freq", "band3_freq", "band4_freq"}, &b.band_freq},
      {{"band1_gain", "band2_gain", "band3_gain", "band4_gain"}, &b.band_gain},
      {{"band1_q", "band2_q", "band3_q", "band4_q"}, &b.band_q},
  };
  for (const auto& [group, into] : groups) {
    auto v = bands(s.instance, s.entry, group);
    if (!v) return std::unexpected(std::move(v.error()));
    *into = std::move(*v);
  }
  return node(s, te_audio::eq::Eq::make(s.id, s.instance.effect_version, s.channels, rate_of(s), std::move(b)));
}

// What a shape runs with for the parameters its row does not list.
struct Fallback {
  // The values below are given by position, so a field added or moved here must be matched in all
  // three sets.
  double threshold, ratio, attack, release, knee, makeup, hold, range, lookahead;
};
constexpr Fallback compressor_fallback{-20, 4, 10, 100, 6, 0, 0, 0, 0};
// Read in field order: threshold -1, ratio 1, attack 0, release 50, then zeros up to a lookahead
// of 5. A limiter row that does not list a ratio thus runs with 1.
constexpr Fallback limiter_fallback{-1, 1, 0, 50, 0, 0, 0, 0, 5};
constexpr Fallback gate_fallback{-40, 1, 1, 100, 0, 0, 50, -80, 0};

// One body serves compressor, limiter and gate; the shape and its fallbacks are template
// arguments, so each instantiation is a plain function that fits the table. The fallbacks are
// bound by reference and must therefore stay objects with static storage.
template <te_audio::dynamics::Shape Shape, const Fallback& F>
Read<AudioNodeRef> dynamics(const Sound& s) {
  // Listed in the row: the instance's value, else the row's default; not listed: the fallback,
  // whatever the instance carries under that name.
  auto value = [&](std::string_view name, double fallback) -> Read<Animated<double>> {
    if (!s.entry.param(name)) return Animated<double>::fixed(fallback);
    return scalar(s.instance, s.entry, name);
  };
  const auto zero = Animated<double>::fixed(0);
  // Placeholders: the loop, the lookahead and the link setting below overwrite every one of them
  // before the settings are used.
  te_audio::dynamics::DynamicsSettings d{zero, zero, zero, zero, zero, zero, zero, zero, 0, true};
  // Each name sits beside its own fallback and target, so a parameter is added in one place.
  const std::pair<std::string_view, std::pair<double, Animated<double>*>> fields[] = {
      {"threshold", {F.threshold, &d.threshold}}, {"ratio", {F.ratio, &d.ratio}},
      {"attack", {F.attack, &d.attack}},          {"release", {F.release, &d.release}},
      {"knee", {F.knee, &d.knee}},                {"makeup", {F.makeup, &d.makeup}},
      {"hold", {F.hold, &d.hold}},                {"range", {F.range, &d.range}},
  };
  for (const auto& [name, field] : fields) {
    auto v = value(name, field.first);
    if (!v) return std::unexpected(std::move(v.error()));
    *field.second = std::move(*v);
  }
  auto lookahead = value("lookahead", F.lookahead);
  if (!lookahead) return std::unexpected(std::move(lookahead.error()));
  // The settings hold lookahead as one plain number, so a value that changes over time has no
  // static value and is refused instead of being sampled at some point.
  const double* ahead = lookahead->static_value();
  if (!ahead)
    return std::unexpected(fail::ParameterType{s.instance.kind.str(), "lookahead", "jedną liczbą, nie krzywą"});
  d.lookahead_ms = *ahead;
  // Read directly from the row and the instance, since Fallback has no entry for it.
  auto link = fixed_bool(s.instance, s.entry, "link");
  if (!link) return std::unexpected(std::move(link.error()));
  d.link = *link;
  return node(s, te_audio::dynamics::Dynamics::make(s.id, Shape, s.instance.effect_version, s.channels, rate_of(s),
                                                    std::move(d)));
}

Read<AudioNodeRef> reverb(const Sound& s) {
  const auto zero = Animated<double>::fixed(0);
  Animated<double> v[4] = {zero, zero, zero, zero};
  // This order is also the argument order of the call below, where v[0] is the amount and v[3] the
  // width.
  constexpr std::string_view names[] = {"amount", "size", "damping", "width"};
  for (std::size_t k = 0; k < 4; ++k) {
    auto r = scalar(s.instance, s.entry, names[k]);
    if (!r) return std::unexpected(std::move(r.error()));
    v[k] = std::move(*r);
  }
  return node(s, te_audio::reverb::Reverb::make(s.id, s.instance.effect_version, s.channels, rate_of(s),
                                                std::move(v[0]), std::move(v[1]), std::move(v[2]), std::move(v[3])));
}

using te_audio::dynamics::Shape;

// The ids must match the catalogue's spelling exactly, because audio compares them as whole
// strings. If an id appeared twice, the first row would win.
constexpr Row<SoundBuilder> sound_table[] = {
    {"talvo.audio.pan", pan},
    {"talvo.audio.eq", eq},
    {"talvo.audio.compressor", dynamics<Shape::Compressor, compressor_fallback>},
    {"talvo.audio.limiter", dynamics<Shape::Limiter, limiter_fallback>},
    {"talvo.audio.gate", dynamics<Shape::Gate, gate_fallback>},
    {"talvo.audio.reverb", reverb},
};

}  // namespace

// The span points at a table with static storage, so callers may keep it.
std::span<const Row<SoundBuilder>> sound_rows() { return sound_table; }

// An effect must pass two lookups: the catalogue supplies the row its parameters are read against,
// and sound_table supplies the builder. Missing from either gives the same unknown effect error,
// so an effect listed in the catalogue without a sound builder is refused too.
Read<AudioNodeRef> audio(te_types::id::NodeId id, const EffectInstance& instance,
                         te_types::channels::ChannelLayout channels, std::uint32_t rate) {
  const std::string& kind = instance.kind.str();
  const Effect* entry = te_fx::schema::effect(kind);
  if (!entry) return std::unexpected(fail::UnknownEffect{kind});
  for (const auto& row : sound_table)
    if (row.id == kind) return row.build(Sound{id, instance, *entry, channels, rate});
  return std::unexpected(fail::UnknownEffect{kind});
}

}  // namespace te_factory::effects
