/*
 * Converts a non-YUV frame to a grey or YUV delivery format in two passes over the rows. The first
 * pass turns each row into luma codes, writes them out, and for YUV targets also keeps chroma
 * codes for every pixel in two float scratch planes. The second filters those planes down to the
 * target's chroma grid, vertically and then horizontally, and writes them interleaved or as
 * separate planes. It can start only when the first is complete, because one chroma row may draw
 * on several full rows. Values stay unrounded floats until the sample writers clamp, round and
 * shift them.
 */
#include "te_image/pack.hpp"

#include <cmath>
#include <algorithm>
#include <array>
#include <cstring>

#include "te_image/convert.hpp"
#include "te_image/messages.hpp"
#include "te_image/rows.hpp"
#include "te_image/unpack.hpp"
#include "te_time/numeric.hpp"
#include "vector_loops.hpp"

namespace te_image::pack {

namespace {

using format::PixelFormat;

bool delivery_format(PixelFormat f) {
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

// Clamped to the whole code range (not the nominal limited range), rounded half up, shifted.
struct SampleSpec {
  float largest;
  // Left shift applied after rounding, for containers that keep the code in their high bits. Only
  // the two-byte paths use it.
  std::uint32_t shift;
  bool wide;
};

// One loop per container and step, so each is a plain run the compiler can vectorise.
TE_IMAGE_WIDE_LOOP void write_samples(std::uint8_t* __restrict row, std::uint32_t first, std::uint32_t step,
                                      const float* __restrict codes, std::uint32_t count, SampleSpec spec) {
  // first and step count samples, not bytes, so the two-byte branch doubles both. The samples go
  // out through memcpy, which asks no alignment of row.
  const float top = spec.largest;
  if (spec.wide) {
    const std::uint32_t shift = spec.shift;
    std::uint8_t* base = row + 2 * std::size_t{first};
    if (step == 1) {
      for (std::uint32_t k = 0; k < count; ++k) {
        const auto s = static_cast<std::uint16_t>(static_cast<std::uint32_t>(detail::round_code(codes[k], top)) << shift);
        std::memcpy(base + 2 * std::size_t{k}, &s, 2);
      }
    } else {
      for (std::uint32_t k = 0; k < count; ++k) {
        const auto s = static_cast<std::uint16_t>(static_cast<std::uint32_t>(detail::round_code(codes[k], top)) << shift);
        std::memcpy(base + 2 * std::size_t{k} * step, &s, 2);
      }
    }
  } else {
    std::uint8_t* base = row + first;
    if (step == 1) {
      for (std::uint32_t k = 0; k < count; ++k) base[k] = static_cast<std::uint8_t>(detail::round_code(codes[k], top));
    } else {
      for (std::uint32_t k = 0; k < count; ++k)
        base[std::size_t{k} * step] = static_cast<std::uint8_t>(detail::round_code(codes[k], top));
    }
  }
}

// Cb and Cr codes interleaved into one row, in one pass.
TE_IMAGE_WIDE_LOOP void write_sample_pairs(std::uint8_t* __restrict row, const float* __restrict cb,
                                           const float* __restrict cr, std::uint32_t count, SampleSpec spec) {
  const float top = spec.largest;
  if (spec.wide) {
    const std::uint32_t shift = spec.shift;
    // Each pair takes four bytes here, Cb before Cr: pair 3 lands at bytes 12 and 14. The narrow
    // branch below uses two bytes a pair.
    for (std::size_t k = 0; k < count; ++k) {
      const auto a = static_cast<std::uint16_t>(static_cast<std::uint32_t>(detail::round_code(cb[k], top)) << shift);
      const auto b = static_cast<std::uint16_t>(static_cast<std::uint32_t>(detail::round_code(cr[k], top)) << shift);
      std::memcpy(row + 4 * k, &a, 2);
      std::memcpy(row + 4 * k + 2, &b, 2);
    }
  } else {
    for (std::size_t k = 0; k < count; ++k) {
      row[2 * k] = static_cast<std::uint8_t>(detail::round_code(cb[k], top));
      row[2 * k + 1] = static_cast<std::uint8_t>(detail::round_code(cr[k], top));
    }
  }
}

// Everything luma_row_n needs to go from RGB to codes, worked out once per frame and shared
// read-only by all rows.
struct LumaConstants {
  float kr, kg, kb, luma_span, luma_offset, cb_div, cr_div, chroma_span, chroma_centre;
};

// Luma codes of one hub row, and when asked the unclamped full-resolution chroma codes. With
// stream set, the chroma rows (aligned to N floats) are stored past the cache; the chroma pass
// reads them only after the whole frame is done. N pixels at a time are transposed into R, G and B
// vectors; the same operations in the same order as pixel by pixel.
template <int N>
[[gnu::always_inline]] inline void luma_row_n(const float* __restrict hub, std::size_t width, const LumaConstants& k,
                                              float* __restrict luma, float* __restrict cb, float* __restrict cr,
                                              bool stream) {
  const float kr = k.kr, kg = k.kg, kb = k.kb, span = k.luma_span, offset = k.luma_offset;
  // A null cb selects the luma-only path for targets without chroma. cr is not tested, so the two
  // must be null together or both valid.
  if (cb == nullptr) {
    for (std::size_t x = 0; x < width; ++x) {
      const float yy = kr * hub[4 * x] + kg * hub[4 * x + 1] + kb * hub[4 * x + 2];
      luma[x] = yy * span + offset;
    }
    return;
  }
  const float cb_div = k.cb_div, cr_div = k.cr_div, cspan = k.chroma_span, centre = k.chroma_centre;
  std::size_t x = 0;
  if (stream) {
    using vn = typename detail::FloatVec<N>::type;
    using vnu = typename detail::FloatVec<N>::unaligned;
    // Only whole groups of N pixels are taken here; the scalar loop below finishes the row. At
    // width 1922 and N = 8 that leaves 2 pixels. When stream is off, x is still 0 and the scalar
    // loop does the whole row.
    for (; x + N <= width; x += N) {
      vn r, g, bl;
      detail::load_rgb<N>(hub + 4 * x, r, g, bl);
      const vn yy = kr * r + kg * g + kb * bl;
      *reinterpret_cast<vnu*>(luma + x) = yy * span + offset;
      // Blue minus luma, scaled to the code span and moved to the centre code. Nothing is clamped
      // here, so overshoot still takes its proper part in the filters and is cut only when samples
      // are written.
      const vn u = (bl - yy) / cb_div * cspan + centre;
      const vn v = (r - yy) / cr_div * cspan + centre;
      if constexpr (N == 4) {
        detail::stream4(cb + x, u);
        detail::stream4(cr + x, v);
      } else {
        detail::stream8(cb + x, u);
        detail::stream8(cr + x, v);
      }
    }
  }
  for (; x < width; ++x) {
    const float r = hub[4 * x], g = hub[4 * x + 1], bl = hub[4 * x + 2];
    const float yy = kr * r + kg * g + kb * bl;
    luma[x] = yy * span + offset;
    cb[x] = (bl - yy) / cb_div * cspan + centre;
    cr[x] = (r - yy) / cr_div * cspan + centre;
  }
  // Streaming stores are weakly ordered. The fence makes this row's chroma visible before any
  // later store by this thread, including whatever signals that the piece is done, so the chroma
  // pass cannot read stale floats on another thread.
  if (stream) detail::stream_fence();
}

// The shared body is always inlined, so each wrapper compiles it for its own instruction set. The
// eight-wide one may run only where avx2_here() holds.
void luma_row_4(const float* hub, std::size_t width, const LumaConstants& k, float* luma, float* cb, float* cr,
                bool stream) {
  luma_row_n<4>(hub, width, k, luma, cb, cr, stream);
}

TE_IMAGE_AVX2 void luma_row_8(const float* hub, std::size_t width, const LumaConstants& k, float* luma, float* cb,
                              float* cr, bool stream) {
  luma_row_n<8>(hub, width, k, luma, cb, cr, stream);
}

// The vertical filter of one chroma row: every tap's row times its weight, summed in tap order
// ((r0 w0 + r1 w1) + r2 w2) + r3 w3, for both chroma planes in one pass.
template <std::uint32_t Used>
[[gnu::always_inline]] inline void weigh_rows_in(float* __restrict cb_acc, float* __restrict cr_acc,
                                                 const float* const* cb, const float* const* cr, const float* w,
                                                 std::uint32_t width) {
  // Tap slots beyond Used fall back to slot 0, because the caller fills only the first Used
  // entries of its arrays and the others are uninitialised. The fallback values never enter the
  // sum.
  const float* __restrict b0 = cb[0];
  const float* __restrict b1 = cb[Used > 1 ? 1 : 0];
  const float* __restrict b2 = cb[Used > 2 ? 2 : 0];
  const float* __restrict b3 = cb[Used > 3 ? 3 : 0];
  const float* __restrict c0 = cr[0];
  const float* __restrict c1 = cr[Used > 1 ? 1 : 0];
  const float* __restrict c2 = cr[Used > 2 ? 2 : 0];
  const float* __restrict c3 = cr[Used > 3 ? 3 : 0];
  const float w0 = w[0], w1 = w[Used > 1 ? 1 : 0], w2 = w[Used > 2 ? 2 : 0], w3 = w[Used > 3 ? 3 : 0];
  for (std::uint32_t x = 0; x < width; ++x) {
    float a = b0[x] * w0, c = c0[x] * w0;
    if constexpr (Used > 1) a += b1[x] * w1, c += c1[x] * w1;
    if constexpr (Used > 2) a += b2[x] * w2, c += c2[x] * w2;
    if constexpr (Used > 3) a += b3[x] * w3, c += c3[x] * w3;
    cb_acc[x] = a;
    cr_acc[x] = c;
  }
}

TE_IMAGE_WIDE_LOOP void weigh_rows(float* __restrict cb_acc, float* __restrict cr_acc, const float* const* cb,
                                   const float* const* cr, const float* w, std::uint32_t used, std::uint32_t width) {
  // Turns the run-time tap count into a template argument, so the loop over the row carries no
  // test per pixel.
  switch (used) {
    case 1: weigh_rows_in<1>(cb_acc, cr_acc, cb, cr, w, width); break;
    case 2: weigh_rows_in<2>(cb_acc, cr_acc, cb, cr, w, width); break;
    case 3: weigh_rows_in<3>(cb_acc, cr_acc, cb, cr, w, width); break;
    case 4: weigh_rows_in<4>(cb_acc, cr_acc, cb, cr, w, width); break;
    default: break;  // taps are never empty
  }
}

// Where the horizontal taps repeat (chroma column k reads full columns 2k + d[t] with the same
// weights w[t]), [first, end) is that run of chroma columns.
struct HalfRun {
  std::size_t first = 0, end = 0;
  std::uint32_t used = 0;
  std::array<std::int64_t, 4> d{};
  std::array<float, 4> w{};

  // Takes column 2 as the pattern and widens the run both ways while neighbours match it. With
  // centre siting, d is -1, 0, 1, 2: column 0 fails because its first tap is clamped to 0, column
  // 1 fits, and at full width 1920 the last column, 959, fails at the right edge, giving [1, 959).
  static HalfRun of(const Taps& t) {
    HalfRun run;
    const std::size_t n = t.positions.size();
    // Too few columns to gain from a run; the empty one returned sends every column through the
    // scalar path.
    if (n < 8) return run;
    const std::size_t k0 = 2;  // past the clamped left edge
    const auto& p0 = t.positions[k0];
    run.used = p0.used;
    for (std::uint32_t i = 0; i < p0.used; ++i) {
      run.d[i] = std::int64_t{p0.taps[i].index} - 2 * static_cast<std::int64_t>(k0);
      run.w[i] = p0.taps[i].weight;
    }
    // Weights are compared exactly, since the vector loop uses one set for the whole run. A column
    // that differs at all must stay outside it and be summed from its own taps.
    auto fits = [&](std::size_t k) {
      const auto& p = t.positions[k];
      if (p.used != run.used || p.used == 0) return false;
      for (std::uint32_t i = 0; i < p.used; ++i)
        if (std::int64_t{p.taps[i].index} != 2 * static_cast<std::int64_t>(k) + run.d[i] || p.taps[i].weight != run.w[i])
          return false;
      return true;
    };
    if (!fits(k0)) return run;
    std::size_t lo = k0, hi = k0 + 1;
    while (lo > 0 && fits(lo - 1)) --lo;
    while (hi < n && fits(hi)) ++hi;
    run.first = lo;
    run.end = hi;
    return run;
  }
};

// Each chroma column as the weighted sum of its horizontal taps, in tap order; the repeating middle
// N columns at a time, picking the even samples of 2N contiguous floats for each tap.
template <int N>
[[gnu::always_inline]] inline void halve_rows_n(const Taps& t, const HalfRun& run, const float* __restrict cb,
                                                const float* __restrict cr, std::size_t full, float* __restrict cb_out,
                                                float* __restrict cr_out) {
  using vn = typename detail::FloatVec<N>::type;
  using vnu = typename detail::FloatVec<N>::unaligned;
  // Handles a column outside the vector loop from its own tap list. The first tap is read without
  // a test, so each column needs at least one.
  auto one = [&](std::size_t k) {
    const auto& p = t.positions[k];
    float a = cb[p.taps[0].index] * p.taps[0].weight;
    float c = cr[p.taps[0].index] * p.taps[0].weight;
    for (std::uint32_t i = 1; i < p.used; ++i) {
      a += cb[p.taps[i].index] * p.taps[i].weight;
      c += cr[p.taps[i].index] * p.taps[i].weight;
    }
    cb_out[k] = a;
    cr_out[k] = c;
  };
  const std::size_t n = t.positions.size();
  std::size_t k = 0;
  for (; k < run.first; ++k) one(k);
  // 2N floats from 2k + d are read for N columns, one past the last tap: stay inside the row.
  std::int64_t dmax = 0;
  for (std::uint32_t i = 0; i < run.used; ++i) dmax = std::max(dmax, run.d[i]);
  auto fits = [&](std::size_t kk) {
    // The highest float read is 2(k + N - 1) + dmax + 1. For full = 1920, N = 8 and dmax = 2, the
    // last start allowed is k = 951, which reads up to float 1919, the end of the row.
    return kk + N <= run.end && 2 * static_cast<std::int64_t>(kk + N - 1) + dmax + 1 < static_cast<std::int64_t>(full);
  };
  for (; run.used > 0 && fits(k); k += N) {
    const float* planes[2] = {cb, cr};
    float* outs[2] = {cb_out, cr_out};
    for (int p = 0; p < 2; ++p) {
      vn acc;
      for (std::uint32_t i = 0; i < run.used; ++i) {
        // This cannot point before the row: k lies inside the run, where 2k + d equals a tap index
        // already clamped to the row.
        const float* q = planes[p] + (2 * static_cast<std::int64_t>(k) + run.d[i]);
        const vn lo = *reinterpret_cast<const vnu*>(q);
        const vn hi = *reinterpret_cast<const vnu*>(q + N);
        // The even positions of the 2N floats are the ones this tap needs, since neighbouring
        // chroma columns lie two full columns apart.
        vn v;
        if constexpr (N == 4)
          v = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
        else
          v = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
        if (i == 0)
          acc = v * run.w[0];
        else
          acc += v * run.w[i];
      }
      *reinterpret_cast<vnu*>(outs[p] + k) = acc;
    }
  }
  // Finishes the clamped right edge and any columns of the run that did not fill a group of N.
  for (; k < n; ++k) one(k);
}

void halve_rows_4(const Taps& t, const HalfRun& run, const float* cb, const float* cr, std::size_t full,
                  float* cb_out, float* cr_out) {
  halve_rows_n<4>(t, run, cb, cr, full, cb_out, cr_out);
}

TE_IMAGE_AVX2 void halve_rows_8(const Taps& t, const HalfRun& run, const float* cb, const float* cr, std::size_t full,
                                float* cb_out, float* cr_out) {
  halve_rows_n<8>(t, run, cb, cr, full, cb_out, cr_out);
}

// Row buffers owned by one parallel piece, so pieces never share them. The _v rows hold the
// vertical result at full width, the _h rows the horizontal result at chroma width.
struct Scratch {
  std::vector<float> cb_v, cr_v, cb_h, cr_h;
};

}  // namespace

// Describes where chroma samples sit among the full ones: sample i lies at i * factor + offset. On
// a halved axis the offset is 0.5 when the sample sits between two full ones and 0 when it
// coincides with the first. Centre siting gives 0.5 on both axes, TopLeft gives 0 on both, and any
// other siting 0.5 vertically only. An axis that is not halved has factor 1 and offset 0.
Grid Grid::of(PixelFormat f, format::ChromaSiting siting, std::uint32_t width, std::uint32_t height) {
  Grid g;
  const std::uint32_t sx = format::chroma_shift_x(f), sy = format::chroma_shift_y(f);
  g.factor_x = sx ? 2.0f : 1.0f;
  g.factor_y = sy ? 2.0f : 1.0f;
  const bool half_x = siting == format::ChromaSiting::Centre;
  const bool half_y = siting != format::ChromaSiting::TopLeft;
  g.offset_x = half_x ? (g.factor_x - 1.0f) / 2.0f : 0.0f;
  g.offset_y = half_y ? (g.factor_y - 1.0f) / 2.0f : 0.0f;
  g.chroma_width = width >> sx;
  g.chroma_height = height >> sy;
  return g;
}

// Builds a triangle filter for each of count positions, centred at u = i * t + o and reaching t
// samples to either side. For i = 2, t = 2 and o = 0.5, u is 4.5 and samples 3 to 6 weigh 0.25,
// 0.75, 0.75, 0.25, which become 1/8, 3/8, 3/8, 1/8 once divided by their sum of 2.
Taps Taps::along(std::uint32_t count, std::uint32_t full_length, float t, float o) {
  Taps taps;
  // Positions map one to one, so none are stored. Callers must test identity before they index
  // positions.
  if (t == 1.0f && o == 0.0f) return taps;
  taps.identity = false;
  taps.positions.resize(count);
  const std::int64_t last = full_length == 0 ? 0 : std::int64_t{full_length} - 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const float u = static_cast<float>(i) * t + o;
    const auto lo = static_cast<std::int64_t>(std::ceil(u - t));
    const auto hi = static_cast<std::int64_t>(std::floor(u + t));
    Position& p = taps.positions[i];
    float sum = 0.0f;
    for (std::int64_t j = lo; j <= hi && p.used < 4; ++j) {
      const float w = 1.0f - std::fabs(static_cast<float>(j) - u) / t;
      // Samples exactly t away weigh nothing and must not use up one of the four slots. With t = 2
      // and u = 4, samples 2 and 6 drop out and 3, 4, 5 end up at 1/4, 1/2, 1/4.
      if (!(w > 0.0f)) continue;
      // The index is clamped but the weight still comes from the unclamped distance, so the edge
      // sample stands in for those beyond it. With t = 2 and o = 0.5, position 0 reads samples 0,
      // 0, 1, 2.
      p.taps[p.used].index = static_cast<std::uint32_t>(te_time::numeric::clamp_crossing<std::int64_t>(j, 0, last));
      p.taps[p.used].weight = w;
      sum += w;
      ++p.used;
    }
    // Weights summing to one keep a flat area at its own value.
    for (std::uint32_t k = 0; k < p.used; ++k) p.taps[k].weight /= sum;
  }
  return taps;
}

std::expected<frame::Frame, error::ImageError> pack(const frame::Frame& frame, PixelFormat target,
                                                    colour::ColourSpace colour, format::ChromaSiting siting,
                                                    const pool::FramePool& pool) {
  const PixelFormat source = frame.format();
  // Comes before the other checks, so a YUV frame already in the target format passes through
  // instead of being refused as a source.
  if (target == source) return frame;
  if (format::is_yuv(source)) return std::unexpected(error::UnsupportedFormat{source, messages::wanted_pack_source});
  if (!delivery_format(target)) return std::unexpected(error::UnsupportedFormat{target, messages::wanted_pack_target});
  if (colour.matrix == colour::MatrixCoefficients::Identity)
    return std::unexpected(error::UnsupportedFormat{target, messages::wanted_pack_matrix});
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  const size::Size sz = frame.size();
  auto out = pool.acquire(target, sz);
  if (!out) return std::unexpected(out.error());
  const bool chroma = format::is_yuv(target);
  // Scratch planes holding one float per pixel for each chroma channel. acquire does not clear
  // pooled storage, so the luma pass has to write every pixel of them before the chroma pass reads
  // any.
  std::optional<frame::FrameBuf> cb_full, cr_full;
  if (chroma) {
    auto a = pool.acquire(PixelFormat::Grey32F, sz);
    if (!a) return std::unexpected(a.error());
    auto b = pool.acquire(PixelFormat::Grey32F, sz);
    if (!b) return std::unexpected(b.error());
    cb_full.emplace(std::move(*a));
    cr_full.emplace(std::move(*b));
  }

  const frame::BufferRef& src = **cpu;
  const auto wts = colour::luma_weights(colour.matrix);
  // kg is derived from the other two so that the weights sum to one: equal R, G and B give that
  // same value as luma, and chroma differences of about zero.
  const float kr = static_cast<float>(wts.kr), kb = static_cast<float>(wts.kb), kg = 1.0f - kr - kb;
  const auto rc = unpack::range_constants(colour.range, unpack::code_bits(target));
  // P010 keeps its ten-bit code in the upper bits of a 16-bit word, so code 940 is stored as 940
  // << 6 = 60160. Grey16 uses the whole word and needs no shift.
  const SampleSpec spec{rc.largest_code, target == PixelFormat::P010 ? 6u : 0u,
                        target == PixelFormat::P010 || target == PixelFormat::Grey16};
  // These bring the colour differences to -0.5..0.5 for RGB in 0..1. Pure blue has luma kb, and (1
  // - kb) / (2 (1 - kb)) is 0.5.
  const float cb_div = 2.0f * (1.0f - kb), cr_div = 2.0f * (1.0f - kr);
  const std::uint32_t width = sz.width;
  const auto& sl = src.layout().planes[0];
  const std::uint32_t sch = convert::channels_of(source);
  const auto& ol = out->layout();
  std::uint8_t* obase = out->data();
  float* cbb = chroma ? reinterpret_cast<float*>(cb_full->data()) : nullptr;
  float* crb = chroma ? reinterpret_cast<float*>(cr_full->data()) : nullptr;
  // Stride counted in floats, not bytes. It serves the Cr plane too, as both scratch planes have
  // the same format and size.
  const std::uint64_t fstride = chroma ? cb_full->layout().planes[0].stride / 4 : 0;

  // The scratch planes are written past the cache: the chroma pass reads them only once the whole
  // luma pass is done, by which time little of them would still be cached.
  const bool stream = chroma && detail::stream_aligned(cbb) && detail::stream_aligned(crb) && fstride % 4 == 0;
  // Eight-wide rows stream their chroma in 32-byte stores.
  const bool wide_rows = detail::avx2_here() && (!stream || (reinterpret_cast<std::uintptr_t>(cbb) % 32 == 0 &&
                                                             reinterpret_cast<std::uintptr_t>(crb) % 32 == 0 &&
                                                             fstride % 8 == 0));
  const LumaConstants lk{kr, kg, kb, rc.luma_span, rc.luma_offset, cb_div, cr_div, rc.chroma_span, rc.chroma_centre};
  // Luma pass, with full-resolution chroma codes for the chroma pass.
  rows::parallel_pieces(sz.height, [&](std::uint32_t b, std::uint32_t e) {
    // An RGBA32F row already is a hub row; reading it would only copy it.
    std::vector<float> hub = source == PixelFormat::Rgba32F ? std::vector<float>() : rows::hub_row(width);
    std::vector<float> luma(width, 0.0f);
    for (std::uint32_t y = b; y < e; ++y) {
      const std::uint8_t* srow = src.data() + sl.offset + sl.stride * y;
      const float* hrow = reinterpret_cast<const float*>(srow);
      if (source != PixelFormat::Rgba32F) {
        convert::read_hub_slice(std::span(srow, static_cast<std::size_t>(sl.row_length())), source, sch, width, hub);
        hrow = hub.data();
      }
      // For grey targets both pointers stay null, which selects the luma-only path in luma_row_n.
      float* cbr = chroma ? cbb + fstride * y : nullptr;
      float* crr = chroma ? crb + fstride * y : nullptr;
      if (wide_rows)
        luma_row_8(hrow, width, lk, luma.data(), cbr, crr, stream);
      else
        luma_row_4(hrow, width, lk, luma.data(), cbr, crr, stream);
      write_samples(obase + ol.planes[0].offset + ol.planes[0].stride * y, 0, 1, luma.data(), width, spec);
    }
  });
  if (!chroma) return std::move(*out).freeze(frame.pts());

  const te_time::time::RationalTime zero{};
  // The time given here never reaches the result; the output takes the source's pts. Both frames
  // have to outlive the chroma pass, because cbs and crs point into their storage.
  const frame::Frame cb_frame = std::move(*cb_full).freeze(zero);
  const frame::Frame cr_frame = std::move(*cr_full).freeze(zero);
  const float* cbs = reinterpret_cast<const float*>((*cb_frame.cpu())->data());
  const float* crs = reinterpret_cast<const float*>((*cr_frame.cpu())->data());

  const Grid grid = Grid::of(target, siting, sz.width, sz.height);
  // One tap list serves all rows and one all columns, as the filter is separable. For a 1920x1080
  // Nv12 target they hold 540 and 960 positions; for Yuv422P the vertical list is an identity, and
  // for Yuv444P both are.
  const Taps vt = Taps::along(grid.chroma_height, sz.height, grid.factor_y, grid.offset_y);
  const Taps ht = Taps::along(grid.chroma_width, sz.width, grid.factor_x, grid.offset_x);
  const bool interleaved = target == PixelFormat::Nv12 || target == PixelFormat::P010;
  const std::uint32_t cw = grid.chroma_width;
  const HalfRun hrun = ht.identity ? HalfRun{} : HalfRun::of(ht);

  // Neighbouring chroma rows may read the same scratch rows, but nothing writes those any more, so
  // the pieces are independent.
  rows::parallel_pieces(grid.chroma_height, [&](std::uint32_t b, std::uint32_t e) {
    Scratch s{std::vector<float>(width, 0.0f), std::vector<float>(width, 0.0f), std::vector<float>(cw, 0.0f),
              std::vector<float>(cw, 0.0f)};
    for (std::uint32_t i = b; i < e; ++i) {
      // Vertical filter into full-width rows.
      if (vt.identity) {
        // Chroma is not reduced vertically here, so chroma row i is simply full row i.
        std::memcpy(s.cb_v.data(), cbs + fstride * i, width * sizeof(float));
        std::memcpy(s.cr_v.data(), crs + fstride * i, width * sizeof(float));
      } else {
        const auto& p = vt.positions[i];
        const float* cb_rows[4];
        const float* cr_rows[4];
        float w[4];
        for (std::uint32_t k = 0; k < p.used; ++k) {
          // Rows near the top or bottom edge can name the same full row twice, since clamped taps
          // repeat an index.
          cb_rows[k] = cbs + fstride * p.taps[k].index;
          cr_rows[k] = crs + fstride * p.taps[k].index;
          w[k] = p.taps[k].weight;
        }
        weigh_rows(s.cb_v.data(), s.cr_v.data(), cb_rows, cr_rows, w, p.used, width);
      }
      // Horizontal filter into chroma-width rows.
      const float* cbh = s.cb_v.data();
      // Without horizontal reduction the vertical result already has chroma width and is written
      // straight from the _v rows.
      const float* crh = s.cr_v.data();
      if (!ht.identity) {
        if (detail::avx2_here())
          halve_rows_8(ht, hrun, s.cb_v.data(), s.cr_v.data(), width, s.cb_h.data(), s.cr_h.data());
        else
          halve_rows_4(ht, hrun, s.cb_v.data(), s.cr_v.data(), width, s.cb_h.data(), s.cr_h.data());
        cbh = s.cb_h.data();
        crh = s.cr_h.data();
      }
      if (interleaved) {
        // Interleaved targets carry both channels in plane 1; the planar ones below put Cb in
        // plane 1 and Cr in plane 2.
        write_sample_pairs(obase + ol.planes[1].offset + ol.planes[1].stride * i, cbh, crh, cw, spec);
      } else {
        write_samples(obase + ol.planes[1].offset + ol.planes[1].stride * i, 0, 1, cbh, cw, spec);
        write_samples(obase + ol.planes[2].offset + ol.planes[2].stride * i, 0, 1, crh, cw, spec);
      }
    }
  });
  return std::move(*out).freeze(frame.pts());
}

}  // namespace te_image::pack
