/*
 * Makes one block of sound by walking the graph twice. The backward walk starts from the requested
 * span and widens what each input must supply; the forward walk then runs each needed node once
 * over that span and hands it views cut from its inputs' blocks. Both walks use the same shifts,
 * warm-up and look-ahead, so a change to the arithmetic in one must be matched in the other.
 */
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "te_graph/eval.hpp"
#include "te_graph/log.hpp"

namespace te_graph::eval {

using te_audio::block::AudioBlock;
using te_audio::block::BlockView;
using topology::NodeRef;
using topology::node_ref;

namespace {

using Wide = __int128;

// Positions are worked out in 128 bits, because a signed 64-bit position combined with several
// unsigned 64-bit offsets can leave the 64-bit range.
constexpr Wide i64_min = std::numeric_limits<std::int64_t>::min();
constexpr Wide i64_max = std::numeric_limits<std::int64_t>::max();

bool fits(Wide v) { return v >= i64_min && v <= i64_max; }

// An offset the diagnostics can show, saturated into 64 bits.
std::int64_t shown(Wide v) { return static_cast<std::int64_t>(v < i64_min ? i64_min : (v > i64_max ? i64_max : v)); }

// Sample positions from start up to but not including end.
struct Span {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

}  // namespace

// Saturates instead of wrapping, so an enormous sum fails the later range check rather than
// passing as a small shift. A pad of 70 and a latency of 10 give 80.
std::vector<std::uint64_t> AudioReference::shift(const audio::AudioGraph& graph, NodeRef node) {
  const std::uint64_t own = graph.nodes[node.value]->latency();
  std::vector<std::uint64_t> out;
  const auto& pads = graph.pads[node.value];
  out.reserve(pads.size());
  for (std::uint64_t p : pads) out.push_back(p > std::numeric_limits<std::uint64_t>::max() - own ? std::numeric_limits<std::uint64_t>::max() : p + own);
  return out;
}

std::expected<AudioBlock, GraphError> AudioReference::block(std::int64_t first, std::uint64_t frames) const {
  const audio::AudioGraph& g = graph;
  const std::size_t n = g.nodes.size();
  // Declared outside the condition so that it stays open until the block is returned.
  log::Span span;
  if (log::enabled())
    span = log::Span(log::Level::Debug, "dźwięk", {{"start", std::to_string(first)}, {"frames", std::to_string(frames)}});
  if (g.order.empty() || g.output.value >= n) return std::unexpected(GraphError(error::NoOutput{}));

  std::vector<std::optional<Span>> needed(n);
  const Wide out_end = Wide{first} + Wide{frames};
  if (!fits(out_end)) return std::unexpected(GraphError(error::OutsideWindow{g.output, first}));
  needed[g.output.value] = Span{first, static_cast<std::int64_t>(out_end)};

  // Backward: every input must cover what its consumers read, history and future included.
  for (auto it = g.order.rbegin(); it != g.order.rend(); ++it) {
    const NodeRef v = *it;
    if (!needed[v.value]) continue;
    // Reverse order means every consumer has already widened this span, so it is final when read
    // here.
    const Span s = *needed[v.value];
    const auto& node = *g.nodes[v.value];
    const Wide w = node.warmup(), l = node.lookahead();
    const auto sh = shift(g, v);
    const auto& ins = g.inputs[v.value];
    for (std::size_t j = 0; j < ins.size(); ++j) {
      // Warm-up, look-ahead and shifts come from projects and can reach 2^64 - 1.
      const Wide lo = Wide{s.start} - w - Wide{sh[j]};
      // For a span 1000..1500 with warm-up 64, look-ahead 32 and shift 10, the input must cover
      // 926..1522.
      const Wide hi = Wide{s.end} + l - Wide{sh[j]};
      if (!fits(lo) || !fits(hi)) return std::unexpected(GraphError(error::OutsideWindow{v, shown(lo)}));
      auto& e = needed[ins[j].value];
      if (!e) {
        e = Span{static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)};
      } else {
        // An input shared by several consumers keeps one span covering them all, including any gap
        // between their requests.
        e->start = std::min<std::int64_t>(e->start, static_cast<std::int64_t>(lo));
        e->end = std::max<std::int64_t>(e->end, static_cast<std::int64_t>(hi));
      }
    }
  }

  // Forward: each node once over the union of what it is asked for.
  std::unordered_map<std::uint32_t, std::pair<std::int64_t, AudioBlock>> produced;
  produced.reserve(n);
  std::vector<BlockView> views;
  for (NodeRef v : g.order) {
    if (!needed[v.value]) continue;
    const Span s = *needed[v.value];
    const auto& node = *g.nodes[v.value];
    const Wide count_frames = s.end > s.start ? Wide{s.end} - Wide{s.start} : Wide{0};
    const std::uint64_t w = node.warmup(), l = node.lookahead();
    const auto sh = shift(g, v);
    const auto& ins = g.inputs[v.value];
    log::Span node_span;
    if (log::enabled())
      node_span = log::Span(log::Level::Trace, "węzeł",
                            {{"node", std::to_string(v.value)},
                             {"kind", std::string(node.kind_name())},
                             {"frames", std::to_string(static_cast<std::uint64_t>(count_frames))}});
    views.clear();
    const Wide count = count_frames + Wide{w} + Wide{l};
    for (std::size_t j = 0; j < ins.size(); ++j) {
      auto found = produced.find(ins[j].value);
      if (found == produced.end()) return std::unexpected(GraphError(error::DanglingEdge{ins[j]}));
      const auto& [start_j, block_j] = found->second;
      // Where this node's view begins inside the input's block, which may start earlier for
      // another consumer. With the span 1000..1500 above and a block starting at 900, the offset
      // is 26 and the view is 596 frames long.
      const Wide offset = Wide{s.start} - Wide{w} - Wide{sh[j]} - Wide{start_j};
      if (offset < 0) return std::unexpected(GraphError(error::OutsideWindow{v, shown(offset)}));
      if (count > Wide{te_audio::block::max_frames})
        return std::unexpected(GraphError(te_audio::error::AudioError(
            te_audio::error::TooLong{static_cast<std::size_t>(std::min<Wide>(count, Wide{SIZE_MAX})),
                                     te_audio::block::max_frames})));
      // A node may return fewer frames than it was asked for, so the length is checked before the
      // view is cut.
      if (offset + count > Wide{block_j.frames()})
        return std::unexpected(GraphError(te_audio::error::AudioError(te_audio::error::WrongLength{
            static_cast<std::size_t>(std::min<Wide>(offset + count, Wide{SIZE_MAX})), block_j.frames()})));
      views.push_back(block_j.view(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
    }
    auto time = rate.sample(s.start);
    if (!time) return std::unexpected(GraphError(error::OutsideWindow{v, s.start}));
    const node::ProcessContext ctx{views, pool, s.start, static_cast<std::uint64_t>(count_frames), *time, w, l,
                                   node.channels()};
    auto out = node.process(ctx);
    if (!out) return std::unexpected(out.error());
    // Blocks stay here until the call returns, since later nodes may read them too.
    produced.insert_or_assign(v.value, std::make_pair(s.start, std::move(*out)));
  }
  auto found = produced.find(g.output.value);
  if (found == produced.end()) return std::unexpected(GraphError(error::NoOutput{}));
  // Nodes after the output are never needed, so nothing has widened its span beyond the request.
  return found->second.second;
}

}  // namespace te_graph::eval
