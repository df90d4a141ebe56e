/*
 * Packs pictures into one RGBA8 sheet, a single column of square cells, and turns that sheet into
 * a byte blob and back. Builder::start sizes the sheet for the planned count, each add fits one
 * picture into the next cell, and finish consumes the builder, trims unused cells and freezes the
 * sheet. Atlas::build runs those steps over a span of frames. The blob holds a header, the cell
 * table and the sheet as PNG; from_bytes checks all three before it returns an atlas.
 */
#include "te_image/atlas.hpp"

#include <cstring>

#include "te_image/colour.hpp"
#include "te_image/messages.hpp"
#include "te_image/pool.hpp"
#include "te_image/resample.hpp"
#include "te_image/still.hpp"
#include "te_image/unpack.hpp"

namespace te_image::atlas {

namespace {

// Least significant byte first whatever the host's order: 258 is stored as 2, 1, 0, 0.
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Each byte is widened before its shift, since a plain uint8_t promotes to int and a shift by 24
// could reach the sign bit.
std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

std::expected<Builder, error::ImageError> Builder::start(std::uint32_t a, std::size_t planned,
                                                        const pool::FramePool& pool) {
  using format::PixelFormat;
  if (a < 1 || a > max_cell_size) return std::unexpected(error::InvalidParameter{messages::atlas_side});
  if (planned > max_cells) return std::unexpected(error::InvalidParameter{messages::atlas_frames});
  // Computed in 64 bits so the ceiling test sees the true product. A plan of zero pictures still
  // gets one cell, because a size cannot have a zero side.
  const std::uint64_t rows = std::uint64_t{a} * (planned == 0 ? 1 : planned);
  if (rows > size::max_side)
    return std::unexpected(error::DimensionTooLarge{static_cast<std::uint32_t>(rows), size::max_side});
  auto size = size::Size::make(a, static_cast<std::uint32_t>(rows));
  if (!size) return std::unexpected(size.error());
  // add writes only the picture's own pixels, so the margins around it keep these zeros.
  auto sheet = pool.acquire_zeroed(PixelFormat::Rgba8, *size);
  if (!sheet) return std::unexpected(sheet.error());
  Builder b(std::move(*sheet), a, planned, pool);
  b.cells_.reserve(planned);
  return b;
}

std::expected<void, error::ImageError> Builder::add(const frame::Frame& f) {
  using format::PixelFormat;
  if (cells_.size() >= planned_) return std::unexpected(error::InvalidParameter{messages::atlas_frames});
  const std::uint32_t a = cell_size_;
  const pool::FramePool& pool = *pool_;
  const std::uint64_t w = f.size().width, h = f.size().height;
  std::uint32_t tw = a, th = a;
  // The longer side fills the cell and the other shrinks in proportion, rounded down but at least
  // 1. With a = 160, a 1920x1080 picture becomes 160x90, since 160 * 1080 / 1920 = 90.
  if (w < h) {
    tw = static_cast<std::uint32_t>(std::max<std::uint64_t>(a * w / h, 1));
  } else {
    th = static_cast<std::uint32_t>(std::max<std::uint64_t>(a * h / w, 1));
  }
  std::optional<frame::Frame> rgba;
  // Other formats are unpacked to RGBA8 first, because the copy below moves 4 bytes per pixel.
  if (f.format() != PixelFormat::Rgba8) {
    auto u = unpack::unpack(f, colour::ColourSpace{}, format::ChromaSiting::Left, PixelFormat::Rgba8, pool);
    if (!u) return std::unexpected(u.error());
    rgba = std::move(*u);
  }
  auto scaled = resample::scale(rgba ? *rgba : f, tw, th, resample::Resampler::Triangle, pool);
  if (!scaled) return std::unexpected(scaled.error());
  auto cpu = scaled->cpu();
  if (!cpu) return std::unexpected(cpu.error());
  // Centres the picture in its cell. For the 160x90 picture as third in the sheet, x = 0 and y = 2
  // * 160 + 35 = 355.
  const std::uint32_t x = (a - tw) / 2;
  const std::uint32_t y = static_cast<std::uint32_t>(cells_.size()) * a + (a - th) / 2;
  for (std::uint32_t r = 0; r < th; ++r) {
    auto src = (*cpu)->row_bytes(0, r);
    if (!src) return std::unexpected(src.error());
    auto dst = sheet_->row_bytes_mut(0, y + r);
    if (!dst) return std::unexpected(dst.error());
    std::memcpy(dst->data() + std::size_t{x} * 4, src->data(), std::size_t{tw} * 4);
  }
  // The cell is recorded only after every row is copied, so a failed add leaves the count as it
  // was and the next picture takes the same slot. The first picture's pts becomes the sheet's.
  if (cells_.empty()) first_pts_ = f.pts();
  cells_.push_back({x, y, tw, th});
  return {};
}

std::expected<Atlas, error::ImageError> Builder::finish() && {
  const std::uint32_t a = cell_size_;
  const std::size_t used = std::max<std::size_t>(cells_.size(), 1);
  // Both sides are raised to at least 1 to match the single cell start allots to an empty plan.
  // With a = 160, 5 planned and 3 added, the sheet shrinks from 800 rows to 480.
  if (used < std::max<std::size_t>(planned_, 1)) {
    // Fewer pictures than planned: the sheet keeps only the rows of the cells taken.
    auto size = size::Size::make(a, static_cast<std::uint32_t>(std::uint64_t{a} * used));
    if (!size) return std::unexpected(size.error());
    auto smaller = pool_->acquire_zeroed(format::PixelFormat::Rgba8, *size);
    if (!smaller) return std::unexpected(smaller.error());
    for (std::uint32_t r = 0; r < size->height; ++r) {
      auto src = sheet_->row_bytes_mut(0, r);
      if (!src) return std::unexpected(src.error());
      auto dst = smaller->row_bytes_mut(0, r);
      if (!dst) return std::unexpected(dst.error());
      std::memcpy(dst->data(), src->data(), std::size_t{a} * 4);
    }
    sheet_.reset();
    sheet_.emplace(std::move(*smaller));
  }
  return Atlas{std::move(cells_), std::move(*sheet_).freeze(first_pts_), a};
}

std::expected<Atlas, error::ImageError> Atlas::build(std::span<const frame::Frame> frames, std::uint32_t a,
                                                     const pool::FramePool& pool) {
  auto b = Builder::start(a, frames.size(), pool);
  if (!b) return std::unexpected(b.error());
  // The first picture that fails ends the build, and the partly filled sheet is dropped.
  for (const frame::Frame& f : frames)
    if (auto ok = b->add(f); !ok) return std::unexpected(ok.error());
  return std::move(*b).finish();
}

// The layout is four 4-byte header fields, 16 bytes per cell, then the PNG up to the end, so with
// 3 cells the PNG starts at byte 64. The pts is not stored. Any PNG encoding error is reported as
// the same InvalidParameter.
std::expected<std::vector<std::uint8_t>, error::ImageError> Atlas::to_bytes() const {
  auto png = still::encode_png(sheet, true);
  if (!png) return std::unexpected(error::InvalidParameter{messages::atlas_blob});
  std::vector<std::uint8_t> out(16 + 16 * cells.size() + png->size());
  std::uint8_t* p = out.data();
  std::memcpy(p, "THMB", 4);
  put32(p + 4, blob_version);
  put32(p + 8, cell_size);
  put32(p + 12, static_cast<std::uint32_t>(cells.size()));
  p += 16;
  for (const Cell& c : cells) {
    put32(p, c.x);
    put32(p + 4, c.y);
    put32(p + 8, c.width);
    put32(p + 12, c.height);
    p += 16;
  }
  std::memcpy(p, png->data(), png->size());
  return out;
}

std::optional<Atlas> Atlas::from_bytes(std::span<const std::uint8_t> bytes, const pool::FramePool& pool) {
  if (bytes.size() < 16) return std::nullopt;
  if (std::memcmp(bytes.data(), "THMB", 4) != 0 || get32(bytes.data() + 4) != blob_version) return std::nullopt;
  const std::uint32_t a = get32(bytes.data() + 8), count = get32(bytes.data() + 12);
  // The count is bounded before it sizes the table and the vector of cells.
  if (a == 0 || a > max_cell_size || count > max_cells) return std::nullopt;
  const std::size_t table_end = 16 + 16 * std::size_t{count};
  if (bytes.size() < table_end) return std::nullopt;
  // Everything after the table is taken as the image, and the frame gets a default pts because the
  // blob carries none.
  auto decoded = still::decode(bytes.subspan(table_end), pool, te_time::time::RationalTime{});
  if (!decoded) return std::nullopt;
  const std::uint64_t sw = decoded->frame.size().width, sh = decoded->frame.size().height;
  std::vector<Cell> cells(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* p = bytes.data() + 16 + 16 * std::size_t{i};
    // The sums below are 64-bit because in 32 bits x = 4294967295 with width 2 would wrap to 1 and
    // pass.
    Cell c{get32(p), get32(p + 4), get32(p + 8), get32(p + 12)};
    // Readers copy cells out of the sheet: one reaching outside it would read past its rows.
    if (std::uint64_t{c.x} + c.width > sw || std::uint64_t{c.y} + c.height > sh) return std::nullopt;
    cells[i] = c;
  }
  return Atlas{std::move(cells), std::move(decoded->frame), a};
}

}  // namespace te_image::atlas
