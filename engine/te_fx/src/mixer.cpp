/*
 * Replaces each of the first three channels of a pixel with a weighted sum of all three, a 3x3
 * matrix whose rows can change over time. Rendering samples the rows once per request, hands back
 * the input frame if they form the identity, and otherwise rewrites the pixels row by row.
 */
#include "te_fx/colour/mixer.hpp"

#include <fmt/format.h>

#include "common.hpp"

namespace te_fx::colour::mixer {

using detail::narrow;

std::expected<Mixer, kernel::VersionRefused> Mixer::make(te_types::id::NodeId id, std::uint32_t version,
                                                         Animated<Point3> red, Animated<Point3> green,
                                                         Animated<Point3> blue) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return Mixer(id, std::move(red), std::move(green), std::move(blue));
}

std::string Mixer::debug() const {
  return fmt::format("Mixer {{ id: {}, red: {}, green: {}, blue: {} }}", id_.to_string(), effect::debug(red_),
                     effect::debug(green_), effect::debug(blue_));
}

void Mixer::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one);
  red_.fingerprint(fp);
  green_.fingerprint(fp);
  blue_.fingerprint(fp);
}

std::expected<kernel::Frame, kernel::ImageError> Mixer::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const Point3 r = red_.sample(request.time), g = green_.sample(request.time), b = blue_.sample(request.time);
  // The comparison is exact, so a weight of 0.000001 in place of 0 takes the full path.
  if (r == Point3{1, 0, 0} && g == Point3{0, 1, 0} && b == Point3{0, 0, 1}) return **in;
  const float r0 = narrow(r.x), r1 = narrow(r.y), r2 = narrow(r.z);
  const float g0 = narrow(g.x), g1 = narrow(g.y), g2 = narrow(g.z);
  const float b0 = narrow(b.x), b1 = narrow(b.y), b2 = narrow(b.z);
  return detail::each_row(**in, request, [&](std::uint32_t, std::span<float> row) {
    for (std::size_t p = 0; p < row.size(); p += 4) {
      // Copied first because the writes below overwrite the same pixel. Red weights {0.5, 0.5, 0}
      // on (0.2, 0.6, 0.1) give 0.3 + 0.1 + 0 = 0.4.
      const float R = row[p], G = row[p + 1], B = row[p + 2];
      // Float sums depend on grouping, so reordering the terms can change the last bits. Results
      // are not clamped.
      row[p] = (r1 * G + r0 * R) + r2 * B;
      row[p + 1] = (g1 * G + g0 * R) + g2 * B;
      row[p + 2] = (b1 * G + b0 * R) + b2 * B;
    }
  });
}

}  // namespace te_fx::colour::mixer
