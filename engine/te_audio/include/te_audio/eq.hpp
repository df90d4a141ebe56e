/*
 * Describes an equaliser as a list of sections, each of which can be turned into biquad
 * coefficients for a given time. make takes the bands, cascade yields the biquads for one sample
 * index, and process filters a span. The object itself keeps no filter memory: z1 and z2 live in
 * the biquads, so the sound before a block has to come in as the span's warmup frames.
 */
#pragma once
// Eight-section equaliser ("talvo.audio.eq"): low cut, high cut, two shelves, four bells.
#include <array>
#include <expected>
#include <vector>

#include <te_time/sample_rate.hpp>
#include <te_types/channels.hpp>
#include <te_types/fingerprint.hpp>
#include <te_types/id.hpp>

#include "te_audio/dsp.hpp"
#include "te_audio/effect.hpp"

namespace te_audio::eq {

using te_audio::effect::Animated;

enum class Shape : std::uint8_t { HighPass = 0, LowPass = 1, LowShelf = 2, HighShelf = 3, Bell = 4 };

struct EqBands {
  Animated<double> low_cut, high_cut, low_shelf_freq, low_shelf_gain, high_shelf_freq, high_shelf_gain;
  // Index i in all three arrays belongs to the same bell. The cuts and shelves have no Q of their
  // own here, so the q of their sections cannot come from the bands.
  std::array<Animated<double>, 4> band_freq, band_gain, band_q;

  // Every parameter at its catalogue default: cuts at 0 Hz, gains at 0 dB, bells at Q 1.
  static EqBands defaults();
};

// One form for every shape. For the two cuts the gain has nowhere to go, since Biquad::high_pass
// and low_pass take only frequency, Q and rate.
struct Section {
  Shape shape;
  Animated<double> freq, gain, q;

  te_audio::dsp::Biquad coefficients(const te_time::time::RationalTime& time, double rate) const;
};

class Eq {
 public:
  static std::expected<Eq, te_audio::effect::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                                  te_types::channels::ChannelLayout channels,
                                                                  te_time::sample_rate::SampleRate rate, EqBands bands);

  const te_types::id::NodeId& id() const { return id_; }
  static constexpr const char* kind_name() { return "talvo.audio.eq"; }
  void fingerprint(te_types::fingerprint::Fingerprinter& fp) const;
  std::size_t warmup() const;
  // A biquad's output rests on present and past samples alone, so no future frames are needed.
  std::size_t lookahead() const { return 0; }
  te_types::channels::ChannelLayout channels() const { return channels_; }
  const std::vector<Section>& sections() const { return sections_; }

  // Returns a new vector on each call, which costs an allocation. A filter already running can
  // adopt the new values through Biquad::take_coefficients, which leaves z1 and z2 as they were.
  std::vector<te_audio::dsp::Biquad> cascade(std::int64_t index, const te_time::time::RationalTime& fallback,
                                             double rate) const;
  std::expected<te_audio::block::AudioBlock, te_audio::error::AudioError> process(
      const te_audio::effect::ProcessSpan& span) const;

 private:
  Eq(te_types::id::NodeId id, te_types::channels::ChannelLayout ch, te_time::sample_rate::SampleRate rate,
     std::vector<Section> sections, EqBands bands)
      : id_(id), channels_(ch), rate_(rate), sections_(std::move(sections)), bands_(std::move(bands)) {}
  te_types::id::NodeId id_;
  te_types::channels::ChannelLayout channels_;
  te_time::sample_rate::SampleRate rate_;
  std::vector<Section> sections_;
  EqBands bands_;
};

}  // namespace te_audio::eq
