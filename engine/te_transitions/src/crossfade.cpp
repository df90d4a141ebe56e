/*
 * Mixes two audio inputs across a region that is held as whole samples. make rounds the region to
 * a first sample and a length and refuses one with no samples. process then cuts each requested
 * block at the region's edges: outside the region both inputs are summed at full level, and inside
 * it they are crossfaded by their position in the region. The block is acquired silent, written
 * window by window and frozen last. fingerprint feeds the same stored values, with the shape
 * entering through kind_name.
 */
#include "te_transitions/crossfade.hpp"

#include <algorithm>

namespace te_transitions::crossfade {

namespace {

// Eased chunks follow the curve piecewise linearly in runs of this many samples.
constexpr std::size_t eased_chunk = 256;

// Expects n to be zero or more, so the result lies in [0, n] and the narrowing cast cannot lose
// bits.
std::int64_t clamp_to(__int128 v, std::int64_t n) {
  if (v < 0) return 0;
  if (v > n) return n;
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::expected<Crossfade, refused::TransitionRefused> Crossfade::make(te_types::id::NodeId id, std::uint32_t version,
                                                                     const te_time::range::TimeRange& region,
                                                                     FadeShape shape, double ease_in, double ease_out,
                                                                     te_types::channels::ChannelLayout channels,
                                                                     te_time::sample_rate::SampleRate rate) {
  if (version != 1) return std::unexpected(refused::VersionRefused{version, 1});
  // Start and duration are rounded separately. At 48000 Hz half a second gives 24000 samples,
  // while a duration that rounds to 0 is refused below, which keeps length_ positive for the
  // division in process.
  auto first = rate.sample_number(region.start, te_time::time::Rounding::Nearest);
  auto length = rate.sample_number(region.duration, te_time::time::Rounding::Nearest);
  if (!first || !length || *length <= 0) return std::unexpected(refused::EmptyRegion{});
  return Crossfade(id, curve::Ease{ease_in, ease_out}, shape, channels, rate, *first, *length);
}

std::string_view Crossfade::kind_name() const {
  return shape_ == FadeShape::EqualPower ? "talvo.transition.crossfade" : "talvo.transition.crossfade_linear";
}

void Crossfade::fingerprint(te_types::fingerprint::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(1).i64(first_).i64(length_);
  fp.tag("ease").f64(ease_.in).f64(ease_.out);
  fp.u64(channels_.channel_count()).u64(rate_.value);
}

std::expected<te_audio::block::AudioBlock, te_audio::error::AudioError> Crossfade::process(
    const te_audio::effect::ProcessSpan& span, const te_audio::block::BlockView& incoming) const {
  namespace mix = te_audio::mix;
  const std::size_t n = span.frames;
  auto block = span.pool.acquire_silent(static_cast<std::uint16_t>(channels_.channel_count()), n);
  if (!block) return std::unexpected(block.error());
  // The evaluator's start can be anywhere in i64, so the region's bounds relative to the
  // block are taken in 128 bits before they are clamped to it.
  const __int128 h = static_cast<__int128>(first_) - span.start;
  const auto frames = static_cast<std::int64_t>(n);
  // With first_ 1000, length_ 500 and 256 frames, a block starting at 900 gives h = 100, so o =
  // 100 and e = 256. The block at 1412 gives h = -412, so o = 0 and e = 88. A block wholly outside
  // the region gets o == e and skips the fade.
  const std::size_t o = static_cast<std::size_t>(clamp_to(h, frames));
  const std::size_t e = static_cast<std::size_t>(clamp_to(h + length_, frames));

  auto both = [&](std::size_t from, std::size_t count) -> std::expected<void, te_audio::error::AudioError> {
    if (auto ok = mix::sum_window_into(*block, span.input, from, count, 1.0f, 1.0f); !ok) return ok;
    return mix::sum_window_into(*block, incoming, from, count, 1.0f, 1.0f);
  };
  if (o > 0) {
    if (auto ok = both(0, o); !ok) return std::unexpected(ok.error());
  }
  if (e < n) {
    if (auto ok = both(e, n - e); !ok) return std::unexpected(ok.error());
  }
  if (o < e) {
    const bool easing = !ease_.none();
    // Without easing the position is a straight line, so one run covers the whole overlap.
    const std::size_t chunk = easing ? eased_chunk : e - o;
    // The sample's own position in the region, from exact integers.
    auto position = [&](std::size_t s) {
      const __int128 into = static_cast<__int128>(s) + span.start - first_;
      const double u = static_cast<double>(into) / static_cast<double>(length_);
      const double c = u > 0.0 ? (u < 1.0 ? u : 1.0) : 0.0;
      return easing ? curve::eased(c, ease_) : c;
    };
    for (std::size_t s0 = o; s0 < e; s0 += chunk) {
      // s1 is one past the run, so u1 is also the next run's u0 and the weights join without a
      // step.
      const std::size_t s1 = std::min(s0 + chunk, e);
      const auto u0 = static_cast<float>(position(s0));
      const auto u1 = static_cast<float>(position(s1));
      if (auto ok = mix::crossfade_window_into(*block, span.input, incoming, shape_, s0, u0, u1, s1 - s0); !ok)
        return std::unexpected(ok.error());
    }
  }
  return std::move(*block).freeze(span.time);
}

}  // namespace te_transitions::crossfade
