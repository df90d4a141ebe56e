#pragma once
// What the audio effect processors share: the span they process and the version rule.
#include <cstddef>
#include <cstdint>
#include <expected>

#include <te_time/time.hpp>
#include <te_types/anim.hpp>

#include "te_audio/block.hpp"
#include "te_audio/error.hpp"

namespace te_audio::effect {

using te_types::anim::Animated;

// One call's input: `warmup` frames of history, then `frames` frames of the block, then
// `lookahead` frames of future, all in `input`; `start` is the absolute sample index of the
// block's first frame, `time` the stamp of the result.
struct ProcessSpan {
  const te_audio::block::BlockView& input;
  const te_audio::block::BlockPool& pool;
  std::int64_t start;
  std::size_t frames;
  te_time::time::RationalTime time;
  std::size_t warmup = 0;
  std::size_t lookahead = 0;
};

// The effect version a document asked for, and the one this build has.
struct VersionRefused {
  std::uint32_t given;
  std::uint32_t supported;
  bool operator==(const VersionRefused&) const = default;
};

inline constexpr std::uint32_t effect_version = 1;

// Largest and smallest value an animated number can take at a keyframe (NaN ignored); a
// static value is its own bound.
double largest(const Animated<double>& v);
double smallest(const Animated<double>& v);

}  // namespace te_audio::effect
