/*
 * Converts colours between two colour spaces as a fixed sequence: expand limited range, decode
 * each channel, multiply by a 3×3 matrix, encode each channel, compress to limited range. Building
 * a transform works out the matrix in double precision and sets flags that let later calls skip
 * steps without effect. The sequence exists twice, over channel slices and on single pixels, so a
 * change to one form belongs in the other too. Frame conversion divides colour by alpha before the
 * sequence and multiplies it back afterwards, because the curves are not linear.
 */
#include "te_image/transform.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "te_image/messages.hpp"
#include "te_image/convert.hpp"
#include "te_image/frame.hpp"
#include "te_image/pool.hpp"
#include "te_image/rows.hpp"
#include "te_time/numeric.hpp"

namespace te_image::transform {

namespace {

using te_time::numeric::clamp_crossing;
using te_time::numeric::saturating_cast;

// Curves computed on the magnitude get their sign back here, which makes them odd functions. A
// negative zero or NaN in x counts as not negative.
inline float with_sign(float r, float x) { return x < 0.0f ? -r : r; }

// The limits keep the biased exponent that fast_exp2 builds within 1 to 254, so the scale is a
// normal float and not zero, infinity or a wrapped bit pattern.
inline float exp2_clamped(float z) { return fast_exp2(clamp_crossing(z, -126.0f, 127.0f)); }

inline float srgb_decode(float x) {
  const float a = std::fabs(x);
  // The two branches meet at the threshold: 0.040449936 / 12.92 is about 0.0031308, which is the
  // switch point in srgb_encode. Change both thresholds together.
  const float r = a <= 0.040449936f ? a / 12.92f : fast_pow((a + 0.055f) / 1.055f, 2.4f);
  return with_sign(r, x);
}
inline float srgb_encode(float x) {
  const float a = std::fabs(x);
  const float r = a <= 0.0031308f ? 12.92f * a : 1.055f * fast_pow(a, 0.41666666f) - 0.055f;
  return with_sign(r, x);
}
inline float hlg_decode(float x) {
  const float a = std::fabs(x);
  // The factor 1.442695 is 1 / ln 2 and turns a natural exponential into a power of two. At a =
  // 0.5 the square branch gives 0.25 / 3 = 0.0833333, where hlg_encode switches branch.
  const float r =
      a <= 0.5f ? a * a / 3.0f : (exp2_clamped((a - 0.5599107f) / 0.17883277f * 1.442695f) + 0.28466892f) / 12.0f;
  return with_sign(r, x);
}
inline float hlg_encode(float x) {
  const float a = std::fabs(x);
  // Multiplying by 0.6931472, which is ln 2, turns the base-two logarithm into a natural one. The
  // logarithm branch starts above 1/12, where its argument is already about 0.715 and so stays
  // positive.
  const float r = a <= 0.083333336f ? std::sqrt(3.0f * a)
                                    : 0.17883277f * 0.6931472f * fast_log2(12.0f * a - 0.28466892f) + 0.5599107f;
  return with_sign(r, x);
}
inline float acescct_decode(float x) {
  // No sign mirroring here: negative and small values stay on the straight line, so 0.07290553
  // decodes to 0 and lower codes to negative light.
  return x <= 0.15525115f ? (x - 0.07290553f) / 10.540238f : exp2_clamped(17.52f * x - 9.72f);
}
inline float acescct_encode(float x) {
  // Both branches agree at the switch: for x = 0.0078125 the line gives about 0.15525, and the
  // logarithm gives (-7 + 9.72) / 17.52, also about 0.15525. That is the threshold acescct_decode
  // uses.
  return x <= 0.0078125f ? 10.540238f * x + 0.07290553f : (fast_log2(x) + 9.72f) / 17.52f;
}

// With column vectors the product applies b first and then a, so the order of the arguments
// matters to callers.
Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return r;
}

// Adjugate divided by determinant. A matrix that can't be inverted yields the identity instead of
// an error, so callers get no sign of it.
Matrix3 invert(const Matrix3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  // The negated comparison also catches a NaN determinant, which a plain less-than test would let
  // through.
  if (!(std::fabs(det) >= 2.220446049250313e-16)) return Matrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  Matrix3 r{};
  r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

// Scales a chromaticity to Y = 1; y must not be zero. For x = 0.3127, y = 0.3290 the result is
// about (0.9505, 1, 1.0891).
std::array<double, 3> xyz_of(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

std::array<double, 3> apply3(const Matrix3& m, const std::array<double, 3>& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

constexpr Matrix3 bradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
// Stored inverse of the matrix above; the two must change together, or adaptation would shift
// colours even between nearly equal white points.
constexpr Matrix3 bradford_inverse{{{0.9869929054667123, -0.14705425642099013, 0.15996265166373122},
                                    {0.43230526972339456, 0.5183602715367776, 0.0492912282128556},
                                    {-0.008528664575177328, 0.04004282165408487, 0.9684866957875501}}};

// Maps 0.0625 to 0 and 0.91796875 to 1. Values outside that interval are not clamped, so they go
// below 0 or above 1 and compress can restore them.
inline void expand(std::span<float> v) {
  for (float& x : v) x = (x - 0.0625f) / 0.85546875f;
}
inline void compress(std::span<float> v) {
  for (float& x : v) x = x * 0.85546875f + 0.0625f;
}

}  // namespace

// Splits the float into exponent and mantissa and adds the logarithm of the mantissa from a short
// series. Zero, negative and subnormal input is raised to the smallest normal float, giving -126
// rather than minus infinity.
float fast_log2(float v) {
  v = v < 1.17549435e-38f ? 1.17549435e-38f : v;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  int exponent = static_cast<int>((bits >> 23) & 0xffu) - 127;
  float t = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);
  // Halving large mantissas centres t around 1, between about 0.707 and 1.414, where the series is
  // accurate. For v = 3, t = 1.5 becomes 0.75 and the exponent goes from 1 to 2: 2 - 0.415 =
  // 1.585.
  if (t > 1.4142135f) {
    t *= 0.5f;
    exponent += 1;
  }
  // ln t equals 2 · atanh(u) for this u, and 2.88539 is 2 / ln 2, so the odd powers of u below
  // give log2 t directly.
  const float u = (t - 1.0f) / (t + 1.0f);
  const float u2 = u * u;
  return static_cast<float>(exponent) +
         2.88539f * u * (1.0f + u2 * (0.33333334f + u2 * (0.2f + u2 * (0.14285715f + u2 * 0.11111111f))));
}

// Computes 2^z as 2^n times 2^f, with n the nearest integer and f the rest within half a unit. For
// z = 3.3 this is 8 × 2^0.3, about 9.85.
float fast_exp2(float z) {
  // Adding 1.5 × 2^23 leaves no fraction bits in the sum, so subtracting it again yields z rounded
  // to an integer. Floating-point reassociation by the compiler would cancel the two steps and
  // break this.
  const float n = (z + 12582912.0f) - 12582912.0f;
  const float f = z - n;
  // n lies in [-126, 127] for the callers' clamped exponents; NaN gives 0 and keeps NaN in f.
  const int ni = saturating_cast<int>(static_cast<double>(clamp_crossing(n, -126.0f, 127.0f)));
  const float scale = std::bit_cast<float>(static_cast<std::uint32_t>(ni + 127) << 23);
  const float p =
      1.0f + f * (0.6931472f + f * (0.2402265f + f * (0.05550411f + f * (0.009618129f + f * (0.0013333558f + f * 0.0001540353f)))));
  return scale * p;
}

// A zero base is not special: the logarithm takes it as the smallest normal float, so 0 to the
// power 0.41666666 gives about 2^-52.5 instead of 0. Negative bases must be made positive by the
// caller.
float fast_pow(float v, float e) { return exp2_clamped(e * fast_log2(v)); }

// Signal 1 decodes to 100, since the result is scaled by 10000 / 100; pq_encode applies the
// inverse scale. Both use std::pow, not fast_pow.
float pq_decode(float x) {
  const float a = std::pow(std::fabs(x), 0.012683313f);
  const float b = 18.8515625f - 18.6875f * a;
  // For magnitudes above roughly 1.99 the denominator reaches zero or turns negative; returning
  // zero avoids a division by zero and a fractional power of a negative number.
  if (b <= 0.0f) return with_sign(0.0f, x);
  const float num = a - 0.8359375f > 0.0f ? a - 0.8359375f : 0.0f;
  return with_sign(std::pow(num / b, 6.277395f) * 10000.0f / 100.0f, x);
}

float pq_encode(float x) {
  const float y = std::fabs(x) * 100.0f / 10000.0f;
  // As y comes from a magnitude, this test matters only for NaN, which is encoded like 0.
  const float b = std::pow(y > 0.0f ? y : 0.0f, 0.1593017578125f);
  return with_sign(std::pow((18.8515625f * b + 0.8359375f) / (18.6875f * b + 1.0f), 78.84375f), x);
}

float Curve::apply(float x) const {
  switch (kind) {
    case Kind::Identity: return x;
    case Kind::Power: return with_sign(fast_pow(std::fabs(x), exponent), x);
    case Kind::SrgbDecode: return srgb_decode(x);
    case Kind::SrgbEncode: return srgb_encode(x);
    case Kind::HlgDecode: return hlg_decode(x);
    case Kind::HlgEncode: return hlg_encode(x);
    case Kind::AcesCctDecode: return acescct_decode(x);
    case Kind::AcesCctEncode: return acescct_encode(x);
    // A Function curve without a pointer passes values through unchanged.
    case Kind::Function: return function != nullptr ? function(x) : x;
  }
  return x;
}

void Curve::apply_slice(std::span<float> values) const {
  if (kind == Kind::Identity) return;
  // Four values per step with the scalar formulas, so both forms agree to the bit.
  std::size_t i = 0;
  const std::size_t n = values.size();
  for (; i + 4 <= n; i += 4) {
    float lane[4] = {values[i], values[i + 1], values[i + 2], values[i + 3]};
    for (float& v : lane) v = apply(v);
    std::memcpy(&values[i], lane, sizeof lane);
  }
  for (; i < n; ++i) values[i] = apply(values[i]);
}

Curve decoder(TransferFunction t) {
  switch (t) {
    case TransferFunction::Bt1886: return Curve::power(2.4f);
    case TransferFunction::Srgb: return Curve::of(Curve::Kind::SrgbDecode);
    case TransferFunction::Linear: return Curve::identity();
    case TransferFunction::Pq: return Curve::from_function(&pq_decode);
    case TransferFunction::Hlg: return Curve::of(Curve::Kind::HlgDecode);
    case TransferFunction::AcesCct: return Curve::of(Curve::Kind::AcesCctDecode);
  }
  return Curve::identity();
}

Curve encoder(TransferFunction t) {
  switch (t) {
    // The exponent is 1 / 2.4, the inverse of the power decoder uses; each pair of cases in the
    // two functions has to stay inverse, because a transform may decode and encode with the same
    // transfer.
    case TransferFunction::Bt1886: return Curve::power(0.41666666f);
    case TransferFunction::Srgb: return Curve::of(Curve::Kind::SrgbEncode);
    case TransferFunction::Linear: return Curve::identity();
    case TransferFunction::Pq: return Curve::from_function(&pq_encode);
    case TransferFunction::Hlg: return Curve::of(Curve::Kind::HlgEncode);
    case TransferFunction::AcesCct: return Curve::of(Curve::Kind::AcesCctEncode);
  }
  return Curve::identity();
}

// The columns of P are the primaries at Y = 1. Solving P · s = white gives the weight of each
// primary, and scaling the columns by s makes RGB (1, 1, 1) land exactly on the white point.
Matrix3 rgb_to_xyz(Primaries p) {
  const auto& c = colour::chromaticities(p);
  const auto r = xyz_of(c.rx, c.ry), g = xyz_of(c.gx, c.gy), b = xyz_of(c.bx, c.by);
  const Matrix3 P{{{r[0], g[0], b[0]}, {r[1], g[1], b[1]}, {r[2], g[2], b[2]}}};
  const auto s = apply3(invert(P), xyz_of(c.wx, c.wy));
  Matrix3 out = P;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) out[row][col] = P[row][col] * s[col];
  return out;
}

ColourTransform ColourTransform::make(const ColourSpace& from, const ColourSpace& to) {
  ColourTransform t;
  Matrix3 a = rgb_to_xyz(from.primaries);
  const auto& cs = colour::chromaticities(from.primaries);
  const auto& cd = colour::chromaticities(to.primaries);
  // Adaptation is needed only when the white points differ. Read from right to left, the product
  // below goes to the Bradford space, scales each component by the target-to-source white ratio
  // and comes back.
  if (cs.wx != cd.wx || cs.wy != cd.wy) {
    const auto rs = apply3(bradford, xyz_of(cs.wx, cs.wy));
    const auto rd = apply3(bradford, xyz_of(cd.wx, cd.wy));
    const Matrix3 diag{{{rd[0] / rs[0], 0, 0}, {0, rd[1] / rs[1], 0}, {0, 0, rd[2] / rs[2]}}};
    a = multiply(multiply(multiply(bradford_inverse, diag), bradford), a);
  }
  const Matrix3 m = multiply(invert(rgb_to_xyz(to.primaries)), a);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.matrix[static_cast<std::size_t>(3 * i + j)] = static_cast<float>(m[i][j]);
  t.decode = from.transfer;
  t.encode = to.transfer;
  t.input_range = from.range;
  t.output_range = to.range;
  t.same_primaries = from.primaries == to.primaries;
  // With equal primaries and transfer, decoding, matrix and encoding cancel out, leaving just the
  // range steps. Limited to full range in one space is therefore affine but not identity.
  t.affine = t.same_primaries && from.transfer == to.transfer;
  t.identity = t.affine && from.range == to.range;
  return t;
}

void ColourTransform::channels_with(const Curve& dc, const Curve& ec, std::span<float> red, std::span<float> green,
                                    std::span<float> blue) const {
  if (identity) return;
  if (input_range == SignalRange::Limited) {
    expand(red);
    expand(green);
    expand(blue);
  }
  if (!affine) {
    dc.apply_slice(red);
    dc.apply_slice(green);
    dc.apply_slice(blue);
    if (!same_primaries) {
      // The slices may differ in length: the matrix covers only the positions all three have,
      // while the curves and range steps run over each whole slice.
      const std::size_t n = std::min({red.size(), green.size(), blue.size()});
      const auto& m = matrix;
      for (std::size_t i = 0; i < n; ++i) {
        const float r = red[i], g = green[i], b = blue[i];
        red[i] = m[0] * r + m[1] * g + m[2] * b;
        green[i] = m[3] * r + m[4] * g + m[5] * b;
        blue[i] = m[6] * r + m[7] * g + m[8] * b;
      }
    }
    ec.apply_slice(red);
    ec.apply_slice(green);
    ec.apply_slice(blue);
  }
  if (output_range == SignalRange::Limited) {
    compress(red);
    compress(green);
    compress(blue);
  }
}

void ColourTransform::apply_channels(std::span<float> red, std::span<float> green, std::span<float> blue) const {
  if (identity) return;
  channels_with(decoder(decode), encoder(encode), red, green, blue);
}

// Does not test identity itself; apply returns before reaching it in that case.
void ColourTransform::pixel_with(const Curve& dc, const Curve& ec, float& r, float& g, float& b) const {
  if (input_range == SignalRange::Limited) {
    r = (r - 0.0625f) / 0.85546875f;
    g = (g - 0.0625f) / 0.85546875f;
    b = (b - 0.0625f) / 0.85546875f;
  }
  if (!affine) {
    r = dc.apply(r);
    g = dc.apply(g);
    b = dc.apply(b);
    if (!same_primaries) {
      const auto& m = matrix;
      const float r0 = r, g0 = g, b0 = b;
      r = m[0] * r0 + m[1] * g0 + m[2] * b0;
      g = m[3] * r0 + m[4] * g0 + m[5] * b0;
      b = m[6] * r0 + m[7] * g0 + m[8] * b0;
    }
    r = ec.apply(r);
    g = ec.apply(g);
    b = ec.apply(b);
  }
  if (output_range == SignalRange::Limited) {
    r = r * 0.85546875f + 0.0625f;
    g = g * 0.85546875f + 0.0625f;
    b = b * 0.85546875f + 0.0625f;
  }
}

std::expected<frame::Frame, ImageError> ColourTransform::apply(const frame::Frame& frame,
                                                                const pool::FramePool& pool) const {
  using format::PixelFormat;
  const PixelFormat fmt = frame.format();
  // The format is checked before the identity shortcut, so a frame that is not RGBA fails even
  // when the transform would change nothing.
  if (!format::is_rgba(fmt)) return std::unexpected(error::UnsupportedFormat{fmt, messages::wanted_rgb_frame});
  if (identity) return frame;
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  auto out = pool.acquire(fmt, frame.size());
  if (!out) return std::unexpected(out.error());
  // The curves are chosen once per frame and only read by the row pieces.
  const Curve dc = decoder(decode), ec = encoder(encode);
  const frame::BufferRef& src = **cpu;
  const auto& sl = src.layout().planes[0];
  const auto& dl = out->layout().planes[0];
  const std::uint8_t* sbase = src.data() + sl.offset;
  std::uint8_t* dbase = out->data() + dl.offset;
  const std::uint32_t width = frame.size().width;
  rows::parallel_pieces(frame.size().height, [&](std::uint32_t begin, std::uint32_t end) {
    if (fmt == PixelFormat::Rgba32F) {
      // Scratch belongs to one piece and is reused for its rows, so pieces never write to each
      // other's channels.
      Channels ch;
      ch.resize(width);
      for (std::uint32_t y = begin; y < end; ++y) {
        const std::uint8_t* s = sbase + sl.stride * y;
        std::uint8_t* d = dbase + dl.stride * y;
        for (std::uint32_t x = 0; x < width; ++x) {
          float px[4];
          std::memcpy(px, s + 16u * x, sizeof px);
          const float a = px[3];
          // Zero, negative or NaN alpha has no usable colour to recover, so black is converted
          // instead and no division takes place. Otherwise a stored 0.25 at alpha 0.5 becomes 0.5
          // for the curves and is multiplied by 0.5 again below.
          const bool live = a > 0.0f;
          ch.red[x] = live ? px[0] / a : 0.0f;
          ch.green[x] = live ? px[1] / a : 0.0f;
          ch.blue[x] = live ? px[2] / a : 0.0f;
          ch.alpha[x] = a;
        }
        channels_with(dc, ec, ch.red, ch.green, ch.blue);
        for (std::uint32_t x = 0; x < width; ++x) {
          const float a = ch.alpha[x];
          const float px[4] = {ch.red[x] * a, ch.green[x] * a, ch.blue[x] * a, a};
          std::memcpy(d + 16u * x, px, sizeof px);
        }
      }
      return;
    }
    std::vector<float> hub = rows::hub_row(width);
    for (std::uint32_t y = begin; y < end; ++y) {
      convert::read_hub_slice(std::span(sbase + sl.stride * y, static_cast<std::size_t>(sl.row_length())), fmt, 4,
                              width, hub);
      for (std::uint32_t x = 0; x < width; ++x) {
        float* p = &hub[4u * x];
        const float a = p[3];
        // Opaque pixels skip the division and the later multiplication, which would leave them
        // unchanged. NaN alpha compares unequal to 1 and so takes the guarded path.
        if (a != 1.0f) {
          const bool live = a > 0.0f;
          p[0] = live ? p[0] / a : 0.0f;
          p[1] = live ? p[1] / a : 0.0f;
          p[2] = live ? p[2] / a : 0.0f;
        }
        pixel_with(dc, ec, p[0], p[1], p[2]);
        if (a != 1.0f) {
          p[0] *= a;
          p[1] *= a;
          p[2] *= a;
        }
      }
      convert::write_hub_slice(std::span(dbase + dl.stride * y, static_cast<std::size_t>(dl.row_length())), fmt, 4,
                               width, hub);
    }
  });
  return std::move(*out).freeze(frame.pts());
}

}  // namespace te_image::transform
