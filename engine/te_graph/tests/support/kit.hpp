/*
 * Supplies nodes whose answers are read from public fields, filled in while the node is still
 * mutable and then shared as pointers to const. The helpers source, pass and gain set those fields
 * for the common cases. A render first notes its inputs in the log, if there is one, and then
 * fails, paints a solid frame, hands on its first input or multiplies it. Nodes may share one log,
 * which tells them apart by name only.
 */
#pragma once
// Test nodes: one configurable picture node that can be a solid source, a pass-through with any
// window, a per-pixel gain, a failing node or a straight-alpha node, and records every render.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "te_graph/error.hpp"
#include "te_graph/identity.hpp"
#include "te_graph/node.hpp"
#include "te_image/convert.hpp"
#include "te_image/generator.hpp"
#include "te_image/rows.hpp"

namespace te_graph::kit {

using namespace te_graph::node;  // NOLINT

// The three vectors run in parallel with one entry per input, in input order; for a source they
// stay empty.
struct RenderRecord {
  std::int64_t frame = 0;
  std::uint64_t seed = 0;
  std::vector<std::size_t> index;        // per input
  std::vector<std::size_t> span;         // per input: frames.size()
  std::vector<float> first_red;          // per input: red of pixel 0 of the current frame
};

// Shared by a test and its nodes.
struct Log {
  // Guards renders. The methods below lock it themselves, so calling them while holding it would
  // deadlock.
  std::mutex m;
  std::vector<std::pair<std::string, RenderRecord>> renders;
  std::size_t count(const std::string& name) {
    std::lock_guard g(m);
    std::size_t n = 0;
    for (auto& r : renders) n += r.first == name;
    return n;
  }
  // Returns copies in the order the renders were logged, so the caller can read them without the
  // lock.
  std::vector<RenderRecord> of(const std::string& name) {
    std::lock_guard g(m);
    std::vector<RenderRecord> out;
    for (auto& r : renders)
      if (r.first == name) out.push_back(r.second);
    return out;
  }
};

class TestNode final : public VideoNode {
 public:
  std::string name = "test";
  std::string kind = "test.node";
  std::uint32_t inputs = 0;
  TemporalWindow window = TemporalWindow::point();
  Residency where = Residency::Cpu;
  FormatSet accepted = FormatSet::full();
  std::optional<PixelFormat> fixed;  // produces; none: the first input's format (RGBA32F for a source)
  std::optional<ColourSpace> colour;
  bool straight = false;
  std::optional<WorkingSpace> converts;
  ComputeSpace computes = te_fx::kernel::Working{};
  std::optional<float> gain;  // a per-pixel node multiplying colour by it
  bool fails = false;
  double parameter = 0;  // fingerprinted
  te_image::size::Size size{8, 4};
  te_image::generator::Rgba fill{0.5f, 0.25f, 0.125f, 1.0f};
  std::shared_ptr<Log> log;
  std::optional<NodeId> known_id;  // set by node(), so id() costs no digest per call

  std::string debug() const override { return fmt::format("TestNode {{ name: {:?} }}", name); }
  // Nodes made without node() have no stored id and hash their name on each call; the result is
  // the same.
  NodeId id() const override { return known_id ? *known_id : identity_of(name); }
  // The identity depends on the name alone, so two nodes with equal names share an id even when
  // their other fields differ.
  static NodeId identity_of(const std::string& name) {
    return identity::NodeIdentity::make().role("test").role(name).finish();
  }
  std::string_view kind_name() const override { return kind; }
  // Gain, fill and size do not enter the fingerprint. A test that needs two fingerprints under one
  // name varies parameter.
  Fingerprinter& fingerprint(Fingerprinter& fp) const override { return fp.tag(name).f64(parameter); }
  std::uint32_t input_count() const override { return inputs; }
  TemporalWindow temporal_window() const override { return window; }
  Residency residency() const override { return where; }
  FormatSet accepts() const override { return accepted; }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat> in, FormatSet) const override {
    if (fixed) return *fixed;
    return in.empty() ? PixelFormat::Rgba32F : in.front();
  }
  std::optional<ColourSpace> output_colour() const override { return colour; }
  bool alpha() const override { return straight; }
  std::optional<WorkingSpace> converts_to() const override { return converts; }
  ComputeSpace computes_in() const override { return computes; }

  // Null says that the node is not a per-pixel one. With a gain, the stage must do the same as
  // render below, colour times k with alpha untouched, or fused and unfused evaluation would
  // differ. The factor is captured by value, so the stage does not depend on the node's lifetime.
  std::shared_ptr<const Stage> point(const RationalTime&) const override {
    if (!gain) return nullptr;
    return std::make_shared<const Stage>([k = *gain](Block& b) {
      for (std::size_t i = 0; i < b.size(); ++i) {
        b.r[i] = b.r[i] * k;
        b.g[i] = b.g[i] * k;
        b.b[i] = b.b[i] * k;
      }
    });
  }

  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override {
    // Logging comes before the failure check, so failed renders are counted as well.
    if (log) {
      RenderRecord r{ctx.frame, ctx.seed, {}, {}, {}};
      for (const auto& in : ctx.inputs) {
        r.index.push_back(in.index);
        r.span.push_back(in.frames.size());
        // The -1 stays when the input has no frames or its row cannot be read, which keeps those
        // cases apart from a black pixel's 0.
        float red = -1.0f;
        if (!in.empty()) {
          // A whole row is read, four floats per pixel: the default width of 8 needs 32 floats,
          // and row[0] is the red of pixel 0.
          std::vector<float> row(std::size_t{in.current().size().width} * 4);
          if (te_image::convert::read_rgba_row(in.current(), 0, row)) red = row[0];
        }
        r.first_red.push_back(red);
      }
      // The lock is taken only for the append, after the pixels have been read.
      std::lock_guard g(log->m);
      log->renders.emplace_back(name, std::move(r));
    }
    if (fails) return std::unexpected(GraphError(error::NodeFailed{id(), "zawiodłem"}));
    // Sources must leave here, because the next line takes the first input.
    if (inputs == 0) return solid(ctx);
    // Further inputs are logged but have no effect on the picture.
    const Frame& in = ctx.inputs[0].current();
    if (!gain) return in;
    auto out = te_image::rows::map_rows<1>({&in}, PixelFormat::Rgba32F, in.size(), in.pts(), ctx.pool,
                                           [k = *gain](const te_image::rows::HubPixel& p) {
                                             return te_image::rows::HubPixel{p[0] * k, p[1] * k, p[2] * k, p[3]};
                                           });
    if (!out) return std::unexpected(GraphError(out.error()));
    return *out;
  }

 private:
  std::expected<Frame, GraphError> solid(const RenderContext& ctx) const {
    auto buf = ctx.pool.acquire(ctx.format, size);
    if (!buf) return std::unexpected(GraphError(buf.error()));
    // One row serves the whole picture, since every line is the same. Its colour is premultiplied:
    // a fill of 0.5 with alpha 0.5 is stored as 0.25.
    std::vector<float> row(std::size_t{size.width} * 4);
    for (std::uint32_t x = 0; x < size.width; ++x) {
      row[4 * x] = fill.r * fill.a;
      row[4 * x + 1] = fill.g * fill.a;
      row[4 * x + 2] = fill.b * fill.a;
      row[4 * x + 3] = fill.a;
    }
    if (te_image::format::is_single_plane(ctx.format)) {
      for (std::uint32_t y = 0; y < size.height; ++y)
        if (auto w = te_image::convert::write_rgba_row(*buf, y, row); !w) return std::unexpected(GraphError(w.error()));
    }
    // Freezing gives up the writable buffer and stamps the frame with the requested time.
    return std::move(*buf).freeze(ctx.time);
  }
};

// A node configured in place, as a shared handle.
template <class Setup>
std::shared_ptr<const TestNode> node(Setup&& setup) {
  auto n = std::make_shared<TestNode>();
  setup(*n);
  // The id is worked out after setup because setup may change the name; earlier it would be the id
  // of "test".
  n->known_id = TestNode::identity_of(n->name);
  return n;
}

inline std::shared_ptr<const TestNode> source(const std::string& name, std::shared_ptr<Log> log = nullptr) {
  return node([&](TestNode& n) {
    // Kind equals name, so a test can find this very node in a graph by its kind. The input count
    // stays 0, which makes render paint a solid frame.
    n.name = n.kind = name;
    n.log = std::move(log);
  });
}

inline std::shared_ptr<const TestNode> pass(const std::string& name, std::uint32_t inputs,
                                            std::shared_ptr<Log> log = nullptr,
                                            TemporalWindow window = TemporalWindow::point()) {
  return node([&](TestNode& n) {
    n.name = n.kind = name;
    n.inputs = inputs;
    n.log = std::move(log);
    n.window = window;
  });
}

// Setting gain makes the node answer both through point, as a stage that can be fused, and through
// render.
inline std::shared_ptr<const TestNode> gain(const std::string& name, float k, std::shared_ptr<Log> log = nullptr) {
  return node([&](TestNode& n) {
    n.name = n.kind = name;
    n.inputs = 1;
    n.gain = k;
    n.log = std::move(log);
  });
}

}  // namespace te_graph::kit
