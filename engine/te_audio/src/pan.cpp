/*
 * Balances a left/right pair with equal-power gains, and copies blocks of any other layout
 * unchanged. The position is sampled at the edges of runs on the 256-sample grid, and the two
 * gains are interpolated linearly between them. No signal state is kept, so warm-up frames are
 * required in the input but skipped.
 */
#include "te_audio/pan.hpp"

#include <cmath>
#include <new>
#include <cstring>

#include <te_time/numeric.hpp>

#include "effect_util.hpp"

namespace te_audio::pan {

using te_audio::detail::run_length;
using te_audio::detail::sample_at;

std::expected<Pan, te_audio::effect::VersionRefused> Pan::make(te_types::id::NodeId id, std::uint32_t version,
                                                               te_types::channels::ChannelLayout channels,
                                                               te_time::sample_rate::SampleRate rate,
                                                               Animated<double> position) {
  if (version != te_audio::effect::effect_version)
    return std::unexpected(te_audio::effect::VersionRefused{version, te_audio::effect::effect_version});
  return Pan(id, channels, rate, std::move(position));
}

void Pan::fingerprint(te_types::fingerprint::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(1);
  position_.fingerprint(fp);
  fp.u64(channels_.channel_count());
}

std::expected<te_audio::block::AudioBlock, te_audio::error::AudioError> Pan::process(
    const te_audio::effect::ProcessSpan& s) const {
  try {
    const auto ch = static_cast<std::uint16_t>(channels_.channel_count());
    if (auto ok = te_audio::detail::check_span(s, ch, s.warmup + s.frames); !ok) return std::unexpected(ok.error());
    auto out = s.pool.acquire(ch, s.frames);
    if (!out) return std::unexpected(out.error());
    // Tests for the two lowest position bits, not for two channels: a pair of other positions
    // takes the copying branch.
    if (channels_.mask() == 0b11) {
      // Starting past the warm-up lets input and output share the index k + i.
      const float* inl = s.input.plane_ptr(0) + s.warmup;
      const float* inr = s.input.plane_ptr(1) + s.warmup;
      float* l = out->plane_ptr(0);
      float* r = out->plane_ptr(1);
      auto gains = [&](std::int64_t a) {
        const double p = te_time::numeric::clamp_crossing(sample_at(position_, rate_, a, s.time), -1.0, 1.0);
        // Maps -1..1 to an angle of 0..π/2. Position -1 gives gains 1 and 0, the centre about
        // 0.707 each, and 1 gives 0 and 1. Each gain scales its own channel; nothing is moved
        // across.
        const double theta = (p + 1.0) * 0.7853981633974483;
        return std::pair<float, float>(static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta)));
      };
      for (std::size_t k = 0; k < s.frames;) {
        const std::int64_t a = s.start + static_cast<std::int64_t>(k);
        const std::size_t m = run_length(a, s.frames - k);
        const auto [l0, r0] = gains(a);
        // The gain at the end of a run is the one the next run starts with, so there is no step
        // between them. From frame 1000 the first run is 24 frames long and aims at the gains of
        // frame 1024.
        const auto [l1, r1] = gains(a + static_cast<std::int64_t>(m));
        const float len = static_cast<float>(m);
        for (std::size_t i = 0; i < m; ++i) {
          const float f = static_cast<float>(i) / len;
          l[k + i] = inl[k + i] * (l0 + f * (l1 - l0));
          r[k + i] = inr[k + i] * (r0 + f * (r1 - r0));
        }
        k += m;
      }
    } else {
      for (std::size_t c = 0; c < ch; ++c)
        if (s.frames > 0) std::memcpy(out->plane_ptr(c), s.input.plane_ptr(c) + s.warmup, s.frames * sizeof(float));
    }
    return std::move(*out).freeze(s.time);
  } catch (const std::bad_alloc&) {
    return std::unexpected(te_audio::error::AudioError(te_audio::error::OutOfMemory{0}));
  }
}

}  // namespace te_audio::pan
