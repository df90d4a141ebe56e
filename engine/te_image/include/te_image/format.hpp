#pragma once
// The twelve pixel formats of engine frames and their fixed geometry facts.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace te_image::format {

enum class PixelFormat : std::uint8_t {
  Rgba8 = 0,
  Rgba16 = 1,
  Rgba16F = 2,
  Rgba32F = 3,
  Grey8 = 4,
  Grey16 = 5,
  Grey32F = 6,
  Nv12 = 7,
  P010 = 8,
  Yuv420P = 9,
  Yuv422P = 10,
  Yuv444P = 11,
};

inline constexpr std::size_t format_count = 12;

inline constexpr std::array<PixelFormat, format_count> all_formats = {
    PixelFormat::Rgba8,  PixelFormat::Rgba16,  PixelFormat::Rgba16F, PixelFormat::Rgba32F,
    PixelFormat::Grey8,  PixelFormat::Grey16,  PixelFormat::Grey32F, PixelFormat::Nv12,
    PixelFormat::P010,   PixelFormat::Yuv420P, PixelFormat::Yuv422P, PixelFormat::Yuv444P};

constexpr std::uint8_t code(PixelFormat f) { return static_cast<std::uint8_t>(f); }
std::optional<PixelFormat> from_code(std::uint32_t code);

// Text used in every image message ("RGBA8", "YUV420P").
std::string_view display(PixelFormat f);
// Variant name used in debug forms and media messages ("Rgba8", "Yuv420P").
std::string_view case_name(PixelFormat f);

constexpr bool is_rgba(PixelFormat f) { return code(f) <= 3; }
constexpr bool is_grey(PixelFormat f) { return code(f) >= 4 && code(f) <= 6; }
constexpr bool is_yuv(PixelFormat f) { return code(f) >= 7; }
constexpr bool is_single_plane(PixelFormat f) { return code(f) <= 6; }

constexpr std::uint32_t plane_count(PixelFormat f) {
  switch (f) {
    case PixelFormat::Nv12:
    case PixelFormat::P010: return 2;
    case PixelFormat::Yuv420P:
    case PixelFormat::Yuv422P:
    case PixelFormat::Yuv444P: return 3;
    default: return 1;
  }
}

// Bytes of one element of plane 0.
constexpr std::uint64_t element_bytes(PixelFormat f) {
  switch (f) {
    case PixelFormat::Rgba8: return 4;
    case PixelFormat::Rgba16:
    case PixelFormat::Rgba16F: return 8;
    case PixelFormat::Rgba32F: return 16;
    case PixelFormat::Grey8: return 1;
    case PixelFormat::Grey16: return 2;
    case PixelFormat::Grey32F: return 4;
    case PixelFormat::P010: return 2;
    default: return 1;
  }
}

// Bytes of one element of the chroma planes (a Cb-Cr pair for the two-plane formats).
constexpr std::uint64_t chroma_element_bytes(PixelFormat f) {
  switch (f) {
    case PixelFormat::Nv12: return 2;
    case PixelFormat::P010: return 4;
    case PixelFormat::Yuv420P:
    case PixelFormat::Yuv422P:
    case PixelFormat::Yuv444P: return 1;
    default: return 0;
  }
}

constexpr std::uint32_t chroma_shift_x(PixelFormat f) {
  switch (f) {
    case PixelFormat::Nv12:
    case PixelFormat::P010:
    case PixelFormat::Yuv420P:
    case PixelFormat::Yuv422P: return 1;
    default: return 0;
  }
}

constexpr std::uint32_t chroma_shift_y(PixelFormat f) {
  switch (f) {
    case PixelFormat::Nv12:
    case PixelFormat::P010:
    case PixelFormat::Yuv420P: return 1;
    default: return 0;
  }
}

constexpr bool has_alpha(PixelFormat f) { return is_rgba(f); }

// Where subsampled chroma sits relative to the luma grid.
enum class ChromaSiting : std::uint8_t { Left = 0, Centre = 1, TopLeft = 2 };

}  // namespace te_image::format
