/*
 * Builds maps of one float per pixel, nominally 0 to 1, and uses them to blend two frames or to
 * scale a frame's alpha. Shapes and falloffs are evaluated in the coordinates of Norm, so their
 * parameters scale with the picture width. Rectangles and ellipses go through signed_distance,
 * polygons through an even-odd count of 16 sub-samples per pixel. Finished maps can be combined,
 * scaled and feathered in place. mix and key_alpha check sizes and formats before their first
 * write, then work row by row through hub rows.
 */
#include "te_image/coverage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "te_image/blur.hpp"
#include "te_image/convert.hpp"
#include "te_image/detail/check.hpp"
#include "te_image/messages.hpp"

namespace te_image::coverage {

namespace {

constexpr double deg = 0.017453292519943295;
// Floor for radii and the aspect ratio, which are used as divisors and must not be zero.
constexpr double tiny = 2.220446049250313e-16;

float clamp01(double v) {
  // Written as a negated test so that NaN also ends up as 0.
  if (!(v > 0.0)) return 0.0f;
  return v < 1.0 ? static_cast<float>(v) : 1.0f;
}

// Normalised coordinates of a pixel centre: origin at the picture centre, one unit = width.
struct Norm {
  // Both axes are divided by w, so a circle stays round. At 1920 x 1080, u spans -0.5 to 0.5 and v
  // about -0.281 to 0.281. Callers pass 1 for a zero width to keep the division defined.
  double w, h;
  double u(std::uint32_t x) const { return (x + 0.5 - w / 2) / w; }
  double v(std::uint32_t y) const { return (y + 0.5 - h / 2) / w; }
};

// dist takes a point relative to the shape's centre and returns a distance in picture widths,
// negative inside. Turning the point by -rotation gives the same result as turning the shape by
// +rotation, so dist only has to handle the unrotated shape.
template <class Dist>
Coverage signed_distance(std::uint32_t W, std::uint32_t H, double cx, double cy, double rotation, Dist dist) {
  Coverage c;
  c.width = W;
  c.height = H;
  c.values.resize(std::size_t{W} * H);
  const Norm n{static_cast<double>(W ? W : 1), static_cast<double>(H)};
  const double s = std::sin(-rotation * deg), co = std::cos(-rotation * deg);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      const double du = n.u(x) - cx, dv = n.v(y) - cy;
      double lx = du, ly = dv;
      if (rotation != 0) {
        lx = co * du - s * dv;
        ly = s * du + co * dv;
      }
      // Multiplying by the width gives pixels, and the edge becomes a ramp one pixel wide: a
      // centre on the edge gets 0.5, one half a pixel inside gets 1, one half a pixel outside gets
      // 0.
      c.values[std::size_t{y} * W + x] = clamp01(0.5 - dist(lx, ly) * n.w);
    }
  return c;
}

std::expected<void, error::ImageError> check_frame(const frame::Frame& f) {
  if (!format::is_single_plane(f.format()))
    return std::unexpected(error::UnsupportedFormat{f.format(), messages::wanted_single_plane_input});
  if (!f.on_cpu()) return std::unexpected(error::NotOnCpu{});
  return {};
}

// Dereferences both results without a test, so check_frame must have passed and y must lie within
// the frame.
std::span<const std::uint8_t> row_of(const frame::Frame& f, std::uint32_t y) { return *(*f.cpu())->row_bytes(0, y); }

}  // namespace

std::string_view debug_name(CoverageOp op) {
  switch (op) {
    case CoverageOp::Add: return "Add";
    case CoverageOp::Subtract: return "Subtract";
    case CoverageOp::Intersect: return "Intersect";
  }
  return "Add";
}

Coverage Coverage::uniform(std::uint32_t width, std::uint32_t height, float value) {
  Coverage c;
  c.width = width;
  c.height = height;
  c.values.assign(std::size_t{width} * height, clamp01(value));
  return c;
}

Coverage Coverage::from_shape(const CoverageShape& shape, std::uint32_t W, std::uint32_t H) {
  if (const auto* r = std::get_if<Rect>(&shape.kind)) {
    // a and b are half extents. The corner radius is limited to the shorter one, and the box
    // shrinks by it so that the rounding brings it back to full size.
    const double rad = std::min(std::max(r->corner, 0.0), std::max(std::min(r->a, r->b), 0.0));
    const double ia = std::max(r->a - rad, 0.0), ib = std::max(r->b - rad, 0.0);
    return signed_distance(W, H, r->x, r->y, r->rotation, [&](double lx, double ly) {
      // The first term is the distance outside the shrunken box, the second the negative depth
      // inside it. With a = 0.3, b = 0.2 and corner 0.05, the point (0.3, 0) has qx = 0.05 and qy
      // = -0.15, giving 0.05 + 0 - 0.05 = 0, right on the edge.
      const double qx = std::fabs(lx) - ia, qy = std::fabs(ly) - ib;
      return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - rad;
    });
  }
  if (const auto* e = std::get_if<Ellipse>(&shape.kind)) {
    const double ra = std::max(e->a, tiny), rb = std::max(e->b, tiny);
    return signed_distance(W, H, e->x, e->y, e->rotation, [&](double lx, double ly) {
      const double k0 = std::hypot(lx / ra, ly / rb);
      // At the centre k1 is zero too, and the quotient below would be 0 / 0.
      if (k0 == 0) return -std::min(ra, rb);
      const double k1 = std::hypot(lx / (ra * ra), ly / (rb * rb));
      // An estimate of the distance that is zero on the edge, where k0 is 1. It is exact for a
      // circle: with radius 0.2 and a point 0.1 from the centre, k0 = 0.5 and k1 = 2.5, giving
      // -0.1.
      return (k0 - 1) * k0 / k1;
    });
  }
  const auto& p = std::get<Polygon>(shape.kind).points;
  Coverage c = uniform(W, H, 0.0f);
  if (p.size() < 3) return c;
  const Norm n{static_cast<double>(W ? W : 1), static_cast<double>(H)};
  // Per sub-sample row the edge crossings are found once, with the same arithmetic as the
  // even-odd test; a sample is inside when an odd number of crossings lie to its right.
  std::vector<double> cross;
  std::vector<std::uint8_t> count(W);
  // The sub-sample columns are the same on every row.
  std::vector<double> sub_u(std::size_t{W} * 4);
  // Each pixel has four sample columns, at -0.375, -0.125, 0.125 and 0.375 of a pixel from its
  // centre.
  for (std::uint32_t x = 0; x < W; ++x)
    for (int kx = 0; kx < 4; ++kx) sub_u[std::size_t{x} * 4 + static_cast<std::size_t>(kx)] = n.u(x) + (kx - 1.5) / (4 * n.w);
  const bool columns_sorted = std::is_sorted(sub_u.begin(), sub_u.end());
  for (std::uint32_t y = 0; y < H; ++y) {
    std::fill(count.begin(), count.end(), std::uint8_t{0});
    for (int ky = 0; ky < 4; ++ky) {
      const double sv = n.v(y) + (ky - 1.5) / (4 * n.w);
      cross.clear();
      // j trails i and starts at the last point, which closes the outline. Comparing both ends
      // with the same strict test counts a vertex lying on the sample row consistently and skips
      // horizontal edges, so the division never sees equal y values.
      for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        if ((sv < p[j].y) != (sv < p[i].y)) cross.push_back((p[j].x - p[i].x) * (sv - p[i].y) / (p[j].y - p[i].y) + p[i].x);
      std::sort(cross.begin(), cross.end());
      // The span walk relies on both lists being in order; unsorted columns or a NaN crossing send
      // this sample row to the search per sample instead.
      const bool ordered = columns_sorted && std::none_of(cross.begin(), cross.end(), [](double v) { return std::isnan(v); });
      if (ordered) {
        // Sample s has a crossing c to its right exactly when s < lower_bound(columns, c), as the
        // sample columns are sorted; so the parity changes only at those indices, and the samples
        // between two of them are counted a pixel at a time.
        std::size_t above = cross.size();  // crossings right of the samples before `from`
        std::size_t from = 0;
        // The extra pass at k == cross.size() covers the samples after the last crossing. With
        // crossings at column indices 3 and 10, samples 0 to 2 see two crossings to their right
        // and are skipped, 3 to 9 see one and are counted, and the rest see none. Pixels 0, 1 and
        // 2 then gain 1, 4 and 2.
        for (std::size_t k = 0; k <= cross.size(); ++k) {
          const std::size_t to =
              k < cross.size()
                  ? static_cast<std::size_t>(std::lower_bound(sub_u.begin(), sub_u.end(), cross[k]) - sub_u.begin())
                  : sub_u.size();
          if ((above & 1) != 0 && to > from) {
            for (std::size_t s = from; s < to;) {
              const std::size_t end = std::min(to, (s / 4 + 1) * 4);
              count[s / 4] += static_cast<std::uint8_t>(end - s);
              s = end;
            }
          }
          from = std::max(from, to);
          if (k < cross.size()) --above;
        }
      } else {
        for (std::uint32_t x = 0; x < W; ++x)
          for (int kx = 0; kx < 4; ++kx) {
            const double su = sub_u[std::size_t{x} * 4 + static_cast<std::size_t>(kx)];
            // upper_bound leaves out a crossing exactly at the sample, which agrees with the
            // lower_bound used in the span walk.
            const auto right = cross.end() - std::upper_bound(cross.begin(), cross.end(), su);
            count[x] += static_cast<std::uint8_t>(right & 1);
          }
      }
    }
    // Sixteen samples at 0.0625 each add up to exactly 1.
    for (std::uint32_t x = 0; x < W; ++x) c.values[std::size_t{y} * W + x] = static_cast<float>(count[x]) * 0.0625f;
  }
  return c;
}

Coverage Coverage::from_falloff(double cu, double cv, std::uint32_t W, std::uint32_t H, double inner,
                                double softness, double roundness) {
  Coverage c;
  c.width = W;
  c.height = H;
  c.values.resize(std::size_t{W} * H);
  const Norm n{static_cast<double>(W ? W : 1), static_cast<double>(H)};
  const double round = std::isnan(roundness) ? 0.0 : std::clamp(roundness, 0.0, 1.0);
  const double in = std::max(inner, 0.0), outer = in + std::max(softness, 0.0);
  // Dividing dv by the aspect puts the top and bottom edges at 0.5, like the left and right ones,
  // so the box distance follows the frame's proportions.
  const double aspect = std::max(H / n.w, tiny);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      const double du = n.u(x) - cu, dv = n.v(y) - cv;
      const double e = std::hypot(du, dv), b = std::max(std::fabs(du), std::fabs(dv) / aspect);
      // Blends from the box distance at roundness 0 to the circular one at 1.
      const double d = b + (e - b) * round;
      float value;
      // Without a soft band this is a hard step, which also avoids dividing by zero below.
      if (outer <= in) {
        value = d < outer ? 0.0f : 1.0f;
      } else {
        // Smoothstep from 0 at the inner edge to 1 at the outer one: with inner 0.3 and softness
        // 0.2, d = 0.35 gives t = 0.25 and a value of about 0.156.
        const double t = std::clamp((d - in) / (outer - in), 0.0, 1.0);
        value = clamp01(t * t * (3 - 2 * t));
      }
      c.values[std::size_t{y} * W + x] = value;
    }
  return c;
}

void Coverage::combine(CoverageOp op, const Coverage& other) {
  detail::check(width == other.width && height == other.height, "pokrycia o różnych rozmiarach");
  for (std::size_t i = 0; i < values.size(); ++i) {
    // std::max and std::min return their first argument when a comparison with NaN fails, so a NaN
    // in other leaves the value here unchanged.
    const float a = values[i], b = other.values[i];
    float r;
    switch (op) {
      case CoverageOp::Add: r = std::max(a, b); break;
      case CoverageOp::Subtract: r = std::min(a, 1.0f - b); break;
      default: r = std::min(a, b); break;
    }
    if (!std::isnan(r)) values[i] = r;
  }
}

void Coverage::scale(float factor) {
  // The clamp means scaling can only lower coverage; a NaN factor clears finite values to 0.
  const float f = clamp01(factor);
  for (auto& v : values) v *= f;
}

std::expected<void, error::ImageError> Coverage::feather(double radius) {
  return blur::blur_plane(values, width, height, blur::BlurShape::Gaussian, radius);
}

std::span<const float> Coverage::row(std::uint32_t y) const {
  detail::check(y < height, "coverage row outside the map");
  return std::span(values).subspan(std::size_t{y} * width, width);
}

std::expected<void, error::ImageError> mix(const Coverage& coverage, const frame::Frame& first,
                                           const frame::Frame& second, frame::FrameBuf& out) {
  const size::Size s = first.size();
  if (!(second.size() == s) || coverage.width != s.width || coverage.height != s.height || !(out.size() == s))
    return std::unexpected(error::InvalidParameter{"coverage"});
  if (auto ok = check_frame(first); !ok) return ok;
  if (auto ok = check_frame(second); !ok) return ok;
  if (!format::is_single_plane(out.format()))
    return std::unexpected(error::UnsupportedFormat{out.format(), messages::wanted_single_plane_input});
  std::vector<float> a(std::size_t{s.width} * 4), b(std::size_t{s.width} * 4);
  for (std::uint32_t y = 0; y < s.height; ++y) {
    convert::read_hub_slice(row_of(first, y), first.format(), convert::channels_of(first.format()), s.width, a);
    convert::read_hub_slice(row_of(second, y), second.format(), convert::channels_of(second.format()), s.width, b);
    const auto c = coverage.row(y);
    for (std::uint32_t x = 0; x < s.width; ++x)
      for (int k = 0; k < 4; ++k) {
        const std::size_t i = std::size_t{x} * 4 + k;
        // Coverage 0 keeps first and 1 gives second, alpha included. The result overwrites a,
        // which is refilled from first on the next row.
        a[i] = a[i] + (b[i] - a[i]) * c[x];
      }
    convert::write_hub_slice(*out.row_bytes_mut(0, y), out.format(), convert::channels_of(out.format()), s.width, a);
  }
  return {};
}

std::expected<void, error::ImageError> key_alpha(const Coverage& coverage, const frame::Frame& frame,
                                                 frame::FrameBuf& out) {
  const size::Size s = frame.size();
  if (coverage.width != s.width || coverage.height != s.height || !(out.size() == s))
    return std::unexpected(error::InvalidParameter{"coverage"});
  if (auto ok = check_frame(frame); !ok) return ok;
  if (!format::is_single_plane(out.format()))
    return std::unexpected(error::UnsupportedFormat{out.format(), messages::wanted_single_plane_input});
  std::vector<float> a(std::size_t{s.width} * 4);
  for (std::uint32_t y = 0; y < s.height; ++y) {
    convert::read_hub_slice(row_of(frame, y), frame.format(), convert::channels_of(frame.format()), s.width, a);
    const auto c = coverage.row(y);
    // Only alpha is scaled and the colour components stay as read. A grey output stores component
    // 0 alone, so the coverage does not show there.
    for (std::uint32_t x = 0; x < s.width; ++x) a[std::size_t{x} * 4 + 3] *= c[x];
    convert::write_hub_slice(*out.row_bytes_mut(0, y), out.format(), convert::channels_of(out.format()), s.width, a);
  }
  return {};
}

}  // namespace te_image::coverage
