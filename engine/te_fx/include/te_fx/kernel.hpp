#pragma once
// The seam between picture kernels (effects, transitions, generators) and the render graph:
// what a kernel answers and what it is handed. Header only, so the graph needs no effect code.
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

#include "te_image/colour.hpp"
#include "te_image/error.hpp"
#include "te_image/format.hpp"
#include "te_image/frame.hpp"
#include "te_image/pool.hpp"
#include "te_time/time.hpp"
#include "te_types/fingerprint.hpp"
#include "te_types/id.hpp"

namespace te_fx::kernel {

using te_image::colour::WorkingSpace;
using te_image::format::PixelFormat;

// A set of pixel formats: bit i is the format with code i.
using Formats = std::uint16_t;

constexpr bool allows(Formats set, PixelFormat f) { return ((set >> te_image::format::code(f)) & 1u) != 0; }

// Where a kernel wants its inputs: the graph's working space, its linear-light form, or exactly one space.
struct Working {
  bool operator==(const Working&) const = default;
};
struct Linear {
  bool operator==(const Linear&) const = default;
};
struct Exact {
  WorkingSpace space;
  bool operator==(const Exact&) const = default;
};
using ComputeSpace = std::variant<Working, Linear, Exact>;

// One stretch of a row as four planes; element k of each belongs to pixel k. Colour arrives
// premultiplied.
struct Block {
  std::span<float> r, g, b, a;

  std::size_t length() const { return std::min(std::min(r.size(), g.size()), std::min(b.size(), a.size())); }

  void premultiply() const {
    const std::size_t n = length();
    for (std::size_t k = 0; k < n; ++k) {
      r[k] = r[k] * a[k];
      g[k] = g[k] * a[k];
      b[k] = b[k] * a[k];
    }
  }

  // Multiplies by the reciprocal of alpha; alpha zero, negative or NaN gives colour 0.
  void unpremultiply() const {
    const std::size_t n = length();
    for (std::size_t k = 0; k < n; ++k) {
      const float f = a[k] > 0.0f ? 1.0f / a[k] : 0.0f;
      r[k] = r[k] * f;
      g[k] = g[k] * f;
      b[k] = b[k] * f;
    }
  }
};

using Stage = std::function<void(Block&)>;

// What a kernel's render is handed: the current frame of each input in input order (straight
// colour when the kernel answers alpha), the pool, the frame index and its time, the seed and
// the negotiated output format.
struct Request {
  std::span<const te_image::frame::Frame> inputs;
  const te_image::pool::FramePool& pool;
  std::int64_t frame = 0;
  te_time::time::RationalTime time;
  std::uint64_t seed = 0;
  PixelFormat format = PixelFormat::Rgba32F;
};

class VideoKernel {
 public:
  virtual ~VideoKernel() = default;
  virtual std::string debug() const = 0;
  virtual te_types::id::NodeId id() const = 0;
  virtual std::string_view kind_name() const = 0;
  virtual void fingerprint(te_types::fingerprint::Fingerprinter& fp) const = 0;
  virtual std::uint32_t input_count() const = 0;
  virtual Formats accepts() const = 0;
  virtual PixelFormat produces(std::span<const PixelFormat> inputs, Formats demand) const = 0;
  virtual bool alpha() const { return false; }
  virtual std::optional<WorkingSpace> converts_to() const { return std::nullopt; }
  virtual ComputeSpace computes_in() const { return Working{}; }
  virtual std::expected<te_image::frame::Frame, te_image::error::ImageError> render(const Request& request) const = 0;
  // Null: not a per-pixel kernel.
  virtual std::shared_ptr<const Stage> point(const te_time::time::RationalTime& time) const { return nullptr; }
};

// The version a document asked for and the one this build has.
struct VersionRefused {
  std::uint32_t given = 0;
  std::uint32_t supported = 0;
  bool operator==(const VersionRefused&) const = default;
};

// The shared produces rule of float kernels: the first input's format when the demand allows it
// and it is RGBA16F or RGBA32F, else the first allowed of RGBA32F, RGBA16F, else RGBA32F.
inline PixelFormat float_produces(std::span<const PixelFormat> inputs, Formats demand) {
  if (!inputs.empty()) {
    const PixelFormat f = inputs.front();
    if ((f == PixelFormat::Rgba16F || f == PixelFormat::Rgba32F) && allows(demand, f)) return f;
  }
  if (allows(demand, PixelFormat::Rgba32F)) return PixelFormat::Rgba32F;
  if (allows(demand, PixelFormat::Rgba16F)) return PixelFormat::Rgba16F;
  return PixelFormat::Rgba32F;
}

}  // namespace te_fx::kernel
