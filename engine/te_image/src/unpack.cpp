#include "te_image/unpack.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "te_image/messages.hpp"
#include "te_image/rows.hpp"
#include "te_time/numeric.hpp"
#include "vector_loops.hpp"

namespace te_image::unpack {

namespace {

using format::PixelFormat;

bool decoder_format(PixelFormat f) {
  switch (f) {
    case PixelFormat::Grey8:
    case PixelFormat::Grey16:
    case PixelFormat::Nv12:
    case PixelFormat::P010:
    case PixelFormat::Yuv420P:
    case PixelFormat::Yuv422P:
    case PixelFormat::Yuv444P: return true;
    default: return false;
  }
}

// Split by container and step so that each loop is a plain run the compiler can vectorise.
TE_IMAGE_WIDE_LOOP void read_codes(const std::uint8_t* __restrict row, std::uint32_t step, std::uint32_t first,
                                   std::uint32_t shift, bool wide, float* __restrict dst, std::uint32_t count) {
  if (wide) {
    const std::uint8_t* base = row + 2 * std::size_t{first};
    if (step == 1) {
      for (std::uint32_t k = 0; k < count; ++k) {
        std::uint16_t v;
        std::memcpy(&v, base + 2 * std::size_t{k}, 2);
        dst[k] = static_cast<float>(v >> shift);
      }
    } else {
      for (std::uint32_t k = 0; k < count; ++k) {
        std::uint16_t v;
        std::memcpy(&v, base + 2 * std::size_t{k} * step, 2);
        dst[k] = static_cast<float>(v >> shift);
      }
    }
  } else {
    const std::uint8_t* base = row + first;
    if (step == 1) {
      for (std::uint32_t k = 0; k < count; ++k) dst[k] = static_cast<float>(base[k]);
    } else {
      for (std::uint32_t k = 0; k < count; ++k) dst[k] = static_cast<float>(base[std::size_t{k} * step]);
    }
  }
}

// Both halves of an interleaved Cb-Cr row at once (what two step-2 reads give), in one pass.
TE_IMAGE_WIDE_LOOP void read_code_pairs(const std::uint8_t* __restrict row, std::uint32_t shift, bool wide,
                                        float* __restrict cb, float* __restrict cr, std::uint32_t count) {
  if (wide) {
    for (std::size_t k = 0; k < count; ++k) {
      std::uint16_t a, b;
      std::memcpy(&a, row + 4 * k, 2);
      std::memcpy(&b, row + 4 * k + 2, 2);
      cb[k] = static_cast<float>(a >> shift);
      cr[k] = static_cast<float>(b >> shift);
    }
  } else {
    for (std::size_t k = 0; k < count; ++k) {
      cb[k] = static_cast<float>(row[2 * k]);
      cr[k] = static_cast<float>(row[2 * k + 1]);
    }
  }
}

// Two chroma rows read and blended in one pass, c0 × (1 − f) + c1 × f, as reading both rows and
// blending them afterwards would give. Interleaved rows give both halves at once.
template <class Code>
[[gnu::always_inline]] inline float code_at(const std::uint8_t* row, std::size_t k, std::uint32_t shift) {
  Code c;
  std::memcpy(&c, row + sizeof(Code) * k, sizeof c);
  return static_cast<float>(c >> shift);
}

template <class Code>
[[gnu::always_inline]] inline void blend_rows_in(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                                                 std::uint32_t shift, float f, float* __restrict cb,
                                                 float* __restrict cr, std::uint32_t count, bool pairs) {
  const float g = 1.0f - f;
  if (pairs) {
    for (std::size_t k = 0; k < count; ++k) {
      cb[k] = code_at<Code>(a, 2 * k, shift) * g + code_at<Code>(b, 2 * k, shift) * f;
      cr[k] = code_at<Code>(a, 2 * k + 1, shift) * g + code_at<Code>(b, 2 * k + 1, shift) * f;
    }
  } else {
    for (std::size_t k = 0; k < count; ++k) cb[k] = code_at<Code>(a, k, shift) * g + code_at<Code>(b, k, shift) * f;
  }
}

TE_IMAGE_WIDE_LOOP void blend_rows(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                                   std::uint32_t shift, bool wide, float f, float* __restrict cb, float* __restrict cr,
                                   std::uint32_t count, bool pairs) {
  if (wide)
    blend_rows_in<std::uint16_t>(a, b, shift, f, cb, cr, count, pairs);
  else
    blend_rows_in<std::uint8_t>(a, b, 0, f, cb, cr, count, pairs);
}

// Reads one plane row as float codes: every step-th sample from first, shifted right.
struct Samples {
  const std::uint8_t* row;
  std::uint32_t step;
  std::uint32_t first;
  std::uint32_t shift;
  bool wide;

  void read_row(float* dst, std::uint32_t count) const { read_codes(row, step, first, shift, wide, dst, count); }
};

inline std::uint8_t to8(float v) { return static_cast<std::uint8_t>(detail::round_code(v * 255.0f, 255.0f)); }

struct PixelConstants {
  float luma_offset, luma_scale, chroma_centre, chroma_scale, cr_k, cb_k, kr, kb, inv_kg;
};

// What the colour values made so far hold, kept as they are made: the largest exponent field
// (all ones only for infinity and NaN) and the smallest word with its sign flipped (0 only for -0).
// Alpha is always the constant 1, so the values are plain when these say so.
struct Tally {
  std::uint32_t top = 0, bottom = ~0u;
  void add(float v) {
    const auto w = std::bit_cast<std::uint32_t>(v);
    top = std::max(top, w & 0x7F800000u);
    bottom = std::min(bottom, w ^ 0x80000000u);
  }
  bool plain() const { return top != 0x7F800000u && bottom != 0; }
};

template <int N>
struct WordVec;
template <>
struct WordVec<4> {
  using type = std::uint32_t __attribute__((vector_size(16)));
};
template <>
struct WordVec<8> {
  using type = std::uint32_t __attribute__((vector_size(32)));
};

// The same over vectors of N floats, folded into a Tally at the end of a row.
template <int N>
struct TallyVec {
  using words = typename WordVec<N>::type;
  words hi{}, lo = words{} + ~0u;
  [[gnu::always_inline]] void add(typename detail::FloatVec<N>::type v) {
    const words w = reinterpret_cast<words>(v);
    const words e = w & 0x7F800000u;
    hi = hi > e ? hi : e;
    const words z = w ^ 0x80000000u;
    lo = lo < z ? lo : z;
  }
  [[gnu::always_inline]] void into(Tally& t) const {
    for (int i = 0; i < N; ++i) {
      t.top = std::max(t.top, hi[i]);
      t.bottom = std::min(t.bottom, lo[i]);
    }
  }
};

// One pixel from its luma, Cb and Cr codes, written as float RGBA with alpha 1.
[[gnu::always_inline]] inline void rgb_pixel(float luma, float cb, float cr, const PixelConstants& k, float* o,
                                             Tally& t) {
  const float yy = (luma - k.luma_offset) * k.luma_scale;
  const float u = (cb - k.chroma_centre) * k.chroma_scale;
  const float v = (cr - k.chroma_centre) * k.chroma_scale;
  const float r = yy + k.cr_k * v;
  const float b = yy + k.cb_k * u;
  const float g = (yy - k.kr * r - k.kb * b) * k.inv_kg;
  o[0] = r;
  o[1] = g;
  o[2] = b;
  o[3] = 1.0f;
  t.add(r);
  t.add(g);
  t.add(b);
}

// The colour matrix over one row of codes into float RGBA. 8-bit output quantises that float row
// afterwards, sample by sample, which keeps both loops simple enough to vectorise. Four pixels are
// computed as vectors of R, G, B and transposed into four RGBA pixels for the store.
TE_IMAGE_WIDE_LOOP void rgb_row(const float* __restrict luma, const float* __restrict cbr,
                                              const float* __restrict crr, std::size_t width, const PixelConstants& k,
                                              float* __restrict of, Tally& t) {
  using v4 = float __attribute__((vector_size(16)));
  typedef float v4u __attribute__((vector_size(16), aligned(4)));
  const float lo = k.luma_offset, ls = k.luma_scale, cc = k.chroma_centre, cs = k.chroma_scale;
  const float cr_k = k.cr_k, cb_k = k.cb_k, kr = k.kr, kb = k.kb, inv_kg = k.inv_kg;
  TallyVec<4> seen;
  std::size_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const v4 yy = (*reinterpret_cast<const v4u*>(luma + x) - lo) * ls;
    const v4 cb = (*reinterpret_cast<const v4u*>(cbr + x) - cc) * cs;
    const v4 cr = (*reinterpret_cast<const v4u*>(crr + x) - cc) * cs;
    const v4 r = yy + cr_k * cr;
    const v4 b = yy + cb_k * cb;
    const v4 g = (yy - kr * r - kb * b) * inv_kg;
    detail::store_rgba<4>(of + 4 * x, r, g, b, v4{1.0f, 1.0f, 1.0f, 1.0f});
    seen.add(r);
    seen.add(g);
    seen.add(b);
  }
  seen.into(t);
  for (; x < width; ++x) rgb_pixel(luma[x], cbr[x], crr[x], k, of + 4 * x, t);
}

// Alpha is 1.0 in the float row and so becomes 255.
TE_IMAGE_WIDE_LOOP void quantise_row(const float* __restrict hub, std::size_t count, std::uint8_t* __restrict out) {
  for (std::size_t k = 0; k < count; ++k) out[k] = to8(hub[k]);
}

// Where the interpolation table repeats with period two (the same fractions on even and on odd
// columns, each column pair one chroma sample on from the one before), columns 2k and 2k + 1 read
// the contiguous runs from even_first + k and odd_first + k; [first_pair, end_pair) is that run.
struct PairRun {
  std::size_t first_pair = 0, end_pair = 0;
  std::int64_t even_first = 0, odd_first = 0;
  float even_frac = 0, odd_frac = 0;

  static PairRun of(const std::vector<std::uint32_t>& i0, const std::vector<std::uint32_t>& i1,
                    const std::vector<float>& frac) {
    PairRun run;
    const std::size_t pairs = i0.size() / 2;
    if (pairs < 4) return run;
    // Taken one pair in, past the clamped left edge; the run then grows both ways.
    const std::size_t k0 = 1;
    const std::int64_t e = std::int64_t{i0[2 * k0]} - 1, o = std::int64_t{i0[2 * k0 + 1]} - 1;
    const float fe = frac[2 * k0], fo = frac[2 * k0 + 1];
    auto fits = [&](std::size_t k) {
      const auto ki = static_cast<std::int64_t>(k);
      return std::int64_t{i0[2 * k]} == e + ki && std::int64_t{i1[2 * k]} == e + ki + 1 &&
             std::int64_t{i0[2 * k + 1]} == o + ki && std::int64_t{i1[2 * k + 1]} == o + ki + 1 &&
             frac[2 * k] == fe && frac[2 * k + 1] == fo;
    };
    if (!fits(k0)) return run;
    std::size_t lo = k0, hi = k0 + 1;
    while (lo > 0 && fits(lo - 1)) --lo;
    while (hi < pairs && fits(hi)) ++hi;
    run.first_pair = lo;
    run.end_pair = hi;
    run.even_first = e;
    run.odd_first = o;
    run.even_frac = fe;
    run.odd_frac = fo;
    return run;
  }
};

// The luma codes of one row, as read_codes would give them: Code is the sample type, shift the
// container shift.
template <class Code>
struct LumaCodes {
  const Code* row;
  std::uint32_t shift;

  float at(std::size_t x) const {
    Code c;
    std::memcpy(&c, row + x, sizeof c);
    return static_cast<float>(c >> shift);
  }
  template <int N>
  [[gnu::always_inline]] typename detail::FloatVec<N>::type vec(std::size_t x) const {
    return detail::codes_to_floats<N>(row + x, shift);
  }
};

// Widening and the colour matrix in one pass for horizontally subsampled chroma, so the widened
// chroma rows are never stored: each group of luma columns in the periodic middle takes its
// chroma straight from the interpolated vectors. Same operations, in the same order, as widening a
// row first and converting it afterwards. N is the vector width of the per-pixel part: 4, or 8
// where AVX2 is there (transposed into RGBA in both 128-bit halves, then the halves regrouped).
template <int N, class Code>
[[gnu::always_inline]] inline void widen_rgb_row_n(LumaCodes<Code> luma, const float* __restrict cb,
                                                   const float* __restrict cr, const std::uint32_t* __restrict i0,
                                                   const std::uint32_t* __restrict i1, const float* __restrict frac,
                                                   std::size_t width, const PairRun& run, const PixelConstants& k,
                                                   float* __restrict of, Tally& t) {
  using v4 = float __attribute__((vector_size(16)));
  typedef float v4u __attribute__((vector_size(16), aligned(4)));
  using vn = typename detail::FloatVec<N>::type;
  const float lo = k.luma_offset, ls = k.luma_scale, cc = k.chroma_centre, cs = k.chroma_scale;
  const float cr_k = k.cr_k, cb_k = k.cb_k, kr = k.kr, kb = k.kb, inv_kg = k.inv_kg;
  auto one = [&](std::size_t x) {
    const float h = frac[x];
    const float cbw = cb[i0[x]] * (1.0f - h) + cb[i1[x]] * h;
    const float crw = cr[i0[x]] * (1.0f - h) + cr[i1[x]] * h;
    rgb_pixel(luma.at(x), cbw, crw, k, of + 4 * x, t);
  };
  TallyVec<N> seen;
  auto group = [&](std::size_t x, vn cbw, vn crw) {
    const vn yy = (luma.template vec<N>(x) - lo) * ls;
    const vn u = (cbw - cc) * cs;
    const vn v = (crw - cc) * cs;
    const vn r = yy + cr_k * v;
    const vn b = yy + cb_k * u;
    const vn g = (yy - kr * r - kb * b) * inv_kg;
    const vn one_n = vn{} + 1.0f;
    detail::store_rgba<N>(of + 4 * x, r, g, b, one_n);
    seen.add(r);
    seen.add(g);
    seen.add(b);
  };
  std::size_t x = 0;
  for (; x < 2 * run.first_pair; ++x) one(x);
  const float fe = run.even_frac, fo = run.odd_frac, ge = 1.0f - fe, go = 1.0f - fo;
  std::size_t p = run.first_pair;
  for (; p + 4 <= run.end_pair; p += 4) {
    // Within the run these are the table's own indices, so they lie inside the chroma row.
    const std::int64_t e = run.even_first + static_cast<std::int64_t>(p);
    const std::int64_t o = run.odd_first + static_cast<std::int64_t>(p);
    const v4 be = *reinterpret_cast<const v4u*>(cb + e) * ge + *reinterpret_cast<const v4u*>(cb + e + 1) * fe;
    const v4 bo = *reinterpret_cast<const v4u*>(cb + o) * go + *reinterpret_cast<const v4u*>(cb + o + 1) * fo;
    const v4 re = *reinterpret_cast<const v4u*>(cr + e) * ge + *reinterpret_cast<const v4u*>(cr + e + 1) * fe;
    const v4 ro = *reinterpret_cast<const v4u*>(cr + o) * go + *reinterpret_cast<const v4u*>(cr + o + 1) * fo;
    if constexpr (N == 4) {
      group(2 * p, __builtin_shufflevector(be, bo, 0, 4, 1, 5), __builtin_shufflevector(re, ro, 0, 4, 1, 5));
      group(2 * p + 4, __builtin_shufflevector(be, bo, 2, 6, 3, 7), __builtin_shufflevector(re, ro, 2, 6, 3, 7));
    } else {
      group(2 * p, __builtin_shufflevector(be, bo, 0, 4, 1, 5, 2, 6, 3, 7),
            __builtin_shufflevector(re, ro, 0, 4, 1, 5, 2, 6, 3, 7));
    }
  }
  seen.into(t);
  for (x = 2 * p; x < width; ++x) one(x);
}

template <class Code>
void widen_rgb_row_4(LumaCodes<Code> luma, const float* cb, const float* cr, const std::uint32_t* i0,
                     const std::uint32_t* i1, const float* frac, std::size_t width, const PairRun& run,
                     const PixelConstants& k, float* of, Tally& t) {
  widen_rgb_row_n<4>(luma, cb, cr, i0, i1, frac, width, run, k, of, t);
}

template <class Code>
TE_IMAGE_AVX2 void widen_rgb_row_8(LumaCodes<Code> luma, const float* cb, const float* cr, const std::uint32_t* i0,
                                   const std::uint32_t* i1, const float* frac, std::size_t width, const PairRun& run,
                                   const PixelConstants& k, float* of, Tally& t) {
  widen_rgb_row_n<8>(luma, cb, cr, i0, i1, frac, width, run, k, of, t);
}

template <class Code>
void widen_rgb_row(LumaCodes<Code> luma, const float* cb, const float* cr, const std::uint32_t* i0,
                   const std::uint32_t* i1, const float* frac, std::size_t width, const PairRun& run,
                   const PixelConstants& k, float* of, Tally& t) {
  if (detail::avx2_here())
    widen_rgb_row_8(luma, cb, cr, i0, i1, frac, width, run, k, of, t);
  else
    widen_rgb_row_4(luma, cb, cr, i0, i1, frac, width, run, k, of, t);
}

inline std::int64_t clamp_index(std::int64_t v, std::int64_t hi) { return te_time::numeric::clamp_crossing<std::int64_t>(v, 0, hi); }

struct Scratch {
  std::vector<float> luma, cb, cr, hub;
  Tally seen;
};

}  // namespace

std::uint32_t code_bits(PixelFormat f) {
  switch (f) {
    case PixelFormat::P010: return 10;
    case PixelFormat::Grey16: return 16;
    case PixelFormat::Grey8:
    case PixelFormat::Nv12:
    case PixelFormat::Yuv420P:
    case PixelFormat::Yuv422P:
    case PixelFormat::Yuv444P: return 8;
    default: return 0;
  }
}

RangeConstants range_constants(colour::SignalRange range, std::uint32_t bits) {
  const float s = std::ldexp(1.0f, static_cast<int>(bits) - 8);
  const float top = std::ldexp(1.0f, static_cast<int>(bits)) - 1.0f;
  const float centre = std::ldexp(1.0f, static_cast<int>(bits) - 1);
  if (range == colour::SignalRange::Limited) return {16.0f * s, 219.0f * s, 224.0f * s, centre, top};
  return {0.0f, top, top, centre, top};
}

std::expected<frame::Frame, error::ImageError> unpack(const frame::Frame& frame, colour::ColourSpace colour,
                                                      format::ChromaSiting siting, PixelFormat target,
                                                      const pool::FramePool& pool) {
  const PixelFormat source = frame.format();
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  if (target != PixelFormat::Rgba8 && target != PixelFormat::Rgba32F)
    return std::unexpected(error::UnsupportedFormat{target, messages::wanted_unpack_target});
  if (!decoder_format(source)) return std::unexpected(error::UnsupportedFormat{source, messages::wanted_unpack_source});
  if (colour.matrix == colour::MatrixCoefficients::Identity)
    return std::unexpected(error::UnsupportedFormat{source, messages::wanted_unpack_matrix});
  auto out = pool.acquire(target, frame.size());
  if (!out) return std::unexpected(out.error());

  const frame::BufferRef& src = **cpu;
  const auto& lay = src.layout();
  const auto w = colour::luma_weights(colour.matrix);
  const float kr = static_cast<float>(w.kr), kb = static_cast<float>(w.kb);
  const float kg = 1.0f - kr - kb;
  const RangeConstants rc = range_constants(colour.range, code_bits(source));
  const float luma_scale = 1.0f / rc.luma_span, chroma_scale = 1.0f / rc.chroma_span;
  const float cr_k = 2.0f * (1.0f - kr), cb_k = 2.0f * (1.0f - kb), inv_kg = 1.0f / kg;
  const bool grey = format::is_grey(source);
  const std::uint32_t width = frame.size().width;
  const bool wide = source == PixelFormat::P010 || source == PixelFormat::Grey16;
  const std::uint32_t shift = source == PixelFormat::P010 ? 6 : 0;
  const bool interleaved = source == PixelFormat::Nv12 || source == PixelFormat::P010;
  const std::uint32_t sx = format::chroma_shift_x(source), sy = format::chroma_shift_y(source);
  const std::uint32_t cw = grey ? 0 : lay.planes[1].width, ch = grey ? 0 : lay.planes[1].height;

  const float fx = sx ? 2.0f : 1.0f, fy = sy ? 2.0f : 1.0f;
  const float ox = (sx && siting == format::ChromaSiting::Centre) ? 0.5f : 0.0f;
  const float oy = (sy && siting != format::ChromaSiting::TopLeft) ? 0.5f : 0.0f;

  // Horizontal interpolation table over luma columns, built once per frame.
  std::vector<std::uint32_t> hi0, hi1;
  std::vector<float> hf;
  if (!grey && sx) {
    hi0.resize(width);
    hi1.resize(width);
    hf.resize(width);
    for (std::uint32_t x = 0; x < width; ++x) {
      const float m = (static_cast<float>(x) - ox) / fx;
      const float fl = std::floor(m);
      const auto j = static_cast<std::int64_t>(fl);
      hi0[x] = static_cast<std::uint32_t>(clamp_index(j, cw - 1));
      hi1[x] = static_cast<std::uint32_t>(clamp_index(j + 1, cw - 1));
      hf[x] = m - fl;
    }
  }

  const PairRun pairs = hi0.empty() ? PairRun{} : PairRun::of(hi0, hi1, hf);

  auto plane_row = [&](std::uint32_t p, std::uint32_t r) {
    return src.data() + lay.planes[p].offset + lay.planes[p].stride * r;
  };
  auto read_chroma = [&](std::uint32_t j, float* cb, float* cr) {
    if (interleaved) {
      read_code_pairs(plane_row(1, j), shift, wide, cb, cr, cw);
    } else {
      Samples{plane_row(1, j), 1, 0, 0, false}.read_row(cb, cw);
      Samples{plane_row(2, j), 1, 0, 0, false}.read_row(cr, cw);
    }
  };

  const bool to_f32 = target == PixelFormat::Rgba32F;
  const PixelConstants pk{rc.luma_offset, luma_scale, rc.chroma_centre, chroma_scale, cr_k, cb_k, kr, kb, inv_kg};
  auto fill = [&](Scratch& s, std::uint32_t y, std::span<std::uint8_t> row) {
        if (grey || !sx) Samples{plane_row(0, y), 1, 0, shift, wide}.read_row(s.luma.data(), width);
        float* of = reinterpret_cast<float*>(row.data());
        std::uint8_t* ob = row.data();
        if (grey) {
          for (std::uint32_t x = 0; x < width; ++x) {
            const float v = (s.luma[x] - rc.luma_offset) * luma_scale;
            s.seen.add(v);
            if (to_f32) {
              of[4 * x] = v;
              of[4 * x + 1] = v;
              of[4 * x + 2] = v;
              of[4 * x + 3] = 1.0f;
            } else {
              const std::uint8_t q = to8(v);
              ob[4 * x] = q;
              ob[4 * x + 1] = q;
              ob[4 * x + 2] = q;
              ob[4 * x + 3] = 255;
            }
          }
          return;
        }
        // Vertical position of this luma row on the chroma grid.
        const float m = (static_cast<float>(y) - oy) / fy;
        const float fl = std::floor(m);
        const float f = m - fl;
        const auto j = static_cast<std::int64_t>(fl);
        const auto j0 = static_cast<std::uint32_t>(clamp_index(j, ch - 1));
        const auto j1 = static_cast<std::uint32_t>(clamp_index(j + 1, ch - 1));
        if (f != 0.0f && j1 != j0) {
          if (interleaved) {
            blend_rows(plane_row(1, j0), plane_row(1, j1), shift, wide, f, s.cb.data(), s.cr.data(), cw, true);
          } else {
            blend_rows(plane_row(1, j0), plane_row(1, j1), 0, false, f, s.cb.data(), nullptr, cw, false);
            blend_rows(plane_row(2, j0), plane_row(2, j1), 0, false, f, s.cr.data(), nullptr, cw, false);
          }
        } else {
          read_chroma(j0, s.cb.data(), s.cr.data());
        }
        if (sx) {
          float* dst = to_f32 ? of : s.hub.data();
          const std::uint8_t* luma_row = plane_row(0, y);
          if (wide)
            widen_rgb_row(LumaCodes<std::uint16_t>{reinterpret_cast<const std::uint16_t*>(luma_row), shift},
                          s.cb.data(), s.cr.data(), hi0.data(), hi1.data(), hf.data(), width, pairs, pk, dst,
                          s.seen);
          else
            widen_rgb_row(LumaCodes<std::uint8_t>{luma_row, 0}, s.cb.data(), s.cr.data(), hi0.data(), hi1.data(),
                          hf.data(), width, pairs, pk, dst, s.seen);
          if (!to_f32) quantise_row(s.hub.data(), std::size_t{width} * 4, ob);
          return;
        }
        const float* cbr = s.cb.data();
        const float* crr = s.cr.data();
        if (to_f32) {
          rgb_row(s.luma.data(), cbr, crr, width, pk, of, s.seen);
        } else {
          rgb_row(s.luma.data(), cbr, crr, width, pk, s.hub.data(), s.seen);
          quantise_row(s.hub.data(), std::size_t{width} * 4, ob);
        }
      };
  // Codes and constants are finite and alpha is the constant 1, so float frames are plain and
  // opaque; every colour value is still looked at as it is made (for -0 too), so that the frame
  // can say so and readers skip their own pass over the whole frame.
  std::atomic<bool> plain{to_f32};
  auto done = rows::for_each_row_mut_with(
      *out,
      [&] {
        Scratch s;
        s.luma.assign(width, 0.0f);
        if (!grey) {
          s.cb.assign(cw, 0.0f);
          s.cr.assign(cw, 0.0f);
          if (!to_f32) s.hub.assign(std::size_t{width} * 4, 0.0f);
        }
        return s;
      },
      [&](Scratch& s, std::uint32_t y, std::span<std::uint8_t> row) {
        fill(s, y, row);
        if (!s.seen.plain()) plain.store(false, std::memory_order_relaxed);
      });
  if (!done) return std::unexpected(done.error());
  return std::move(*out).freeze(frame.pts(), frame::Seen{plain.load(), to_f32});
}

}  // namespace te_image::unpack
