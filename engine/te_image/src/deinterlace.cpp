#include "te_image/deinterlace.hpp"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "te_image/messages.hpp"
#include "vector_loops.hpp"
#include "te_time/numeric.hpp"

namespace te_image::deinterlace {

namespace {

using format::PixelFormat;

enum class Kind : std::uint8_t { U8, U16, F32 };

Kind kind_of(PixelFormat f) {
  switch (f) {
    case PixelFormat::Rgba16:
    case PixelFormat::Grey16:
    case PixelFormat::P010: return Kind::U16;
    case PixelFormat::Rgba32F:
    case PixelFormat::Grey32F: return Kind::F32;
    default: return Kind::U8;
  }
}

std::size_t bytes_of(Kind k) { return k == Kind::U8 ? 1 : (k == Kind::U16 ? 2 : 4); }

// Motion and comb thresholds as single-precision constants.
double motion_k(Kind k) {
  return k == Kind::U8 ? static_cast<double>(6.12f) : (k == Kind::U16 ? static_cast<double>(1572.84f) : static_cast<double>(0.024f));
}
double comb_t(Kind k) {
  return k == Kind::U8 ? static_cast<double>(8.925f) : (k == Kind::U16 ? static_cast<double>(2293.725f) : static_cast<double>(0.035f));
}

inline double load(const std::uint8_t* row, std::size_t i, Kind k) {
  switch (k) {
    case Kind::U8: return row[i];
    case Kind::U16: {
      std::uint16_t v;
      std::memcpy(&v, row + 2 * i, 2);
      return v;
    }
    case Kind::F32: {
      float v;
      std::memcpy(&v, row + 4 * i, 4);
      return v;
    }
  }
  return 0;
}

// N samples side by side as doubles (one register: two wide without AVX2, four with it), with the
// sample type of each kind in vectors of the same lane count; wider vectors than the registers are
// split by the compiler lane by lane. The arithmetic is the scalar one, lane by lane, in the same order; the branches of
// the adaptive rule become selects, since every lane's chosen value is computed the same way.
template <int N>
struct Lanes;
template <>
struct Lanes<2> {
  using d = double __attribute__((vector_size(16)));
  using i64 = std::int64_t __attribute__((vector_size(16)));
  using i32 = std::int32_t __attribute__((vector_size(8)));
  using i32_bytes = std::uint8_t __attribute__((vector_size(8)));
  using i32_halves = std::uint16_t __attribute__((vector_size(8)));
  using i32_pairs = std::int32_t __attribute__((vector_size(16)));
  typedef std::uint8_t u8 __attribute__((vector_size(2), aligned(1)));
  typedef std::uint16_t u16 __attribute__((vector_size(4), aligned(1)));
  typedef float f32 __attribute__((vector_size(8), aligned(1)));
};
template <>
struct Lanes<4> {
  using d = double __attribute__((vector_size(32)));
  using i64 = std::int64_t __attribute__((vector_size(32)));
  using i32 = std::int32_t __attribute__((vector_size(16)));
  using i32_bytes = std::uint8_t __attribute__((vector_size(16)));
  using i32_halves = std::uint16_t __attribute__((vector_size(16)));
  using i32_pairs = std::int32_t __attribute__((vector_size(32)));
  typedef std::uint8_t u8 __attribute__((vector_size(4), aligned(1)));
  typedef std::uint16_t u16 __attribute__((vector_size(8), aligned(1)));
  typedef float f32 __attribute__((vector_size(16), aligned(1)));
};

// Integer samples are zero-extended to 32-bit lanes by an interleave with zeros and converted in one
// step; the compiler would otherwise convert lane by lane.
template <int N, Kind K>
[[gnu::always_inline]] inline typename Lanes<N>::i32 load_int(const std::uint8_t* row, std::size_t i) {
  using L = Lanes<N>;
  if constexpr (K == Kind::U8) {
    typename L::i32_bytes b{};
    __builtin_memcpy(&b, row + i, N);
    const typename L::i32_bytes z{};
    typename L::i32_bytes w;
    if constexpr (N == 4) {
      w = __builtin_shufflevector(b, z, 0, 16, 16, 16, 1, 16, 16, 16, 2, 16, 16, 16, 3, 16, 16, 16);
    } else {
      w = __builtin_shufflevector(b, z, 0, 8, 8, 8, 1, 8, 8, 8);
    }
    return reinterpret_cast<typename L::i32>(w);
  } else {
    typename L::i32_halves h{};
    __builtin_memcpy(&h, row + 2 * i, 2 * N);
    const typename L::i32_halves z{};
    typename L::i32_halves w;
    if constexpr (N == 4) {
      w = __builtin_shufflevector(h, z, 0, 8, 1, 8, 2, 8, 3, 8);
    } else {
      w = __builtin_shufflevector(h, z, 0, 4, 1, 4);
    }
    return reinterpret_cast<typename L::i32>(w);
  }
}

template <int N, Kind K>
[[gnu::always_inline]] inline typename Lanes<N>::d load_n(const std::uint8_t* row, std::size_t i) {
  using L = Lanes<N>;
  if constexpr (K == Kind::F32) {
    return __builtin_convertvector(*reinterpret_cast<const typename L::f32*>(row + 4 * i), typename L::d);
  } else {
    return __builtin_convertvector(load_int<N, K>(row, i), typename L::d);
  }
}

template <int N>
[[gnu::always_inline]] inline typename Lanes<N>::d abs_n(typename Lanes<N>::d v) {
  using L = Lanes<N>;
  return reinterpret_cast<typename L::d>(reinterpret_cast<typename L::i64>(v) & 0x7fffffffffffffffll);
}

// The low byte or half of each 32-bit lane, stored.
template <int N, Kind K>
[[gnu::always_inline]] inline void store_int(std::uint8_t* row, std::size_t i, typename Lanes<N>::i32 r) {
  using L = Lanes<N>;
  if constexpr (K == Kind::U8) {
    const auto b = reinterpret_cast<typename L::i32_bytes>(r);
    if constexpr (N == 4) {
      *reinterpret_cast<typename L::u8*>(row + i) = __builtin_shufflevector(b, b, 0, 4, 8, 12);
    } else {
      *reinterpret_cast<typename L::u8*>(row + i) = __builtin_shufflevector(b, b, 0, 4);
    }
  } else {
    const auto h = reinterpret_cast<typename L::i32_halves>(r);
    if constexpr (N == 4) {
      *reinterpret_cast<typename L::u16*>(row + 2 * i) = __builtin_shufflevector(h, h, 0, 2, 4, 6);
    } else {
      *reinterpret_cast<typename L::u16*>(row + 2 * i) = __builtin_shufflevector(h, h, 0, 2);
    }
  }
}

// One 32-bit mask lane per 64-bit one.
template <int N>
[[gnu::always_inline]] inline typename Lanes<N>::i32 narrow_mask(typename Lanes<N>::i64 m) {
  using L = Lanes<N>;
  const auto w = reinterpret_cast<typename L::i32_pairs>(m);
  if constexpr (N == 4) {
    return __builtin_shufflevector(w, w, 0, 2, 4, 6);
  } else {
    return __builtin_shufflevector(w, w, 0, 2);
  }
}

// Rounded half away from zero and clamped to [0, full]. There are no NaNs here (t is at least k),
// so clamping first gives the same whole number, and the truncation of a value in [0, full] is its
// floor; the fraction left is exact.
template <int N, Kind K>
[[gnu::always_inline]] inline void put_n(std::uint8_t* row, std::size_t i, typename Lanes<N>::d v) {
  using L = Lanes<N>;
  using D = typename L::d;
  if constexpr (K == Kind::F32) {
    *reinterpret_cast<typename L::f32*>(row + 4 * i) = __builtin_convertvector(v, typename L::f32);
  } else {
    const D zero{}, full = zero + (K == Kind::U8 ? 255.0 : 65535.0), half = zero + 0.5, one = zero + 1.0;
    v = v > zero ? v : zero;
    v = v < full ? v : full;
    const D fw = __builtin_convertvector(__builtin_convertvector(v, typename L::i32), D);
    const D up = reinterpret_cast<D>(reinterpret_cast<typename L::i64>(one) & (v - fw >= half));
    store_int<N, K>(row, i, __builtin_convertvector(fw + up, typename L::i32));
  }
}

// Whether any lane of a comparison's mask is set.
template <int N>
[[gnu::always_inline]] inline bool any_lane(typename Lanes<N>::i64 m) {
  if constexpr (N == 4) {
    const auto half = __builtin_shufflevector(m, m, 0, 1) | __builtin_shufflevector(m, m, 2, 3);
    return (half[0] | half[1]) != 0;
  } else {
    return (m[0] | m[1]) != 0;
  }
}

// x op y where both may be NaN: the NaN that comes out is x's (quietened) whenever x is one, as the
// scalar loop's instructions have always given for float samples. The compiler may swap the
// operands of a commutative operation, so the choice is made explicit.
template <int N>
[[gnu::always_inline]] inline typename Lanes<N>::d nan_of_first(typename Lanes<N>::d x, typename Lanes<N>::d r) {
  using L = Lanes<N>;
  const typename L::d quiet =
      reinterpret_cast<typename L::d>(reinterpret_cast<typename L::i64>(x) | 0x0008000000000000ll);
  return x != x ? quiet : r;
}

template <int N, Kind K, DeinterlaceMethod M>
[[gnu::always_inline]] inline void fill_block(std::uint8_t* dst, const std::uint8_t* above, const std::uint8_t* below,
                                              const std::uint8_t* own, std::size_t i, double kk) {
  using D = typename Lanes<N>::d;
  constexpr bool nans = K == Kind::F32;
  const D a = load_n<N, K>(above, i), b = load_n<N, K>(below, i);
  if constexpr (M == DeinterlaceMethod::Interpolate) {
    D sum = b + a;
    if constexpr (nans) sum = nan_of_first<N>(b, sum);
    put_n<N, K>(dst, i, sum / 2);
  } else {
    const D c = load_n<N, K>(own, i);
    D sum = a + b;
    if constexpr (nans) sum = nan_of_first<N>(a, sum);
    const D zero{}, one = zero + 1.0, k = zero + kk;
    const D mid = sum / 2, t = abs_n<N>(a - b) / 2 + k, d = abs_n<N>(c - mid);
    const auto still = d <= t, moving = d >= t + t;
    if (!any_lane<N>(~(still | moving))) {
      // Nothing in between (the common case in still or fast-moving areas): no blend to work out.
      // For whole numbers c needs no rounding and the rounded mid is (a + b + 1) / 2.
      if constexpr (nans) {
        put_n<N, K>(dst, i, still ? c : mid);
      } else {
        const auto ai = load_int<N, K>(above, i), bi = load_int<N, K>(below, i), ci = load_int<N, K>(own, i);
        store_int<N, K>(dst, i, narrow_mask<N>(still) ? ci : (ai + bi + 1) >> 1);
      }
      return;
    }
    const D w = (d - t) / t, rest = one - w;
    D own_part = rest * c, mid_part = mid * w;
    if constexpr (nans) {
      own_part = nan_of_first<N>(rest, own_part);
      mid_part = nan_of_first<N>(mid, mid_part);
    }
    D blend = own_part + mid_part;
    if constexpr (nans) blend = nan_of_first<N>(own_part, blend);
    const D moved = moving ? mid : blend;
    put_n<N, K>(dst, i, still ? c : moved);
  }
}

// A row N samples at a time; the last few samples go through the same lanes from a padded copy,
// so every sample of a row is computed alike.
template <int N, Kind K, DeinterlaceMethod M>
[[gnu::always_inline]] inline void fill_lanes(std::uint8_t* dst, const std::uint8_t* above, const std::uint8_t* below,
                                              const std::uint8_t* own, std::size_t n, double kk) {
  std::size_t i = 0;
  for (; i + 2 * N <= n; i += 2 * N) {
    fill_block<N, K, M>(dst, above, below, own, i, kk);
    fill_block<N, K, M>(dst, above, below, own, i + N, kk);
  }
  for (; i + N <= n; i += N) fill_block<N, K, M>(dst, above, below, own, i, kk);
  if (i == n) return;
  const std::size_t bytes = bytes_of(K), left = (n - i) * bytes;
  alignas(64) std::uint8_t pa[4 * N] = {}, pb[4 * N] = {}, pc[4 * N] = {}, pd[4 * N];
  std::memcpy(pa, above + i * bytes, left);
  std::memcpy(pb, below + i * bytes, left);
  if constexpr (M == DeinterlaceMethod::Adaptive) std::memcpy(pc, own + i * bytes, left);
  fill_block<N, K, M>(pd, pa, pb, pc, 0, kk);
  std::memcpy(dst + i * bytes, pd, left);
}

// The rounded mean of two whole numbers is (a + b + 1) / 2 exactly, so interpolated integer rows need
// no floating point: the mean rounded up is (a | b) - ((a ^ b) >> 1), which does not overflow a lane.
template <Kind K, int Bytes>
struct MeanLanes;
template <>
struct MeanLanes<Kind::U8, 16> {
  typedef std::uint8_t type __attribute__((vector_size(16), aligned(1)));
};
template <>
struct MeanLanes<Kind::U8, 32> {
  typedef std::uint8_t type __attribute__((vector_size(32), aligned(1)));
};
template <>
struct MeanLanes<Kind::U16, 16> {
  typedef std::uint16_t type __attribute__((vector_size(16), aligned(1)));
};
template <>
struct MeanLanes<Kind::U16, 32> {
  typedef std::uint16_t type __attribute__((vector_size(32), aligned(1)));
};

template <Kind K, int Bytes>
[[gnu::always_inline]] inline void mean_rows(std::uint8_t* dst, const std::uint8_t* above, const std::uint8_t* below,
                                             std::size_t n) {
  using S = std::conditional_t<K == Kind::U8, std::uint8_t, std::uint16_t>;
  using V = typename MeanLanes<K, Bytes>::type;
  constexpr std::size_t per = Bytes / sizeof(S);
  std::size_t i = 0;
  for (; i + per <= n; i += per) {
    const V a = *reinterpret_cast<const V*>(above + i * sizeof(S)), b = *reinterpret_cast<const V*>(below + i * sizeof(S));
    *reinterpret_cast<V*>(dst + i * sizeof(S)) = (a | b) - ((a ^ b) >> 1);
  }
  for (; i < n; ++i) {
    S a, b;
    std::memcpy(&a, above + i * sizeof(S), sizeof(S));
    std::memcpy(&b, below + i * sizeof(S), sizeof(S));
    const S r = static_cast<S>((static_cast<std::uint32_t>(a) + b + 1) >> 1);
    std::memcpy(dst + i * sizeof(S), &r, sizeof(S));
  }
}

// Without AVX2 (or when tests ask for it), and the AVX2 copy.
template <Kind K, DeinterlaceMethod M>
void fill_row_4(std::uint8_t* dst, const std::uint8_t* above, const std::uint8_t* below, const std::uint8_t* own,
                std::size_t n, double kk) {
  if constexpr (M == DeinterlaceMethod::Interpolate && K != Kind::F32) {
    mean_rows<K, 16>(dst, above, below, n);
  } else {
    fill_lanes<2, K, M>(dst, above, below, own, n, kk);
  }
}

template <Kind K, DeinterlaceMethod M>
TE_IMAGE_AVX2 void fill_row_8(std::uint8_t* dst, const std::uint8_t* above, const std::uint8_t* below,
                              const std::uint8_t* own, std::size_t n, double kk) {
  if constexpr (M == DeinterlaceMethod::Interpolate && K != Kind::F32) {
    mean_rows<K, 32>(dst, above, below, n);
  } else {
    fill_lanes<4, K, M>(dst, above, below, own, n, kk);
  }
}

using FillRow = void (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::size_t,
                         double);

template <Kind K, DeinterlaceMethod M>
FillRow fill_for_method(bool wide) {
  return wide ? &fill_row_8<K, M> : &fill_row_4<K, M>;
}

// Every kind's samples come back from the widening to double unchanged (float ones included: the
// pair of conversions has always been folded away, signalling NaNs and all), so the row above is
// copied as bytes.
template <Kind K>
void repeat_row(std::uint8_t* dst, const std::uint8_t* above, const std::uint8_t*, const std::uint8_t*,
                std::size_t n, double) {
  std::memcpy(dst, above, n * bytes_of(K));
}

template <Kind K>
FillRow fill_for_kind(DeinterlaceMethod m, bool wide) {
  switch (m) {
    case DeinterlaceMethod::Double: return &repeat_row<K>;
    case DeinterlaceMethod::Interpolate: return fill_for_method<K, DeinterlaceMethod::Interpolate>(wide);
    case DeinterlaceMethod::Adaptive: return fill_for_method<K, DeinterlaceMethod::Adaptive>(wide);
  }
  return nullptr;  // an unknown method leaves the rebuilt rows as the pool gave them
}

FillRow fill_for(Kind k, DeinterlaceMethod m) {
  const bool wide = detail::avx2_here();
  switch (k) {
    case Kind::U8: return fill_for_kind<Kind::U8>(m, wide);
    case Kind::U16: return fill_for_kind<Kind::U16>(m, wide);
    case Kind::F32: return fill_for_kind<Kind::F32>(m, wide);
  }
  return nullptr;
}

}  // namespace

std::expected<frame::Frame, error::ImageError> deinterlace(const frame::Frame& frame, std::uint32_t field,
                                                           DeinterlaceMethod method, const pool::FramePool& pool) {
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  const PixelFormat f = frame.format();
  if (f == PixelFormat::Rgba16F) return std::unexpected(error::UnsupportedFormat{f, messages::wanted_field_samples});
  auto out = pool.acquire(f, frame.size());
  if (!out) return std::unexpected(out.error());
  const frame::BufferRef& src = **cpu;
  const Kind k = kind_of(f);
  const double kk = motion_k(k);
  const FillRow fill = fill_for(k, method);
  for (std::uint32_t p = 0; p < src.layout().plane_count; ++p) {
    const auto& pl = src.layout().planes[p];
    const std::size_t n = static_cast<std::size_t>(pl.row_length()) / bytes_of(k);
    for (std::uint32_t y = 0; y < pl.height; ++y) {
      auto dst = *out->row_bytes_mut(p, y);
      auto own = *src.row_bytes(p, y);
      if (y % 2 == field % 2) {
        std::memcpy(dst.data(), own.data(), own.size());
        continue;
      }
      const std::uint32_t up = y == 0 ? 1 : y - 1;
      auto above = src.row_bytes(p, up);
      if (!above) return std::unexpected(above.error());
      auto below = y + 1 < pl.height ? *src.row_bytes(p, y + 1) : *above;
      if (fill) fill(dst.data(), above->data(), below.data(), own.data(), n, kk);
    }
  }
  return std::move(*out).freeze(frame.pts());
}

std::expected<frame::Frame, error::ImageError> weave(const frame::Frame& first, const frame::Frame& second,
                                                     const pool::FramePool& pool) {
  if (first.format() != second.format() || !(first.size() == second.size()))
    return std::unexpected(error::InvalidParameter{messages::what_weave});
  auto a = first.cpu();
  if (!a) return std::unexpected(a.error());
  auto b = second.cpu();
  if (!b) return std::unexpected(b.error());
  auto out = pool.acquire(first.format(), first.size());
  if (!out) return std::unexpected(out.error());
  for (std::uint32_t p = 0; p < out->layout().plane_count; ++p)
    for (std::uint32_t y = 0; y < out->layout().planes[p].height; ++y) {
      auto src = *((y % 2 == 0) ? *a : *b)->row_bytes(p, y);
      std::memcpy(out->row_bytes_mut(p, y)->data(), src.data(), src.size());
    }
  return std::move(*out).freeze(first.pts());
}

std::expected<std::vector<float>, error::ImageError> row_f32(const frame::Frame& frame, std::uint32_t row) {
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  auto bytes = (*cpu)->row_bytes(0, row);
  if (!bytes) return std::unexpected(bytes.error());
  const Kind k = kind_of(frame.format());
  const std::size_t n = bytes->size() / bytes_of(k);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(load(bytes->data(), i, k));
  return out;
}

std::expected<float, error::ImageError> comb_score(const frame::Frame& frame) {
  if (!frame.on_cpu()) return std::unexpected(error::NotOnCpu{});
  if (frame.format() == PixelFormat::Rgba16F)
    return std::unexpected(error::UnsupportedFormat{frame.format(), messages::wanted_field_samples});
  const std::uint32_t h = (*frame.cpu())->layout().planes[0].height;
  if (h <= 2) return 0.0f;
  const double T = comb_t(kind_of(frame.format()));
  std::uint64_t combed = 0, seen = 0;
  for (std::uint32_t y = 1; y + 1 < h; ++y) {
    auto up = row_f32(frame, y - 1), mid = row_f32(frame, y), dn = row_f32(frame, y + 1);
    if (!up) return std::unexpected(up.error());
    if (!mid) return std::unexpected(mid.error());
    if (!dn) return std::unexpected(dn.error());
    for (std::size_t j = 0; j < mid->size(); ++j) {
      const double d1 = double{(*mid)[j]} - (*up)[j], d2 = double{(*mid)[j]} - (*dn)[j];
      if ((d1 > T && d2 > T) || (d1 < -T && d2 < -T)) ++combed;
      ++seen;
    }
  }
  return seen == 0 ? 0.0f : static_cast<float>(static_cast<double>(combed) / static_cast<double>(seen));
}

}  // namespace te_image::deinterlace
