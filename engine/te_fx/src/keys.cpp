/*
 * Works out how strongly each pixel belongs to a range of luma, a key colour or a range of hue,
 * saturation and luminance. The luma key fills a coverage map for the whole frame and then applies
 * it to alpha. The chroma key works on rows in place and can also take the key colour's spill out
 * of the picture. The qualifier only returns a coverage for one colour. Soft edges are smoothstep
 * ramps that turn into hard steps when their width is zero.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <te_image/coverage.hpp>

#include "common.hpp"
#include "te_fx/key/chroma.hpp"
#include "te_fx/key/luma.hpp"
#include "te_fx/key/qualifier.hpp"

namespace te_fx::key {

using detail::luma_b;
using detail::luma_g;
using detail::luma_r;
using detail::narrow;
using detail::smoothstep;

namespace {
float luma_of(float r, float g, float b) { return luma_r * r + luma_g * g + luma_b * b; }
float unit(float t) { return std::clamp(t, 0.0f, 1.0f); }
// Floating remainder brought into [0, m).
float wrapped(float x, float m) {
  // fmod keeps the sign of x, so a negative remainder moves up by m: -340 with m = 360 becomes 20.
  const float r = std::fmod(x, m);
  return r < 0.0f ? r + m : r;
}
}  // namespace

float luma::soft_band(float x, float lo, float hi, float s) {
  const float below = lo - s;
  // Tests the computed edge and not s itself, so a softness too small to move lo also takes the
  // hard step and the division never has a zero divisor.
  const float lower = below >= lo ? (x >= lo ? 1.0f : 0.0f) : smoothstep(unit((x - below) / (lo - below)));
  const float above = hi + s;
  const float upper = hi >= above ? (x <= hi ? 1.0f : 0.0f) : 1.0f - smoothstep(unit((x - hi) / (above - hi)));
  return lower * upper;
}

namespace luma {

std::expected<LumaKey, kernel::VersionRefused> LumaKey::make(te_types::id::NodeId id, std::uint32_t version,
                                                             Animated<double> low, Animated<double> high,
                                                             Animated<double> softness, bool invert) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return LumaKey(id, std::move(low), std::move(high), std::move(softness), invert);
}

std::string LumaKey::debug() const {
  return fmt::format("LumaKey {{ id: {}, low: {}, high: {}, softness: {}, invert: {} }}", id_.to_string(),
                     effect::debug(low_), effect::debug(high_), effect::debug(softness_), invert_);
}

void LumaKey::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one);
  low_.fingerprint(fp);
  high_.fingerprint(fp);
  softness_.fingerprint(fp);
  // Inversion changes the picture too, so it is hashed beside the animated values.
  fp.u64(invert_ ? 1 : 0);
}

std::expected<kernel::Frame, kernel::ImageError> LumaKey::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const auto& t = request.time;
  const float lo = narrow(std::clamp(low_.sample(t), 0.0, 1.0));
  // High is raised to low when the two cross, so the band is never reversed.
  const float hi = std::max(narrow(std::clamp(high_.sample(t), 0.0, 1.0)), lo);
  const float s = narrow(std::clamp(softness_.sample(t), 0.0, 1.0));
  // Luma is clamped to 0..1 before the test, so this band would give full coverage everywhere. An
  // inverted key would give none, hence the last condition.
  if (lo <= 0.0f && hi >= 1.0f && !invert_) return **in;  // no float lies in (0, 2^-150]
  const kernel::Frame& frame = **in;
  const std::uint32_t w = frame.size().width, h = frame.size().height;
  return detail::guarded(frame, [&]() -> std::expected<kernel::Frame, kernel::ImageError> {
    auto cov = te_image::coverage::Coverage::uniform(w, h, 0.0f);
    auto row = detail::scratch(std::size_t{w} * 4);
    if (!row) return std::unexpected(row.error());
    for (std::uint32_t y = 0; y < h; ++y) {
      if (auto ok = te_image::convert::read_rgba_row(frame, y, *row); !ok) return std::unexpected(ok.error());
      // The index is widened before the multiplication, so large frames do not overflow 32 bits.
      float* c = cov.values.data() + std::size_t{y} * w;
      for (std::uint32_t x = 0; x < w; ++x) {
        const float* p = row->data() + 4 * x;
        const float v = unit(soft_band(unit(luma_of(p[0], p[1], p[2])), lo, hi, s));
        c[x] = invert_ ? 1.0f - v : v;
      }
    }
    auto out = request.pool.acquire(request.format, frame.size());
    if (!out) return std::unexpected(out.error());
    // Needs the complete map, so it runs only after the row loop has filled cov.
    if (auto ok = te_image::coverage::key_alpha(cov, frame, *out); !ok) return std::unexpected(ok.error());
    return std::move(*out).freeze(frame.pts());
  });
}

}  // namespace luma

namespace chroma {

// Returns the blue difference first and the red one second. Dividing by the largest channel
// removes brightness, so (0, 0.5, 0) and (0, 1, 0) give the same pair. Colours at or below the
// floor count as neutral, which avoids dividing by almost nothing.
std::array<float, 2> chroma_of(float r, float g, float b) {
  const float m = std::max(std::max(r, g), b);
  if (m <= 0.0001f) return {0.0f, 0.0f};
  const float rn = r / m, gn = g / m, bn = b / m;
  const float y = luma_of(rn, gn, bn);
  return {(bn - y) / 1.8556f, (rn - y) / 1.5748f};
}

std::expected<ChromaKey, kernel::VersionRefused> ChromaKey::make(te_types::id::NodeId id, KeyWork work,
                                                                 std::uint32_t version, Animated<Rgba> colour,
                                                                 Animated<double> tolerance,
                                                                 Animated<double> softness, Animated<double> spill,
                                                                 Animated<Rgba> despill_to) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return ChromaKey(id, work, std::move(colour), std::move(tolerance), std::move(softness), std::move(spill),
                   std::move(despill_to));
}

std::string ChromaKey::debug() const {
  return fmt::format(
      "ChromaKey {{ id: {}, work: {}, colour: {}, tolerance: {}, softness: {}, spill: {}, despill_to: {} }}",
      id_.to_string(), work_ == KeyWork::Key ? "Key" : "Spill", effect::debug(colour_), effect::debug(tolerance_),
      effect::debug(softness_), effect::debug(spill_), effect::debug(despill_to_));
}

void ChromaKey::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one);
  colour_.fingerprint(fp);
  tolerance_.fingerprint(fp);
  softness_.fingerprint(fp);
  spill_.fingerprint(fp);
  despill_to_.fingerprint(fp);
}

std::expected<kernel::Frame, kernel::ImageError> ChromaKey::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const auto& time = request.time;
  const Rgba K = colour_.sample(time), D = despill_to_.sample(time);
  const float t = narrow(std::clamp(tolerance_.sample(time), 0.0, 1.0));
  const float s = narrow(std::clamp(softness_.sample(time), 0.0, 1.0));
  const float sigma = narrow(std::clamp(spill_.sample(time), 0.0, 1.0));
  // Spill work leaves alpha alone, so with no spill strength nothing would change.
  if (work_ == KeyWork::Spill && sigma == 0.0f) return **in;
  const auto [kb, kr] = chroma_of(K.r, K.g, K.b);
  // The key's dominant channel and the other two; ties go to red, then green.
  const int k = K.b > std::max(K.r, K.g) ? 2 : K.r < K.g ? 1 : 0;
  // The pairs are 1 and 2 for red, 0 and 2 for green, 0 and 1 for blue.
  const int o1 = k == 0 ? 1 : 0, o2 = k == 2 ? 1 : 2;
  const float wk = k == 0 ? luma_r : k == 1 ? luma_g : luma_b;
  const float yd = luma_of(D.r, D.g, D.b);
  const float edge = t + s;
  const bool keying = work_ == KeyWork::Key;
  return detail::guarded(**in, [&]() {
    return detail::each_row(**in, request, [&](std::uint32_t, std::span<float> row) {
      for (std::size_t p = 0; p < row.size(); p += 4) {
        float* px = &row[p];
        const auto [cb, cr] = chroma_of(px[0], px[1], px[2]);
        const float d = std::hypot(cb - kb, cr - kr);
        // c is 0 within the tolerance and 1 from the outer edge on. With t = 0.1 and s = 0.2, a
        // distance of 0.2 is halfway up the ramp. The divisor is written (s + t) - t, not s, so
        // that a distance equal to edge gives exactly 1 despite rounding.
        const float c = t >= edge ? (d >= edge ? 1.0f : 0.0f) : unit(smoothstep(unit((d - t) / ((s + t) - t))));
        const float amount = (1.0f - c) * sigma;
        if (amount > 0.0f) {
          // The amount by which the key channel exceeds the mean of the other two. For a green key
          // and the pixel (0.2, 0.8, 0.4) the mean is 0.3 and the excess 0.5, so a full amount
          // brings green down to 0.3.
          const float excess = px[k] - 0.5f * (px[o1] + px[o2]);
          if (excess > 0.0f) {
            px[k] = px[k] - amount * excess;
            if (yd > 0.0001f) {
              // Removing the excess lowers luma by amount * excess * wk. Dividing by yd scales the
              // replacement colour to bring back just that much; a replacement that is almost
              // black cannot do so and is skipped.
              const float f = amount * excess * wk / yd;
              px[0] = px[0] + f * D.r;
              px[1] = px[1] + f * D.g;
              px[2] = px[2] + f * D.b;
            }
          }
        }
        // Comes last and uses the c found before despill, so the colour change does not shift the
        // key.
        if (keying) px[3] = px[3] * c;
      }
    });
  });
}

}  // namespace chroma

namespace qualifier {

float Qualifier::coverage(std::array<float, 3> rgb) const {
  const auto [r, g, b] = rgb;
  const float mx = std::max(std::max(r, g), b), mn = std::min(std::min(r, g), b), c = mx - mn;
  float h = 0.0f;
  // Hue in degrees from the largest channel. For (0.2, 0.8, 0.4) green leads and c is 0.6, so hp
  // is 0.2 / 0.6 + 2 = 2.33 and h is 140. A grey has no hue and keeps 0, so it is tested as if it
  // were red.
  if (c > 0.0f) {
    float hp;
    if (mx == r) hp = wrapped((g - b) / c, 6.0f);
    else if (mx == g) hp = (b - r) / c + 2.0f;
    else hp = (r - g) / c + 4.0f;
    h = wrapped(60.0f * hp, 360.0f);
  }
  float hue_factor = 1.0f;
  // The band runs upward from first to second and may cross 0: from 350 to 10 the width is 20 and
  // the centre 360, so a hue of 355 is 5 away and inside. Equal ends give width 0, which switches
  // the hue test off.
  const float w = wrapped(hue.second - hue.first, 360.0f);
  if (w != 0.0f) {
    const float half = w / 2.0f, centre = hue.first + half;
    float delta = wrapped(h - centre, 360.0f);
    // Takes the shorter way round the circle, so delta is at most 180.
    if (delta > 180.0f) delta = 360.0f - delta;
    if (half >= half + hue_soft) {
      if (delta > half) return 0.0f;
    } else {
      hue_factor = 1.0f - smoothstep(unit((delta - half) / ((half + hue_soft) - half)));
      if (hue_factor == 0.0f) return 0.0f;
    }
  }
  const float saturation = mx <= 0.0f ? 0.0f : unit(c / mx);
  // These limits are sorted, so their order does not matter, unlike the hue pair, where swapping
  // the ends selects the rest of the circle.
  const float sat_factor =
      luma::soft_band(saturation, std::min(sat.first, sat.second), std::max(sat.first, sat.second), sat_soft);
  const float lum_factor =
      luma::soft_band(luma_of(r, g, b), std::min(lum.first, lum.second), std::max(lum.first, lum.second), lum_soft);
  // The factors multiply, so a colour must pass all three tests, and a zero in one of them rejects
  // it.
  return hue_factor * sat_factor * lum_factor;
}

}  // namespace qualifier

}  // namespace te_fx::key
