#include "te_fx/colour/grade.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <te_image/rows.hpp>

#include "common.hpp"

namespace te_fx::colour::grade {

using detail::lum_b;
using detail::lum_g;
using detail::lum_r;

float approx_pow(float x, float p) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t sign = bits & 0x80000000u;
  if (x == 0.0f || std::isnan(x)) return std::bit_cast<float>(sign);
  float a = std::fabs(x);
  if (a < 0x1p-126f) a = 0x1p-126f;
  const std::uint32_t ab = std::bit_cast<std::uint32_t>(a);
  float m = std::bit_cast<float>((ab & 0x007FFFFFu) | 0x3F800000u);
  float n = static_cast<float>(static_cast<std::int32_t>(ab >> 23) - 127);
  if (m > 1.4142135f) {
    m = m * 0.5f;
    n = n + 1.0f;
  }
  const float z = (m - 1.0f) / (m + 1.0f);
  const float w = z * z;
  const float log2a = ((((w * 0.11111111f + 0.14285715f) * w + 0.2f) * w + 0.33333334f) * w + 1.0f) * z * 2.88539f + n;
  const float y = std::clamp(log2a * p, -126.0f, 127.0f);
  const float r = (y + 12582912.0f) - 12582912.0f;
  const float f = y - r;
  const float two_f =
      ((((((f * 0.0001540353f + 0.0013333558f) * f + 0.009618129f) * f + 0.05550411f) * f + 0.2402265f) * f +
        0.6931472f) *
           f +
       1.0f);
  const float two_r = std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<std::int32_t>(r) + 127) << 23);
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(two_r * two_f) | sign);
}

Coefficients Coefficients::of(double exposure, double contrast, double gamma, double saturation) {
  const float e = detail::narrow(exposure), c = detail::narrow(contrast), g = detail::narrow(gamma);
  return {e * c, (1.0f - c) * 0.18f, 1.0f / std::max(g, 0.01f), detail::narrow(saturation)};
}

std::expected<Grade, kernel::VersionRefused> Grade::make(te_types::id::NodeId id, std::uint32_t given,
                                                         Animated<double> exposure, Animated<double> contrast,
                                                         Animated<double> gamma, Animated<double> saturation) {
  if (auto ok = effect::check_version(given, version); !ok) return std::unexpected(ok.error());
  return Grade(id, std::move(exposure), std::move(contrast), std::move(gamma), std::move(saturation));
}

std::string Grade::debug() const {
  return fmt::format("Grade {{ id: {}, exposure: {}, contrast: {}, gamma: {}, saturation: {} }}", id_.to_string(),
                     effect::debug(exposure_), effect::debug(contrast_), effect::debug(gamma_),
                     effect::debug(saturation_));
}

void Grade::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(version);
  exposure_.fingerprint(fp);
  contrast_.fingerprint(fp);
  gamma_.fingerprint(fp);
  saturation_.fingerprint(fp);
}

Coefficients Grade::at(const kernel::RationalTime& t) const {
  return Coefficients::of(exposure_.sample(t), contrast_.sample(t), gamma_.sample(t), saturation_.sample(t));
}

std::expected<kernel::Frame, kernel::ImageError> Grade::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const Coefficients k = at(request.time);
  if (k.identity()) return **in;
  const kernel::Frame& frame = **in;
  return detail::guarded(frame, [&]() {
    return te_image::rows::map_rows<1>({&frame}, request.format, frame.size(), frame.pts(), request.pool,
                                       [k](const te_image::rows::HubPixel& p) {
                                         float r = p[0], g = p[1], b = p[2];
                                         const float a = p[3];
                                         if (a != 1.0f) {
                                           const float f = a > 0.0f ? 1.0f / a : 0.0f;
                                           r = r * f;
                                           g = g * f;
                                           b = b * f;
                                         }
                                         r = r * k.k0 + k.k1;
                                         g = g * k.k0 + k.k1;
                                         b = b * k.k0 + k.k1;
                                         if (k.k2 != 1.0f) {
                                           r = approx_pow(r, k.k2);
                                           g = approx_pow(g, k.k2);
                                           b = approx_pow(b, k.k2);
                                         }
                                         const float y = lum_r * r + lum_g * g + lum_b * b;
                                         r = (r - y) * k.k3 + y;
                                         g = (g - y) * k.k3 + y;
                                         b = (b - y) * k.k3 + y;
                                         if (a != 1.0f) {
                                           r = r * a;
                                           g = g * a;
                                           b = b * a;
                                         }
                                         return te_image::rows::HubPixel{r, g, b, a};
                                       });
  });
}

std::shared_ptr<const kernel::Stage> Grade::point(kernel::RationalTime time) const {
  const Coefficients k = at(time);
  return std::make_shared<const kernel::Stage>([k](kernel::Block& block) {
    if (k.identity()) return;
    block.unpremultiply();
    const std::size_t n = block.size();
    for (std::span<float> plane : {block.r, block.g, block.b}) {
      for (std::size_t i = 0; i < n; ++i) plane[i] = plane[i] * k.k0 + k.k1;
      if (k.k2 != 1.0f)
        for (std::size_t i = 0; i < n; ++i) plane[i] = approx_pow(plane[i], k.k2);
    }
    if (k.k3 != 1.0f) {
      for (std::size_t i = 0; i < n; ++i) {
        const float y = lum_r * block.r[i] + lum_g * block.g[i] + lum_b * block.b[i];
        block.r[i] = (block.r[i] - y) * k.k3 + y;
        block.g[i] = (block.g[i] - y) * k.k3 + y;
        block.b[i] = (block.b[i] - y) * k.k3 + y;
      }
    }
    block.premultiply();
  });
}

}  // namespace te_fx::colour::grade
