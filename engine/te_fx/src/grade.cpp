/*
 * Applies exposure, contrast, gamma and saturation in one pass per pixel. The parameters are
 * sampled at a single time and folded into a small set of coefficients, which two routes share:
 * one grades a whole frame, reading rows into float planes and writing them out again, and the
 * other returns a stage that grades blocks in place. Both end in the same planar loop, and both
 * skip it when the coefficients amount to no change.
 */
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
  // Exposure, then contrast about 0.18, is (x * e - 0.18) * c + 0.18, which expands to x * k0 +
  // k1. With e = 1 and c = 2, k0 is 2 and k1 is -0.18, so 0.18 stays put and 0.5 becomes 0.82. The
  // floor under gamma rules out a division by zero and holds the power to about 100.
  return {e * c, (1.0f - c) * 0.18f, 1.0f / std::max(g, 0.01f), detail::narrow(saturation)};
}

std::expected<Grade, kernel::VersionRefused> Grade::make(te_types::id::NodeId id, std::uint32_t given,
                                                         Animated<double> exposure, Animated<double> contrast,
                                                         Animated<double> gamma, Animated<double> saturation) {
  // The parameter is called given so that it does not hide version, the constant that fingerprint
  // also hashes.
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

// The grade over planar runs of colour: unpremultiply, x * k0 + k1, the power (when k2 is not
// 1), saturation about luminance (always in the frame kernel, only when k3 is not 1 in the
// stage), premultiply, all in one pass per pixel. Unpremultiplying by an alpha of 1 multiplies by
// exactly 1, so the frame kernel's "when A is not 1" steps need no test here.
template <bool Power, bool Saturate>
TE_FX_WIDE_LOOP void grade_pass(float* r, float* g, float* b, const float* a, std::size_t n, Coefficients k) {
  for (std::size_t i = 0; i < n; ++i) {
    // A pixel with alpha 0 takes the factor 0 in place of an infinite one, and the last
    // multiplication by alpha brings its colour to 0. With alpha 0.5, k0 = 2, k1 = -0.18 and no
    // power or saturation step, a stored 0.25 becomes 0.5, then 0.82, and is stored as 0.41.
    const float f = detail::pick(a[i] > 0.0f, 1.0f / a[i], 0.0f);
    float R = r[i] * f * k.k0 + k.k1, G = g[i] * f * k.k0 + k.k1, B = b[i] * f * k.k0 + k.k1;
    if constexpr (Power) {
      R = detail::approx_pow(R, k.k2);
      G = detail::approx_pow(G, k.k2);
      B = detail::approx_pow(B, k.k2);
    }
    if constexpr (Saturate) {
      const float y = lum_r * R + lum_g * G + lum_b * B;
      // Scales the distance from luminance: k3 = 0 leaves y in all three channels, and values
      // above 1 push the colour further out.
      R = (R - y) * k.k3 + y;
      G = (G - y) * k.k3 + y;
      B = (B - y) * k.k3 + y;
    }
    r[i] = R * a[i];
    g[i] = G * a[i];
    b[i] = B * a[i];
  }
}

void grade_planes(float* r, float* g, float* b, const float* a, std::size_t n, Coefficients k, bool saturate) {
  // The choice is made once per run, so the pixel loop carries no branch for steps that are
  // switched off.
  const bool power = k.k2 != 1.0f;
  if (power && saturate) grade_pass<true, true>(r, g, b, a, n, k);
  else if (power) grade_pass<true, false>(r, g, b, a, n, k);
  else if (saturate) grade_pass<false, true>(r, g, b, a, n, k);
  else grade_pass<false, false>(r, g, b, a, n, k);
}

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
      std::vector<float> hub(std::size_t{w} * 4);
      detail::RowPlanes p(w);
      for (std::uint32_t y = begin; y < end; ++y) {
        // Rows are found by stride but spanned by row_length, so bytes between the two are neither
        // read nor written. Input and output have their own layout and format, and these need not
        // match.
        const std::uint8_t* irow = ibase + il.stride * y;
        te_image::convert::read_hub_slice(std::span(irow, static_cast<std::size_t>(il.row_length())),
                                          formats.in, 4, w, hub);
        p.load(hub);
        grade_planes(p.r.data(), p.g.data(), p.b.data(), p.a.data(), w, k, true);
        p.store(hub);
        te_image::convert::write_hub_slice(std::span(obase + ol.stride * y, static_cast<std::size_t>(ol.row_length())),
                                           formats.out, 4, w, hub);
      }
    });
    return std::move(*out).freeze(frame.pts());
  });
}

std::shared_ptr<const kernel::Stage> Grade::point(kernel::RationalTime time) const {
  const Coefficients k = at(time);
  // The coefficients are captured by value because the stage can run after this call has returned.
  // They belong to the given time, so another time needs another stage.
  return std::make_shared<const kernel::Stage>([k](kernel::Block& block) {
    if (k.identity()) return;
    // With k3 = 1 the saturation step can still change the last bits through rounding, so this
    // flag affects exact output as well as speed.
    grade_planes(block.r.data(), block.g.data(), block.b.data(), block.a.data(), block.size(), k, k.k3 != 1.0f);
  });
}

}  // namespace te_fx::colour::grade
