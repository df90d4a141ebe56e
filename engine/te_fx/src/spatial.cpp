/*
 * Softens or sharpens a frame, with radii given as a fraction of the frame width and turned into
 * pixels at render time. Nodes come from make, which checks the version first; render then samples
 * the animated settings at the request's time and works on the current input. Blur leaves the
 * filtering to te_image, while Unsharp blurs the same frame with a Gaussian and adds back the
 * difference row by row. Settings that change nothing hand back the input's own pixels.
 */
#include <cmath>

#include <fmt/format.h>

#include "common.hpp"
#include "te_fx/spatial/blur.hpp"
#include "te_fx/spatial/unsharp.hpp"

namespace te_fx::spatial {

double blur::pixel_radius(double fraction, std::uint32_t width) {
  return detail::positive(fraction * static_cast<double>(width));
}

namespace blur {

std::expected<Blur, kernel::VersionRefused> Blur::make(te_types::id::NodeId id, BlurShape shape,
                                                       std::uint32_t version, Animated<double> radius) {
  // The version is checked but not handed to the constructor, so fingerprint writes version_one as
  // a constant.
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return Blur(id, shape, std::move(radius));
}

std::string Blur::debug() const {
  return fmt::format("Blur {{ id: {}, shape: {}, radius: {} }}", id_.to_string(),
                     shape_ == BlurShape::Gaussian ? "Gaussian" : "Box", effect::debug(radius_));
}

void Blur::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one);
  radius_.fingerprint(fp);
}

std::expected<kernel::Frame, kernel::ImageError> Blur::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const double r = pixel_radius(radius_.sample(request.time), (*in)->size().width);
  return detail::guarded(**in, [&]() {
    auto blurred = te_image::blur::blur(**in, shape_, r, request.pool);
    // Below half a pixel the blur hands back the input itself, which stays as it is.
    if (blurred && detail::same_pixels(*blurred, **in)) return blurred;
    // A really blurred frame gets here, and so does a failed blur, whose error travels on inside
    // the expected.
    return detail::as_requested(std::move(blurred), request);
  });
}

}  // namespace blur

namespace unsharp {

// Input and blurred must be at least as long as out, whose size sets the loop. Value i is read
// before out[i] is written and no neighbour is looked at, so out may be the same memory as input,
// which is how render calls it.
void sharpen(std::span<const float> input, std::span<const float> blurred, std::span<float> out, float amount,
             float threshold) {
  const std::size_t n = out.size();
  if (threshold == 0.0f) {
    for (std::size_t i = 0; i < n; ++i) out[i] = input[i] + (input[i] - blurred[i]) * amount;
    return;
  }
  // Differences up to threshold add nothing and those from 1.5 times threshold count whole. The
  // ramp between them avoids a visible jump where sharpening sets in.
  const float h = 0.5f * threshold, knee = h + threshold;
  for (std::size_t i = 0; i < n; ++i) {
    const float d = input[i] - blurred[i];
    const float m = std::fabs(d);
    float w;
    if (m >= knee) {
      w = d;
    } else if (m <= threshold) {
      w = 0.0f;
    } else {
      // With threshold 0.1 and d 0.125, h is 0.05 and u is 0.5; the smoothstep weight is then 0.5
      // and w is 0.0625. Scaling d rather than m keeps the sign.
      const float u = (m - threshold) / h;
      w = (3.0f - 2.0f * u) * ((d * u) * u);
    }
    out[i] = input[i] + w * amount;
  }
}

std::expected<Unsharp, kernel::VersionRefused> Unsharp::make(te_types::id::NodeId id, std::uint32_t version,
                                                             Animated<double> radius, Animated<double> amount,
                                                             Animated<double> threshold) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return Unsharp(id, std::move(radius), std::move(amount), std::move(threshold));
}

std::string Unsharp::debug() const {
  return fmt::format("Unsharp {{ id: {}, radius: {}, amount: {}, threshold: {} }}", id_.to_string(),
                     effect::debug(radius_), effect::debug(amount_), effect::debug(threshold_));
}

void Unsharp::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one);
  radius_.fingerprint(fp);
  amount_.fingerprint(fp);
  threshold_.fingerprint(fp);
}

std::expected<kernel::Frame, kernel::ImageError> Unsharp::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const kernel::Frame& frame = **in;
  const auto& t = request.time;
  const double r = blur::pixel_radius(radius_.sample(t), frame.size().width);
  const float a = detail::narrow(detail::positive(amount_.sample(t)));
  // With no radius or no amount there is nothing to add, so the input goes back before a blur or a
  // pool frame is paid for.
  if (r <= 0.0 || a == 0.0f) return frame;
  const float threshold = detail::narrow(detail::positive(threshold_.sample(t)));
  return detail::guarded(frame, [&]() -> std::expected<kernel::Frame, kernel::ImageError> {
    auto blurred = te_image::blur::blur(frame, te_image::blur::BlurShape::Gaussian, r, request.pool);
    if (!blurred) return std::unexpected(blurred.error());
    auto out = request.pool.acquire(request.format, frame.size());
    if (!out) return std::unexpected(out.error());
    // Four floats per pixel; the two scratch rows are reused for the whole frame.
    const std::size_t n = std::size_t{frame.size().width} * 4;
    auto row = detail::scratch(n);
    if (!row) return std::unexpected(row.error());
    auto soft = detail::scratch(n);
    if (!soft) return std::unexpected(soft.error());
    for (std::uint32_t y = 0; y < frame.size().height; ++y) {
      if (auto ok = te_image::convert::read_rgba_row(frame, y, *row); !ok) return std::unexpected(ok.error());
      if (auto ok = te_image::convert::read_rgba_row(*blurred, y, *soft); !ok) return std::unexpected(ok.error());
      // Sharpens in place, all four channels alike, alpha included.
      sharpen(*row, *soft, *row, a, threshold);
      if (auto ok = te_image::convert::write_rgba_row(*out, y, *row); !ok) return std::unexpected(ok.error());
    }
    return std::move(*out).freeze(frame.pts());
  });
}

}  // namespace unsharp

}  // namespace te_fx::spatial
