#include "te_image/deinterlace.hpp"

#include <cmath>
#include <cstring>

#include "te_image/messages.hpp"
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

double full_of(Kind k) { return k == Kind::U8 ? 255.0 : 65535.0; }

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

inline void put(std::uint8_t* row, std::size_t i, Kind k, double v) {
  if (k == Kind::F32) {
    const float f = static_cast<float>(v);
    std::memcpy(row + 4 * i, &f, 4);
    return;
  }
  const double r = te_time::numeric::clamp_crossing(
      static_cast<double>(te_time::numeric::round_half_away<std::int64_t>(v)), 0.0, full_of(k));
  if (k == Kind::U8) {
    row[i] = te_time::numeric::saturating_cast<std::uint8_t>(r);
  } else {
    const auto s = te_time::numeric::saturating_cast<std::uint16_t>(r);
    std::memcpy(row + 2 * i, &s, 2);
  }
}

// One missing line from the lines above and below it and its own (older) line, compiled for one
// sample kind and method so the inner loop carries no switches.
template <Kind K, DeinterlaceMethod M>
void fill_row(std::uint8_t* dst, const std::uint8_t* above, const std::uint8_t* below, const std::uint8_t* own,
              std::size_t n, double kk) {
  for (std::size_t i = 0; i < n; ++i) {
    const double a = load(above, i, K), b = load(below, i, K);
    if constexpr (M == DeinterlaceMethod::Double) {
      put(dst, i, K, a);
    } else if constexpr (M == DeinterlaceMethod::Interpolate) {
      put(dst, i, K, (a + b) / 2);
    } else {
      const double c = load(own, i, K);
      const double mid = (a + b) / 2, t = std::fabs(a - b) / 2 + kk, d = std::fabs(c - mid);
      if (d <= t) {
        put(dst, i, K, c);
      } else if (d >= 2 * t) {
        put(dst, i, K, mid);
      } else {
        const double w = (d - t) / t;
        put(dst, i, K, mid * w + c * (1 - w));
      }
    }
  }
}

template <Kind K>
void fill_row_as(DeinterlaceMethod m, std::uint8_t* dst, const std::uint8_t* above, const std::uint8_t* below,
                 const std::uint8_t* own, std::size_t n, double kk) {
  switch (m) {
    case DeinterlaceMethod::Double: fill_row<K, DeinterlaceMethod::Double>(dst, above, below, own, n, kk); break;
    case DeinterlaceMethod::Interpolate: fill_row<K, DeinterlaceMethod::Interpolate>(dst, above, below, own, n, kk); break;
    case DeinterlaceMethod::Adaptive: fill_row<K, DeinterlaceMethod::Adaptive>(dst, above, below, own, n, kk); break;
  }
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
      switch (k) {
        case Kind::U8: fill_row_as<Kind::U8>(method, dst.data(), above->data(), below.data(), own.data(), n, kk); break;
        case Kind::U16: fill_row_as<Kind::U16>(method, dst.data(), above->data(), below.data(), own.data(), n, kk); break;
        case Kind::F32: fill_row_as<Kind::F32>(method, dst.data(), above->data(), below.data(), own.data(), n, kk); break;
      }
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
