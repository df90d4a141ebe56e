/*
 * Grades shadows, midtones and highlights through lift, gamma and gain, each with a value per
 * channel and a master. For every render, at folds these into a lift, a slope and an exponent per
 * channel. If they are neutral the input goes back; otherwise one of eight loops is chosen by
 * which channels need a power. Each row is split into colour planes, graded and written back.
 */
#include "te_fx/colour/wheels.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include <fmt/format.h>

#include "common.hpp"
#include "approx_pow.hpp"
#include "wide.hpp"

namespace te_fx::colour::wheels {

using detail::narrow;

bool Coefficients::identity() const {
  // Looks at the folded values, so a wheel and its master that cancel out, such as gamma 2 with
  // master 0.5, count as neutral.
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
    // Taking the lift off the slope pins both ends: black goes to the lift and white to the gain.
    // With lift 0.1 and gain 1.2 the slope is 1.1, so 0 gives 0.1 and 1 gives 1.2.
    c.slope[i] = K[i] * km - c.lift[i];
    // Gamma 2 gives exponent 0.5. The floor of 0.01 rules out division by zero and holds the
    // exponent to about 100.
    c.exponent[i] = 1.0f / std::max(G[i] * gm, 0.01f);
  }
  return c;
}

namespace {

// Planar runs of straight colour: per channel v = x * slope + lift, then the power where the
// exponent is not 1; one pass over the pixels, the three channels side by side.
template <bool R, bool G, bool B>
TE_FX_WIDE_LOOP void wheel_pass(float* r, float* g, float* b, std::size_t n, const Coefficients& c) {
  // Local copies, because writes through the float pointers could otherwise alias c and force it
  // to be read again for each pixel.
  const float sr = c.slope[0], sg = c.slope[1], sb = c.slope[2];
  const float lr = c.lift[0], lg = c.lift[1], lb = c.lift[2];
  const float er = c.exponent[0], eg = c.exponent[1], eb = c.exponent[2];
  for (std::size_t i = 0; i < n; ++i) {
    const float vr = r[i] * sr + lr, vg = g[i] * sg + lg, vb = b[i] * sb + lb;
    // R, G and B are template constants, so the choice costs no branch inside the loop.
    r[i] = R ? detail::approx_pow(vr, er) : vr;
    g[i] = G ? detail::approx_pow(vg, eg) : vg;
    b[i] = B ? detail::approx_pow(vb, eb) : vb;
  }
}

using Pass = void (*)(float*, float*, float*, std::size_t, const Coefficients&);
// Ordered as a binary number with red as 4, green as 2 and blue as 1; render builds its index the
// same way, so the two must stay in step.
constexpr Pass passes[8] = {wheel_pass<false, false, false>, wheel_pass<false, false, true>,
                            wheel_pass<false, true, false>,  wheel_pass<false, true, true>,
                            wheel_pass<true, false, false>,  wheel_pass<true, false, true>,
                            wheel_pass<true, true, false>,   wheel_pass<true, true, true>};

}  // namespace

std::expected<kernel::Frame, kernel::ImageError> Wheels::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const Coefficients c = at(request.time);
  if (c.identity()) return **in;
  // If red and blue need a power but green does not, the index is 4 + 1 = 5, the <true, false,
  // true> loop.
  const Pass pass = passes[(c.exponent[0] != 1.0f ? 4 : 0) | (c.exponent[1] != 1.0f ? 2 : 0) |
                           (c.exponent[2] != 1.0f ? 1 : 0)];
  return detail::guarded(**in, [&]() {
    // One set of planes serves all rows, so each row must be stored before the next is loaded.
    detail::RowPlanes p((*in)->size().width);
    return detail::each_row(**in, request, [&](std::uint32_t, std::span<float> row) {
      p.load(row);
      pass(p.r.data(), p.g.data(), p.b.data(), p.r.size(), c);
      p.store(row);
    });
  });
}

}  // namespace te_fx::colour::wheels
