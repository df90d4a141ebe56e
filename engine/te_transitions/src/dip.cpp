/*
 * Renders a transition through a solid colour: the outgoing picture fades into the colour up to
 * the midpoint, then the incoming picture fades out of it. make checks the version and region and
 * keeps the midpoint away from 0 and 1. render turns the request time into progress, picks the one
 * picture in play and mixes its rows with the colour. fingerprint and debug report the stored
 * settings.
 */
#include "te_transitions/dip.hpp"

#include <cmath>

#include <fmt/format.h>
#include <te_fx/effect.hpp>
#include <te_image/format.hpp>

#include "rows.hpp"

namespace te_transitions::dip {

std::expected<Dip, refused::TransitionRefused> Dip::make(NodeId id, std::uint32_t version, TimeRange region,
                                                         Animated<Rgba> colour, double ease_in, double ease_out,
                                                         double midpoint, std::uint32_t width, std::uint32_t height,
                                                         PixelFormat format, BlendSpace blend) {
  if (auto ok = check(version, region); !ok) return std::unexpected(ok.error());
  // Wider than the published range on purpose: the only correction is keeping 0 and 1 out.
  const double m = std::isnan(midpoint) ? 0.5 : std::min(std::max(midpoint, 0.01), 0.99);
  return Dip(id, region, curve::Ease{ease_in, ease_out}, std::move(colour), m, Size{width, height}, format, blend);
}

std::string Dip::debug() const {
  return fmt::format(
      "Dip {{ id: {}, region: {}, ease: ({}, {}), colour: {}, midpoint: {}, size: {}x{}, format: {}, blend: {} }}",
      id_.to_string(), te_time::range::debug(region_), ease_.in, ease_.out, te_fx::effect::debug(colour_), midpoint_,
      size_.width, size_.height, te_image::format::display(format_),
      blend_ == BlendSpace::Linear ? "linear" : "working");
}

void Dip::fingerprint(Fingerprinter& fp) const {
  fp.tag(kind_name());
  feed_blend(fp);
  fp.u64(1);
  feed_region(fp);
  feed_ease(fp);
  colour_.fingerprint(fp);
  fp.f64(midpoint_);
  feed_size_format(fp);
}

std::expected<Frame, ImageError> Dip::render(const Request& request) const {
  auto in = detail::inputs(request);
  if (!in) return std::unexpected(in.error());
  const double p = progress_at(request);
  // At either end the input frame itself is returned, with no mixing and no size check.
  if (p <= 0.0) return *in->a;
  if (p >= 1.0) return *in->b;
  const bool outgoing = p < midpoint_;
  const Frame& source = outgoing ? *in->a : *in->b;
  // w is the picture's share. With midpoint 0.5, p = 0.25 gives 0.5 of the outgoing picture and p
  // = 0.75 gives 0.5 of the incoming one. At p = 0.5 the incoming side starts with w = 0, which is
  // pure colour. The clamp in make keeps both divisors above zero.
  const float w = static_cast<float>(outgoing ? 1.0 - p / midpoint_ : (p - midpoint_) / (1.0 - midpoint_));
  Rgba c = colour_.sample(request.time);
  c.a = 1.0f;  // the dip is always to an opaque colour
  if (auto ok = detail::same_size(source, size_); !ok) return std::unexpected(ok.error());
  const float cc[4] = {c.r, c.g, c.b, c.a};
  return detail::mix_rows_split(
      request, size_, format_,
      [&](std::uint32_t, std::span<float> out, std::span<const float> row) {
        // Floats lie in RGBA order, so k & 3 selects the matching colour channel.
        for (std::size_t k = 0; k < out.size(); ++k) out[k] = (row[k] - cc[k & 3]) * w + cc[k & 3];
      },
      source);
}

}  // namespace te_transitions::dip
