#pragma once
// "talvo.transition.crossfade" (equal power) and "talvo.transition.crossfade_linear": the
// outgoing sound faded into the incoming one over the region; outside it both pass unchanged.
// Shaped like te_audio's effect processors, with the incoming sound as a second view.
#include <cstdint>
#include <expected>
#include <string_view>

#include <te_audio/block.hpp>
#include <te_audio/effect.hpp>
#include <te_audio/error.hpp>
#include <te_audio/mix.hpp>
#include <te_time/range.hpp>
#include <te_time/sample_rate.hpp>
#include <te_types/channels.hpp>
#include <te_types/fingerprint.hpp>
#include <te_types/id.hpp>

#include "te_transitions/curve.hpp"
#include "te_transitions/refused.hpp"

namespace te_transitions::crossfade {

using te_audio::mix::FadeShape;

class Crossfade {
 public:
  // The region's start and length become sample indices at the rate, to the nearest sample;
  // a conversion that fails or a length that is not positive is refused as an empty region.
  static std::expected<Crossfade, refused::TransitionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                                   const te_time::range::TimeRange& region,
                                                                   FadeShape shape, double ease_in, double ease_out,
                                                                   te_types::channels::ChannelLayout channels,
                                                                   te_time::sample_rate::SampleRate rate);

  const te_types::id::NodeId& id() const { return id_; }
  std::string_view kind_name() const;
  void fingerprint(te_types::fingerprint::Fingerprinter& fp) const;
  std::size_t warmup() const { return 0; }
  std::size_t lookahead() const { return 0; }
  te_types::channels::ChannelLayout channels() const { return channels_; }
  te_types::channels::ChannelLayout accepts() const { return channels_; }
  std::uint32_t input_count() const { return 2; }

  FadeShape shape() const { return shape_; }
  std::int64_t first() const { return first_; }
  std::int64_t length() const { return length_; }

  // span.input is the outgoing sound, `incoming` the incoming one, both span.frames long.
  std::expected<te_audio::block::AudioBlock, te_audio::error::AudioError> process(
      const te_audio::effect::ProcessSpan& span, const te_audio::block::BlockView& incoming) const;

 private:
  Crossfade(te_types::id::NodeId id, curve::Ease ease, FadeShape shape, te_types::channels::ChannelLayout channels,
            te_time::sample_rate::SampleRate rate, std::int64_t first, std::int64_t length)
      : id_(id), ease_(ease), shape_(shape), channels_(channels), rate_(rate), first_(first), length_(length) {}

  te_types::id::NodeId id_;
  curve::Ease ease_;
  FadeShape shape_;
  te_types::channels::ChannelLayout channels_;
  te_time::sample_rate::SampleRate rate_;
  std::int64_t first_;
  std::int64_t length_;
};

}  // namespace te_transitions::crossfade
