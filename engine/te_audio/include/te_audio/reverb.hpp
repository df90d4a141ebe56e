/*
 * Builds reverberation from eight comb and four all-pass delay tunings, which line_length fits to
 * the channel and sample rate. The object keeps only its identity, format and four animated
 * settings. The delay lines are not fields, so the result of process does not hang on earlier
 * calls, and the echoes of earlier sound have to be regrown from the span's warmup frames.
 */
#pragma once
// Comb and all-pass reverberator ("talvo.audio.reverb"), rebuilt from the pre-roll every call.
#include <expected>

#include <te_time/sample_rate.hpp>
#include <te_types/channels.hpp>
#include <te_types/fingerprint.hpp>
#include <te_types/id.hpp>

#include "te_audio/effect.hpp"

namespace te_audio::reverb {

using te_audio::effect::Animated;

// Delay lengths in samples at 44100 Hz.
inline constexpr std::size_t comb_tunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
// Lengths for 44100 Hz as well, so they need line_length at other rates: 556 samples last about
// 12.6 ms there, and the same time at 88200 Hz takes 1112.
inline constexpr std::size_t allpass_tunings[4] = {556, 441, 341, 225};
// Sets the channels' delay lines apart in length, so that their echoes do not fall on the same
// samples.
inline constexpr std::size_t channel_spread = 23;

// The delay line length of a tuning for channel index j at a rate.
std::size_t line_length(std::size_t tuning, std::size_t channel, std::uint32_t rate);

class Reverb {
 public:
  // The four settings share one type, so swapping two of them still compiles; keep the order
  // amount, size, damping, width.
  static std::expected<Reverb, te_audio::effect::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                                      te_types::channels::ChannelLayout channels,
                                                                      te_time::sample_rate::SampleRate rate,
                                                                      Animated<double> amount, Animated<double> size,
                                                                      Animated<double> damping, Animated<double> width);

  const te_types::id::NodeId& id() const { return id_; }
  static constexpr const char* kind_name() { return "talvo.audio.reverb"; }
  void fingerprint(te_types::fingerprint::Fingerprinter& fp) const;
  std::size_t warmup() const;
  // Combs and all-passes feed on past samples only, so no future frames are needed.
  std::size_t lookahead() const { return 0; }
  te_types::channels::ChannelLayout channels() const { return channels_; }

  std::expected<te_audio::block::AudioBlock, te_audio::error::AudioError> process(
      const te_audio::effect::ProcessSpan& span) const;

 private:
  Reverb(te_types::id::NodeId id, te_types::channels::ChannelLayout ch, te_time::sample_rate::SampleRate rate,
         Animated<double> amount, Animated<double> size, Animated<double> damping, Animated<double> width)
      : id_(id), channels_(ch), rate_(rate), amount_(std::move(amount)), size_(std::move(size)),
        damping_(std::move(damping)), width_(std::move(width)) {}
  // Takes no time, so its answer has to cover the whole course of the settings and not a single
  // moment.
  bool silent_wet() const;
  te_types::id::NodeId id_;
  te_types::channels::ChannelLayout channels_;
  te_time::sample_rate::SampleRate rate_;
  Animated<double> amount_, size_, damping_, width_;
};

}  // namespace te_audio::reverb
