/*
 * Maps numeric codes to pixel formats and formats to their two names. Both name tables are indexed
 * by code(), so their order has to follow the values it returns.
 */
#include "te_image/format.hpp"

namespace te_image::format {

namespace {
constexpr std::array<std::string_view, format_count> display_names = {
    "RGBA8", "RGBA16", "RGBA16F", "RGBA32F", "GREY8",   "GREY16",
    "GREY32F", "NV12", "P010",    "YUV420P", "YUV422P", "YUV444P"};
constexpr std::array<std::string_view, format_count> case_names = {
    "Rgba8", "Rgba16", "Rgba16F", "Rgba32F", "Grey8",   "Grey16",
    "Grey32F", "Nv12", "P010",    "Yuv420P", "Yuv422P", "Yuv444P"};
}  // namespace

std::optional<PixelFormat> from_code(std::uint32_t c) {
  // Tested before the cast: a code equal to format_count is already one too high.
  if (c >= format_count) return std::nullopt;
  return static_cast<PixelFormat>(c);
}

std::string_view display(PixelFormat f) { return display_names.at(code(f)); }
std::string_view case_name(PixelFormat f) { return case_names.at(code(f)); }

}  // namespace te_image::format
