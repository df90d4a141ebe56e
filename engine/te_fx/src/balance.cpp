/*
 * Adds a separate RGB offset to the shadows, midtones and highlights of a picture, weighting the
 * three by each pixel's luminance. Rendering samples the animated offsets once at the request
 * time, then changes each row in place through the shared row loop.
 */
#include "te_fx/colour/balance.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common.hpp"

namespace te_fx::colour::balance {

using detail::narrow;

std::expected<Balance, kernel::VersionRefused> Balance::make(te_types::id::NodeId id, std::uint32_t version,
                                                             Animated<Point3> shadows, Animated<Point3> midtones,
                                                             Animated<Point3> highlights) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return Balance(id, std::move(shadows), std::move(midtones), std::move(highlights));
}

std::string Balance::debug() const {
  return fmt::format("Balance {{ id: {}, shadows: {}, midtones: {}, highlights: {} }}", id_.to_string(),
                     effect::debug(shadows_), effect::debug(midtones_), effect::debug(highlights_));
}

void Balance::fingerprint(kernel::Fingerprinter& fp) const {
  // The constant serves as the version because make checks the given number and does not pass it
  // on to the instance.
  fp.tag(kind_name()).u64(effect::version_one);
  shadows_.fingerprint(fp);
  midtones_.fingerprint(fp);
  highlights_.fingerprint(fp);
}

std::expected<kernel::Frame, kernel::ImageError> Balance::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  auto f3 = [](const Point3& p) { return std::array<float, 3>{narrow(p.x), narrow(p.y), narrow(p.z)}; };
  const auto s = f3(shadows_.sample(request.time)), m = f3(midtones_.sample(request.time)),
             h = f3(highlights_.sample(request.time));
  auto zero = [](const std::array<float, 3>& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; };
  // Zero offsets add nothing under any weights, so the input frame is returned before an output is
  // acquired.
  if (zero(s) && zero(m) && zero(h)) return **in;
  return detail::each_row(**in, request, [&](std::uint32_t, std::span<float> row) {
    for (std::size_t p = 0; p < row.size(); p += 4) {
      const float y = detail::lum_r * row[p] + detail::lum_g * row[p + 1] + detail::lum_b * row[p + 2];
      const float t = std::clamp(2.0f * y, 0.0f, 1.0f);
      const float ws = 1.0f - detail::smoothstep(t);
      const float u = std::clamp(2.0f * (y - 0.5f), 0.0f, 1.0f);
      const float wh = detail::smoothstep(u);
      // The three weights sum to 1: luminance 0.25 gives shadows 0.5, midtones 0.5, highlights 0,
      // while 0.5 gives midtones alone.
      const float wm = 1.0f - ws - wh;
      // Weights come from luminance read before any channel changes; alpha stays untouched and
      // sums are not clamped.
      for (int i = 0; i < 3; ++i) row[p + i] = row[p + i] + ws * s[i] + wm * m[i] + wh * h[i];
    }
  });
}

}  // namespace te_fx::colour::balance
