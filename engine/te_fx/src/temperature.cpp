/*
 * Warms or cools a picture and shifts it between green and magenta by multiplying red, green and
 * blue with three fixed gains per render. Render samples both settings at the request's time, gets
 * the gains from a table of white points, and runs them over each row. The gains are scaled so
 * that a neutral grey keeps its luminance while its hue moves. Neutral settings hand back the
 * input frame itself.
 */
#include "te_fx/colour/temperature.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common.hpp"

namespace te_fx::colour::temperature {

namespace {

// Red, green and blue gains for colour temperatures evenly spaced in mired, 12000 K to 2000 K.
constexpr float white_points[21][3] = {
    {0.82703f, 0.994222f, 1.566926f},  {0.884479f, 0.994252f, 1.397351f}, {0.947367f, 0.991718f, 1.237147f},
    {1.015266f, 0.986503f, 1.088754f}, {1.087773f, 0.978622f, 0.953194f}, {1.164467f, 0.968192f, 0.830546f},
    {1.244866f, 0.955408f, 0.720319f}, {1.328398f, 0.940519f, 0.621711f}, {1.414741f, 0.923757f, 0.533373f},
    {1.501209f, 0.905958f, 0.454944f}, {1.588556f, 0.886917f, 0.386236f}, {1.677003f, 0.86671f, 0.325843f},
    {1.766693f, 0.845408f, 0.27263f},  {1.857696f, 0.823085f, 0.225664f}, {1.950011f, 0.79982f, 0.184173f},
    {2.043567f, 0.775698f, 0.147511f}, {2.138219f, 0.750818f, 0.115132f}, {2.23375f, 0.725292f, 0.086569f},
    {2.329752f, 0.699285f, 0.061376f}, {2.425929f, 0.672918f, 0.03924f},  {2.522184f, 0.646237f, 0.019983f},
};

// The table at 6500 K, which the gains are taken relative to.
constexpr float neutral[3] = {1.0431533f, 0.9834719f, 1.0366155f};

}  // namespace

std::array<float, 3> gains(float temperature, float tint) {
  const float t = std::clamp(temperature, -1.0f, 1.0f);
  const float n = std::clamp(tint, -1.0f, 1.0f);
  // 6500 K with no tint is the identity itself, not the table's rounding of it.
  if (t == 0.0f && n == 0.0f) return {1.0f, 1.0f, 1.0f};
  // Steps are even in mired, a million divided by kelvin, with 0 at 6500 K, or 153.85 mired. The
  // two slopes differ so that both ends of the range land on the ends of the table: 1 gives 500
  // mired (2000 K) and -1 gives 83.33 (12000 K).
  const float factor = t >= 0.0f ? 346.15384f : 70.512825f;
  // Position in the table, 20.83 mired per row: temperature 0 gives about 3.385, between rows 3
  // and 4.
  const float p = std::clamp(((t * factor + 153.84616f) + -83.333336f) / 20.833332f, 0.0f, 20.0f);
  // Row i + 1 is read below, so i stops at 19; at p = 20 f becomes 1 and the last row counts
  // whole.
  const int i = std::min(static_cast<int>(std::floor(p)), 19);
  const float f = p - static_cast<float>(i);
  float c[3];
  for (int k = 0; k < 3; ++k) c[k] = (white_points[i][k] * (1.0f - f) + white_points[i + 1][k] * f) / neutral[k];
  // Positive tint lowers green towards magenta: 1 multiplies it by about 0.707, -1 by about 1.414.
  c[1] = c[1] * std::exp2(-n / 2.0f);
  // Luminance that white would have after the gains; dividing by it brings it back to 1.
  const float v = (detail::lum_r * c[0] + detail::lum_g * c[1]) + detail::lum_b * c[2];
  return {c[0] / v, c[1] / v, c[2] / v};
}

std::expected<Temperature, kernel::VersionRefused> Temperature::make(te_types::id::NodeId id, std::uint32_t version,
                                                                     Animated<double> temperature,
                                                                     Animated<double> tint) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return Temperature(id, std::move(temperature), std::move(tint));
}

std::string Temperature::debug() const {
  return fmt::format("Temperature {{ id: {}, temperature: {}, tint: {} }}", id_.to_string(),
                     effect::debug(temperature_), effect::debug(tint_));
}

void Temperature::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one);
  temperature_.fingerprint(fp);
  tint_.fingerprint(fp);
}

std::expected<kernel::Frame, kernel::ImageError> Temperature::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const auto g = gains(detail::narrow(temperature_.sample(request.time)), detail::narrow(tint_.sample(request.time)));
  // Exact comparison works because gains returns literal ones for neutral settings.
  if (g[0] == 1.0f && g[1] == 1.0f && g[2] == 1.0f) return **in;
  return detail::each_row(**in, request, [&](std::uint32_t, std::span<float> row) {
    for (std::size_t p = 0; p < row.size(); p += 4) {
      // Alpha, at p + 3, stays as it is, and results above 1 are not cut off.
      row[p] = row[p] * g[0];
      row[p + 1] = row[p + 1] * g[1];
      row[p + 2] = row[p + 2] * g[2];
    }
  });
}

}  // namespace te_fx::colour::temperature
