#pragma once
// The export routine of a render job: compile the sequence, write every frame of the range with
// its sound through the media writer, and finish the file.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "te_audio/block.hpp"
#include "te_graph/audio.hpp"
#include "te_graph/eval.hpp"
#include "te_media/sink.hpp"
#include "te_media/write.hpp"
#include "te_render/spec.hpp"
#include "te_timeline/compile/records.hpp"
#include "te_timeline/model.hpp"
#include "te_types/channels.hpp"

namespace te_export {

// Why the routine stopped without a finished file.
struct Unfinished {
  enum class Why : std::uint8_t {
    Sequence,   // index not below the number of sequences (value: that number)
    Compile,    // the sequence does not compile
    Effects,    // effects the factory could not build (effect: the first one's id)
    NoVideo,    // no picture graph
    NoAudio,    // audio asked for a sequence without sound
    Range,      // nothing between from and the end
    Frame,      // a frame or a block of sound could not be rendered or packed
    Pts,        // a time could not be formed
    Sink,       // the writer failed to open, write or finish
    VideoEncoder,  // the chosen video encoder did not open
    AudioEncoder,  // the chosen audio encoder did not open
    Cancelled,  // the cancel flag was seen (value: frames written)
  };
  Why why = Why::Compile;
  std::uint64_t value = 0;
  std::string effect;
};

namespace run {

// The export request.
struct Take {
  te_render::spec::OutputSpec spec;  // validated, with its chapters
  std::uint64_t sequence = 0;
  std::int64_t from = 0;  // at least 0
  std::optional<std::int64_t> to;
  bool fragmented = false;
};

// What the routine tells the job it runs for, and asks of it.
class Watch {
 public:
  virtual ~Watch() = default;
  virtual bool cancelled() const = 0;
  virtual void total(std::uint64_t frames) = 0;
  virtual void done(std::uint64_t frames) = 0;
  virtual void progress(std::uint64_t frames) = 0;  // every 25 frames
  virtual void counted(std::uint64_t frames) = 0;   // the range, once every frame is written
  virtual void uncomputable(std::size_t effects) = 0;
};

inline constexpr std::uint64_t frame_budget = std::uint64_t{1} << 31;
inline constexpr std::size_t sound_budget = std::size_t{1} << 28;
inline constexpr std::uint64_t sound_block = 8192;
inline constexpr std::uint64_t progress_every = 25;

// The writer's settings for the request over the project copy; `channels` is the compiled
// sound graph's layout, when there is one.
std::expected<te_media::write::OutputSettings, Unfinished> settings_for(
    const Take& take, const te_timeline::model::Project& project,
    std::optional<te_types::channels::ChannelLayout> channels, std::uint64_t frames);

// Where blocks of sound go: the writer, or a test's recorder.
using SoundOut = std::function<bool(std::span<const std::span<const float>> planes)>;

// The sound of from .. end (frames) in blocks of at most 8192 samples, handed out as the frames
// go: the export writes each frame's sound with it, so the muxer can interleave the two streams
// closely instead of holding one stream's packets until its queue spans seconds.
class SoundFeed {
 public:
  SoundFeed(const te_graph::audio::AudioGraph& graph, const te_timeline::model::Project& project, const Take& take,
            std::int64_t end);
  SoundFeed(const SoundFeed&) = delete;
  SoundFeed& operator=(const SoundFeed&) = delete;

  // Blocks until the sound reaches the start of `frame` (a project frame number), the last block
  // running past it by less than one block; at `end` or later, the rest.
  std::expected<void, Unfinished> until(std::int64_t frame, const SoundOut& out);

 private:
  te_audio::block::BlockPool pool_;
  te_graph::eval::AudioReference reference_;
  te_time::rational::Rational frame_rate_;
  std::uint32_t sample_rate_;
  std::int64_t end_;
  std::optional<std::int64_t> at_, last_;
  std::vector<std::span<const float>> planes_;
};

// The sound of from .. end (frames), in blocks of at most 8192 samples.
std::expected<void, Unfinished> write_sound(te_media::write::Writer& writer, const te_graph::audio::AudioGraph& graph,
                                            const te_timeline::model::Project& project, const Take& take,
                                            std::int64_t end);
std::expected<void, Unfinished> write_sound(const SoundOut& out, const te_graph::audio::AudioGraph& graph,
                                            const te_timeline::model::Project& project, const Take& take,
                                            std::int64_t end);

// The whole export; the result is the writer's count of encoded video frames.
std::expected<std::uint64_t, Unfinished> render(const Take& take, const te_timeline::model::Project& project,
                                                const te_timeline::compile::NodeFactory& factory,
                                                std::unique_ptr<te_media::sink::MediaSink> sink, Watch& watch);

}  // namespace run
}  // namespace te_export
