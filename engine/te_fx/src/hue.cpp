/*
 * Rotates the hue of a picture with one 3 x 3 matrix per render, built from the sampled angle and
 * applied to the colour of each pixel in place. Luminance is kept, apart from rounding, and alpha
 * is not touched.
 */
#include "te_fx/colour/hue.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common.hpp"

namespace te_fx::colour::hue {

using detail::lum_b;
using detail::lum_g;
using detail::lum_r;

// Rows are output channels and columns are input channels. In the red and blue rows the factors of
// c sum to about 0, as do those of s, so an input with R = G = B comes out the same at any angle.
std::array<std::array<float, 3>, 3> matrix(float degrees) {
  const float c = std::cos(degrees * 0.017453292f), s = std::sin(degrees * 0.017453292f);
  const std::array<float, 3> red{(0.5f * c - 0.11459214f * s) * 1.574722f + lum_r,
                                 (-0.38540787f * s - 0.4541557f * c) * 1.574722f + lum_g,
                                 (0.5f * s - 0.04584428f * c) * 1.574722f + lum_b};
  const std::array<float, 3> blue{(-0.11459214f * c - 0.5f * s) * 1.855616f + lum_r,
                                  (0.4541557f * s - 0.38540787f * c) * 1.855616f + lum_g,
                                  (0.04584428f * s + 0.5f * c) * 1.855616f + lum_b};
  const std::array<float, 3> w{lum_r, lum_g, lum_b};
  std::array<float, 3> green{};
  // Green is solved from the other two rows so that lum_r * red + lum_g * green + lum_b * blue
  // gives back the luminance weights. A change to red or blue therefore keeps luminance intact
  // only while this line follows them.
  for (int j = 0; j < 3; ++j) green[j] = (w[j] - lum_r * red[j] - lum_b * blue[j]) / lum_g;
  return {red, green, blue};
}

std::expected<Hue, kernel::VersionRefused> Hue::make(te_types::id::NodeId id, std::uint32_t version,
                                                     Animated<double> rotation) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return Hue(id, std::move(rotation));
}

std::string Hue::debug() const {
  return fmt::format("Hue {{ id: {}, rotation: {} }}", id_.to_string(), effect::debug(rotation_));
}

void Hue::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one);
  rotation_.fingerprint(fp);
}

std::expected<kernel::Frame, kernel::ImageError> Hue::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  // Whole turns drop out, so 720 returns the input and 450 becomes 90. The remainder keeps its
  // sign, which sine and cosine accept.
  const float angle = std::fmod(detail::narrow(rotation_.sample(request.time)), 360.0f);
  if (angle == 0.0f) return **in;
  const auto m = matrix(angle);
  return detail::each_row(**in, request, [&](std::uint32_t, std::span<float> row) {
    for (std::size_t p = 0; p < row.size(); p += 4) {
      // Copies are needed because the loop overwrites the pixel while later channels still read
      // the old values.
      const float R = row[p], G = row[p + 1], B = row[p + 2];
      for (int k = 0; k < 3; ++k) row[p + k] = m[k][0] * R + m[k][1] * G + m[k][2] * B;
    }
  });
}

}  // namespace te_fx::colour::hue
