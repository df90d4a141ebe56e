/*
 * Sums audio inputs into one block, each under its own gain curve, then applies a gain to the sum.
 * plan() turns a curve into windows with a linear ramp each, and process() feeds those windows to
 * the mixing routines. Offsets in a window count from the start of the block, while curves are
 * sampled in timeline time.
 */
#include <algorithm>

#include <fmt/format.h>

#include "te_factory/audio.hpp"

namespace te_factory::audio {

using te_time::sample_rate::SampleRate;
using te_types::anim::Interp;

std::string Mix::debug() const {
  return fmt::format("Mix {{ id: {}, per_input: {}, inputs: {}, rate: {}, channels: {} }}", id_.to_string(),
                     per_input_.size(), inputs_, rate_, channels_.mask());
}

Fingerprinter& Mix::fingerprint(Fingerprinter& fp) const {
  fp.tag("audio.mix").u64(inputs_);
  for (const auto& g : per_input_) g.fingerprint(fp);
  gain_.fingerprint(fp);
  return fp.u64(channels_.channel_count());
}

std::vector<Window> Mix::plan(const Animated<double>& g, std::int64_t start, std::uint64_t frames,
                              const RationalTime& block_time) const {
  const SampleRate rate{rate_};
  // Falls back to the block's time when the sample position can't be expressed as a time.
  auto time_of = [&](std::int64_t offset) {
    auto t = rate.sample(start + offset);
    return t ? *t : block_time;
  };
  auto gain_at = [&](std::int64_t offset) { return static_cast<float>(g.sample(time_of(offset))); };
  const auto n = static_cast<std::int64_t>(frames);
  std::vector<Window> out;
  const auto* curve = g.curve();
  if (!curve) {
    // Without a curve one window covers the block. The end gain is read at offset n, the first
    // sample of the next block, so neighbouring ramps meet.
    out.push_back({0, static_cast<std::size_t>(frames), {gain_at(0), gain_at(n)}});
    return out;
  }
  const auto& keys = curve->keys();
  std::vector<std::int64_t> cuts{0};
  for (const auto& k : keys) {
    // Rounding up puts the cut at or after the key, so the lookup below finds that key as already
    // passed. With start 48000 and 512 frames, a key at sample 48100 gives windows 0 to 100 and
    // 100 to 512.
    auto s = rate.sample_number(k.at, te_time::time::Rounding::Ceil);
    if (!s) continue;
    const std::int64_t c = *s - start;
    if (c > 0 && c < n) cuts.push_back(c);
  }
  std::sort(cuts.begin(), cuts.end());
  // Keys that round to the same sample would otherwise leave empty windows.
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  cuts.push_back(n);
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const std::int64_t a = cuts[i], b = cuts[i + 1];
    if (b <= a) continue;
    const RationalTime ta = time_of(a);
    // Finds the first key later than the window's start, so keys[k - 1] governs the window; k is 0
    // before the first key.
    const auto k = static_cast<std::size_t>(
        std::upper_bound(keys.begin(), keys.end(), ta, [](const RationalTime& t, const auto& key) { return t < key.at; }) -
        keys.begin());
    const bool eased = k > 0 && (keys[k - 1].interp.kind == Interp::Kind::Smooth ||
                                 keys[k - 1].interp.kind == Interp::Kind::Bezier);
    if (k > 0 && keys[k - 1].interp.kind == Interp::Kind::Hold) {
      // Reading the gain at b would pick up the next key and turn the step into a slide.
      const float v = gain_at(a);
      out.push_back({static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), {v, v}});
    } else if (eased) {
      // A straight ramp can't follow an easing curve, so it is approximated by short pieces, the
      // last one possibly shorter.
      for (std::int64_t p = a; p < b; p += static_cast<std::int64_t>(eased_piece)) {
        const std::int64_t q = std::min(b, p + static_cast<std::int64_t>(eased_piece));
        out.push_back({static_cast<std::size_t>(p), static_cast<std::size_t>(q - p), {gain_at(p), gain_at(q)}});
      }
    } else {
      out.push_back({static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), {gain_at(a), gain_at(b)}});
    }
  }
  return out;
}

std::expected<te_audio::block::AudioBlock, GraphError> Mix::process(const ProcessContext& ctx) const {
  auto buf = ctx.pool.acquire_silent(static_cast<std::uint16_t>(channels_.channel_count()),
                                     static_cast<std::size_t>(ctx.frames));
  if (!buf) return std::unexpected(GraphError(std::move(buf.error())));
  for (std::size_t i = 0; i < ctx.inputs.size(); ++i) {
    if (i < per_input_.size()) {
      for (const auto& w : plan(per_input_[i], ctx.start, ctx.frames, ctx.time)) {
        auto r = te_audio::mix::sum_window_into(*buf, ctx.inputs[i], w.offset, w.length, w.ramp.g0, w.ramp.g1);
        if (!r) return std::unexpected(GraphError(std::move(r.error())));
      }
    } else {
      // Inputs beyond the listed gains are added at unity.
      auto r = te_audio::mix::sum_into(*buf, ctx.inputs[i], 1.0f, 1.0f);
      if (!r) return std::unexpected(GraphError(std::move(r.error())));
    }
  }
  // Runs after all inputs are summed, so an input gain of 0.5 and a mix gain of 0.5 give 0.25.
  for (const auto& w : plan(gain_, ctx.start, ctx.frames, ctx.time)) {
    auto r = te_audio::mix::apply_gain_window(*buf, w.offset, w.length, w.ramp.g0, w.ramp.g1);
    if (!r) return std::unexpected(GraphError(std::move(r.error())));
  }
  return std::move(*buf).freeze(ctx.time);
}

}  // namespace te_factory::audio
