#pragma once
// Frame evaluation: the frames a graph's output needs, worked out backwards through the
// windows, then made forwards node by node on the calling thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "te_audio/block.hpp"
#include "te_graph/audio.hpp"
#include "te_graph/error.hpp"
#include "te_graph/video.hpp"
#include "te_image/frame.hpp"
#include "te_image/pool.hpp"
#include "te_sched/cancel.hpp"
#include "te_time/rational.hpp"
#include "te_time/sample_rate.hpp"
#include "te_types/fingerprint.hpp"

namespace te_graph::eval {

using error::GraphError;
using te_image::frame::Frame;
using te_image::pool::FramePool;
using te_time::rational::Rational;
using te_types::fingerprint::Fingerprint;
using video::VideoGraph;

// Computed frames shared between walks, keyed by (subtree fingerprint, frame index). Must be
// usable from several threads and answer one key the same way throughout a walk.
class FrameStore {
 public:
  virtual ~FrameStore() = default;
  virtual std::optional<Frame> get(const Fingerprint& subtree, std::int64_t frame) const = 0;
  virtual void put(const Fingerprint& subtree, std::int64_t frame, const Frame& computed) const = 0;
};

class NoStore final : public FrameStore {
 public:
  std::optional<Frame> get(const Fingerprint&, std::int64_t) const override { return std::nullopt; }
  void put(const Fingerprint&, std::int64_t, const Frame&) const override {}
};

// The longest run of frames one walk holds for one node (over six days at 30 frames a second);
// a longer span is refused with OutsideWindow before anything is reserved for it.
inline constexpr std::uint64_t max_span_frames = std::uint64_t{1} << 24;

// One node's frames for the indices first, first + 1, …
struct Produced {
  std::vector<Frame> frames;
  std::int64_t first = 0;
};

// One evaluation with the caller's store and cancel token.
struct Walk {
  const VideoGraph& graph;
  const FramePool& pool;
  const FrameStore& store;
  const te_sched::cancel::Cancel& cancel;
  std::uint64_t seed = 0;
  Rational rate;

  std::expected<Frame, GraphError> frame(std::int64_t index) const;
};

// What callers build over a graph; each frame call runs to completion with a token of its own.
struct Reference {
  const VideoGraph& graph;
  const FramePool& pool;
  std::uint64_t seed = 0;
  Rational rate;

  std::expected<Frame, GraphError> frame(std::int64_t index) const;
};

// The source's own frame when frame `index` of the output is that frame unchanged but for its
// encoding: every node from the output back to one source only hands its input on there (a
// track showing one clip, full opacity over nothing, format and colour conversions), the
// source's colour is `colour`, the output's colour has its primaries and transfer, and the
// frame is in `format` at `size`. Converting such a frame to RGB and back would only round the
// decoder's picture. None when some node makes the picture or the encodings differ.
std::expected<std::optional<Frame>, GraphError> untouched(const Reference& reference, std::int64_t index,
                                                          te_image::format::PixelFormat format,
                                                          const te_image::colour::ColourSpace& colour,
                                                          te_image::size::Size size);

// Sound: one block of the output node for sample positions first .. first + frames. Each node
// makes its whole needed span in one call, widened by its consumers' warm-up and look-ahead;
// nothing is kept from one call to the next.
struct AudioReference {
  const audio::AudioGraph& graph;
  const te_audio::block::BlockPool& pool;
  te_time::sample_rate::SampleRate rate;

  std::expected<te_audio::block::AudioBlock, GraphError> block(std::int64_t first, std::uint64_t frames) const;

  // Per input of the node, in input order: its pad plus the node's latency, subtracted from
  // positions when asking the input.
  static std::vector<std::uint64_t> shift(const audio::AudioGraph& graph, topology::NodeRef node);
};

}  // namespace te_graph::eval
