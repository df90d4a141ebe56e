/*
 * Reduces audio to minimum, maximum and RMS per channel in fixed-size buckets, then halves the
 * resolution level by level until one bucket per channel is left. The builder accepts planes in
 * pieces of any length, carries a partly filled bucket from call to call, and closes the last one
 * when finished. Serialising stores only the finest level; reading it back rebuilds the coarser
 * ones with the same folding step.
 */
#include "planes.hpp"
#include "te_audio/peaks.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <cstring>
#include <limits>

#include "bytes.hpp"
#include "te_audio/messages.hpp"

namespace te_audio::peaks {

using te_audio::detail::get_le;
using te_audio::detail::put_le;
using te_audio::error::UnreadablePeaks;
using te_audio::error::WrongChannelCount;
using te_audio::error::WrongLength;
namespace m = te_audio::messages;

namespace {

// Start values of an empty accumulator: the first ordinary sample replaces both bounds.
constexpr float inf = std::numeric_limits<float>::infinity();

// min/max that ignore a NaN operand.
inline float min_nan(float a, float b) { return b < a ? b : (std::isnan(a) ? b : a); }
// Comparisons with NaN are false, so a NaN b leaves a in place, while a NaN a is caught by the
// isnan test and gives way to b.
inline float max_nan(float a, float b) { return b > a ? b : (std::isnan(a) ? b : a); }

// Buckets are interleaved: channel ch of bucket k sits at k * c + ch. Five buckets per channel
// fold to 3, 2 and 1, making four levels. An empty or single-bucket input stays one level.
std::vector<std::vector<Bucket>> fold(std::vector<Bucket> level0, std::uint16_t channels) {
  // Keeps the divisions below defined when there are no channels.
  const std::size_t c = std::max<std::size_t>(channels, 1);
  std::vector<std::vector<Bucket>> levels;
  levels.push_back(std::move(level0));
  std::size_t n = levels.back().size() / c;
  while (n > 1) {
    const std::vector<Bucket>& cur = levels.back();
    std::vector<Bucket> next;
    next.reserve((n + 1) / 2 * c);
    for (std::size_t k = 0; k < n; k += 2) {
      for (std::size_t ch = 0; ch < c; ++ch) {
        const Bucket& a = cur[k * c + ch];
        if (k + 1 < n) {
          const Bucket& b = cur[(k + 1) * c + ch];
          // RMS values combine through their squares: 0.3 and 0.4 give sqrt((0.09 + 0.16) / 2),
          // about 0.354, where a plain average would give 0.35.
          const double ra = a.rms, rb = b.rms;
          next.push_back(Bucket{min_nan(a.min, b.min), max_nan(a.max, b.max),
                                static_cast<float>(std::sqrt((ra * ra + rb * rb) / 2.0))});
        } else {
          // With an odd count the last bucket has no partner and moves up unchanged.
          next.push_back(a);
        }
      }
    }
    n = next.size() / c;
    // This may reallocate levels and leave cur dangling, so it has to come after the last read of
    // cur.
    levels.push_back(std::move(next));
  }
  return levels;
}

}  // namespace

PeakBuilder::PeakBuilder(std::uint16_t channels, std::uint32_t rate)
    : acc_(channels, Acc{inf, -inf, 0.0}), rate_(rate), channels_(channels) {}

std::expected<void, AudioError> PeakBuilder::push_planes(std::span<const std::span<const float>> planes) {
  try {
    const auto checked = detail::plane_length(planes, channels_);
    if (!checked) return std::unexpected(checked.error());
    const std::size_t len = *checked;
    std::size_t pos = 0;
    while (pos < len) {
      // A chunk stops at the end of the input or of the open bucket, so the split of the audio
      // into calls does not shift bucket borders.
      const std::size_t chunk = std::min(len - pos, bucket_samples - filled_);
      for (std::size_t c = 0; c < channels_; ++c) {
        Acc& a = acc_[c];
        const float* s = planes[c].data() + pos;
        for (std::size_t i = 0; i < chunk; ++i) {
          const float x = s[i];
          a.min = min_nan(a.min, x);
          a.max = max_nan(a.max, x);
          // Squares are summed in double, which limits rounding loss over a whole bucket.
          a.squares += static_cast<double>(x) * static_cast<double>(x);
        }
      }
      filled_ += chunk;
      pos += chunk;
      if (filled_ == bucket_samples) close_bucket();
    }
    total_ += len;
    return {};
  } catch (const std::bad_alloc&) {
    return std::unexpected(te_audio::error::AudioError(te_audio::error::OutOfMemory{0}));
  }
}

// Appends one bucket per channel in channel order, which is the interleaving fold() expects, then
// resets the accumulators.
void PeakBuilder::close_bucket() {
  for (Acc& a : acc_) {
    // A bound is still infinite if the bucket held only NaN samples; it is stored as 0, as is one
    // made infinite by the signal itself.
    const float mn = std::isfinite(a.min) ? a.min : 0.0f;
    const float mx = std::isfinite(a.max) ? a.max : 0.0f;
    // Divides by the samples actually present, so a short final bucket is not diluted by missing
    // ones.
    const double rms = std::sqrt(a.squares / static_cast<double>(std::max<std::size_t>(filled_, 1)));
    buckets_.push_back(Bucket{mn, mx, static_cast<float>(rms)});
    a = Acc{inf, -inf, 0.0};
  }
  filled_ = 0;
}

// Callable only on an rvalue because the buckets are moved out; the builder is spent afterwards.
PeakPyramid PeakBuilder::finish() && {
  if (filled_ != 0) close_bucket();
  PeakPyramid p;
  p.levels = fold(std::move(buckets_), channels_);
  p.frames = total_;
  p.rate = rate_;
  p.channels = channels_;
  return p;
}

std::size_t PeakPyramid::bucket_count(std::size_t level) const {
  if (level >= levels.size()) return 0;
  return levels[level].size() / std::max<std::size_t>(channels, 1);
}

// Bounds count buckets per channel, last excluded, and are clamped: with 10 buckets, 8 to 20
// returns buckets 8 and 9. A last below first gives an empty result.
std::vector<Bucket> PeakPyramid::window(std::size_t level, std::size_t first, std::size_t last) const {
  if (level >= levels.size()) return {};
  const std::size_t count = bucket_count(level);
  const std::size_t c = std::max<std::size_t>(channels, 1);
  first = std::min(first, count);
  last = std::min(std::max(last, first), count);
  const auto& l = levels[level];
  return std::vector<Bucket>(l.begin() + static_cast<std::ptrdiff_t>(first * c),
                             l.begin() + static_cast<std::ptrdiff_t>(last * c));
}

// The header takes 32 bytes: tag at 0, version at 4, channels at 6, rate at 8, bucket size at 12,
// frames at 16 and bucket count at 24. Twelve bytes per bucket follow. from_bytes() reads these
// fixed offsets, so both must change together.
std::vector<std::uint8_t> PeakPyramid::to_bytes() const {
  const std::vector<Bucket> empty;
  const std::vector<Bucket>& l0 = levels.empty() ? empty : levels[0];
  std::vector<std::uint8_t> out;
  out.reserve(32 + 12 * l0.size());
  out.insert(out.end(), {'T', 'E', 'P', 'K'});
  put_le<std::uint16_t>(out, 1);
  put_le<std::uint16_t>(out, channels);
  put_le<std::uint32_t>(out, rate);
  put_le<std::uint32_t>(out, bucket_samples);
  put_le<std::uint64_t>(out, frames);
  // This count covers all channels together, so from_bytes() requires it to be a multiple of the
  // channel count.
  put_le<std::uint64_t>(out, l0.size());
  for (const Bucket& b : l0) {
    put_le(out, b.min);
    put_le(out, b.max);
    put_le(out, b.rms);
  }
  return out;
}

std::expected<PeakPyramid, AudioError> PeakPyramid::from_bytes(std::span<const std::uint8_t> blob) {
  try {
    auto fail = [](const char* why) { return std::unexpected(AudioError(UnreadablePeaks{why})); };
    const std::uint8_t* p = blob.data();
    // The size test runs first, so the tag and the header fields are read only when all 32 bytes
    // exist.
    if (blob.size() < 32 || std::memcmp(p, "TEPK", 4) != 0) return fail(m::peaks_not_pyramid);
    if (get_le<std::uint16_t>(p + 4) != 1) return fail(m::peaks_unknown_version);
    if (get_le<std::uint32_t>(p + 12) != bucket_samples) return fail(m::peaks_other_bucket);
    const auto channels = get_le<std::uint16_t>(p + 6);
    const auto count = get_le<std::uint64_t>(p + 24);
    // Testing for zero channels first also guards the remainder operation.
    if (channels == 0 || count % channels != 0) return fail(m::peaks_bad_channels);
    // 32 + 12 × count without overflow: compare the count against what the bytes can hold.
    if (count > (blob.size() - 32) / 12) return fail(m::peaks_truncated);
    // The count is now known to fit the bytes present, so the blob's size bounds this allocation.
    // Surplus bytes at the end are ignored.
    std::vector<Bucket> level0(static_cast<std::size_t>(count));
    const std::uint8_t* q = p + 32;
    for (auto& b : level0) {
      b.min = get_le<float>(q);
      b.max = get_le<float>(q + 4);
      b.rms = get_le<float>(q + 8);
      q += 12;
    }
    PeakPyramid out;
    out.levels = fold(std::move(level0), channels);
    out.frames = get_le<std::uint64_t>(p + 16);
    out.rate = get_le<std::uint32_t>(p + 8);
    out.channels = channels;
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(te_audio::error::AudioError(te_audio::error::OutOfMemory{0}));
  }
}

}  // namespace te_audio::peaks
