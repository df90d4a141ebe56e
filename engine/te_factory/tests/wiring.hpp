/*
 * Builds effect requests against an in-memory project and inspects the nodes that come out. A test
 * makes parameters and an effect instance, adds any assets to a Project, and calls video(), which
 * wraps the instance in a request and passes it to the factory with the project's opener. The
 * result is either an error, which outcome() turns into text, or a node whose kernel and
 * fingerprint can be examined.
 */
#pragma once
// Effect instances, requests and project assets for the wiring tests.
#include <fmt/format.h>
#include <te_factory/effects.hpp>
#include <te_graph/adapt.hpp>
#include <te_timeline/source.hpp>

#include "support.hpp"

namespace fa_test {

using te_timeline::param::AnimatedValue;
using te_timeline::param::ParamMap;
using te_timeline::param::Value;

inline ParamMap param_map(std::vector<std::pair<std::string, AnimatedValue>> entries) {
  ParamMap m;
  // A rejected entry marks the test as failed but the loop goes on, so the map may come back
  // without it.
  for (auto& [k, v] : entries) EXPECT_TRUE(m.set(*te_timeline::param::ParamId::make(k), std::move(v)));
  return m;
}
inline AnimatedValue fixed_value(Value v) { return AnimatedValue::fixed(std::move(v)); }
// Puts value i on frame i at 25 fps with linear interpolation: three values sit at 0, 0.04 and
// 0.08 s.
inline AnimatedValue keyed_values(std::vector<Value> values) {
  const auto r25 = te_time::rational::Rational::constant(25, 1);
  std::vector<te_types::anim::Keyframe<Value>> k;
  for (std::size_t i = 0; i < values.size(); ++i)
    k.push_back({te_time::time::RationalTime{static_cast<std::int64_t>(i), r25}, values[i],
                 te_types::anim::Interp::linear()});
  return AnimatedValue(*te_types::anim::Curve<Value>::make(std::move(k)));
}

// An instance of the effect at its catalogue version unless told otherwise.
inline te_timeline::effect::EffectInstance effect_instance(std::string_view id, ParamMap params = {},
                                                           std::optional<std::uint32_t> version = {}) {
  // An id missing from the catalogue gives a null row; the version then falls back to 1, so
  // instances of unknown effects can be built too.
  const auto* row = te_fx::schema::effect(id);
  return te_timeline::effect::EffectInstance{te_types::id::EffectId{},
                                             *te_timeline::effect::EffectKindId::make(std::string(id)),
                                             version.value_or(row ? row->version : 1),
                                             true,
                                             std::nullopt,
                                             std::move(params),
                                             std::nullopt,
                                             0};
}

// Project assets kept in a pool, their bytes served by an opener under the same path.
struct Project {
  te_image::profile::Profile profile;
  te_timeline::source::MediaPool pool;
  std::shared_ptr<Opener> opener = std::make_shared<Opener>();

  // Registers the bytes twice under one name: as an asset in the pool and as a file in the opener,
  // so the asset's locator opens exactly what was hashed. The returned hash is what parameters can
  // refer to.
  te_types::content::ContentHash add(const std::string& name, std::string_view bytes, std::string_view kind) {
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    auto hash = te_types::content::ContentHash::of(data);
    te_timeline::source::Asset a{hash, *te_timeline::source::AssetKind::make(kind), locator(name), data.size(),
                                 *te_timeline::text::Text::make(name), 0};
    // The asset has already taken data.size(), so the bytes may be moved into the opener below.
    EXPECT_TRUE(pool.admit_asset(std::move(a)));
    opener->add(name, std::move(data));
    return hash;
  }

  te_timeline::compile::EffectRequest request(te_timeline::effect::EffectInstance instance) const {
    // The request points at this object's profile, so the Project must outlive it and stay in
    // place.
    return te_timeline::compile::EffectRequest{std::nullopt, node(), std::nullopt, std::move(instance), &profile,
                                               te_timeline::compile::Assets(pool), std::nullopt};
  }

  te_factory::effects::Read<te_graph::node::VideoNodeRef> video(te_timeline::effect::EffectInstance instance) const {
    return te_factory::effects::video(request(std::move(instance)), *opener);
  }
};

// The kernel behind a picture node, as its concrete type; null for another type.
template <class Kernel>
const Kernel* kernel_of(const te_graph::node::VideoNodeRef& node) {
  // Two casts: first to the node type that wraps a kernel, then to the wanted kernel. The pointer
  // is borrowed, so keep the node alive while using it.
  const auto* k = dynamic_cast<const te_graph::adapt::KernelNode*>(node.get());
  return k ? dynamic_cast<const Kernel*>(&k->kernel()) : nullptr;
}

inline te_types::fingerprint::Fingerprint print_of(const auto& fingerprinted) {
  // Each call starts afresh from the same seed, so objects that feed in the same data give equal
  // prints.
  te_types::fingerprint::Fingerprinter fp("test");
  fingerprinted.fingerprint(fp);
  return fp.finish();
}

// The error's text, or "built" for a node.
inline std::string outcome(const auto& made) { return made ? std::string("built") : made.error().display(); }

}  // namespace fa_test
