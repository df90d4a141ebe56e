/*
 * Adds noise to a picture, stronger in bright areas than in dark ones. Noise is drawn at the
 * points of a coarse grid and interpolated between them for each pixel, so the cell size sets how
 * large the grain looks. Column positions are worked out once per render, while grid rows are
 * drawn as the pixel rows reach them, with two held at a time. The held rows are shared state, so
 * pixel rows must be handled one at a time.
 */
#include "te_fx/colour/grain.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <te_image/generator.hpp>

#include "common.hpp"

namespace te_fx::colour::grain {

// The cell is a fraction of the width and serves both axes, so cells are square and at least one
// pixel wide. For size 0.01 on an 800 x 450 frame the cell is 8 pixels, with 100 columns and 450 /
// 8 = 56.25, rounded up to 57 rows.
Grid Grid::of(double size, std::uint32_t width, std::uint32_t height) {
  const double product = size * static_cast<double>(width);
  // NaN reads as the smallest cell, so no NaN reaches the integer conversions below.
  const float cell = static_cast<float>(product >= 1.0 ? product : 1.0);
  auto count = [cell](std::uint32_t side) {
    const float n = std::ceil(static_cast<float>(side) / cell);
    // The cap is the largest float below 2^32, which keeps the conversion to 32 bits in range and
    // leaves room for the cols + 1 and rows + 1 used later.
    return std::max(static_cast<std::uint32_t>(std::min(n, 4294967040.0f)), 1u);
  };
  return {cell, count(width), count(height)};
}

std::expected<Grain, kernel::VersionRefused> Grain::make(te_types::id::NodeId id, std::uint32_t version,
                                                         Animated<double> amount, Animated<double> size,
                                                         Animated<double> colour) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return Grain(id, std::move(amount), std::move(size), std::move(colour));
}

std::string Grain::debug() const {
  return fmt::format("Grain {{ id: {}, amount: {}, size: {}, colour: {} }}", id_.to_string(), effect::debug(amount_),
                     effect::debug(size_), effect::debug(colour_));
}

void Grain::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one);
  amount_.fingerprint(fp);
  size_.fingerprint(fp);
  colour_.fingerprint(fp);
}

namespace {

// The noise triples of grid rows, drawn as the pixel rows reach them: only the two rows that
// the current pixel row interpolates between are held.
class GridRows {
 public:
  GridRows(const Grid& g, std::uint64_t seed, std::vector<float> a, std::vector<float> b)
      : grid_(g), seed_(seed), upper_(std::move(a)), lower_(std::move(b)) {}

  // Rows j0 and j1 = min(j0 + 1, rows) of the grid, three floats per point.
  void reach(std::uint32_t j0, std::uint32_t j1) {
    if (j0 == held0_ && j1 == held1_) return;
    // Moving down one grid row turns the old lower row into the new upper one, so a swap saves a
    // draw. The second test matters because lower_ holds no valid row when both held numbers are
    // equal. With 2 grid rows the calls go (0, 1) two draws, (1, 2) swap and one draw, (2, 2) swap
    // alone.
    if (j0 == held1_ && held1_ != held0_) {
      std::swap(upper_, lower_);
    } else {
      draw(j0, upper_);
    }
    if (j1 != j0) draw(j1, lower_);
    held0_ = j0;
    held1_ = j1;
  }
  const float* upper() const { return upper_.data(); }
  // The last grid row interpolates with itself.
  const float* lower() const { return held1_ == held0_ ? upper_.data() : lower_.data(); }

 private:
  void draw(std::uint32_t j, std::vector<float>& out) const {
    const te_image::generator::Generator noise{te_image::generator::Noise{true, false, 1.0f, {}}};
    // The bound is inclusive: cols cells have cols + 1 points, so out must hold 3 * (cols + 1)
    // floats, as render allocates.
    for (std::uint32_t k = 0; k <= grid_.cols; ++k) {
      const auto n = noise.pixel(k, j, grid_.cols + 1, grid_.rows + 1, seed_);
      out[3 * k] = n.r;
      out[3 * k + 1] = n.g;
      out[3 * k + 2] = n.b;
    }
  }

  Grid grid_;
  std::uint64_t seed_;
  std::vector<float> upper_, lower_;
  // No real grid row has this number, since the row count is capped below it, so the first reach
  // has to draw.
  std::uint32_t held0_ = UINT32_MAX, held1_ = UINT32_MAX;
};

}  // namespace

std::expected<kernel::Frame, kernel::ImageError> Grain::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const auto& t = request.time;
  const float A = detail::narrow(std::clamp(amount_.sample(t), 0.0, 1.0));
  if (A == 0.0f) return **in;
  const float c = detail::narrow(std::clamp(colour_.sample(t), 0.0, 1.0));
  const kernel::Frame& frame = **in;
  const std::uint32_t w = frame.size().width;
  const Grid grid = Grid::of(size_.sample(t), w, frame.size().height);
  auto upper = detail::scratch(std::size_t{grid.cols + 1u} * 3);
  if (!upper) return std::unexpected(upper.error());
  auto lower = detail::scratch(std::size_t{grid.cols + 1u} * 3);
  if (!lower) return std::unexpected(lower.error());
  // Per column: the two grid columns and the fraction between them, once per render.
  auto x0s = detail::scratch(w), fxs = detail::scratch(w);
  // Two arrays of w floats at 4 bytes each make the 8 bytes per column that the error reports.
  if (!x0s || !fxs) return std::unexpected(detail::out_of_memory(std::uint64_t{w} * 8));
  for (std::uint32_t x = 0; x < w; ++x) {
    // The clamp keeps rounding from stepping past the last grid column. At that column the
    // fraction is 0 and k1 below equals k0, so the read stays inside the row.
    const float gx = std::clamp(static_cast<float>(x) / grid.cell, 0.0f, static_cast<float>(grid.cols));
    const float x0 = std::floor(gx);
    (*x0s)[x] = x0;
    (*fxs)[x] = gx - x0;
  }
  GridRows rows(grid, request.seed, std::move(*upper), std::move(*lower));
  return detail::guarded(frame, [&]() {
    return detail::each_row(frame, request, [&](std::uint32_t y, std::span<float> row) {
      const float gy = std::clamp(static_cast<float>(y) / grid.cell, 0.0f, static_cast<float>(grid.rows));
      const float y0 = std::floor(gy);
      const float fy = gy - y0;
      const auto j0 = static_cast<std::uint32_t>(y0);
      // Must come before upper() and lower(), because a swap or a draw changes what those pointers
      // show.
      rows.reach(j0, std::min(j0 + 1, grid.rows));
      const float* top = rows.upper();
      const float* bottom = rows.lower();
      for (std::uint32_t x = 0; x < w; ++x) {
        const auto k0 = static_cast<std::uint32_t>((*x0s)[x]);
        const std::uint32_t k1 = std::min(k0 + 1, grid.cols);
        const float fx = (*fxs)[x];
        float n[3];
        for (int ch = 0; ch < 3; ++ch) {
          const float p00 = top[3 * k0 + ch], p10 = top[3 * k1 + ch];
          const float p01 = bottom[3 * k0 + ch], p11 = bottom[3 * k1 + ch];
          // Interpolates along x on both grid rows, then along y between the two results. Corner
          // values 0 and 1 with fx = 0.25 give 0.25.
          const float upper_n = p00 + (p10 - p00) * fx;
          const float lower_n = p01 + (p11 - p01) * fx;
          n[ch] = upper_n + (lower_n - upper_n) * fy;
        }
        const float m = n[0];
        // Blends from one shared noise value to three separate ones: c = 0 gives all channels
        // n[0], and c = 1 gives each its own.
        const float g[3] = {m, m + (n[1] - m) * c, m + (n[2] - m) * c};
        float* px = &row[4 * x];
        const float alpha = px[3];
        const float l =
            alpha > 0.0001f ? (detail::luma_r * px[0] + detail::luma_g * px[1] + detail::luma_b * px[2]) / alpha : 0.0f;
        // Black gets half the strength of white. For l = 0.5, A = 0.2 and alpha 1 this is 0.75 *
        // 0.2 = 0.15. Luma is taken with alpha divided out, and the factor alpha then fits the
        // noise to premultiplied colour, so a pixel with alpha 0 gains nothing.
        const float strength = (std::clamp(l, 0.0f, 1.0f) * 0.5f + 0.5f) * A * alpha;
        px[0] = px[0] + strength * g[0];
        px[1] = px[1] + strength * g[1];
        px[2] = px[2] + strength * g[2];
      }
    });
  });
}

}  // namespace te_fx::colour::grain
