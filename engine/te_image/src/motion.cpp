/*
 * Estimates how far one picture is shifted and turned against another by phase correlation.
 * Patch::reduce averages a picture down to a small square grid. between then calls shift for the
 * whole grid and again for nine overlapping blocks, and derives the angle from what the blocks
 * move beyond the whole. shift removes the mean, applies a window, transforms with fft2 and
 * refines the correlation peak with subsample. fft and fft2 overwrite their arguments; the other
 * functions leave their input untouched.
 */
#include "te_image/motion.hpp"

#include <algorithm>
#include <cmath>

#include "te_image/detail/check.hpp"

namespace te_image::motion {

namespace {
constexpr float two_pi = 6.2831855f;
}

std::expected<Patch, error::ImageError> Patch::reduce(std::span<const float> s, std::uint32_t a, std::uint32_t b) {
  // Dividing instead of multiplying a by b avoids a 32-bit overflow, and testing a for zero first
  // guards the division.
  if (a == 0 || b == 0 || s.size() / a < b) return std::unexpected(error::InvalidParameter{"plane"});
  Patch p;
  p.values.resize(std::size_t{patch_side} * patch_side);
  // Gives the half-open range of source samples behind one output cell, at least one sample long.
  // With 128 cells, a length of 256 gives cell 1 the range 2 to 4, while a length of 100 gives it
  // 0 to 1, so samples repeat when the source is smaller.
  auto span_of = [](std::uint64_t len, std::uint32_t o) {
    const std::uint64_t c0 = len * o / patch_side;
    const std::uint64_t c1 = std::min<std::uint64_t>(len, std::max<std::uint64_t>(len * (o + 1) / patch_side, c0 + 1));
    return std::pair{c0, c1};
  };
  for (std::uint32_t oy = 0; oy < patch_side; ++oy) {
    const auto [r0, r1] = span_of(b, oy);
    for (std::uint32_t ox = 0; ox < patch_side; ++ox) {
      const auto [c0, c1] = span_of(a, ox);
      float sum = 0.0f;
      for (std::uint64_t r = r0; r < r1; ++r)
        for (std::uint64_t c = c0; c < c1; ++c) sum += s[r * a + c];
      p.values[std::size_t{oy} * patch_side + ox] = sum / static_cast<float>((r1 - r0) * (c1 - c0));
    }
  }
  return p;
}

// A Hann window: weights fall to 0 at the borders, so the jump between opposite edges, which the
// periodic transform sees as neighbours, does not pass for picture content. n = 1 would divide by
// zero.
std::vector<float> windowed(std::span<const float> v, std::uint32_t n) {
  detail::check(v.size() >= std::size_t{n} * n && n >= 2, "window over a grid smaller than its side");
  std::vector<float> w(n), out(std::size_t{n} * n);
  for (std::uint32_t j = 0; j < n; ++j)
    w[j] = 0.5f - 0.5f * std::cos(two_pi * static_cast<float>(j) / static_cast<float>(n - 1));
  for (std::uint32_t j = 0; j < n; ++j)
    for (std::uint32_t k = 0; k < n; ++k) out[std::size_t{j} * n + k] = v[std::size_t{j} * n + k] * w[k] * w[j];
  return out;
}

std::vector<float> without_mean(std::span<const float> v, std::size_t count) {
  detail::check(v.size() >= count && count != 0, "mean over an empty grid");
  // Summed in double, since a long float sum loses small terms.
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += v[i];
  const float mean = static_cast<float>(sum / static_cast<double>(count));
  std::vector<float> out(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(count));
  for (float& x : out) x -= mean;
  return out;
}

// In-place radix-2 transform. The inverse divides by n, so a forward and an inverse pass give back
// the input up to rounding.
void fft(std::span<float> re, std::span<float> im, bool inverse) {
  const std::size_t n = re.size();
  detail::check(im.size() == n && n != 0 && (n & (n - 1)) == 0, "transform length not a power of two");
  // j is i with its bits reversed, stepped by carrying from the top bit down. For n = 8, 1 pairs
  // with 4 and 3 with 6; i < j swaps a pair once instead of twice.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (std::size_t m = 2; m <= n; m <<= 1) {
    const float theta = (inverse ? two_pi : -two_pi) / static_cast<float>(m);
    const float wr = std::cos(theta), wi = std::sin(theta);
    for (std::size_t start = 0; start < n; start += m) {
      float tr = 1.0f, ti = 0.0f;
      for (std::size_t k = 0; k < m / 2; ++k) {
        const std::size_t p = start + k, q = p + m / 2;
        const float xr = tr * re[q] - ti * im[q], xi = tr * im[q] + ti * re[q];
        re[q] = re[p] - xr;
        im[q] = im[p] - xi;
        re[p] += xr;
        im[p] += xi;
        // Turns the factor by one more step of theta, which spares a sine and cosine per
        // butterfly.
        const float nr = tr * wr - ti * wi;
        ti = tr * wi + ti * wr;
        tr = nr;
      }
    }
  }
  if (inverse) {
    const float s = 1.0f / static_cast<float>(n);
    for (std::size_t i = 0; i < n; ++i) {
      re[i] *= s;
      im[i] *= s;
    }
  }
}

void fft2(std::span<float> re, std::span<float> im, std::uint32_t n, bool inverse) {
  detail::check(re.size() == std::size_t{n} * n && im.size() == re.size(), "complex image of another side");
  for (std::uint32_t r = 0; r < n; ++r) fft(re.subspan(std::size_t{r} * n, n), im.subspan(std::size_t{r} * n, n), inverse);
  // fft needs contiguous values, so each column is copied out, transformed and written back after
  // the rows are done.
  std::vector<float> cr(n), ci(n);
  for (std::uint32_t c = 0; c < n; ++c) {
    for (std::uint32_t r = 0; r < n; ++r) {
      cr[r] = re[std::size_t{r} * n + c];
      ci[r] = im[std::size_t{r} * n + c];
    }
    fft(cr, ci, inverse);
    for (std::uint32_t r = 0; r < n; ++r) {
      re[std::size_t{r} * n + c] = cr[r];
      im[std::size_t{r} * n + c] = ci[r];
    }
  }
}

float subsample(std::span<const float> g, std::uint32_t n, std::uint32_t x, std::uint32_t y, bool horizontal) {
  const float p = g[std::size_t{y} * n + x];
  float l, r;
  // Neighbours wrap around the edge because the correlation is periodic. Adding n before
  // subtracting 1 keeps the unsigned index from going below zero.
  if (horizontal) {
    l = g[std::size_t{y} * n + (x + n - 1) % n];
    r = g[std::size_t{y} * n + (x + 1) % n];
  } else {
    l = g[std::size_t{(y + n - 1) % n} * n + x];
    r = g[std::size_t{(y + 1) % n} * n + x];
  }
  if (p <= 1e-12f) return 0.0f;
  // The vertex of the parabola through the peak and its two neighbours: centred, so equal
  // neighbours (the broad peak of identical pictures) give exactly 0.
  const float curve = l - 2.0f * p + r;
  if (!(curve < 0.0f)) return 0.0f;
  // Neighbours equal but for the transform's rounding are equal.
  if (std::abs(l - r) <= 1e-4f * p) return 0.0f;
  // The result leans towards the larger neighbour: l = 0.2, p = 1 and r = 0.6 give a curve of -1.2
  // and an offset of about 0.17.
  const float off = (l - r) / (2.0f * curve);
  return std::clamp(off, -0.5f, 0.5f);
}

// Returns, in cells, how far the content of a has moved in b. Content moved 3 columns to the right
// puts the peak at n - 3; unwrapping makes that -3, and the final sign change returns 3.
Shift shift(std::span<const float> a, std::span<const float> b, std::uint32_t n) {
  const std::size_t nn = std::size_t{n} * n;
  // Pictures have a large mean brightness; left in, its DC term dwarfs every other frequency and the
  // relative magnitude cut below then removes them all, so no motion is ever found. Correlate the
  // patches' variations only.
  std::vector<float> are = windowed(without_mean(a, nn), n), bre = windowed(without_mean(b, nn), n),
                     aim(nn, 0.0f), bim(nn, 0.0f), mag(nn);
  fft2(are, aim, n, false);
  fft2(bre, bim, n, false);
  float top = 0.0f;
  for (std::size_t i = 0; i < nn; ++i) {
    const float re = are[i] * bre[i] + aim[i] * bim[i];
    const float im = aim[i] * bre[i] - are[i] * bim[i];
    are[i] = re;
    aim[i] = im;
    mag[i] = std::hypot(re, im);
    top = std::max(top, mag[i]);
  }
  for (std::size_t i = 0; i < nn; ++i) {
    // Nearly empty frequencies carry rounding noise as phase, which the division would raise to
    // full weight. The <= also catches flat patches, where top is 0 and the division would be 0 /
    // 0.
    if (mag[i] <= 0.001f * top) {
      are[i] = 0.0f;
      aim[i] = 0.0f;
    } else {
      are[i] /= mag[i];
      aim[i] /= mag[i];
    }
  }
  fft2(are, aim, n, true);
  std::size_t best = 0;
  for (std::size_t i = 1; i < nn; ++i)
    if (are[i] > are[best]) best = i;
  const auto px = static_cast<std::uint32_t>(best % n), py = static_cast<std::uint32_t>(best / n);
  float sx = static_cast<float>(px) + subsample(are, n, px, py, true);
  float sy = static_cast<float>(py) + subsample(are, n, px, py, false);
  if (sx > n / 2.0f) sx -= static_cast<float>(n);
  if (sy > n / 2.0f) sy -= static_cast<float>(n);
  return {-sx, -sy};
}

Motion between(const Patch& A, const Patch& B) {
  const Shift g = shift(A.values, B.values, patch_side);
  float num = 0.0f, den = 0.0f;
  std::vector<float> ba(64 * 64), bb(64 * 64);
  for (std::uint32_t by : {0u, 32u, 64u})
    for (std::uint32_t bx : {0u, 32u, 64u}) {
      for (std::uint32_t r = 0; r < 64; ++r)
        for (std::uint32_t c = 0; c < 64; ++c) {
          ba[r * 64 + c] = A.values[(by + r) * patch_side + bx + c];
          bb[r * 64 + c] = B.values[(by + r) * patch_side + bx + c];
        }
      const Shift s = shift(ba, bb, 64);
      const float x = static_cast<float>(bx) - 32.0f, y = static_cast<float>(by) - 32.0f;
      // A small turn by angle t moves the point (x, y) by (-t * y, t * x), so this is the
      // least-squares fit of t over the nine blocks. A block centred at x = 32, y = 0 with a
      // leftover dy of 0.32 speaks for 0.01 radians. The whole-grid shift is taken off first so
      // that plain movement does not count as turning.
      num += (s.dy - g.dy) * x - (s.dx - g.dx) * y;
      den += x * x + y * y;
    }
  const float rot = den > 1e-6f ? num / den : 0.0f;
  // Shifts become fractions of the grid side, so 6.4 cells give 0.05, independent of the picture
  // size.
  return {g.dx / 128.0f, g.dy / 128.0f, rot};
}

}  // namespace te_image::motion
