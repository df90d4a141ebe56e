/*
 * Renders a single frame of a video graph. Walk::frame builds an Evaluation, whose backward pass
 * goes from the output to the sources and collects the frame range wanted from each node. The
 * forward pass then renders those ranges, inputs first, and takes frames from the store where it
 * has them. Both passes depend on the graph's order listing a node after its inputs. Apart from
 * this, untouched follows nodes that merely hand a frame on and renders the source directly,
 * returning no frame when that shortcut does not apply.
 */
#include "te_graph/eval.hpp"

#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "te_graph/log.hpp"
#include "te_image/alpha.hpp"
#include "te_image/generator.hpp"
#include "te_image/layout.hpp"

namespace te_graph::eval {

using node::InputFrames;
using te_image::format::PixelFormat;
using node::RenderContext;
using te_time::time::RationalTime;
using topology::NodeRef;
using topology::node_ref;

namespace {

// A range of frames with both ends included. While set is false the bounds mean nothing and the
// node is not rendered.
struct Need {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  bool set = false;
};

std::unexpected<GraphError> outside(NodeRef node, std::int64_t offset) {
  return std::unexpected(GraphError(error::OutsideWindow{node, offset}));
}

// What a refused allocation inside a render is reported as: the frame the node was making.
GraphError refused_frame(PixelFormat format, std::span<const InputFrames> inputs) {
  // The size comes from the first input and the format from the output being made. Without an
  // input, or if the layout cannot be computed, the error reports 0 bytes.
  unsigned __int128 bytes = 0;
  if (!inputs.empty() && !inputs[0].empty())
    if (auto layout = te_image::layout::FrameLayout::make(format, inputs[0].current().size())) bytes = layout->total_bytes;
  return GraphError(te_image::error::ImageError(te_image::error::FrameTooLarge{bytes}));
}

// State for one evaluation, with tables indexed by node number. Nothing resets the tables between
// runs, so each frame gets a new object. It keeps a reference to the Walk, which must outlive it.
class Evaluation {
 public:
  explicit Evaluation(const Walk& w)
      : w_(w), g_(w.graph), needed_(g_.nodes.size()), produced_(g_.nodes.size()), skips_(g_.nodes.size(), none) {}

  std::expected<Frame, GraphError> run(std::int64_t index) {
    const std::size_t n = g_.nodes.size();
    // Declared outside the condition so that it covers the whole run, while its strings are built
    // only when logging is on.
    log::Span span;
    if (log::enabled())
      span = log::Span(log::Level::Debug, "klatka", {{"frame", std::to_string(index)}, {"nodes", std::to_string(n)}});
    // Also catches an empty graph, where n is 0 and no output number can be valid.
    if (g_.output.value >= n) return std::unexpected(GraphError(error::NoOutput{}));
    needed_[g_.output.value] = Need{index, index, true};
    if (auto r = backward(); !r) return std::unexpected(r.error());
    if (auto r = forward(); !r) return std::unexpected(r.error());
    const auto& out = produced_[g_.output.value];
    if (!out) return std::unexpected(GraphError(error::NoOutput{}));
    const std::int64_t at = index - out->first;  // the output's span starts at index
    if (at < 0 || static_cast<std::uint64_t>(at) >= out->frames.size())
      return std::unexpected(GraphError(error::NoOutput{}));
    return out->frames[static_cast<std::size_t>(at)];
  }

 private:
  RationalTime time_of(std::int64_t f) const { return RationalTime{f, w_.rate}; }

  // Marks a node that uses all its inputs and so has no entry in skipped_.
  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  // Which inputs of v its frames lo..hi use; recorded for the forward pass only when some are
  // left out, so the common case keeps no table.
  void inputs_needed(NodeRef v, const Need& need, std::vector<bool>& out) {
    const auto& node = *g_.nodes[v.value];
    const auto& ins = g_.inputs[v.value];
    // The caller reuses one vector for many nodes, so it has to be refilled to this node's input
    // count.
    out.assign(ins.size(), true);
    const RationalTime first = time_of(need.lo), last = time_of(need.hi);
    bool all = true;
    for (std::size_t k = 0; k < ins.size(); ++k) {
      out[k] = node.needs_input(k, first, last);
      all = all && out[k];
    }
    if (all) return;
    // The index is taken before the push, so it names the entry about to be added.
    skips_[v.value] = static_cast<std::uint32_t>(skipped_.size());
    skipped_.push_back(out);
  }

  // Returns either a recorded entry or the caller's buffer filled with true. The reference into
  // the buffer holds until the next call with it; recorded entries stay put because the forward
  // pass adds none.
  const std::vector<bool>& uses_of(NodeRef v, std::vector<bool>& every) const {
    if (skips_[v.value] != none) return skipped_[skips_[v.value]];
    every.assign(g_.inputs[v.value].size(), true);
    return every;
  }

  std::expected<void, GraphError> backward() {
    std::vector<bool> uses;
    // Reverse order means a node's consumers have merged their ranges before the node itself is
    // visited.
    for (auto it = g_.order.rbegin(); it != g_.order.rend(); ++it) {
      const NodeRef v = *it;
      const Need need = needed_[v.value];
      if (!need.set) continue;
      // When the store has the whole range, this node asks nothing of its inputs, which can leave
      // an entire branch unrendered.
      if (served_by_store(v, need)) continue;
      const auto window = g_.nodes[v.value]->temporal_window();
      if (window.is_whole_clip()) return std::unexpected(GraphError(error::NeedsWholeClip{v}));
      std::int64_t back = 0, ahead = 0;
      if (const auto* r = window.as_range()) {
        back = r->back;
        ahead = r->ahead;
      }
      std::int64_t lo, hi;
      // Widens the range by the node's window: frames 10 to 12 with back 2 and ahead 1 need inputs
      // 8 to 13. Overflow at either end is reported as a reach outside the window.
      if (__builtin_sub_overflow(need.lo, back, &lo)) return outside(v, -back);
      if (__builtin_add_overflow(need.hi, ahead, &hi)) return outside(v, ahead);
      inputs_needed(v, need, uses);
      const auto& ins = g_.inputs[v.value];
      for (std::size_t k = 0; k < ins.size(); ++k) {
        if (!uses[k]) continue;
        Need& in = needed_[ins[k].value];
        if (!in.set) {
          in = Need{lo, hi, true};
        } else {
          // Two consumers get one continuous range: 3 to 5 and 10 to 12 become 3 to 12, so the
          // frames between are rendered too. This lets a produced span be indexed by plain
          // subtraction.
          in.lo = std::min(in.lo, lo);
          in.hi = std::max(in.hi, hi);
        }
      }
    }
    return {};
  }

  // One missing frame is enough to say no. The loop leaves before the increment at hi, which keeps
  // f from overflowing when hi is the largest 64-bit value.
  bool served_by_store(NodeRef v, const Need& need) const {
    const auto& key = g_.subtree[v.value];
    for (std::int64_t f = need.lo;; ++f) {
      if (!w_.store.get(key, f)) return false;
      if (f == need.hi) return true;
    }
  }

  std::expected<void, GraphError> forward() {
    std::vector<bool> every;
    for (NodeRef v : g_.order) {
      const Need need = needed_[v.value];
      if (!need.set) continue;
      std::int64_t last_offset;
      std::uint64_t count;
      // Both ends are included, so the count is the difference plus one: 8 to 13 gives an offset
      // of 5 and 6 frames. Each step is checked, as the bounds may lie far apart.
      if (__builtin_sub_overflow(need.hi, need.lo, &last_offset) ||
          __builtin_add_overflow(static_cast<std::uint64_t>(last_offset), std::uint64_t{1}, &count))
        return outside(v, std::numeric_limits<std::int64_t>::max());
      Produced p;
      p.first = need.lo;
      // An overlong range is refused before any rendering, and a failed reservation gives the same
      // error as the explicit limit.
      try {
        if (count > max_span_frames || count > p.frames.max_size()) return outside(v, last_offset);
        p.frames.reserve(static_cast<std::size_t>(count));
      } catch (const std::bad_alloc&) {
        return outside(v, last_offset);
      } catch (const std::length_error&) {
        return outside(v, last_offset);
      }
      const std::vector<bool>& uses = uses_of(v, every);
      for (std::int64_t f = need.lo;; ++f) {
        auto frame = render_one(v, f, uses);
        if (!frame) return std::unexpected(frame.error());
        p.frames.push_back(std::move(*frame));
        if (f == need.hi) break;
      }
      // Stored only once the range is complete, so consumers later in the order never see a
      // partial span.
      produced_[v.value] = std::move(p);
    }
    return {};
  }

  // Yields one frame: from the store if it is there, otherwise by building views of the inputs,
  // rendering, and saving the result. For a node that asks for alpha handling, inputs are
  // unpremultiplied before the render and the output premultiplied after it.
  std::expected<Frame, GraphError> render_one(NodeRef v, std::int64_t f, const std::vector<bool>& uses) {
    // Checked for each frame, even one the store could serve, so cancellation takes effect between
    // frames.
    if (w_.cancel.check()) return std::unexpected(GraphError(error::Abandoned{v}));
    const auto& node = *g_.nodes[v.value];
    log::Span span;
    if (log::enabled()) {
      // The placement table may be shorter than the node list. The value is used only in the log.
      const auto placement = v.value < g_.placements.placement.size() ? g_.placements.placement[v.value]
                                                                       : residency::Placement::Cpu;
      span = log::Span(log::Level::Trace, "węzeł",
                       {{"node", std::to_string(v.value)},
                        {"kind", std::string(node.kind_name())},
                        {"backend", std::string(residency::to_string(placement))},
                        {"frame", std::to_string(f)}});
    }
    const auto& key = g_.subtree[v.value];
    if (auto stored = w_.store.get(key, f)) {
      span.record("outcome", "cache");
      return std::move(*stored);
    }
    span.record("outcome", "computed");
    const auto window = node.temporal_window();
    const bool alpha = node.alpha();
    const auto& ins = g_.inputs[v.value];
    // Reused from frame to frame: views only live for one render.
    std::vector<InputFrames>& views = views_;
    views.assign(ins.size(), InputFrames{});
    std::vector<std::vector<Frame>>& straight = straight_;
    straight.clear();
    // Sized in full before any view points into it, because growing it later would move the inner
    // vectors.
    straight.resize(alpha ? ins.size() : 0);
    for (std::size_t k = 0; k < ins.size(); ++k) {
      // A skipped input still gets its window but keeps an empty frame list, which nodes must
      // check before using it.
      views[k].window = window;
      if (!uses[k]) continue;
      const auto& prod = produced_[ins[k].value];
      if (!prod) return std::unexpected(GraphError(error::DanglingEdge{ins[k]}));
      std::int64_t offset;
      if (__builtin_sub_overflow(f, prod->first, &offset)) return outside(v, std::numeric_limits<std::int64_t>::min());
      if (offset < 0 || static_cast<std::uint64_t>(offset) >= prod->frames.size()) return outside(v, offset);
      // The position of frame f in the input's span: with f = 10 and a span starting at 8, the
      // index is 2, and the frames before and after it are reachable as neighbours.
      views[k].index = static_cast<std::size_t>(offset);
      if (!alpha) {
        views[k].frames = prod->frames;
        continue;
      }
      // Converts the whole produced span, not just frame f, because the node may read neighbours.
      straight[k].reserve(prod->frames.size());
      for (const Frame& fr : prod->frames) {
        auto s = te_image::alpha::unpremultiply(fr, w_.pool);
        if (!s) return std::unexpected(GraphError(s.error()));
        straight[k].push_back(std::move(*s));
      }
      views[k].frames = straight[k];
    }
    if (w_.rate.num() <= 0) return outside(v, f);
    const auto id = node.id().ulid();
    // The seed depends on the walk's seed, the node's id and the frame number, so a frame's seed
    // does not change with the order of rendering.
    const RenderContext ctx{views, w_.pool, f, time_of(f),
                            te_image::generator::GeneratorSeed::derive(w_.seed, id.low, id.high,
                                                                       static_cast<std::uint64_t>(f)),
                            g_.format[v.value]};
    // A placeholder that lets the result be declared outside the try block; a render that returns
    // replaces it.
    std::expected<Frame, GraphError> out = std::unexpected(GraphError(error::NoOutput{}));
    try {
      out = node.render(ctx);
    } catch (const std::bad_alloc&) {
      // Catching here, where format and inputs are known, gives a size for the error; the outer
      // catch in Walk::frame can only report 0.
      return std::unexpected(refused_frame(ctx.format, views));
    }
    straight.clear();  // the straight copies live for this one render only
    if (!out) return out;
    // Premultiplying comes before the store, so stored frames are in the form consumers expect and
    // a hit needs no conversion.
    if (alpha) {
      auto pre = te_image::alpha::premultiply(*out, w_.pool);
      if (!pre) return std::unexpected(GraphError(pre.error()));
      out = std::move(*pre);
    }
    w_.store.put(key, f, *out);
    return out;
  }

  // Members are initialised in declaration order, and the tables take their size from g_, so g_
  // has to stay above them.
  const Walk& w_;
  const VideoGraph& g_;
  std::vector<Need> needed_;
  std::vector<std::optional<Produced>> produced_;
  std::vector<InputFrames> views_;
  std::vector<std::vector<Frame>> straight_;
  std::vector<std::uint32_t> skips_;  // per node: its entry in skipped_, or none
  std::vector<std::vector<bool>> skipped_;
};

}  // namespace

std::expected<Frame, GraphError> Walk::frame(std::int64_t index) const {
  // The Evaluation is constructed inside the try because its constructor already allocates the
  // tables.
  try {
    return Evaluation(*this).run(index);
  } catch (const std::bad_alloc&) {
    // The walk's own tables could not be made: report it like any refused frame.
    return std::unexpected(GraphError(te_image::error::ImageError(te_image::error::FrameTooLarge{0})));
  }
}

// Follows the nodes that pass an input through unchanged and renders the source they lead to. An
// empty optional means the shortcut does not apply and a normal evaluation is needed; an error
// means the source itself failed to render.
std::expected<std::optional<Frame>, GraphError> untouched(const Reference& reference, std::int64_t index,
                                                          PixelFormat format, const te_image::colour::ColourSpace& colour,
                                                          te_image::size::Size size) {
  const VideoGraph& g = reference.graph;
  const auto out = g.delivery.value_or(g.working.as_colour_space());
  // The delivery colour, or the working space if none is set, must match the requested primaries
  // and transfer, otherwise a conversion would still be due.
  if (out.primaries != colour.primaries || out.transfer != colour.transfer || reference.rate.num() <= 0)
    return std::optional<Frame>{};
  const RationalTime time{index, reference.rate};
  NodeRef v = g.output;
  // Each step goes to an input, so a walk longer than the node count has met a cycle.
  for (std::size_t steps = 0; steps <= g.nodes.size(); ++steps) {
    if (v.value >= g.nodes.size()) return std::optional<Frame>{};
    const auto& node = *g.nodes[v.value];
    const auto& ins = g.inputs[v.value];
    if (!ins.empty()) {
      // A node can be skipped only if it names a valid input to hand on and looks at no
      // neighbouring frames.
      const auto k = node.hands_on(time);
      if (!k || *k >= ins.size() || !node.temporal_window().is_point())
        return std::optional<Frame>{};
      v = ins[*k];
      continue;
    }
    // The source must already have the exact colour and planned format. A source that reports no
    // colour compares unequal and so is refused too.
    if (node.output_colour() != colour || v.value >= g.format.size() || g.format[v.value] != format)
      return std::optional<Frame>{};
    const auto id = node.id().ulid();
    // Uses the same seed derivation as render_one, so a seeded source gets the same seed on either
    // path. The input list is empty, as the node has none.
    const RenderContext ctx{{}, reference.pool, index, time,
                            te_image::generator::GeneratorSeed::derive(reference.seed, id.low, id.high,
                                                                       static_cast<std::uint64_t>(index)),
                            format};
    auto frame = node.render(ctx);
    if (!frame) return std::unexpected(frame.error());
    // Checks the actual frame as well, since the planned format says nothing about size.
    if (frame->format() != format || frame->size() != size) return std::optional<Frame>{};
    return std::optional<Frame>{std::move(*frame)};
  }
  return std::optional<Frame>{};
}

// The token is made here and not given to the caller, so this evaluation cannot be cancelled from
// outside. Token and store are named locals so that they outlive the temporary Walk that uses
// them.
std::expected<Frame, GraphError> Reference::frame(std::int64_t index) const {
  const te_sched::cancel::Cancel token = te_sched::cancel::Cancel::make();
  const NoStore store;
  return Walk{graph, pool, store, token, seed, rate}.frame(index);
}

}  // namespace te_graph::eval
