/*
 * Treats three kinds of level control as one class, with a Shape picked at creation. Settings may
 * be animated: chord resolves them to plain numbers for one sample index, and chords does the same
 * over a stretch of samples, packed into runs. process is const and no field holds running state,
 * so earlier and later sound can only reach it through the warmup and lookahead frames of the
 * span.
 */
#pragma once
// Compressor, limiter and gate ("talvo.audio.compressor", ".limiter", ".gate").
#include <expected>
#include <vector>

#include <te_time/sample_rate.hpp>
#include <te_types/channels.hpp>
#include <te_types/fingerprint.hpp>
#include <te_types/id.hpp>

#include "te_audio/effect.hpp"

namespace te_audio::dynamics {

using te_audio::effect::Animated;

enum class Shape : std::uint8_t { Compressor = 0, Limiter = 1, Gate = 2 };

struct DynamicsSettings {
  Animated<double> threshold, ratio, attack, release, knee, makeup, hold, range;
  // These two are plain values, not animated ones. lookahead() takes no time argument, so its
  // answer has to hold for the whole course of the effect.
  double lookahead_ms;
  bool link;
};

// The settings at one sample, with attack and release turned into the direction the gain moves.
struct Chord {
  double threshold, ratio, knee, makeup, range, rise, fall, hold;
};

// One chord standing for `length` samples in a row from `first`, so that settings which hold still
// need not be stored per sample.
struct ChordRun {
  std::size_t first;
  std::size_t length;
  Chord chord;
};

class Dynamics {
 public:
  static std::expected<Dynamics, te_audio::effect::VersionRefused> make(te_types::id::NodeId id, Shape shape,
                                                                        std::uint32_t version,
                                                                        te_types::channels::ChannelLayout channels,
                                                                        te_time::sample_rate::SampleRate rate,
                                                                        DynamicsSettings settings);

  const te_types::id::NodeId& id() const { return id_; }
  const char* kind_name() const;
  void fingerprint(te_types::fingerprint::Fingerprinter& fp) const;
  std::size_t warmup() const;
  std::size_t lookahead() const;
  te_types::channels::ChannelLayout channels() const { return channels_; }

  Chord chord(std::int64_t index, const te_time::time::RationalTime& fallback) const;
  std::vector<ChordRun> chords(std::int64_t first, std::size_t count, bool animated,
                               const te_time::time::RationalTime& fallback) const;
  bool animated() const;

  std::expected<te_audio::block::AudioBlock, te_audio::error::AudioError> process(
      const te_audio::effect::ProcessSpan& span) const;

 private:
  // Takes no version, so the version has to be judged in make before this runs; being private, it
  // leaves make as the way for callers to build one.
  Dynamics(te_types::id::NodeId id, Shape shape, te_types::channels::ChannelLayout ch,
           te_time::sample_rate::SampleRate rate, DynamicsSettings s)
      : id_(id), shape_(shape), channels_(ch), rate_(rate), settings_(std::move(s)) {}
  te_types::id::NodeId id_;
  Shape shape_;
  te_types::channels::ChannelLayout channels_;
  te_time::sample_rate::SampleRate rate_;
  DynamicsSettings settings_;
};

}  // namespace te_audio::dynamics
