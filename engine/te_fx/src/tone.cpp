/*
 * Turns a picture grey, sepia or negative and mixes the result with the original by an animated
 * amount. One node type serves the three looks: the look is fixed in make, and render picks the
 * formula per pixel. An amount of zero hands back the input, and alpha is left alone throughout.
 */
#include "te_fx/colour/tone.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common.hpp"

namespace te_fx::colour::tone {

std::string_view id_of(Look look) {
  switch (look) {
    case Look::Greyscale: return "talvo.colour.greyscale";
    case Look::Sepia: return "talvo.colour.sepia";
    case Look::Invert: break;
  }
  // Invert leaves the switch by break, so a value outside the enum also gets a string.
  return "talvo.colour.invert";
}

std::expected<Tone, kernel::VersionRefused> Tone::make(te_types::id::NodeId id, Look look, std::uint32_t version,
                                                       Animated<double> amount) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return Tone(id, look, std::move(amount));
}

std::string Tone::debug() const {
  // Indexed by the numeric value of look_, so the names must stand in the order of the enum's
  // values.
  static constexpr std::string_view looks[] = {"Greyscale", "Sepia", "Invert"};
  return fmt::format("Tone {{ id: {}, look: {}, amount: {} }}", id_.to_string(),
                     looks[static_cast<std::size_t>(look_)], effect::debug(amount_));
}

void Tone::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one);
  amount_.fingerprint(fp);
}

std::expected<kernel::Frame, kernel::ImageError> Tone::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const float a = detail::narrow(std::clamp(amount_.sample(request.time), 0.0, 1.0));
  if (a == 0.0f) return **in;
  const Look look = look_;
  return detail::each_row(**in, request, [&](std::uint32_t, std::span<float> row) {
    for (std::size_t p = 0; p < row.size(); p += 4) {
      const float R = row[p], G = row[p + 1], B = row[p + 2];
      float l[3];
      if (look == Look::Invert) {
        // Input above 1 would turn negative, so 1.5 gives 0 rather than -0.5.
        l[0] = std::max(1.0f - R, 0.0f);
        l[1] = std::max(1.0f - G, 0.0f);
        l[2] = std::max(1.0f - B, 0.0f);
      } else {
        const float y = (detail::lum_r * R + detail::lum_g * G) + detail::lum_b * B;
        if (look == Look::Sepia) {
          l[0] = 1.112049f * y;
          l[1] = 0.989724f * y;
          l[2] = 0.771762f * y;
        } else {
          l[0] = l[1] = l[2] = y;
        }
      }
      // Full amount takes the look's value directly, free of rounding from the mix. Otherwise, red
      // 0.8 inverted to 0.2 at amount 0.25 becomes 0.65.
      for (int k = 0; k < 3; ++k) row[p + k] = a == 1.0f ? l[k] : row[p + k] + (l[k] - row[p + k]) * a;
    }
  });
}

}  // namespace te_fx::colour::tone
