/*
 * Places sound between left and right by a position that may change over time. make builds the
 * effect or refuses the version, and process turns a span into a new block. No field holds running
 * state, so calls do not depend on one another.
 */
#pragma once
// Constant-power stereo panning ("talvo.audio.pan").
#include <expected>

#include <te_time/sample_rate.hpp>
#include <te_types/channels.hpp>
#include <te_types/fingerprint.hpp>
#include <te_types/id.hpp>

#include "te_audio/effect.hpp"

namespace te_audio::pan {

using te_audio::effect::Animated;

class Pan {
 public:
  static std::expected<Pan, te_audio::effect::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                                   te_types::channels::ChannelLayout channels,
                                                                   te_time::sample_rate::SampleRate rate,
                                                                   Animated<double> position);

  const te_types::id::NodeId& id() const { return id_; }
  static constexpr const char* kind_name() { return "talvo.audio.pan"; }
  // Works on the caller's fingerprinter and returns nothing, so one fingerprinter can be passed
  // through several effects in turn.
  void fingerprint(te_types::fingerprint::Fingerprinter& fp) const;
  // A panning gain applies to each sample by itself, so neither history nor future frames are
  // needed.
  std::size_t warmup() const { return 0; }
  std::size_t lookahead() const { return 0; }
  te_types::channels::ChannelLayout channels() const { return channels_; }

  std::expected<te_audio::block::AudioBlock, te_audio::error::AudioError> process(
      const te_audio::effect::ProcessSpan& span) const;

 private:
  Pan(te_types::id::NodeId id, te_types::channels::ChannelLayout ch, te_time::sample_rate::SampleRate rate,
      Animated<double> position)
      : id_(id), channels_(ch), rate_(rate), position_(std::move(position)) {}
  te_types::id::NodeId id_;
  te_types::channels::ChannelLayout channels_;
  te_time::sample_rate::SampleRate rate_;
  Animated<double> position_;
};

}  // namespace te_audio::pan
