/*
 * Builds a gain matrix between two channel layouts and mixes planar audio through it. Rows are
 * output planes and columns input planes, stored row after row in one vector. The constructor
 * fills it from the layouts and a fallback table, mapping from a list of positions, and apply_into
 * runs either result over a block.
 */
#include "te_audio/channels.hpp"

#include <algorithm>
#include <array>

#include "layout_bits.hpp"

namespace te_audio::channels {

using te_audio::detail::count_of;
using te_audio::detail::mask_of;
using te_audio::detail::plane_of;
using te_audio::error::NoSuchPosition;
using te_audio::error::WrongChannelCount;
using te_audio::error::WrongLength;

namespace {

// Bit numbers in a layout mask and also indices into fallbacks, so the two orders must stay in
// step.
enum : unsigned { FL, FR, FC, LFE, BL, BR, SL, SR };

struct Fallback {
  std::array<int, 3> targets;  // -1 ends the list
  bool all;                    // every present target receives the gain, not only the first
};

// Where a position the target layout lacks goes, in bit order.
constexpr std::array<Fallback, 8> fallbacks{{
    {{FC, -1, -1}, false},  // FL
    {{FC, -1, -1}, false},  // FR
    {{FL, FR, -1}, true},   // FC
    {{-1, -1, -1}, false},  // LFE is dropped
    {{SL, FL, FC}, false},  // BL
    {{SR, FR, FC}, false},  // BR
    {{BL, FL, FC}, false},  // SL
    {{BR, FR, FC}, false},  // SR
}};

}  // namespace

// A position both layouts have passes at gain 1; any other takes its fallbacks. From FL and FR to
// FC alone, the single row becomes {downmix_gain, downmix_gain}. An input with no fallback present
// keeps a zero column and is dropped.
ChannelMatrix::ChannelMatrix(ChannelLayout from_, ChannelLayout to_) : from(from_), to(to_) {
  const std::uint16_t fm = mask_of(from), tm = mask_of(to);
  const std::size_t nin = count_of(fm), nout = count_of(tm);
  rows.assign(nin * nout, 0.0f);
  for (unsigned p = 0; p < 8; ++p) {
    if (!(fm & (1u << p))) continue;
    const std::size_t j = plane_of(fm, p);
    if (tm & (1u << p)) {
      rows[plane_of(tm, p) * nin + j] = 1.0f;
      continue;
    }
    for (int t : fallbacks[p].targets) {
      if (t < 0) break;
      if (!(tm & (1u << t))) continue;
      rows[plane_of(tm, static_cast<unsigned>(t)) * nin + j] += downmix_gain;
      if (!fallbacks[p].all) break;
    }
  }
}

// positions[i] names the output position for input plane i, and 255 drops that plane. Two planes
// may name the same position; both then enter its row at gain 1 and are summed.
std::expected<ChannelMatrix, AudioError> ChannelMatrix::mapping(ChannelLayout from,
                                                                std::span<const std::uint8_t> positions,
                                                                ChannelLayout to) {
  const std::uint16_t fm = mask_of(from), tm = mask_of(to);
  const std::size_t nin = count_of(fm), nout = count_of(tm);
  if (positions.size() != nin) {
    // Capped before narrowing, since a size of 65541 would otherwise be reported as 5.
    auto got = static_cast<std::uint16_t>(std::min<std::size_t>(positions.size(), 65535));
    return std::unexpected(AudioError(WrongChannelCount{static_cast<std::uint16_t>(nin), got}));
  }
  std::vector<float> rows(nin * nout, 0.0f);
  for (std::size_t i = 0; i < nin; ++i) {
    const std::uint8_t b = positions[i];
    if (b == 255) continue;
    // A byte beyond the eight positions names nothing any layout has.
    if (b >= 8 || !(tm & (1u << b)))
      return std::unexpected(AudioError(NoSuchPosition{static_cast<te_types::channels::ChannelPosition>(b), to}));
    rows[plane_of(tm, b) * nin + i] = 1.0f;
  }
  return ChannelMatrix(from, to, std::move(rows));
}

// Equal layouts are not enough, since mapping can swap planes: positions {1, 0} on FL and FR give
// a matrix that is not the identity.
bool ChannelMatrix::is_identity() const {
  if (mask_of(from) != mask_of(to)) return false;
  const std::size_t n = count_of(from);
  if (rows.size() != n * n) return false;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      if (rows[i * n + j] != (i == j ? 1.0f : 0.0f)) return false;
  return true;
}

// The shape checks come before the first write, so an error leaves output untouched. The planes
// must not overlap, as each output is cleared before the inputs are read.
std::expected<void, AudioError> ChannelMatrix::apply_into(const te_audio::block::BlockView& input,
                                                          te_audio::block::BlockBuf& output) const {
  const auto nin = count_of(from), nout = count_of(to);
  if (input.channels != nin) return std::unexpected(AudioError(WrongChannelCount{nin, input.channels}));
  if (output.channels() != nout) return std::unexpected(AudioError(WrongChannelCount{nout, output.channels()}));
  if (output.frames() != input.frames) return std::unexpected(AudioError(WrongLength{input.frames, output.frames()}));
  if (nout == 0) return {};
  const std::size_t n = input.frames;
  for (std::size_t i = 0; i < nout; ++i) {
    float* out = output.plane_ptr(i);
    std::fill(out, out + n, 0.0f);
    for (std::size_t j = 0; j < nin; ++j) {
      const float g = rows[i * nin + j];
      // Skipping also keeps a NaN or infinity in an unused input out of the sum, as 0 times either
      // is NaN.
      if (g == 0.0f) continue;  // NaN is not skipped
      const float* in = input.plane_ptr(j);
      for (std::size_t k = 0; k < n; ++k) out[k] += g * in[k];
    }
  }
  return {};
}

}  // namespace te_audio::channels
