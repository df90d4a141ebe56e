/*
 * Describes each way a graph can fail as a small struct with the details of that case, and gathers
 * them in GraphError, a variant. Code that fails returns a case struct, or a raw image or sound
 * error, which converts implicitly; callers then ask which case is held with is or get.
 */
#pragma once
// The error of building and evaluating graphs, with its Polish display texts.
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "te_audio/error.hpp"
#include "te_graph/topology.hpp"
#include "te_image/error.hpp"
#include "te_image/format.hpp"
#include "te_types/channels.hpp"
#include "te_types/id.hpp"

namespace te_graph::error {

using te_image::format::PixelFormat;
using topology::NodeRef;

// ProcessorNode::process also returns this when it is given no inputs, and node is then only the
// default value.
struct DanglingEdge {
  NodeRef node;
  bool operator==(const DanglingEdge&) const = default;
};
struct Cycle {
  NodeRef node;
  bool operator==(const Cycle&) const = default;
};
struct NoOutput {
  bool operator==(const NoOutput&) const = default;
};
struct InputCount {
  NodeRef node;
  std::uint64_t expected = 0;
  std::uint64_t got = 0;
  bool operator==(const InputCount&) const = default;
};
struct UnknownFormat {
  PixelFormat format{};
  bool operator==(const UnknownFormat&) const = default;
};
struct FormatRefused {
  NodeRef producer;
  PixelFormat format{};
  NodeRef consumer;
  bool operator==(const FormatRefused&) const = default;
};
// The offset is signed: -1 is a valid value.
struct OutsideWindow {
  NodeRef node;
  std::int64_t offset = 0;
  bool operator==(const OutsideWindow&) const = default;
};
struct NeedsWholeClip {
  NodeRef node;
  bool operator==(const NeedsWholeClip&) const = default;
};
struct TooManyNodes {
  std::uint64_t count = 0;
  std::uint64_t ceiling = 0;
  bool operator==(const TooManyNodes&) const = default;
};
struct Abandoned {
  NodeRef node;
  bool operator==(const Abandoned&) const = default;
};
struct BudgetFull {
  std::int64_t frame = 0;
  bool operator==(const BudgetFull&) const = default;
};
struct WorkerDied {
  std::uint64_t position = 0;
  bool operator==(const WorkerDied&) const = default;
};
// Names both ends of the edge, because the audio builder does not convert layouts itself; a Remap
// node placed between them does.
struct LayoutMismatch {
  NodeRef consumer;
  te_types::channels::ChannelLayout wanted;
  NodeRef producer;
  te_types::channels::ChannelLayout given;
  bool operator==(const LayoutMismatch&) const = default;
};
struct Image {
  te_image::error::ImageError error;
  bool operator==(const Image&) const = default;
};
struct Audio {
  te_audio::error::AudioError error;
  bool operator==(const Audio&) const = default;
};
// Identifies the node by its NodeId, where the cases above that name a node use its position in
// the graph.
struct NodeFailed {
  te_types::id::NodeId id;
  std::string message;
  bool operator==(const NodeFailed&) const = default;
};

// A graph holds at most this many nodes, positions 0 to 65535.
inline constexpr std::uint64_t node_ceiling = 65536;

// Has no default constructor, so an error always starts from a definite case.
struct GraphError {
  using Variant = std::variant<DanglingEdge, Cycle, NoOutput, InputCount, UnknownFormat, FormatRefused, OutsideWindow,
                               NeedsWholeClip, TooManyNodes, Abandoned, BudgetFull, WorkerDied, LayoutMismatch, Image,
                               Audio, NodeFailed>;
  Variant value;

  // Raw ImageError and AudioError are excluded so that they reach the two constructors below,
  // which pick the case by name.
  template <class Case>
    requires(std::is_constructible_v<Variant, Case> &&
             !std::is_same_v<std::remove_cvref_t<Case>, te_image::error::ImageError> &&
             !std::is_same_v<std::remove_cvref_t<Case>, te_audio::error::AudioError>)
  GraphError(Case c) : value(std::move(c)) {}  // NOLINT: every case converts implicitly
  GraphError(te_image::error::ImageError e) : value(Image{std::move(e)}) {}
  // Lets ProcessorNode pass on a processor's error directly: the AudioError it moves in ends up as
  // the Audio case.
  GraphError(te_audio::error::AudioError e) : value(Audio{std::move(e)}) {}

  // Case must be one of the variant's own types: ask for is<Audio>(), as is<AudioError>() does not
  // compile.
  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value);
  }
  template <class Case>
  const Case* get() const {
    // Null when another case is held; otherwise it points into this object and must not outlive it
    // or a new assignment to it.
    return std::get_if<Case>(&value);
  }
  // Counts from 0 in the order of Variant, so Cycle gives 1 and NodeFailed 15; inserting or
  // reordering cases shifts these numbers.
  std::size_t index() const { return value.index(); }
  bool operator==(const GraphError&) const = default;

  std::string display() const;
  // "OutsideWindow { node: NodeRef(3), offset: -1 }"
  std::string debug() const;
};

}  // namespace te_graph::error
