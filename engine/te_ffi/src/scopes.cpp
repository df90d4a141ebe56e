/*
 * Selects scope kinds and packs the measured counts into one byte buffer: a block count, then for
 * each block a 16-byte header and its counts, low byte first. The measuring function normally
 * writes straight into a buffer of exact size, and falls back to separate blocks when a grid has
 * an unexpected size. Both ways must give the same layout and block order.
 */
#include "te_ffi/scopes.hpp"

namespace te_ffi::scopes {

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Shifting makes the order independent of the machine: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

Block Block::counts32(const te_image::scopes::Histogram& histogram) {
  Block b;
  b.kind = te_image::scopes::want_histogram;
  b.rows = 4;
  b.bytes_per_count = 4;
  b.bytes.reserve(4 * scope_columns * 4);
  for (std::size_t channel = 0; channel < 4; ++channel)
    for (std::uint32_t count : histogram.channel(channel)) put32(b.bytes, count);
  return b;
}

Block Block::counts16(std::uint32_t kind, std::uint32_t rows, std::span<const std::uint16_t> counts) {
  Block b;
  b.kind = kind;
  b.rows = rows;
  b.bytes_per_count = 2;
  // The size follows from the rows, not from the counts given: missing counts stay zero and
  // surplus ones are dropped, so the header always matches the data.
  b.bytes.resize(std::size_t{scope_columns} * rows * 2);
  for (std::size_t i = 0; i < counts.size() && 2 * i + 1 < b.bytes.size(); ++i) {
    b.bytes[2 * i] = static_cast<std::uint8_t>(counts[i]);
    b.bytes[2 * i + 1] = static_cast<std::uint8_t>(counts[i] >> 8);
  }
  return b;
}

std::optional<std::uint32_t> kinds_of(std::uint32_t asked) {
  // Only the four lowest bits name kinds. Others are ignored, so 17 is read as 1, while 16 alone
  // gives nothing.
  const std::uint32_t known = asked & 15u;
  if (known == 0) return std::nullopt;
  return known;
}

std::uint8_t depth_for(te_image::colour::TransferFunction transfer) {
  using enum te_image::colour::TransferFunction;
  return transfer == Pq || transfer == Hlg ? 10 : 8;
}

std::vector<Block> blocks_of(const te_image::scopes::ScopeSet& set) {
  std::vector<Block> out;
  if (set.histogram) out.push_back(Block::counts32(*set.histogram));
  if (set.waveform) out.push_back(Block::counts16(te_image::scopes::want_waveform, 256, *set.waveform));
  if (set.parade) {
    std::vector<std::uint16_t> all;
    // The three channels are stacked one after another, 256 rows each, which makes the 768 rows
    // given below.
    all.reserve(3 * 65536);
    for (std::size_t channel = 0; channel < 3; ++channel) {
      const auto& grid = set.parade->channel(channel);
      all.insert(all.end(), grid.begin(), grid.end());
    }
    out.push_back(Block::counts16(te_image::scopes::want_parade, 768, all));
  }
  if (set.vectorscope) out.push_back(Block::counts16(te_image::scopes::want_vectorscope, 256, *set.vectorscope));
  return out;
}

std::vector<std::uint8_t> serialised(const std::vector<Block>& blocks) {
  // Four bytes for the count, then 16 bytes of header for each block: a single waveform of 256x256
  // takes 4 + 16 + 131072 = 131092 bytes.
  std::size_t size = 4;
  for (const auto& b : blocks) size += 16 + b.bytes.size();
  std::vector<std::uint8_t> out;
  out.reserve(size);
  put32(out, static_cast<std::uint32_t>(blocks.size()));
  for (const auto& b : blocks) {
    put32(out, b.kind);
    put32(out, b.columns);
    put32(out, b.rows);
    put32(out, b.bytes_per_count);
    out.insert(out.end(), b.bytes.begin(), b.bytes.end());
  }
  return out;
}

namespace {

// Writes the answer straight from the measured counts: one buffer, no block copies.
class Writer {
 public:
  // The buffer gets its full size here and the writes do not check bounds, so the size must equal
  // exactly what will be written.
  explicit Writer(std::size_t size) : bytes_(size) {}
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at_++] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void header(std::uint32_t kind, std::uint32_t rows, std::uint32_t bytes_per_count) {
    u32(kind);
    u32(scope_columns);
    u32(rows);
    u32(bytes_per_count);
  }
  void counts16(const te_image::scopes::Grid& grid) {
    std::uint8_t* p = bytes_.data() + at_;
    for (std::size_t i = 0; i < grid.size(); ++i) {
      p[2 * i] = static_cast<std::uint8_t>(grid[i]);
      p[2 * i + 1] = static_cast<std::uint8_t>(grid[i] >> 8);
    }
    at_ += 2 * grid.size();
  }
  // Callable only on an expiring writer, because it moves the buffer out and leaves nothing to
  // write to.
  std::vector<std::uint8_t> done() && { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

constexpr std::size_t grid_cells = std::size_t{scope_columns} * 256;

}  // namespace

std::expected<std::vector<std::uint8_t>, te_image::error::ImageError> measured(const te_image::frame::Frame& frame,
                                                                              std::uint32_t kinds,
                                                                              std::uint8_t depth) {
  auto set = te_image::scopes::measure(frame, kinds, depth);
  if (!set) return std::unexpected(set.error());
  // The same bytes as serialised(blocks_of(set)), whose grids each hold 256 x 256 counts.
  const auto whole = [](const te_image::scopes::Grid& g) { return g.size() == grid_cells; };
  // Writer cannot take grids of another size, since the total below assumes full ones. The block
  // path fits them to the declared rows instead.
  if ((set->waveform && !whole(*set->waveform)) || (set->vectorscope && !whole(*set->vectorscope)) ||
      (set->parade && !(whole(set->parade->grids[0]) && whole(set->parade->grids[1]) && whole(set->parade->grids[2]))))
    return serialised(blocks_of(*set));
  std::uint32_t count = 0;
  std::size_t size = 4;
  // Counts the blocks and bytes in advance and must agree with the writes below. Histogram and
  // waveform together give 4 + (16 + 4096) + (16 + 131072) = 135204 bytes.
  const auto add = [&](bool present, std::size_t bytes) {
    if (!present) return;
    ++count;
    size += 16 + bytes;
  };
  add(set->histogram.has_value(), 4 * 256 * 4);
  add(set->waveform.has_value(), grid_cells * 2);
  add(set->parade.has_value(), 3 * grid_cells * 2);
  add(set->vectorscope.has_value(), grid_cells * 2);
  Writer out(size);
  out.u32(count);
  // The order from here on is that of blocks_of; changing one without the other would make the two
  // paths differ.
  if (set->histogram) {
    out.header(te_image::scopes::want_histogram, 4, 4);
    for (std::size_t channel = 0; channel < 4; ++channel)
      for (std::uint32_t c : set->histogram->channel(channel)) out.u32(c);
  }
  if (set->waveform) {
    out.header(te_image::scopes::want_waveform, 256, 2);
    out.counts16(*set->waveform);
  }
  if (set->parade) {
    out.header(te_image::scopes::want_parade, 768, 2);
    for (std::size_t channel = 0; channel < 3; ++channel) out.counts16(set->parade->channel(channel));
  }
  if (set->vectorscope) {
    out.header(te_image::scopes::want_vectorscope, 256, 2);
    out.counts16(*set->vectorscope);
  }
  return std::move(out).done();
}

}  // namespace te_ffi::scopes
