/*
 * Converts pixel rows between their stored sample format and a common hub row of four floats per
 * pixel, and whole frames from one format to another. The row functions fetch the bytes of plane 0
 * and hand them to read_hub_slice or write_hub_slice, which pick one template loop by sample kind
 * and channel count. to_format uses the same two slice functions for each row, with a scratch hub
 * row between them unless one side is already RGBA32F. YUV frames go through unpack first. The
 * calls share no state apart from the constant unit8 table.
 */
#include "te_image/convert.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "te_image/frame.hpp"
#include "te_image/messages.hpp"
#include "te_image/pool.hpp"
#include "te_image/rows.hpp"
#include "te_image/unpack.hpp"
#include "te_time/numeric.hpp"
#include "vector_loops.hpp"

namespace te_image::convert {

namespace {

// Built at compile time, so reading an 8-bit sample costs one lookup instead of a division; 255
// maps to exactly 1.0.
constexpr std::array<float, 256> make_table() {
  std::array<float, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
  return t;
}
constexpr std::array<float, 256> unit8 = make_table();

inline std::uint8_t quantise8(float v) { return static_cast<std::uint8_t>(detail::quantise_unit(v, 255.0f)); }
inline std::uint16_t quantise16(float v) { return static_cast<std::uint16_t>(detail::quantise_unit(v, 65535.0f)); }

// memcpy lets a wider sample be read through a byte pointer without alignment or aliasing demands.
// T must have the size of the stored sample, whose bytes are taken in the order they lie in
// memory.
template <class T>
inline T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <class T>
inline void store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

// Kind: 0 u8, 1 u16, 2 half, 3 f32. Four-channel rows are flat runs of samples, so those loops go
// sample by sample and vectorise; grey rows spread (or pick) one sample per hub pixel.
template <int Kind>
[[gnu::always_inline]] inline float read_one(const std::uint8_t* src, std::size_t k) {
  if constexpr (Kind == 0) return unit8[src[k]];
  if constexpr (Kind == 1) return static_cast<float>(load<std::uint16_t>(src + 2 * k)) / 65535.0f;
  if constexpr (Kind == 2) return half_to_float(load<std::uint16_t>(src + 2 * k));
  if constexpr (Kind == 3) return load<float>(src + 4 * k);
}

template <int Kind>
[[gnu::always_inline]] inline void write_one(std::uint8_t* dst, std::size_t k, float v) {
  if constexpr (Kind == 0) dst[k] = quantise8(v);
  if constexpr (Kind == 1) store<std::uint16_t>(dst + 2 * k, quantise16(v));
  if constexpr (Kind == 2) store<std::uint16_t>(dst + 2 * k, float_to_half(v));
  if constexpr (Kind == 3) store<float>(dst + 4 * k, v);
}

// n counts pixels, so the four-channel case runs over 4 * n samples. src and dst must not overlap,
// as __restrict promises. Kind and channel count are template arguments, which leaves no format
// test inside the loop.
template <int Kind, std::uint32_t Ch>
[[gnu::always_inline]] inline void read_loop(const std::uint8_t* __restrict src, std::size_t n,
                                             float* __restrict dst) {
  if constexpr (Ch == 4) {
    for (std::size_t k = 0; k < 4 * n; ++k) dst[k] = read_one<Kind>(src, k);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const float v = read_one<Kind>(src, i);
      dst[4 * i] = v;
      dst[4 * i + 1] = v;
      dst[4 * i + 2] = v;
      // Grey carries no alpha, so the pixel is made opaque: an 8-bit sample of 51 becomes 0.2,
      // 0.2, 0.2, 1.0.
      dst[4 * i + 3] = 1.0f;
    }
  }
}

template <int Kind, std::uint32_t Ch>
[[gnu::always_inline]] inline void write_loop(std::uint8_t* __restrict dst, std::size_t n,
                                              const float* __restrict src) {
  if constexpr (Ch == 4) {
    for (std::size_t k = 0; k < 4 * n; ++k) write_one<Kind>(dst, k, src[k]);
  } else {
    // Stores component 0 of each hub pixel and drops the other three. No colour is lost when the
    // pixel came from a grey row, where the first three are equal.
    for (std::size_t i = 0; i < n; ++i) write_one<Kind>(dst, i, src[4 * i]);
  }
}

// The half format is tested by name first: its samples are two bytes wide, so going by width alone
// would read them as 16-bit integers.
int kind_of(PixelFormat f) {
  if (f == PixelFormat::Rgba16F) return 2;
  switch (sample_bytes(f)) {
    case 1: return 0;
    case 2: return 1;
    default: return 3;
  }
}

constexpr const char* short_slice = "hub slice shorter than its pixel count";

}  // namespace

float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = std::uint32_t{h & 0x8000u} << 16;
  const std::uint32_t exp = (h >> 10) & 0x1Fu;
  const std::uint32_t mant = h & 0x3FFu;
  if (exp == 0) {
    // Zero or subnormal: mant x 2^-24 is exact in single precision.
    const float v = static_cast<float>(mant) * 5.9604644775390625e-08f;
    return sign != 0 ? -v : v;
  }
  // The exponent bias goes from 15 to 127, hence the 112, and the 10 mantissa bits move up 13
  // places to fill 23. For example 0x3C00 has exponent 15, which becomes 127 and gives 1.0.
  // Exponent 31 maps to all ones with the mantissa kept, so infinity stays infinity and a NaN
  // stays a NaN.
  std::uint32_t bits;
  if (exp == 31)
    bits = sign | 0x7F800000u | (mant << 13);
  else
    bits = sign | ((exp + 112u) << 23) | (mant << 13);
  return std::bit_cast<float>(bits);
}

// Rounds to nearest with ties to even, using integer arithmetic on the bits alone. The tests go
// from the largest magnitudes down, and each branch relies on the ones before it having returned.
std::uint16_t float_to_half(float f) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(f);
  const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000u);
  const std::uint32_t ax = x & 0x7FFFFFFFu;
  // The 0x200 bit inside 0x7E00 keeps the mantissa non-zero even when the payload bits that
  // survive the shift are all zero; without it such a NaN would turn into infinity.
  if (ax > 0x7F800000u) return static_cast<std::uint16_t>(sign | 0x7E00u | ((ax >> 13) & 0x3FFu));  // quiet NaN
  if (ax >= 0x477FF000u) return static_cast<std::uint16_t>(sign | 0x7C00u);  // 65520 and above round to infinity
  const std::uint32_t e = ax >> 23;
  if (ax < 0x38800000u) {  // below the smallest normal half
    if (e == 0) return sign;
    // Restores the implicit leading bit and then counts in steps of 2^-24, the smallest half. That
    // value itself has e = 103, so the shift is 23 and 0x800000 becomes q = 1. A shift above 24
    // means less than half a step, which rounds to a signed zero; returning there also keeps the
    // shifts below within 32 bits.
    const std::uint32_t m = (ax & 0x7FFFFFu) | 0x800000u;
    const std::uint32_t shift = 126u - e;
    if (shift > 24) return sign;
    std::uint32_t q = m >> shift;
    const std::uint32_t rem = m & ((1u << shift) - 1u);
    const std::uint32_t half = 1u << (shift - 1u);
    // Rounding 0x3FF up gives 0x400, which is already the encoding of the smallest normal half, so
    // the carry needs no case of its own.
    if (rem > half || (rem == half && (q & 1u) != 0)) ++q;
    return static_cast<std::uint16_t>(sign | q);
  }
  const std::uint32_t mant = ax & 0x7FFFFFu;
  // Exponent and mantissa sit in one integer so that rounding up can carry from one into the
  // other: just under 2.0, q is 0x3FFF and becomes 0x4000, which is 2.0. The carry cannot reach
  // infinity, since 65520 and above has returned already.
  std::uint32_t q = ((e - 112u) << 10) | (mant >> 13);
  const std::uint32_t rem = mant & 0x1FFFu;
  if (rem > 0x1000u || (rem == 0x1000u && (q & 1u) != 0)) ++q;
  return static_cast<std::uint16_t>(sign | q);
}

TE_IMAGE_WIDE_LOOP void read_hub_slice(std::span<const std::uint8_t> src, PixelFormat format, std::uint32_t channels, std::size_t n,
                    std::span<float> dst) {
  detail::check(channels == 1 || channels == 4, "hub slice with a channel count other than 1 or 4");
  // Dividing the buffer sizes instead of multiplying n keeps the test from overflowing. For 1920
  // RGBA16 pixels of 8 bytes, 15360 bytes pass, while 15359 / 8 is 1919 and fails. Longer buffers
  // are accepted and their tail is left alone.
  detail::check(src.size() / (std::size_t{sample_bytes(format)} * channels) >= n && dst.size() / 4 >= n, short_slice);
  const std::uint8_t* s = src.data();
  float* d = dst.data();
  const int k = kind_of(format);
  if (channels == 4) {
    switch (k) {
      case 0: read_loop<0, 4>(s, n, d); break;
      case 1: read_loop<1, 4>(s, n, d); break;
      case 2: read_loop<2, 4>(s, n, d); break;
      default: read_loop<3, 4>(s, n, d); break;
    }
  } else {
    switch (k) {
      case 0: read_loop<0, 1>(s, n, d); break;
      case 1: read_loop<1, 1>(s, n, d); break;
      case 2: read_loop<2, 1>(s, n, d); break;
      default: read_loop<3, 1>(s, n, d); break;
    }
  }
}

TE_IMAGE_WIDE_LOOP void write_hub_slice(std::span<std::uint8_t> dst, PixelFormat format, std::uint32_t channels, std::size_t n,
                     std::span<const float> src) {
  detail::check(channels == 1 || channels == 4, "hub slice with a channel count other than 1 or 4");
  // src needs four floats per pixel even when a single channel is written, because the grey loop
  // steps through it by whole hub pixels.
  detail::check(dst.size() / (std::size_t{sample_bytes(format)} * channels) >= n && src.size() / 4 >= n, short_slice);
  std::uint8_t* d = dst.data();
  const float* s = src.data();
  const int k = kind_of(format);
  if (channels == 4) {
    switch (k) {
      case 0: write_loop<0, 4>(d, n, s); break;
      case 1: write_loop<1, 4>(d, n, s); break;
      case 2: write_loop<2, 4>(d, n, s); break;
      default: write_loop<3, 4>(d, n, s); break;
    }
  } else {
    switch (k) {
      case 0: write_loop<0, 1>(d, n, s); break;
      case 1: write_loop<1, 1>(d, n, s); break;
      case 2: write_loop<2, 1>(d, n, s); break;
      default: write_loop<3, 1>(d, n, s); break;
    }
  }
}

std::expected<void, ImageError> read_hub_row(const frame::BufferRef& pixels, PixelFormat format,
                                             std::uint32_t channels, std::uint32_t row, std::uint32_t width,
                                             std::span<float> dst) {
  // Reads plane 0 whatever the format, so the caller has to make sure there is only one plane, as
  // read_rgba_row does.
  auto bytes = pixels.row_bytes(0, row);
  if (!bytes) return std::unexpected(bytes.error());
  read_hub_slice(*bytes, format, channels, width, dst);
  return {};
}

std::expected<void, ImageError> write_hub_row(frame::FrameBuf& buf, PixelFormat format, std::uint32_t channels,
                                              std::uint32_t row, std::uint32_t width, std::span<const float> src) {
  auto bytes = buf.row_bytes_mut(0, row);
  if (!bytes) return std::unexpected(bytes.error());
  write_hub_slice(*bytes, format, channels, width, src);
  return {};
}

std::expected<void, ImageError> read_rgba_row(const frame::Frame& frame, std::uint32_t row, std::span<float> dst) {
  const PixelFormat f = frame.format();
  if (!format::is_single_plane(f)) return std::unexpected(error::UnsupportedFormat{f, messages::wanted_single_plane_input});
  // A short buffer comes back as an error here, before it could fail the check in read_hub_slice.
  if (dst.size() / 4 < frame.size().width) return std::unexpected(error::UnsupportedFormat{f, messages::wanted_four_components});
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  return read_hub_row(**cpu, f, channels_of(f), row, frame.size().width, dst);
}

std::expected<void, ImageError> write_rgba_row(frame::FrameBuf& buf, std::uint32_t row, std::span<const float> src) {
  const PixelFormat f = buf.format();
  if (!format::is_single_plane(f)) return std::unexpected(error::UnsupportedFormat{f, messages::wanted_single_plane_input});
  if (src.size() / 4 < buf.size().width) return std::unexpected(error::UnsupportedFormat{f, messages::wanted_four_components});
  return write_hub_row(buf, f, channels_of(f), row, buf.size().width, src);
}

std::expected<frame::Frame, ImageError> to_format(const frame::Frame& frame, PixelFormat target,
                                                  colour::ColourSpace colour, format::ChromaSiting siting,
                                                  const pool::FramePool& pool) {
  const PixelFormat source = frame.format();
  // Nothing to convert: the frame is returned without asking the pool for a buffer.
  if (target == source) return frame;
  if (format::is_yuv(target)) return std::unexpected(error::UnsupportedFormat{target, messages::wanted_no_subsampling});
  if (format::is_yuv(source)) {
    if (target == PixelFormat::Rgba8 || target == PixelFormat::Rgba32F)
      return unpack::unpack(frame, colour, siting, target, pool);
    auto hub = unpack::unpack(frame, colour, siting, PixelFormat::Rgba32F, pool);
    if (!hub) return std::unexpected(hub.error());
    // The source is now RGBA32F, so the second call passes this branch by and colour and siting
    // play no further part.
    return to_format(*hub, target, colour, siting, pool);
  }
  // Writing grey from a hub row would simply keep component 0, which is no luma, so the conversion
  // is refused rather than done silently.
  if (format::is_rgba(source) && format::is_grey(target))
    return std::unexpected(error::UnsupportedFormat{target, messages::wanted_luma_choice});
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  const frame::BufferRef& src = **cpu;
  auto out = pool.acquire(target, frame.size());
  if (!out) return std::unexpected(out.error());
  const std::uint32_t width = frame.size().width;
  const auto& sl = src.layout().planes[0];
  const std::uint8_t* sbase = src.data() + sl.offset;
  const std::size_t slen = static_cast<std::size_t>(sl.row_length());
  const std::uint32_t sch = channels_of(source), tch = channels_of(target);
  auto done = rows::for_each_row_mut_with(
      *out, [&] { return rows::hub_row(width); },
      [&](std::vector<float>& hub, std::uint32_t r, std::span<std::uint8_t> row) {
        // Rows start stride bytes apart, but the span covers only row_length bytes, so row padding
        // stays out of reach.
        const auto srow = std::span(sbase + sl.stride * r, slen);
        // An RGBA32F row is a hub row already: it is read into or written from directly, which
        // gives the same bytes as going through the scratch row.
        if (target == PixelFormat::Rgba32F) {
          // The cast needs the row to start at an address aligned for float. The same holds for
          // the source row in the next branch.
          read_hub_slice(srow, source, sch, width, std::span(reinterpret_cast<float*>(row.data()), row.size() / 4));
        } else if (source == PixelFormat::Rgba32F) {
          write_hub_slice(row, target, tch, width, std::span(reinterpret_cast<const float*>(srow.data()), slen / 4));
        } else {
          // The scratch row carries values over from an earlier row; read_hub_slice overwrites all
          // width pixels before write_hub_slice reads them.
          read_hub_slice(srow, source, sch, width, hub);
          write_hub_slice(row, target, tch, width, hub);
        }
      });
  if (!done) return std::unexpected(done.error());
  // Freezing uses up the writable buffer, so it has to follow the last row write; the result keeps
  // the source's pts.
  return std::move(*out).freeze(frame.pts());
}

}  // namespace te_image::convert
