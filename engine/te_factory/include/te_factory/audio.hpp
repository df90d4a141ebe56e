#pragma once
// Sound nodes: the mix that sums a bus with an animated gain per input and a master gain.
#include <cstdint>
#include <vector>

#include <deque>
#include <mutex>
#include <optional>

#include <te_audio/mix.hpp>
#include <te_audio/resample.hpp>
#include <te_audio/stretch.hpp>
#include <te_graph/node.hpp>
#include <te_media/spanned.hpp>
#include <te_time/range.hpp>
#include <te_time/sample_rate.hpp>
#include <te_timeline/retime.hpp>
#include <te_timeline/source.hpp>
#include <te_types/anim.hpp>

#include "te_factory/error.hpp"
#include "te_factory/open.hpp"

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

inline constexpr const char* nested_sound = "dźwięk sekwencji zagnieżdżonej (A23 po stronie dźwięku)";
inline constexpr const char* no_sound = "źródło bez dźwięku w roli dźwięku";
inline constexpr const char* unnamed_layout = "liczba kanałów, której nie nazywa żaden układ (K9, D91)";
inline constexpr const char* origin_out_of_range = "początek klipu poza zakresem numeru próbki";
// One block's reading window per channel is capped; beyond it the block fails.
inline constexpr std::int64_t window_ceiling = std::int64_t{1} << 24;
inline constexpr const char* window_too_long = "okno odczytu dźwięku przekracza 16777216 próbek";
// Reads in a row that give neither samples nor the end before the block fails.
inline constexpr int idle_reads = 64;
inline constexpr const char* decoder_stalled = "dekoder nie oddaje próbek";

// The layout of a source with that many channels, or none.
std::optional<ChannelLayout> layout_of(std::uint16_t channels);

struct Shared {
  std::shared_ptr<const open::OpenMedia> opener;
  std::shared_ptr<open::Pool> pool;
  std::shared_ptr<open::Readers> readers;
};

// Every part of the source as one sound reader, with the indexes remembered when known; the
// first part's stream facts beside it.
struct OpenedSound {
  te_media::spanned::SpannedAudio audio;
  te_media::container::StreamInfo first;
};
std::expected<OpenedSound, error::FactoryError> open_sound(const te_timeline::source::Source& source,
                                                           const open::OpenMedia& opener, open::Pool& pool);

// The decoded samples of one Sound, in source time at the sequence rate; closed by the stream
// budget while idle and reopened (re-anchoring as after a seek) on the next block.
class Tape final : public open::Closable, public std::enable_shared_from_this<Tape> {
 public:
  Tape(te_timeline::source::Source source, Shared shared, std::optional<te_media::spanned::SpannedAudio> audio,
       std::uint32_t source_rate, std::uint16_t channels, std::uint32_t rate);
  ~Tape() override;
  std::size_t close_if_idle() override;

  std::mutex lock;
  // Called with the lock held.
  std::expected<void, GraphError> ensure_open(const NodeId& node);
  std::expected<void, GraphError> seek(const NodeId& node, std::int64_t preroll, const te_audio::block::BlockPool& pool);
  std::expected<void, GraphError> pull(const NodeId& node, const te_audio::block::BlockPool& pool);
  std::size_t held() const { return held_.empty() ? 0 : held_[0].size(); }
  void drop_front(std::size_t n);

  std::vector<std::deque<float>> held_;
  std::int64_t at = 0;
  bool needs_anchor = true;
  bool exhausted = false;
  std::uint64_t opens = 0;
  std::uint64_t seeks = 0;

 private:
  void append(const std::vector<std::vector<float>>& planes);
  void append(const te_audio::block::AudioBlock& block);

  te_timeline::source::Source source_;
  Shared shared_;
  std::optional<te_media::spanned::SpannedAudio> audio_;
  bool registered_ = false;
  std::optional<te_audio::resample::Resampler> resampler_;
  std::uint32_t source_rate_;
  std::uint16_t channels_;
  std::uint32_t rate_;
};

class Sound final : public AudioNode {
 public:
  static std::expected<std::shared_ptr<const Sound>, error::FactoryError> make(
      NodeId id, const te_timeline::source::Source& source, Shared shared, te_time::range::TimeRange range,
      te_timeline::retime::Retime retime, bool pitch_preserve, std::uint32_t rate);

  std::string debug() const override;
  NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "source.sound"; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override;
  std::uint32_t input_count() const override { return 0; }
  ChannelLayout channels() const override { return channels_; }
  std::expected<te_audio::block::AudioBlock, GraphError> process(const ProcessContext& ctx) const override;

  std::optional<std::int64_t> source_sample(const RationalTime& t) const;
  bool stretches() const { return stretch_.has_value(); }
  const std::shared_ptr<Tape>& tape() const { return tape_; }

  Sound(NodeId id, std::shared_ptr<Tape> tape, te_time::range::TimeRange range, te_timeline::retime::Retime retime,
        ChannelLayout channels, std::uint32_t rate, te_types::content::ContentHash content,
        std::optional<te_audio::stretch::Stretcher> stretch, std::int64_t origin)
      : id_(id), tape_(std::move(tape)), range_(range), retime_(std::move(retime)), channels_(channels), rate_(rate),
        content_(content), stretch_(std::move(stretch)), origin_(origin) {}

 private:
  std::expected<void, GraphError> fill(const ProcessContext& ctx, te_audio::block::BlockBuf& out) const;

  NodeId id_;
  std::shared_ptr<Tape> tape_;
  te_time::range::TimeRange range_;
  te_timeline::retime::Retime retime_;
  ChannelLayout channels_;
  std::uint32_t rate_;
  te_types::content::ContentHash content_;
  std::optional<te_audio::stretch::Stretcher> stretch_;
  std::int64_t origin_;
};

}  // namespace te_factory::audio
