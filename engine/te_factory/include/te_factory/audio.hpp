#pragma once
// Sound nodes: the mix that sums a bus with an animated gain per input and a master gain.
#include <cstdint>
#include <vector>

#include <te_audio/mix.hpp>
#include <te_graph/node.hpp>
#include <te_time/sample_rate.hpp>
#include <te_types/anim.hpp>

namespace te_factory::audio {

using namespace te_graph::node;  // NOLINT: the node vocabulary
using te_audio::mix::GainRamp;
using te_types::anim::Animated;

// A window of a block with a straight gain ramp; a plan's windows cover the block in order.
struct Window {
  std::size_t offset = 0;
  std::size_t length = 0;
  GainRamp ramp{1.0f, 1.0f};
  bool operator==(const Window&) const = default;
};

// Eased stretches are approximated by straight pieces of this many samples.
inline constexpr std::size_t eased_piece = 256;

class Mix final : public AudioNode {
 public:
  Mix(NodeId id, std::vector<Animated<double>> per_input, Animated<double> gain, std::uint32_t inputs,
      std::uint32_t rate, ChannelLayout channels)
      : id_(id), per_input_(std::move(per_input)), gain_(std::move(gain)), inputs_(inputs), rate_(rate),
        channels_(channels) {}

  std::string debug() const override;
  NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "audio.mix"; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override;
  std::uint32_t input_count() const override { return inputs_; }
  ChannelLayout channels() const override { return channels_; }
  ChannelLayout accepts() const override { return channels_; }
  std::expected<te_audio::block::AudioBlock, GraphError> process(const ProcessContext& ctx) const override;

  // The ramps of one gain over the block [start, start + frames).
  std::vector<Window> plan(const Animated<double>& g, std::int64_t start, std::uint64_t frames,
                           const RationalTime& block_time) const;

 private:
  NodeId id_;
  std::vector<Animated<double>> per_input_;
  Animated<double> gain_;
  std::uint32_t inputs_;
  std::uint32_t rate_;
  ChannelLayout channels_;
};

}  // namespace te_factory::audio
