// Thumbnail atlas blobs read back from arbitrary bytes; every cell of an atlas that reads is
// copied out of its sheet.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "te_image/atlas.hpp"
#include "te_image/pool.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto pool = te_image::pool::FramePool::make(64 * te_image::pool::MiB);
  auto atlas = te_image::atlas::Atlas::from_bytes({data, size}, pool);
  if (!atlas) return 0;
  auto cpu = atlas->sheet.cpu();
  if (!cpu) __builtin_trap();
  const std::size_t px = atlas->sheet.format() == te_image::format::PixelFormat::Rgba8 ? 4 : 8;
  volatile std::uint8_t sink = 0;
  for (const auto& c : atlas->cells)
    for (std::uint32_t y = c.y; y < c.y + c.height; ++y) {
      auto row = (*cpu)->row_bytes(0, y);
      if (!row || row->size() < (std::size_t{c.x} + c.width) * px) __builtin_trap();
      if (c.width > 0) sink = sink ^ (*row)[(std::size_t{c.x} + c.width) * px - 1];
    }
  return 0;
}
