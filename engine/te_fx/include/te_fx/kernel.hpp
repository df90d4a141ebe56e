#pragma once
// What the render graph asks of an effect, transition or generator: the kernel interface, the
// planar block its per-pixel stages work on, and the render request. Header only, so the graph
// can hold kernels without linking the effects.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <te_image/colour.hpp>
#include <te_image/error.hpp>
#include <te_image/format.hpp>
#include <te_image/frame.hpp>
#include <te_image/pool.hpp>
#include <te_time/time.hpp>
#include <te_types/fingerprint.hpp>
#include <te_types/id.hpp>

namespace te_fx::kernel {

using te_image::colour::WorkingSpace;
using te_image::error::ImageError;
using te_image::format::PixelFormat;
using te_image::frame::Frame;
using te_image::pool::FramePool;
using te_time::time::RationalTime;
using te_types::fingerprint::Fingerprinter;
using te_types::id::NodeId;

// A set of pixel formats: bit n for the format whose code is n; bits 12 to 15 stay clear.
using Formats = std::uint16_t;

constexpr Formats bit(PixelFormat f) { return static_cast<Formats>(1u << te_image::format::code(f)); }
constexpr bool has(Formats set, PixelFormat f) { return ((set >> te_image::format::code(f)) & 1u) != 0; }
inline constexpr Formats all_formats = 0x0FFF;
inline constexpr Formats float_formats = bit(PixelFormat::Rgba16F) | bit(PixelFormat::Rgba32F);

// The space a kernel wants its inputs in.
struct Working {  // the graph's working space, whatever it is
  bool operator==(const Working&) const = default;
};
struct Linear {  // linear light with the working primaries
  bool operator==(const Linear&) const = default;
};
struct Exact {  // exactly this space
  WorkingSpace space;
  bool operator==(const Exact&) const = default;
};
using ComputeSpace = std::variant<Working, Linear, Exact>;

// One stretch of one row as four planar runs. Colour arrives premultiplied; a stage that needs
// straight colour unpremultiplies and premultiplies again itself. Both work on the first n
// pixels, n the shortest run, and allocate nothing.
struct Block {
  std::span<float> r, g, b, a;

  std::size_t size() const { return std::min(std::min(r.size(), g.size()), std::min(b.size(), a.size())); }

  void premultiply() {
    const std::size_t n = size();
    for (std::size_t k = 0; k < n; ++k) {
      r[k] = r[k] * a[k];
      g[k] = g[k] * a[k];
      b[k] = b[k] * a[k];
    }
  }

  // Multiplies by the reciprocal of alpha; alpha 0, negative or NaN gives colour 0.
  void unpremultiply() {
    const std::size_t n = size();
    for (std::size_t k = 0; k < n; ++k) {
      const float f = a[k] > 0.0f ? 1.0f / a[k] : 0.0f;
      r[k] = r[k] * f;
      g[k] = g[k] * f;
      b[k] = b[k] * f;
    }
  }
};

// A per-pixel stage with the parameters sampled at one time; shared between threads.
using Stage = std::function<void(Block&)>;

// One render: the current frame of each input in input order (straight colour when the kernel
// answers alpha()), the pool for the output, the frame index and its time, the per-frame seed
// and the negotiated output format.
struct Request {
  std::span<const Frame> inputs;
  const FramePool& pool;
  std::int64_t frame = 0;
  RationalTime time;
  std::uint64_t seed = 0;
  PixelFormat format = PixelFormat::Rgba32F;
};

// The version a document recorded, refused, and the one this build implements.
struct VersionRefused {
  std::uint32_t given = 0;
  std::uint32_t supported = 0;
  bool operator==(const VersionRefused&) const = default;
};

// The rule of every effect: the first input's format when the consumers allow it and it is
// RGBA16F or RGBA32F; else the first allowed of RGBA32F and RGBA16F; else RGBA32F.
constexpr PixelFormat float_produces(std::span<const PixelFormat> inputs, Formats demand) {
  const PixelFormat first = inputs.empty() ? PixelFormat::Rgba32F : inputs.front();
  if (has(demand, first) && has(float_formats, first)) return first;
  if (has(demand, PixelFormat::Rgba32F)) return PixelFormat::Rgba32F;
  if (has(demand, PixelFormat::Rgba16F)) return PixelFormat::Rgba16F;
  return PixelFormat::Rgba32F;
}

class VideoKernel {
 public:
  virtual ~VideoKernel() = default;

  // The type name and its fields, for diagnostics only.
  virtual std::string debug() const = 0;
  virtual NodeId id() const = 0;
  // The catalogue id ("talvo.colour.curves").
  virtual std::string_view kind_name() const = 0;
  // The tag of the kind name, the version, then every parameter that shapes the output.
  virtual void fingerprint(Fingerprinter& fp) const = 0;
  virtual std::uint32_t input_count() const = 0;
  // Formats taken on each input.
  virtual Formats accepts() const = 0;
  virtual PixelFormat produces(std::span<const PixelFormat> inputs, Formats demand) const {
    return float_produces(inputs, demand);
  }
  // True when the kernel works on straight colour: the caller unpremultiplies its inputs and
  // premultiplies its result.
  virtual bool alpha() const { return false; }
  // The working space of the output when the kernel moves pictures between spaces.
  virtual std::optional<WorkingSpace> converts_to() const { return std::nullopt; }
  virtual ComputeSpace computes_in() const { return Working{}; }
  virtual std::expected<Frame, ImageError> render(const Request& request) const = 0;
  // The per-pixel form at a time; null when the kernel has none.
  virtual std::shared_ptr<const Stage> point(RationalTime time) const { return nullptr; }
};

}  // namespace te_fx::kernel
