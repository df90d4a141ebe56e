#pragma once
// Renders kernels the way the graph's evaluator does, and makes the small frames tests feed
// them. Shared by the effect, transition and generator tests, the tool and the benchmarks.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <te_fx/kernel.hpp>
#include <te_image/generator.hpp>
#include <te_image/size.hpp>

namespace te_fx::testing {

using kernel::Formats;
using kernel::VideoKernel;
using te_image::error::ImageError;
using te_image::format::PixelFormat;
using te_image::frame::Frame;
using te_image::generator::Rgba;
using te_image::pool::FramePool;
using te_image::size::Size;
using te_time::time::RationalTime;

// The rate test frames and render times use unless a test says otherwise.
inline constexpr te_time::rational::Rational test_rate = te_time::rational::Rational::constant(25, 1);

inline RationalTime frame_time(std::int64_t frame) { return RationalTime{frame, test_rate}; }

// Which time the result must carry: the first input's (effects) or the render time
// (transitions, generators).
enum class Stamp : std::uint8_t { Input, Render };

struct Options {
  std::int64_t frame = 0;
  std::optional<RationalTime> time;        // default frame_time(frame)
  std::uint64_t base_seed = 0x5EED;        // the evaluator's base seed
  Formats demand = kernel::all_formats;    // what the consumers accept
  std::optional<PixelFormat> format;       // default: the kernel's produces answer
  std::optional<Size> size;                // expected output size; default the first input's
  std::optional<Stamp> stamp;              // default Input with inputs, Render without
};

// Why a harness render gave no frame: the kernel's image error, or a broken promise of the
// kernel (wrong input count, format, size or time of the result).
struct Failure {
  std::optional<ImageError> image;
  std::string problem;

  std::string text() const;
};

// Unpremultiplies the inputs of alpha() kernels, derives the seed from the kernel's id and the
// frame, renders, checks format, size and time, and premultiplies the result of alpha() kernels.
std::expected<Frame, Failure> render(const VideoKernel& kernel, std::span<const Frame> inputs, const FramePool& pool,
                                     const Options& options = {});
std::expected<Frame, Failure> render(const VideoKernel& kernel, const Frame& input, const FramePool& pool,
                                     const Options& options = {});

// Applies a kernel's per-pixel stage to a whole frame as the fused node would (RGBA32F out).
std::expected<Frame, Failure> render_stage(const VideoKernel& kernel, const Frame& input, const FramePool& pool,
                                           RationalTime time);

// Frames: colours are given straight and stored premultiplied.
Frame solid(const FramePool& pool, Size size, Rgba colour, PixelFormat format = PixelFormat::Rgba32F,
            RationalTime pts = frame_time(0));
Frame gradient(const FramePool& pool, Size size, Rgba from, Rgba to, PixelFormat format = PixelFormat::Rgba32F,
               RationalTime pts = frame_time(0));
Frame checker(const FramePool& pool, Size size, std::uint32_t cell, Rgba first, Rgba second,
              PixelFormat format = PixelFormat::Rgba32F, RationalTime pts = frame_time(0));
// Any picture from a per-pixel function of straight colour.
Frame painted(const FramePool& pool, Size size, const std::function<Rgba(std::uint32_t, std::uint32_t)>& colour,
              PixelFormat format = PixelFormat::Rgba32F, RationalTime pts = frame_time(0));
// A PNG file decoded and converted to premultiplied RGBA32F.
std::expected<Frame, std::string> from_png(const std::filesystem::path& file, const FramePool& pool,
                                           RationalTime pts = frame_time(0));
// A frame as an 8-bit PNG file.
std::expected<void, std::string> write_png(const Frame& frame, const std::filesystem::path& file,
                                           const FramePool& pool);

// The stored (premultiplied) value of one pixel as four floats.
std::array<float, 4> pixel(const Frame& frame, std::uint32_t x, std::uint32_t y);
// Every pixel, row after row, four floats each.
std::vector<float> pixels(const Frame& frame);
// Whether two frames share their pixel storage (the neutral shortcut hands back the input).
bool same_storage(const Frame& a, const Frame& b);
// A frame of the given size whose pixels live outside process memory.
Frame outside(Size size, PixelFormat format = PixelFormat::Rgba32F, RationalTime pts = frame_time(0));

}  // namespace te_fx::testing
