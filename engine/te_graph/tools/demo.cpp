// te-graph-demo: builds a small synthetic track (three sources, a fit and pad, a fused colour
// chain, a sequencer), renders one frame to PNG and optionally prints the graph's diagnostic form.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "../tests/support/kit.hpp"
#include "te_graph/builtin.hpp"
#include "te_graph/eval.hpp"
#include "te_graph/video.hpp"
#include "te_image/convert.hpp"
#include "te_image/still.hpp"

using namespace te_graph;

namespace {

// Returns 2 so that scripts can tell wrong arguments from a failed render or write, which end with
// 1.
int usage() {
  std::fprintf(stderr, "użycie: te-graph-demo --out klatka.png [--frame N] [--dump]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  // At 25 frames per second frame 30 lies at 1.2 s, inside the second span of the track, so the
  // default picture shows the camera source with its gains.
  std::int64_t frame = 30;
  bool dump = false;
  for (int i = 1; i < argc; ++i) {
    // The bounds check comes before the value is taken, so a trailing --out without a value falls
    // through to the usage text.
    if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
      out = argv[++i];
    } else if (!std::strcmp(argv[i], "--frame") && i + 1 < argc) {
      // Text that does not start with a number is read as 0 and so selects the first frame.
      frame = std::strtoll(argv[++i], nullptr, 10);
    } else if (!std::strcmp(argv[i], "--dump")) {
      dump = true;
    } else {
      return usage();
    }
  }
  // The output path is required even with --dump.
  if (out.empty()) return usage();

  using te_image::colour::ColourSpace;
  using te_image::colour::MatrixCoefficients;
  using te_image::colour::Primaries;
  using te_image::colour::SignalRange;
  using te_image::colour::TransferFunction;
  using te_time::range::TimeRange;
  using te_time::time::RationalTime;
  const auto rate = te_time::rational::Rational::constant(25, 1);
  const te_image::size::Size canvas{640, 360};

  video::VideoGraphBuilder b;
  b.working = {Primaries::Bt709, TransferFunction::Srgb};
  b.want = format::FormatSet::full();
  // A wide picture that needs fitting and padding.
  auto wide = kit::node([](kit::TestNode& n) {
    n.name = n.kind = "demo.wide";
    n.size = {640, 240};
    n.fill = {0.9f, 0.3f, 0.1f, 1.0f};
  });
  // A camera-like picture in BT.1886: a colour node goes after it and fuses with the gain.
  auto camera = kit::node([&](kit::TestNode& n) {
    n.name = n.kind = "demo.camera";
    // Only this source declares a colour space of its own. Its BT.1886 transfer differs from the
    // sRGB working space, which is what calls for a conversion.
    n.size = canvas;
    n.fill = {0.2f, 0.5f, 0.8f, 1.0f};
    n.colour = ColourSpace{Primaries::Bt709, TransferFunction::Bt1886, MatrixCoefficients::Identity, SignalRange::Full};
  });
  auto plain = kit::node([&](kit::TestNode& n) {
    n.name = n.kind = "demo.plain";
    n.size = canvas;
    n.fill = {0.3f, 0.8f, 0.3f, 1.0f};
  });
  const auto object = te_types::id::Ulid{1, 2};
  // The source size is given by hand and must match the 640 by 240 set on the wide node.
  auto fit = std::make_shared<builtin::Fit>(
      builtin::Fit::make(object, 640, 240, canvas.width, canvas.height, te_image::resample::Resampler::CatmullRom));
  // The pad needs the size the fit arrives at, so it is asked for here instead of being computed a
  // second time.
  const auto inner = fit->inner();
  auto s0 = *b.add(wide, {});
  auto f0 = *b.add(fit, {s0});
  auto p0 = *b.add(std::make_shared<builtin::Pad>(builtin::Pad::make(object, inner.width, inner.height, canvas.width,
                                                                      canvas.height)),
                   {f0});
  auto s1 = *b.add(camera, {});
  // Both gains are per-pixel nodes in a row, so their stages can be joined; together they multiply
  // colour by 0.8 * 1.1 = 0.88.
  auto g1 = *b.add(kit::gain("demo.gain", 0.8f), {s1});
  auto g2 = *b.add(kit::gain("demo.gain2", 1.1f), {g1});
  auto s2 = *b.add(plain, {});
  // With a rate of 1/1 the count is in whole seconds, independent of the frame rate.
  auto second = [&](std::int64_t n) { return RationalTime{n, te_time::rational::Rational::constant(1, 1)}; };
  // Each span is a start and a length. They meet without gaps: at 25 frames per second they cover
  // frames 0 to 24, 25 to 49 and 50 to 74.
  std::vector<TimeRange> spans = {{second(0), second(1)}, {second(1), second(1)}, {second(2), second(1)}};
  auto track = std::make_shared<builtin::Sequencer>(builtin::Sequencer::make(
      identity::NodeIdentity::make().role("demo.track").finish(), spans, canvas, te_image::format::PixelFormat::Rgba32F));
  // The inputs are listed in the order of the spans: the padded wide picture, the camera chain,
  // then the plain source.
  auto seq = *b.add(track, {p0, g2, s2});
  auto graph = std::move(b).finish(seq);
  if (!graph) {
    std::fprintf(stderr, "%s\n", graph.error().display().c_str());
    return 1;
  }
  // Printed before rendering, so the graph can be inspected even when the frame fails. It goes to
  // standard output, the errors to standard error.
  if (dump) std::printf("%s\n", graph->debug().c_str());

  // One 640 by 360 RGBA32F picture takes 640 * 360 * 16 = 3686400 bytes, about 3.5 MiB, so the
  // budget has room for some 18 of them.
  const te_image::pool::FramePool pool(64 * te_image::pool::MiB);
  const eval::Reference ref{*graph, pool, 7, rate};
  auto picture = ref.frame(frame);
  if (!picture) {
    std::fprintf(stderr, "%s\n", picture.error().display().c_str());
    return 1;
  }
  // The sequencer was set up for 32-bit float pixels, so the picture is brought down to 8 bits per
  // channel before it is encoded.
  auto rgba8 = te_image::convert::to_format(*picture, te_image::format::PixelFormat::Rgba8,
                                            b.working.as_colour_space(), te_image::format::ChromaSiting::Left, pool);
  if (!rgba8) {
    std::fprintf(stderr, "%s\n", rgba8.error().display().c_str());
    return 1;
  }
  auto png = te_image::still::encode_png(*rgba8, false);
  if (!png) {
    std::fprintf(stderr, "nie udało się zapisać PNG\n");
    return 1;
  }
  // Binary mode matters on Windows, where text mode would expand newline bytes inside the PNG and
  // corrupt it.
  std::ofstream file(out, std::ios::binary);
  file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  // One check covers both steps: a stream that failed to open is still in a failed state after
  // write.
  if (!file) {
    std::fprintf(stderr, "nie udało się zapisać %s\n", out.c_str());
    return 1;
  }
  return 0;
}
