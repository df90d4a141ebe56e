#include "te_ffi/scopes.hpp"

namespace te_ffi::scopes {

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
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
  b.bytes.resize(std::size_t{scope_columns} * rows * 2);
  for (std::size_t i = 0; i < counts.size() && 2 * i + 1 < b.bytes.size(); ++i) {
    b.bytes[2 * i] = static_cast<std::uint8_t>(counts[i]);
    b.bytes[2 * i + 1] = static_cast<std::uint8_t>(counts[i] >> 8);
  }
  return b;
}

std::optional<std::uint32_t> kinds_of(std::uint32_t asked) {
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

std::expected<std::vector<std::uint8_t>, te_image::error::ImageError> measured(const te_image::frame::Frame& frame,
                                                                              std::uint32_t kinds,
                                                                              std::uint8_t depth) {
  auto set = te_image::scopes::measure(frame, kinds, depth);
  if (!set) return std::unexpected(set.error());
  return serialised(blocks_of(*set));
}

}  // namespace te_ffi::scopes
