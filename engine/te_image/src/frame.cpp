/*
 * Gives typed views of pixel memory, by plane or by row, and turns a writable frame into a shared
 * read-only one. An accessor for float or 16-bit samples checks the format, asks the layout for a
 * byte range, then casts that range to a span; a failure comes back as an error value. FrameBuf is
 * filled through its mutable views and then frozen, which moves its storage into a BufferRef
 * inside a Frame. The spans own nothing, so they hold only as long as the storage behind them.
 */
#include "te_image/frame.hpp"

#include "te_image/messages.hpp"

namespace te_image::frame {

namespace {

bool holds_f32(PixelFormat f) { return f == PixelFormat::Rgba32F || f == PixelFormat::Grey32F; }
// Rgba16F is in neither this list nor the float one, so the typed accessors refuse it and its
// samples are reached as bytes.
bool holds_u16(PixelFormat f) {
  return f == PixelFormat::Rgba16 || f == PixelFormat::Grey16 || f == PixelFormat::P010;
}

// Byte range of a whole plane (padding included).
std::expected<std::pair<std::uint64_t, std::uint64_t>, ImageError> plane_range(const FrameLayout& l,
                                                                                std::uint64_t plane) {
  auto p = l.plane(plane);
  if (!p) return std::unexpected(p.error());
  // The pair is start and length, not start and end; view_as relies on that.
  return std::pair{p->offset, p->bytes()};
}

// Byte range of one row (padding excluded).
std::expected<std::pair<std::uint64_t, std::uint64_t>, ImageError> row_range(const FrameLayout& l,
                                                                              std::uint64_t plane,
                                                                              std::uint32_t row) {
  auto p = l.plane(plane);
  if (!p) return std::unexpected(p.error());
  if (row >= p->height) return std::unexpected(error::NoSuchRow{row, p->height});
  // Steps by the stride but returns the shorter unpadded length: offset 0, stride 128, row 2 and a
  // row length of 80 give {256, 80}, which view_as<float> turns into 20 samples.
  return std::pair{p->offset + p->stride * row, p->row_length()};
}

// Byte is deduced from the base pointer, so const storage needs a const T or the cast does not
// compile. The length goes from bytes to elements by integer division.
template <class T, class Byte>
std::span<T> view_as(Byte* base, std::pair<std::uint64_t, std::uint64_t> r) {
  // Rows and planes start on 64-byte boundaries of word-aligned storage.
  return {reinterpret_cast<T*>(base + r.first), static_cast<std::size_t>(r.second / sizeof(T))};
}

}  // namespace

std::vector<std::span<std::uint8_t>> FrameBuf::planes_mut() {
  std::vector<std::span<std::uint8_t>> out;
  out.reserve(layout_.plane_count);
  for (std::uint32_t p = 0; p < layout_.plane_count; ++p) {
    const auto& pl = layout_.planes[p];
    out.emplace_back(buffer_.data() + pl.offset, static_cast<std::size_t>(pl.bytes()));
  }
  return out;
}

std::expected<std::span<std::uint8_t>, ImageError> FrameBuf::plane_bytes_mut(std::uint64_t plane) {
  auto r = plane_range(layout_, plane);
  if (!r) return std::unexpected(r.error());
  return view_as<std::uint8_t>(buffer_.data(), *r);
}

// The view spans the padding too, so moving down one row means stepping by the stride, not by the
// image width. The format is tested before the plane index, so when both are wrong the caller gets
// WrongSampleType.
std::expected<std::span<float>, ImageError> FrameBuf::plane_f32_mut(std::uint64_t plane) {
  if (!holds_f32(layout_.format)) return std::unexpected(error::WrongSampleType{layout_.format, messages::sample_f32});
  auto r = plane_range(layout_, plane);
  if (!r) return std::unexpected(r.error());
  return view_as<float>(buffer_.data(), *r);
}

std::expected<std::span<std::uint8_t>, ImageError> FrameBuf::row_bytes_mut(std::uint64_t plane, std::uint32_t row) {
  auto r = row_range(layout_, plane, row);
  if (!r) return std::unexpected(r.error());
  return view_as<std::uint8_t>(buffer_.data(), *r);
}

std::expected<std::span<float>, ImageError> FrameBuf::row_f32_mut(std::uint64_t plane, std::uint32_t row) {
  if (!holds_f32(layout_.format)) return std::unexpected(error::WrongSampleType{layout_.format, messages::sample_f32});
  auto r = row_range(layout_, plane, row);
  if (!r) return std::unexpected(r.error());
  return view_as<float>(buffer_.data(), *r);
}

std::expected<std::span<std::uint16_t>, ImageError> FrameBuf::row_u16_mut(std::uint64_t plane, std::uint32_t row) {
  if (!holds_u16(layout_.format)) return std::unexpected(error::WrongSampleType{layout_.format, messages::sample_u16});
  auto r = row_range(layout_, plane, row);
  if (!r) return std::unexpected(r.error());
  return view_as<std::uint16_t>(buffer_.data(), *r);
}

// Callable only on an rvalue because it moves the buffer out; the FrameBuf must not be used for
// pixels afterwards. The storage becomes a shared const Buffer.
Frame FrameBuf::freeze(RationalTime pts) && {
  auto shared = std::make_shared<const pool::Buffer>(std::move(buffer_));
  return Frame(BufferRef(std::move(shared), layout_), pts);
}

Frame FrameBuf::freeze(RationalTime pts, Seen seen) && {
  Frame f = std::move(*this).freeze(pts);
  f.seen_ = seen;
  return f;
}

std::expected<Frame, ImageError> clear_frame(const pool::FramePool& pool, PixelFormat format, Size size,
                                             RationalTime pts) {
  // The layout comes first because its total_bytes sizes the storage.
  auto layout = FrameLayout::make(format, size);
  if (!layout) return std::unexpected(layout.error());
  auto storage = pool.shared_zeroed(layout->total_bytes);
  if (!storage) return std::unexpected(storage.error());
  Frame f(BufferRef(std::move(*storage), *layout), pts);
  f.clear_ = true;
  f.seen_.plain = format == PixelFormat::Rgba32F;  // zero bytes read as +0; the marks speak of float samples
  return f;
}

std::expected<std::span<const std::uint8_t>, ImageError> BufferRef::row_bytes(std::uint64_t plane,
                                                                              std::uint32_t row) const {
  auto r = row_range(layout_, plane, row);
  if (!r) return std::unexpected(r.error());
  return view_as<const std::uint8_t>(buffer_->data(), *r);
}

std::expected<std::span<const float>, ImageError> BufferRef::row_f32(std::uint64_t plane, std::uint32_t row) const {
  if (!holds_f32(layout_.format)) return std::unexpected(error::WrongSampleType{layout_.format, messages::sample_f32});
  auto r = row_range(layout_, plane, row);
  if (!r) return std::unexpected(r.error());
  return view_as<const float>(buffer_->data(), *r);
}

std::expected<std::span<const std::uint16_t>, ImageError> BufferRef::row_u16(std::uint64_t plane,
                                                                             std::uint32_t row) const {
  if (!holds_u16(layout_.format)) return std::unexpected(error::WrongSampleType{layout_.format, messages::sample_u16});
  auto r = row_range(layout_, plane, row);
  if (!r) return std::unexpected(r.error());
  return view_as<const std::uint16_t>(buffer_->data(), *r);
}

std::expected<std::span<const float>, ImageError> BufferRef::plane_f32(std::uint64_t plane) const {
  if (!holds_f32(layout_.format)) return std::unexpected(error::WrongSampleType{layout_.format, messages::sample_f32});
  auto r = plane_range(layout_, plane);
  if (!r) return std::unexpected(r.error());
  return view_as<const float>(buffer_->data(), *r);
}

// The pointer leads into this frame's own variant, so it must not outlive the frame.
std::expected<const BufferRef*, ImageError> Frame::cpu() const {
  if (const auto* b = std::get_if<BufferRef>(&pixels_)) return b;
  return std::unexpected(error::NotOnCpu{});
}

}  // namespace te_image::frame
