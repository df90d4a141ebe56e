#include "te_fx/colour/wheels.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common.hpp"
#include "approx_pow.hpp"

namespace te_fx::colour::wheels {

using detail::narrow;

bool Coefficients::identity() const {
  for (int i = 0; i < 3; ++i)
    if (lift[i] != 0.0f || slope[i] != 1.0f || exponent[i] != 1.0f) return false;
  return true;
}

std::expected<Wheels, kernel::VersionRefused> Wheels::make(te_types::id::NodeId id, std::uint32_t version,
                                                           Animated<Point3> lift, Animated<Point3> gamma,
                                                           Animated<Point3> gain, Animated<double> lift_master,
                                                           Animated<double> gamma_master,
                                                           Animated<double> gain_master) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return Wheels(id, std::move(lift), std::move(gamma), std::move(gain), std::move(lift_master),
                std::move(gamma_master), std::move(gain_master));
}

std::string Wheels::debug() const {
  return fmt::format(
      "Wheels {{ id: {}, lift: {}, gamma: {}, gain: {}, lift_master: {}, gamma_master: {}, gain_master: {} }}",
      id_.to_string(), effect::debug(lift_), effect::debug(gamma_), effect::debug(gain_),
      effect::debug(lift_master_), effect::debug(gamma_master_), effect::debug(gain_master_));
}

void Wheels::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one);
  lift_.fingerprint(fp);
  gamma_.fingerprint(fp);
  gain_.fingerprint(fp);
  lift_master_.fingerprint(fp);
  gamma_master_.fingerprint(fp);
  gain_master_.fingerprint(fp);
}

Coefficients Wheels::at(const kernel::RationalTime& t) const {
  const Point3 l = lift_.sample(t), g = gamma_.sample(t), k = gain_.sample(t);
  const float lm = narrow(lift_master_.sample(t)), gm = narrow(gamma_master_.sample(t)),
              km = narrow(gain_master_.sample(t));
  const std::array<float, 3> L{narrow(l.x), narrow(l.y), narrow(l.z)}, G{narrow(g.x), narrow(g.y), narrow(g.z)},
      K{narrow(k.x), narrow(k.y), narrow(k.z)};
  Coefficients c;
  for (int i = 0; i < 3; ++i) {
    c.lift[i] = L[i] + lm;
    c.slope[i] = K[i] * km - c.lift[i];
    c.exponent[i] = 1.0f / std::max(G[i] * gm, 0.01f);
  }
  return c;
}

std::expected<kernel::Frame, kernel::ImageError> Wheels::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const Coefficients c = at(request.time);
  if (c.identity()) return **in;
  return detail::each_row(**in, request, [&](std::uint32_t, std::span<float> row) {
    for (std::size_t p = 0; p < row.size(); p += 4)
      for (int i = 0; i < 3; ++i) {
        float v = row[p + i] * c.slope[i] + c.lift[i];
        if (c.exponent[i] != 1.0f) v = detail::approx_pow(v, c.exponent[i]);
        row[p + i] = v;
      }
  });
}

}  // namespace te_fx::colour::wheels
