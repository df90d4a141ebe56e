/*
 * Blends the outgoing picture into the incoming one with a single weight for the whole frame. make
 * checks the version and region before it builds the node, render turns the request time into that
 * weight and mixes row by row, and fingerprint feeds the settings that shape the result.
 */
#include "te_transitions/dissolve.hpp"

#include <fmt/format.h>
#include <te_image/format.hpp>

#include "rows.hpp"

namespace te_transitions::dissolve {

std::expected<Dissolve, refused::TransitionRefused> Dissolve::make(NodeId id, std::uint32_t version, TimeRange region,
                                                                   double ease_in, double ease_out,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   PixelFormat format, BlendSpace blend) {
  if (auto ok = check(version, region); !ok) return std::unexpected(ok.error());
  return Dissolve(id, region, curve::Ease{ease_in, ease_out}, Size{width, height}, format, blend);
}

std::string Dissolve::debug() const {
  return fmt::format("Dissolve {{ id: {}, region: {}, ease: ({}, {}), size: {}x{}, format: {}, blend: {} }}",
                     id_.to_string(), te_time::range::debug(region_), ease_.in, ease_.out, size_.width, size_.height,
                     te_image::format::display(format_), blend_ == BlendSpace::Linear ? "linear" : "working");
}

void Dissolve::fingerprint(Fingerprinter& fp) const {
  fp.tag(kind_name());
  feed_blend(fp);
  fp.u64(1);
  feed_region(fp);
  feed_ease(fp);
  feed_size_format(fp);
}

std::expected<Frame, ImageError> Dissolve::render(const Request& request) const {
  auto in = detail::inputs(request);
  if (!in) return std::unexpected(in.error());
  const float t = static_cast<float>(progress_at(request));
  // Tested after the narrowing to float, so progress that rounds to 1.0f returns the incoming
  // frame. The negated form also sends a NaN to the outgoing frame.
  if (!(t > 0.0f)) return *in->a;
  if (t >= 1.0f) return *in->b;
  if (auto ok = detail::same_size(*in->a, size_); !ok) return std::unexpected(ok.error());
  if (auto ok = detail::same_size(*in->b, size_); !ok) return std::unexpected(ok.error());
  return detail::mix_rows_split(
      request, size_, format_,
      [t](std::uint32_t, std::span<float> out, std::span<const float> a, std::span<const float> b) {
        // With a = 0.2, b = 0.8 and t = 0.25 this gives 0.35. a[k] has to be read before out[k] is
        // written, because both may be the same scratch row.
        for (std::size_t k = 0; k < out.size(); ++k) out[k] = a[k] + (b[k] - a[k]) * t;
      },
      *in->a, *in->b);
}

}  // namespace te_transitions::dissolve
