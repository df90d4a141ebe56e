#include "te_fx/colour/tone.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "approx_pow.hpp"
#include "common.hpp"
#include "wide.hpp"

namespace te_fx::colour::tone {

std::string_view id_of(Look look) {
  switch (look) {
    case Look::Greyscale: return "talvo.colour.greyscale";
    case Look::Sepia: return "talvo.colour.sepia";
    case Look::Invert: break;
  }
  return "talvo.colour.invert";
}

std::expected<Tone, kernel::VersionRefused> Tone::make(te_types::id::NodeId id, Look look, std::uint32_t version,
                                                       Animated<double> amount) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return Tone(id, look, std::move(amount));
}

std::string Tone::debug() const {
  static constexpr std::string_view looks[] = {"Greyscale", "Sepia", "Invert"};
  return fmt::format("Tone {{ id: {}, look: {}, amount: {} }}", id_.to_string(),
                     looks[static_cast<std::size_t>(look_)], effect::debug(amount_));
}

void Tone::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one);
  amount_.fingerprint(fp);
}

namespace {

// One row of RGBA: the look of every pixel, replacing it (Full) or blended in by a. Alpha lanes
// are left alone.
template <Look L, bool Full>
TE_FX_WIDE_LOOP void tone_row(float* row, std::size_t pixels, float a) {
  for (std::size_t p = 0; p < pixels; ++p) {
    float* px = row + 4 * p;
    const float R = px[0], G = px[1], B = px[2];
    float l[3];
    if constexpr (L == Look::Invert) {
      l[0] = detail::pick(1.0f - R > 0.0f, 1.0f - R, 0.0f);
      l[1] = detail::pick(1.0f - G > 0.0f, 1.0f - G, 0.0f);
      l[2] = detail::pick(1.0f - B > 0.0f, 1.0f - B, 0.0f);
    } else {
      const float y = (detail::lum_r * R + detail::lum_g * G) + detail::lum_b * B;
      if constexpr (L == Look::Sepia) {
        l[0] = 1.112049f * y;
        l[1] = 0.989724f * y;
        l[2] = 0.771762f * y;
      } else {
        l[0] = l[1] = l[2] = y;
      }
    }
    for (int k = 0; k < 3; ++k) px[k] = Full ? l[k] : px[k] + (l[k] - px[k]) * a;
  }
}

template <Look L>
void tone_row_of(float* row, std::size_t pixels, float a) {
  if (a == 1.0f) tone_row<L, true>(row, pixels, a);
  else tone_row<L, false>(row, pixels, a);
}

}  // namespace

std::expected<kernel::Frame, kernel::ImageError> Tone::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const float a = detail::narrow(std::clamp(amount_.sample(request.time), 0.0, 1.0));
  if (a == 0.0f) return **in;
  void (*row_of)(float*, std::size_t, float) = look_ == Look::Invert  ? tone_row_of<Look::Invert>
                                               : look_ == Look::Sepia ? tone_row_of<Look::Sepia>
                                                                      : tone_row_of<Look::Greyscale>;
  return detail::each_row(**in, request,
                          [&](std::uint32_t, std::span<float> row) { row_of(row.data(), row.size() / 4, a); });
}

}  // namespace te_fx::colour::tone
