#pragma once
// What every node of a render graph answers. Nodes never change after construction, so every
// operation may run on any thread, on several at once.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "te_audio/block.hpp"
#include "te_fx/kernel.hpp"
#include "te_graph/error.hpp"
#include "te_graph/format.hpp"
#include "te_graph/residency.hpp"
#include "te_graph/window.hpp"
#include "te_image/colour.hpp"
#include "te_image/frame.hpp"
#include "te_image/pool.hpp"
#include "te_time/range.hpp"
#include "te_time/time.hpp"
#include "te_types/channels.hpp"
#include "te_types/fingerprint.hpp"
#include "te_types/id.hpp"

namespace te_graph::node {

using error::GraphError;
using format::FormatSet;
using residency::Residency;
using te_image::colour::ColourSpace;
using te_image::colour::WorkingSpace;
using te_image::format::PixelFormat;
using te_image::frame::Frame;
using te_time::time::RationalTime;
using te_types::channels::ChannelLayout;
using te_types::fingerprint::Fingerprinter;
using te_types::id::NodeId;
using window::TemporalWindow;

// One definition shared with the kernels.
using Block = te_fx::kernel::Block;
using Stage = te_fx::kernel::Stage;
using ComputeSpace = te_fx::kernel::ComputeSpace;

// What a picture node sees of one input: that input's frames for consecutive indices, and the
// position of the frame being rendered. Empty when the node said it does not need the input
// for the frames being made.
struct InputFrames {
  std::span<const Frame> frames;
  std::size_t index = 0;
  TemporalWindow window;

  const Frame& current() const { return frames[index]; }
  bool empty() const { return frames.empty(); }
};

struct RenderContext {
  std::span<const InputFrames> inputs;
  const te_image::pool::FramePool& pool;
  std::int64_t frame = 0;
  RationalTime time;      // `frame` at the graph's frame rate
  std::uint64_t seed = 0;  // this node's generator seed at this frame
  PixelFormat format = PixelFormat::Rgba32F;
};

struct ProcessContext {
  std::span<const te_audio::block::BlockView> inputs;  // `warmup` frames before start, `lookahead` after the span
  const te_audio::block::BlockPool& pool;
  std::int64_t start = 0;
  std::uint64_t frames = 0;
  RationalTime time;  // `start` at the sample rate
  std::uint64_t warmup = 0;
  std::uint64_t lookahead = 0;
  ChannelLayout channels = ChannelLayout::from_mask(0);
};

class Node {
 public:
  virtual ~Node() = default;
  // The node's fields, for diagnostics only.
  virtual std::string debug() const = 0;
  virtual NodeId id() const = 0;
  virtual std::string_view kind_name() const = 0;
  // Feeds every parameter that influences the output; the caller has fed the kind already.
  virtual Fingerprinter& fingerprint(Fingerprinter& fp) const = 0;
};

class VideoNode;
using VideoNodeRef = std::shared_ptr<const VideoNode>;

class VideoNode : public Node {
 public:
  virtual std::uint32_t input_count() const = 0;
  virtual TemporalWindow temporal_window() const { return TemporalWindow::point(); }
  virtual Residency residency() const = 0;
  // One set for every input; unused for a node without inputs.
  virtual FormatSet accepts() const = 0;
  // The output format, given the negotiated formats of the inputs and what the consumers accept.
  virtual std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat> inputs,
                                                          FormatSet demand) const = 0;
  // Set when the output is not full-range RGB in the working space.
  virtual std::optional<ColourSpace> output_colour() const { return std::nullopt; }
  // True: the node computes on straight colour and the walk converts around it.
  virtual bool alpha() const { return false; }
  virtual std::optional<WorkingSpace> converts_to() const { return std::nullopt; }
  virtual ComputeSpace computes_in() const { return te_fx::kernel::Working{}; }
  virtual std::expected<Frame, GraphError> render(const RenderContext& ctx) const = 0;
  // Work done ahead for a node that begins within `span` (a source opened and its first picture
  // read), so that its first render does not wait for it; failures are left to that render.
  virtual void prepare(const te_image::pool::FramePool& pool, const te_time::range::TimeRange& span) const {}
  // A per-pixel stage with the parameters sampled at `time`; null when the node is not per-pixel.
  virtual std::shared_ptr<const Stage> point(const RationalTime& time) const { return nullptr; }
  virtual std::optional<std::vector<VideoNodeRef>> fused_stages() const { return std::nullopt; }
  // Whether frames first..last (times at the graph's rate) need this input at all; an input
  // answered false is not produced for this node and reaches its render empty.
  virtual bool needs_input(std::size_t input, const RationalTime& first, const RationalTime& last) const {
    return true;
  }
  // The input whose picture this node hands on at `time` changed at most in pixel format and
  // colour encoding; none when the node makes a picture of its own there. A caller that wants
  // the picture in its source's own encoding can then take the source's frame as it is.
  virtual std::optional<std::size_t> hands_on(const RationalTime& time) const { return std::nullopt; }
};

class AudioNode;
using AudioNodeRef = std::shared_ptr<const AudioNode>;

class AudioNode : public Node {
 public:
  virtual std::uint32_t input_count() const = 0;
  virtual std::uint64_t latency() const { return 0; }
  virtual std::uint64_t warmup() const { return 0; }
  virtual std::uint64_t lookahead() const { return 0; }
  virtual ChannelLayout channels() const = 0;
  virtual ChannelLayout accepts() const { return channels(); }
  virtual std::expected<te_audio::block::AudioBlock, GraphError> process(const ProcessContext& ctx) const = 0;
};

// The working space a node wants its inputs in, resolved against the graph's.
WorkingSpace resolve(const ComputeSpace& space, const WorkingSpace& working);

}  // namespace te_graph::node
