#include "te_fx/colour/grade.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <te_image/rows.hpp>

#include "approx_pow.hpp"
#include "common.hpp"
#include "wide.hpp"

namespace te_fx::colour::grade {

namespace {
struct PixelFormatPair {
  te_image::format::PixelFormat in, out;
};
}  // namespace

using detail::lum_b;
using detail::lum_g;
using detail::lum_r;

float approx_pow(float x, float p) { return detail::approx_pow(x, p); }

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

namespace {

// The grade over planar runs of straight-or-premultiplied colour: unpremultiply, x * k0 + k1,
// the power, saturation about luminance (always in the frame kernel, only when k3 is not 1 in
// the stage), premultiply. Unpremultiplying by an alpha of 1 multiplies by exactly 1, so the
// frame kernel's "when A is not 1" steps need no test here.
TE_FX_WIDE_LOOP void grade_planes(float* r, float* g, float* b, const float* a, std::size_t n, Coefficients k,
                                  bool saturate) {
  for (std::size_t i = 0; i < n; ++i) {
    const float f = detail::pick(a[i] > 0.0f, 1.0f / a[i], 0.0f);
    r[i] = r[i] * f;
    g[i] = g[i] * f;
    b[i] = b[i] * f;
  }
  for (float* plane : {r, g, b})
    for (std::size_t i = 0; i < n; ++i) plane[i] = plane[i] * k.k0 + k.k1;
  if (k.k2 != 1.0f)
    for (float* plane : {r, g, b})
      for (std::size_t i = 0; i < n; ++i) plane[i] = detail::approx_pow(plane[i], k.k2);
  if (saturate)
    for (std::size_t i = 0; i < n; ++i) {
      const float y = lum_r * r[i] + lum_g * g[i] + lum_b * b[i];
      r[i] = (r[i] - y) * k.k3 + y;
      g[i] = (g[i] - y) * k.k3 + y;
      b[i] = (b[i] - y) * k.k3 + y;
    }
  for (std::size_t i = 0; i < n; ++i) {
    r[i] = r[i] * a[i];
    g[i] = g[i] * a[i];
    b[i] = b[i] * a[i];
  }
}

// Scratch of one piece of rows: the float row and its four planes.
struct Planes {
  std::vector<float> hub, r, g, b, a;
  explicit Planes(std::size_t w) : hub(w * 4), r(w), g(w), b(w), a(w) {}
};

}  // namespace

std::expected<kernel::Frame, kernel::ImageError> Grade::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const Coefficients k = at(request.time);
  if (k.identity()) return **in;
  const kernel::Frame& frame = **in;
  return detail::guarded(frame, [&]() -> std::expected<kernel::Frame, kernel::ImageError> {
    auto out = request.pool.acquire(request.format, frame.size());
    if (!out) return std::unexpected(out.error());
    const auto& src = **frame.cpu();
    const auto& il = src.layout().planes[0];
    const auto& ol = out->layout().planes[0];
    const PixelFormatPair formats{frame.format(), request.format};
    const std::uint32_t w = frame.size().width;
    const std::uint8_t* ibase = src.data() + il.offset;
    std::uint8_t* obase = out->data() + ol.offset;
    // Each worker takes pieces of rows with scratch of its own; rows are independent, so the
    // bytes do not depend on how the rows are split.
    te_image::rows::parallel_pieces(frame.size().height, [&](std::uint32_t begin, std::uint32_t end) {
      Planes p(w);
      for (std::uint32_t y = begin; y < end; ++y) {
        const std::uint8_t* irow = ibase + il.stride * y;
        te_image::convert::read_hub_slice(std::span(irow, static_cast<std::size_t>(il.row_length())),
                                          formats.in, 4, w, p.hub);
        for (std::uint32_t x = 0; x < w; ++x) {
          p.r[x] = p.hub[4 * x];
          p.g[x] = p.hub[4 * x + 1];
          p.b[x] = p.hub[4 * x + 2];
          p.a[x] = p.hub[4 * x + 3];
        }
        grade_planes(p.r.data(), p.g.data(), p.b.data(), p.a.data(), w, k, true);
        for (std::uint32_t x = 0; x < w; ++x) {
          p.hub[4 * x] = p.r[x];
          p.hub[4 * x + 1] = p.g[x];
          p.hub[4 * x + 2] = p.b[x];
          p.hub[4 * x + 3] = p.a[x];
        }
        te_image::convert::write_hub_slice(std::span(obase + ol.stride * y, static_cast<std::size_t>(ol.row_length())),
                                           formats.out, 4, w, p.hub);
      }
    });
    return std::move(*out).freeze(frame.pts());
  });
}

std::shared_ptr<const kernel::Stage> Grade::point(kernel::RationalTime time) const {
  const Coefficients k = at(time);
  return std::make_shared<const kernel::Stage>([k](kernel::Block& block) {
    if (k.identity()) return;
    grade_planes(block.r.data(), block.g.data(), block.b.data(), block.a.data(), block.size(), k, k.k3 != 1.0f);
  });
}

}  // namespace te_fx::colour::grade
