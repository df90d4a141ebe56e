/*
 * Darkens or brightens a picture by a falloff mask laid around a movable centre. Render samples
 * the settings, builds one mask for the frame size, and then scales each pixel's colour by a
 * factor taken from the mask and the amount. The mask is built before the rows run and is only
 * read by them.
 */
#include "te_fx/colour/vignette.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <te_image/coverage.hpp>

#include "common.hpp"

namespace te_fx::colour::vignette {

std::expected<Vignette, kernel::VersionRefused> Vignette::make(te_types::id::NodeId id, std::uint32_t version,
                                                               Animated<Point2> centre, Animated<double> radius,
                                                               Animated<double> softness, Animated<double> roundness,
                                                               Animated<double> amount) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return Vignette(id, std::move(centre), std::move(radius), std::move(softness), std::move(roundness),
                  std::move(amount));
}

std::string Vignette::debug() const {
  return fmt::format("Vignette {{ id: {}, centre: {}, radius: {}, softness: {}, roundness: {}, amount: {} }}",
                     id_.to_string(), effect::debug(centre_), effect::debug(radius_), effect::debug(softness_),
                     effect::debug(roundness_), effect::debug(amount_));
}

void Vignette::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one);
  centre_.fingerprint(fp);
  radius_.fingerprint(fp);
  softness_.fingerprint(fp);
  roundness_.fingerprint(fp);
  amount_.fingerprint(fp);
}

std::expected<kernel::Frame, kernel::ImageError> Vignette::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const auto& t = request.time;
  // The sign picks the direction: positive amounts darken where the mask is high, negative ones
  // brighten.
  const float a = detail::narrow(std::clamp(amount_.sample(t), -1.0, 1.0));
  // Checked before the other settings are sampled, since without an amount the mask has no effect.
  if (a == 0.0f) return **in;
  // Radius and softness are held to 0 to 2, while roundness and centre go to the mask as sampled.
  const double r = std::min(std::max(radius_.sample(t), 0.0), 2.0);
  const double s = std::min(std::max(softness_.sample(t), 0.0), 2.0);
  const double q = roundness_.sample(t);
  const Point2 c = centre_.sample(t);
  const kernel::Frame& frame = **in;
  return detail::guarded(frame, [&]() {
    const auto mask = te_image::coverage::Coverage::from_falloff(c.x, c.y, frame.size().width, frame.size().height,
                                                                 r, s, q);
    return detail::each_row(frame, request, [&](std::uint32_t y, std::span<float> row) {
      const auto v = mask.row(y);
      for (std::size_t x = 0; x < v.size(); ++x) {
        // Mask 0.5 with amount 0.5 gives 0.75, and mask 1 with amount -1 gives 2. The floor at 0
        // keeps the factor from turning colours negative.
        const float k = std::max(1.0f - v[x] * a, 0.0f);
        // One mask value covers four floats of the row; the fourth, alpha, is not touched.
        row[4 * x] = row[4 * x] * k;
        row[4 * x + 1] = row[4 * x + 1] * k;
        row[4 * x + 2] = row[4 * x + 2] * k;
      }
    });
  });
}

}  // namespace te_fx::colour::vignette
