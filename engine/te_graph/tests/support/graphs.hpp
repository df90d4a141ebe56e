/*
 * Wraps graph building so that a refused node or graph fails the test with its error text, yet
 * still leaves a value to go on with. A test takes a builder, adds nodes, uses the returned
 * references as inputs of later nodes, and hands the builder to finished. The remaining helpers
 * look up nodes by kind and read out pixels for comparison.
 */
#pragma once
// Small helpers for building and reading graphs in tests.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kit.hpp"
#include "te_graph/builtin.hpp"
#include "te_graph/eval.hpp"
#include "te_graph/video.hpp"

namespace te_graph::testing {

using te_image::colour::ColourSpace;
using te_image::colour::MatrixCoefficients;
using te_image::colour::Primaries;
using te_image::colour::SignalRange;
using te_image::colour::TransferFunction;
using te_image::colour::WorkingSpace;
using te_image::format::PixelFormat;
using topology::NodeRef;
using error::GraphError;

inline const WorkingSpace srgb{Primaries::Bt709, TransferFunction::Srgb};

inline video::VideoGraphBuilder builder() {
  video::VideoGraphBuilder b;
  b.working = srgb;
  return b;
}

inline NodeRef add(video::VideoGraphBuilder& b, node::VideoNodeRef n, std::initializer_list<NodeRef> in = {}) {
  auto r = b.add(std::move(n), in);
  EXPECT_TRUE(r) << r.error().display();
  return r ? *r : NodeRef{};
}

// The builder is taken by value and used up by finish, so move it in when it is no longer needed.
// On failure an empty graph comes back.
inline video::VideoGraph finished(video::VideoGraphBuilder b, NodeRef out) {
  auto g = std::move(b).finish(out);
  EXPECT_TRUE(g) << g.error().display();
  return g ? std::move(*g) : video::VideoGraph{};
}

// The positions of nodes of one kind, in position order.
inline std::vector<std::uint32_t> of_kind(const video::VideoGraph& g, std::string_view kind) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < g.nodes.size(); ++i)
    if (g.nodes[i]->kind_name() == kind) out.push_back(static_cast<std::uint32_t>(i));
  return out;
}

inline const te_time::rational::Rational fps25 = te_time::rational::Rational::constant(25, 1);

inline std::vector<std::uint8_t> bytes_of(const te_image::frame::Frame& f) {
  auto cpu = f.cpu();
  EXPECT_TRUE(cpu);
  // The empty result only keeps the test running; the expectation above has already marked it as
  // failed.
  if (!cpu) return {};
  auto b = (*cpu)->bytes();
  return {b.begin(), b.end()};
}

}  // namespace te_graph::testing
