#pragma once
// Writable frame buffers, shared read-only pixels and the immutable frame.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "te_image/error.hpp"
#include "te_image/layout.hpp"
#include "te_image/pool.hpp"
#include "te_time/time.hpp"
#include "te_types/surface.hpp"

namespace te_image::frame {

using error::ImageError;
using format::PixelFormat;
using layout::FrameLayout;
using layout::PlaneLayout;
using size::Size;
using te_time::time::RationalTime;

class Frame;

// What the writer of a frame saw of every sample as it wrote them; each only when it held for all.
struct Seen {
  bool plain = false;   // finite and not -0
  bool opaque = false;  // alpha exactly 1
};

// Exclusively owned, writable storage of one frame.
class FrameBuf {
 public:
  FrameBuf(pool::Buffer buffer, FrameLayout layout) : buffer_(std::move(buffer)), layout_(layout) {}
  FrameBuf(FrameBuf&&) noexcept = default;
  FrameBuf(const FrameBuf&) = delete;

  const FrameLayout& layout() const { return layout_; }
  Size size() const { return layout_.size; }
  PixelFormat format() const { return layout_.format; }

  // One range per plane, from its offset for height x stride bytes; the ranges do not overlap.
  std::vector<std::span<std::uint8_t>> planes_mut();
  std::expected<std::span<std::uint8_t>, ImageError> plane_bytes_mut(std::uint64_t plane);
  std::expected<std::span<float>, ImageError> plane_f32_mut(std::uint64_t plane);
  std::expected<std::span<std::uint8_t>, ImageError> row_bytes_mut(std::uint64_t plane, std::uint32_t row);
  std::expected<std::span<float>, ImageError> row_f32_mut(std::uint64_t plane, std::uint32_t row);
  std::expected<std::span<std::uint16_t>, ImageError> row_u16_mut(std::uint64_t plane, std::uint32_t row);

  // Raw start of the storage for row loops that have already checked their geometry.
  std::uint8_t* data() { return buffer_.data(); }

  // One-way: the storage becomes shared and read-only.
  Frame freeze(RationalTime pts) &&;
  // The same, for a writer that checked the samples as it wrote them: the frame carries what it
  // saw (known_plain, known_opaque), which spares a reader its own pass over the whole frame.
  Frame freeze(RationalTime pts, Seen seen) &&;

 private:
  pool::Buffer buffer_;
  FrameLayout layout_;
};

// Shared read-only pixels of a frame in process memory.
class BufferRef {
 public:
  BufferRef(std::shared_ptr<const pool::Buffer> buffer, FrameLayout layout)
      : buffer_(std::move(buffer)), layout_(layout) {}

  const FrameLayout& layout() const { return layout_; }
  std::span<const std::uint8_t> bytes() const { return {buffer_->data(), buffer_->len()}; }
  std::expected<std::span<const std::uint8_t>, ImageError> row_bytes(std::uint64_t plane, std::uint32_t row) const;
  std::expected<std::span<const float>, ImageError> row_f32(std::uint64_t plane, std::uint32_t row) const;
  std::expected<std::span<const std::uint16_t>, ImageError> row_u16(std::uint64_t plane, std::uint32_t row) const;
  std::expected<std::span<const float>, ImageError> plane_f32(std::uint64_t plane) const;

  const std::uint8_t* data() const { return buffer_->data(); }
  // Identity of the storage block, for telling shared pixels from copies.
  const void* storage() const { return buffer_.get(); }

 private:
  std::shared_ptr<const pool::Buffer> buffer_;
  FrameLayout layout_;
};

// A picture kept outside process memory; image operations refuse it with NotOnCpu.
struct OutsideSurface {
  enum class Kind : std::uint8_t { First, Second };
  Kind kind = Kind::First;
  std::shared_ptr<te_types::surface::SurfaceBacking> backing;
};

class Frame {
 public:
  using Pixels = std::variant<BufferRef, OutsideSurface>;

  Frame(BufferRef pixels, RationalTime pts)
      : pixels_(pixels), size_(pixels.layout().size), pts_(pts), format_(pixels.layout().format) {}
  Frame(OutsideSurface surface, Size size, PixelFormat format, RationalTime pts)
      : pixels_(std::move(surface)), size_(size), pts_(pts), format_(format) {}

  Size size() const { return size_; }
  PixelFormat format() const { return format_; }
  const RationalTime& pts() const { return pts_; }
  const Pixels& pixels() const { return pixels_; }

  // The in-memory pixels, or NotOnCpu for an outside surface.
  std::expected<const BufferRef*, ImageError> cpu() const;
  bool on_cpu() const { return std::holds_alternative<BufferRef>(pixels_); }
  // True only for the pool's shared transparent black (see clear_frame): every byte is zero.
  // False says nothing about the pixels.
  bool known_clear() const { return clear_; }
  // What the writer saw as it wrote the pixels (FrameBuf::freeze with Seen): every sample finite
  // and none -0 (plain), every alpha exactly 1 (opaque). False says nothing about the pixels.
  bool known_plain() const { return seen_.plain; }
  bool known_opaque() const { return seen_.opaque; }

  // A clone sharing the pixels, stamped with another time.
  Frame with_pts(RationalTime pts) const {
    Frame f = *this;
    f.pts_ = pts;
    return f;
  }

 private:
  friend class FrameBuf;
  friend std::expected<Frame, ImageError> clear_frame(const pool::FramePool& pool, PixelFormat format, Size size,
                                                     RationalTime pts);

  Pixels pixels_;
  Size size_;
  RationalTime pts_;
  PixelFormat format_;
  bool clear_ = false;
  Seen seen_;
};

// A frame of zero bytes, the pool's one shared copy for this format and size (cleared once, not
// per frame), marked known_clear so that blends can skip reading it.
std::expected<Frame, ImageError> clear_frame(const pool::FramePool& pool, PixelFormat format, Size size,
                                             RationalTime pts);

}  // namespace te_image::frame
