/*
 * Finds the quiet stretches of a planar float stream and turns the result into a byte blob and
 * back. Squares are summed per channel over fixed windows, and the RMS of the loudest channel in
 * each window drives a two-threshold state that opens and closes runs. Sums and fill level survive
 * between pushes, so the way a stream is cut into pushes does not move the windows. Finishing
 * consumes the finder, measures the last partial window and drops runs below the minimum length.
 */
#include "planes.hpp"
#include "te_audio/silence.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <cstring>

#include <fmt/format.h>
#include <te_time/numeric.hpp>

#include "bytes.hpp"
#include "te_audio/messages.hpp"

namespace te_audio::silence {

using te_audio::detail::get_le;
using te_audio::detail::put_le;
using te_audio::error::UnreadableSilence;
using te_audio::error::WrongChannelCount;
using te_audio::error::WrongLength;
namespace m = te_audio::messages;

std::string SilenceSettings::fingerprint() const {
  return fmt::format("t{:.2f}r{:.2f}m{:.3f}", threshold_db, rise_db, min_duration);
}

// A window is a fiftieth of a second: 960 samples at 48000. Rates below 100 get 1, because a zero
// window would leave push_planes looping without progress. Thresholds become linear amplitudes, so
// -40 dB is 0.01, and a rise of 6 dB puts the leaving level near 0.02.
SilenceFinder::SilenceFinder(std::uint16_t channels, std::uint32_t rate, const SilenceSettings& s)
    : sums_(channels, 0.0),
      window_(rate / 50 < 2 ? 1 : rate / 50),
      enter_(std::pow(10.0, s.threshold_db / 20.0)),
      leave_(std::pow(10.0, (s.threshold_db + s.rise_db) / 20.0)),
      min_samples_(te_time::numeric::saturating_cast<std::size_t>(static_cast<double>(rate) *
                                                                  std::max(s.min_duration, 0.0))),
      rate_(rate),
      channels_(channels) {
  // max() above passes a NaN duration through; it then counts as no minimum.
}

std::expected<void, AudioError> SilenceFinder::push_planes(std::span<const std::span<const float>> planes) {
  try {
    const auto checked = detail::plane_length(planes, channels_);
    if (!checked) return std::unexpected(checked.error());
    const std::size_t len = *checked;
    std::size_t pos = 0;
    while (pos < len) {
      const std::size_t chunk = std::min(len - pos, window_ - filled_);
      for (std::size_t c = 0; c < channels_; ++c) {
        const float* s = planes[c].data() + pos;
        double sum = sums_[c];
        for (std::size_t i = 0; i < chunk; ++i) sum += static_cast<double>(s[i]) * static_cast<double>(s[i]);
        sums_[c] = sum;
      }
      filled_ += chunk;
      consumed_ += chunk;
      pos += chunk;
      // consumed_ must already include this chunk, since close_window finds the window's start as
      // consumed_ - filled_.
      if (filled_ == window_) close_window();
    }
    return {};
  } catch (const std::bad_alloc&) {
    return std::unexpected(te_audio::error::AudioError(te_audio::error::OutOfMemory{0}));
  }
}

void SilenceFinder::close_window() {
  double level = 0.0;
  bool any = false;
  for (double s : sums_) {
    const double v = std::sqrt(s / static_cast<double>(filled_));
    if (std::isnan(v)) continue;
    if (!any || v > level) level = v;
    any = true;
  }
  const std::uint64_t here = consumed_ - filled_;
  if (silent_) {
    // Leaving needs the higher level, so sound hovering between the two thresholds does not split
    // a run. The run ends where this window begins, not where it ends.
    if (!(level < leave_)) {
      silent_ = false;
      if (open_ && run_start_ < here) ranges_.emplace_back(run_start_, here);
      open_ = false;
    }
  } else if (level < enter_) {
    silent_ = true;
    open_ = true;
    run_start_ = here;
  }
  std::fill(sums_.begin(), sums_.end(), 0.0);
  filled_ = 0;
}

Silences SilenceFinder::finish() && {
  if (filled_ != 0) close_window();
  if (open_ && run_start_ < consumed_) ranges_.emplace_back(run_start_, consumed_);
  open_ = false;
  // Ranges are half-open, so the difference is the length; a run of exactly min_samples_ stays.
  std::erase_if(ranges_, [&](const auto& r) { return r.second - r.first < min_samples_; });
  return Silences{std::move(ranges_), consumed_, rate_};
}

std::vector<std::uint8_t> Silences::to_bytes() const {
  std::vector<std::uint8_t> out;
  // The header takes 4 + 4 + 4 + 8 + 8 = 28 bytes and each range two 64-bit positions.
  out.reserve(28 + 16 * ranges.size());
  out.insert(out.end(), {'T', 'E', 'S', 'L'});
  put_le<std::uint32_t>(out, 1);
  put_le<std::uint32_t>(out, rate);
  put_le<std::uint64_t>(out, frames);
  put_le<std::uint64_t>(out, ranges.size());
  for (const auto& [s, e] : ranges) {
    put_le<std::uint64_t>(out, s);
    put_le<std::uint64_t>(out, e);
  }
  return out;
}

std::expected<Silences, AudioError> Silences::from_bytes(std::span<const std::uint8_t> blob) {
  try {
    auto fail = [](const char* why) { return std::unexpected(AudioError(UnreadableSilence{why})); };
    const std::uint8_t* p = blob.data();
    if (blob.size() < 28 || std::memcmp(p, "TESL", 4) != 0) return fail(m::silence_not_silence);
    if (get_le<std::uint16_t>(p + 4) != 1) return fail(m::silence_unknown_version);
    const auto count = get_le<std::uint64_t>(p + 20);
    // Dividing the space left avoids the overflow that 28 + 16 * count could hit, and bounds the
    // reserve below. A 60-byte blob admits at most two ranges.
    if (count > (blob.size() - 28) / 16) return fail(m::silence_truncated);
    Silences out;
    out.rate = get_le<std::uint32_t>(p + 8);
    out.frames = get_le<std::uint64_t>(p + 12);
    out.ranges.reserve(static_cast<std::size_t>(count));
    const std::uint8_t* q = p + 28;
    std::uint64_t prev_end = 0;
    for (std::uint64_t i = 0; i < count; ++i, q += 16) {
      const auto s = get_le<std::uint64_t>(q), e = get_le<std::uint64_t>(q + 8);
      // Empty or reversed ranges are refused; a range may start exactly where the previous one
      // ended.
      if (!(s < e) || (i > 0 && s < prev_end)) return fail(m::silence_not_increasing);
      out.ranges.emplace_back(s, e);
      prev_end = e;
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(te_audio::error::AudioError(te_audio::error::OutOfMemory{0}));
  }
}

}  // namespace te_audio::silence
