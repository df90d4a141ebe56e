/*
 * Drives the built-in video nodes and the audio remap node directly, with no graph around them,
 * and checks their output, formats, ids and refusals. Picture tests share a path: a pooled frame
 * is filled with known premultiplied colour, wrapped in a one-frame view and handed to the node's
 * render, and the result is compared by storage, bytes or floats. Equal storage proves that a node
 * passed its input on without copying the pixels. The audio test does the same with a small block
 * and a process context. Pooled frames come from one constant shared by the tests, so no test
 * depends on another having run.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/graphs.hpp"
#include "te_audio/channels.hpp"
#include "te_image/convert.hpp"
#include "te_image/messages.hpp"
#include "te_image/rows.hpp"

using namespace te_graph;
using namespace te_graph::testing;
using format::FormatSet;
using te_image::frame::Frame;
using te_image::pool::FramePool;
using te_image::size::Size;
using te_time::time::RationalTime;

namespace {

const FramePool builtin_pool(256 * te_image::pool::MiB);

// A frame whose pixel (x, y) has distinct bytes, in any single-plane format.
Frame pattern(PixelFormat f, Size size, float alpha = 1.0f) {
  auto buf = *builtin_pool.acquire(f, size);
  std::vector<float> row(std::size_t{size.width} * 4);
  for (std::uint32_t y = 0; y < size.height; ++y) {
    for (std::uint32_t x = 0; x < size.width; ++x) {
      // Colour is multiplied by alpha here, so the row is premultiplied. At x = 1, y = 2 the
      // channels are 13/255, 23/255 and 7/255 times alpha; the different factors make a swapped
      // channel or a shifted row visible.
      row[4 * x] = static_cast<float>((x * 7 + y * 3) % 256) / 255.0f * alpha;
      row[4 * x + 1] = static_cast<float>((x + y * 11) % 256) / 255.0f * alpha;
      row[4 * x + 2] = static_cast<float>((x * 5 + y) % 256) / 255.0f * alpha;
      row[4 * x + 3] = alpha;
    }
    // The row is written as floats and converted to f by the callee, so one generator serves every
    // format used here. EXPECT is needed because ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(te_image::convert::write_rgba_row(buf, y, row));
  }
  // The timestamp is deliberately not zero: render() defaults to time 0, so a test that finds 3/25
  // s on the output knows it came from the input.
  return std::move(buf).freeze(RationalTime{3, fps25});
}

struct Rendered {
  std::vector<Frame> frames;
  std::vector<node::InputFrames> views;
};

std::expected<Frame, GraphError> render(const node::VideoNode& n, std::vector<Frame> inputs,
                                        RationalTime time = RationalTime{0, fps25},
                                        PixelFormat format = PixelFormat::Rgba32F) {
  std::vector<node::InputFrames> views;
  // The span points at the element inside the inputs parameter, so f must be a reference and the
  // vector must not change until render returns. Index 0 marks the single frame as the current
  // one.
  for (auto& f : inputs) views.push_back({std::span<const Frame>(&f, 1), 0, window::TemporalWindow::point()});
  return n.render(node::RenderContext{views, builtin_pool, time.ticks, time, 0, format});
}

}  // namespace

TEST(Fit, InnerSizes) {
  struct Case {
    Size from, canvas, inner;
  };
  // Scaling keeps the aspect ratio, and the expected sizes are even and at least 2. For 1080x1920
  // the scale is 1080/1920 = 0.5625, which gives a width of 607.5 and an expected 606; 1x1000 in a
  // 16x16 canvas would be 0.016 wide and is held at 2.
  const std::vector<Case> cases = {
      {{1920, 800}, {1920, 1080}, {1920, 800}},
      {{1080, 1920}, {1920, 1080}, {606, 1080}},
      {{3, 3}, {1920, 1080}, {1080, 1080}},
      {{1, 1000}, {16, 16}, {2, 16}},
      {{1000, 1}, {16, 16}, {16, 2}},
  };
  for (const auto& c : cases) {
    auto fit = builtin::Fit::make({1, 1}, c.from.width, c.from.height, c.canvas.width, c.canvas.height,
                                  te_image::resample::Resampler::CatmullRom);
    EXPECT_EQ(fit.inner(), c.inner) << c.from.width << "x" << c.from.height;
  }
  auto fit = builtin::Fit::make({1, 1}, 8, 4, 8, 4, te_image::resample::Resampler::Triangle);
  const Frame in = pattern(PixelFormat::Rgba16F, {8, 4});
  auto out = render(fit, {in});
  ASSERT_TRUE(out);
  EXPECT_EQ((*out->cpu())->storage(), (*in.cpu())->storage());  // same size: shared
  // With every format allowed downstream, the node keeps the format of its input.
  EXPECT_EQ(*fit.produces(std::vector{PixelFormat::Rgba16F}, FormatSet::full()), PixelFormat::Rgba16F);
}

TEST(Pad, CentresTheRows) {
  // The 280 spare rows are split evenly, (1080 - 800) / 2 = 140, so the picture fills rows 140 to
  // 939 and the bars fill the rest.
  auto pad = builtin::Pad::make({1, 1}, 1920, 800, 1920, 1080);
  const Frame in = pattern(PixelFormat::Rgba8, {1920, 800});
  auto out = render(pad, {in});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), (Size{1920, 1080}));
  EXPECT_TRUE(out->pts().identical(in.pts()));
  const auto& src = **in.cpu();
  const auto& dst = **out->cpu();
  const std::size_t row = 1920 * 4;
  for (std::uint32_t y = 0; y < 1080; ++y) {
    auto d = *dst.row_bytes(0, y);
    if (y < 140 || y >= 940) {
      // All four bytes of a bar pixel are zero, alpha included, so the bars are transparent rather
      // than opaque black.
      EXPECT_TRUE(std::all_of(d.begin(), d.end(), [](std::uint8_t b) { return b == 0; })) << y;
    } else {
      auto s = *src.row_bytes(0, y - 140);
      ASSERT_EQ(std::memcmp(d.data(), s.data(), row), 0) << y;
    }
  }
  // The canvas size comes back shared.
  auto same = builtin::Pad::make({1, 1}, 1920, 1080, 1920, 1080);
  const Frame full = pattern(PixelFormat::Rgba8, {1920, 1080});
  EXPECT_EQ((*(*render(same, {full})).cpu())->storage(), (*full.cpu())->storage());
  // A picture on a surface cannot be padded here.
  const Frame surface(te_image::frame::OutsideSurface{}, Size{1920, 800}, PixelFormat::Rgba8, RationalTime{});
  auto refused = render(pad, {surface});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), GraphError(te_image::error::ImageError(te_image::error::NotOnCpu{})));
}

TEST(Pad, FusedAndPadSameBytesOnOneAndEightThreads) {
  // The spare space is odd both ways, 339 columns and 183 rows, so the picture cannot sit exactly
  // in the middle and the rounding has to be the same for any thread count.
  auto pad = builtin::Pad::make({1, 1}, 301, 177, 640, 360);
  const Frame in = pattern(PixelFormat::Rgba32F, {301, 177}, 0.5f);
  auto fused = builtin::Fused::make({kit::gain("a", 0.5f), kit::gain("b", 3.0f),
                                     std::make_shared<builtin::Colour>(builtin::Colour::between(
                                         {1, 1}, srgb, {Primaries::Bt2020, TransferFunction::Linear}))});
  std::vector<std::uint8_t> pad1, pad8, fused1, fused8;
  {
    // The arena applies to the row work done inside this scope. Both renders and their byte copies
    // finish before it ends, and the second scope repeats them with eight threads.
    te_image::rows::ScopedArena one(1);
    pad1 = bytes_of(*render(pad, {in}));
    fused1 = bytes_of(*render(fused, {in}));
  }
  {
    te_image::rows::ScopedArena eight(8);
    pad8 = bytes_of(*render(pad, {in}));
    fused8 = bytes_of(*render(fused, {in}));
  }
  // Bytes are compared exactly, with no tolerance, because splitting the rows between threads must
  // not change the arithmetic of a pixel.
  EXPECT_EQ(pad1, pad8);
  EXPECT_EQ(fused1, fused8);
}

TEST(Fused, SameBytesAsTheNodesOneByOne) {
  auto g1 = kit::gain("a", 0.5f);
  auto col = std::make_shared<builtin::Colour>(
      builtin::Colour::between({1, 1}, srgb, {Primaries::Bt709, TransferFunction::Linear}));
  auto g2 = kit::gain("b", 3.0f);
  const auto fused = builtin::Fused::make({g1, col, g2});
  for (PixelFormat f : {PixelFormat::Rgba32F, PixelFormat::Rgba16F, PixelFormat::Rgba8}) {
    // A width of 33 is one more than a multiple of 4, 8, 16 and 32, so work done in blocks of such
    // sizes also meets a short tail.
    const Frame in = pattern(f, {33, 9}, 0.75f);
    // One by one through each node's stage on float input, as the graph would after negotiation.
    auto as_float = *te_image::convert::to_format(in, PixelFormat::Rgba32F, srgb.as_colour_space(),
                                                  te_image::format::ChromaSiting::Left, builtin_pool);
    auto step1 = *render(*g1, {as_float});
    // The context is built by hand here. The temporary vector lives until the end of the full
    // expression, and step1 outlives the call, so the view stays valid while the node renders.
    auto step2 = *col->render(node::RenderContext{
        std::vector<node::InputFrames>{{std::span<const Frame>(&step1, 1), 0, {}}}, builtin_pool, 0, {}, 0, PixelFormat::Rgba32F});
    auto step3 = *render(*g2, {step2});
    // The fused node gets the frame in its own format, not the float copy, so its internal
    // decoding to float is tested as well. The output is Rgba32F in all three rounds.
    auto together = render(fused, {in});
    ASSERT_TRUE(together);
    EXPECT_EQ(together->format(), PixelFormat::Rgba32F);
    EXPECT_TRUE(together->pts().identical(in.pts()));
    const auto a = bytes_of(step3), b = bytes_of(*together);
    ASSERT_EQ(a.size(), b.size());
    const float* fa = reinterpret_cast<const float*>(a.data());
    const float* fb = reinterpret_cast<const float*>(b.data());
    // The buffers hold four-byte floats, hence size / 4. A small tolerance is allowed because the
    // two routes need not round identically.
    for (std::size_t i = 0; i < a.size() / 4; ++i) ASSERT_NEAR(fa[i], fb[i], 1e-6f) << i;
  }
  EXPECT_EQ(fused.kind_name(), "point.fused");
  // The declared set is narrower than what render handled above: a graph negotiates float input
  // for this node.
  EXPECT_EQ(fused.accepts(), FormatSet::of({PixelFormat::Rgba32F}));
}

TEST(Fused, Refusals) {
  const auto fused = builtin::Fused::make({kit::gain("a", 0.5f), kit::gain("b", 2.0f)});
  // The planes are left unwritten, since the expected refusal is about the format and not about
  // the content.
  auto yuv = *builtin_pool.acquire(PixelFormat::Yuv420P, {8, 4});
  auto r = render(fused, {std::move(yuv).freeze({})});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), GraphError(te_image::error::ImageError(te_image::error::UnsupportedFormat{
                           PixelFormat::Yuv420P, te_image::messages::wanted_single_plane_input})));
  // A stage that no longer answers a per-pixel form.
  auto plain = kit::pass("plain", 1);
  // Building the chain succeeds even with a node that has no per-pixel form. The failure appears
  // at render and names that node, not the fused one.
  const auto broken = builtin::Fused::make({kit::gain("a", 0.5f), plain});
  auto e = render(broken, {pattern(PixelFormat::Rgba32F, {4, 4})});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), GraphError(error::NodeFailed{plain->id(), "węzeł miał postać punktową przy kompilacji, a nie ma jej teraz"}));
  // The surface has an accepted format, so the missing CPU storage is what causes the refusal.
  const Frame surface(te_image::frame::OutsideSurface{}, Size{4, 4}, PixelFormat::Rgba32F, RationalTime{});
  EXPECT_EQ(render(fused, {surface}).error(), GraphError(te_image::error::ImageError(te_image::error::NotOnCpu{})));
}

TEST(Sequencer, FirstSpanContainingTheTime) {
  const auto sec = [](std::int64_t n, std::int64_t per = 1) {
    // The first argument counts ticks and the second is ticks per second, so sec(3, 2) is 1.5 s.
    return RationalTime{n, te_time::rational::Rational::constant(per, 1)};
  };
  auto seq = builtin::Sequencer::make(identity::NodeIdentity::make().role("t").finish(),
                                      {{sec(0), sec(2)}, {sec(1), sec(2)}}, {8, 4}, PixelFormat::Rgba16F);
  const Frame a = pattern(PixelFormat::Rgba16F, {8, 4}), b = pattern(PixelFormat::Rgba16F, {8, 4}, 0.5f);
  auto at = [&](RationalTime t) { return render(seq, {a, b}, t, PixelFormat::Rgba16F); };
  auto r1 = *at(sec(3, 2));  // 1.5 s
  EXPECT_EQ((*r1.cpu())->storage(), (*a.cpu())->storage());
  // The pixels are shared with the input, but the timestamp is the requested time and not the 3/25
  // s set by pattern().
  EXPECT_TRUE(r1.pts().identical(sec(3, 2)));
  auto r2 = *at(sec(5, 2));  // 2.5 s
  EXPECT_EQ((*r2.cpu())->storage(), (*b.cpu())->storage());
  // At 3 s both spans have ended, so the result is a zeroed frame of the size and format given to
  // make().
  auto r3 = *at(sec(3));
  EXPECT_EQ(r3.format(), PixelFormat::Rgba16F);
  EXPECT_EQ(r3.size(), (Size{8, 4}));
  EXPECT_TRUE(r3.pts().identical(sec(3)));
  const auto blank = bytes_of(r3);
  EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](std::uint8_t x) { return x == 0; }));
  // Which inputs frames first..last use.
  EXPECT_TRUE(seq.needs_input(0, sec(0), sec(0)));
  EXPECT_FALSE(seq.needs_input(1, sec(0), sec(0)));
  // The last time is included in the question: input 1 starts at exactly 1 s, so frames from 0 s
  // to 1 s need it. Input 0 ends at 2 s and is not needed from there on.
  EXPECT_TRUE(seq.needs_input(1, sec(0), sec(1)));
  EXPECT_FALSE(seq.needs_input(0, sec(2), sec(5)));
  // A time with rate 0 cannot be placed on the timeline, and the answer is then yes, so the input
  // is kept.
  EXPECT_TRUE(seq.needs_input(0, RationalTime{0, te_time::rational::Rational::constant(0, 1)}, sec(1)));
  EXPECT_EQ(seq.input_count(), 2u);
  EXPECT_EQ(seq.residency(), residency::Residency::Either);
}

TEST(Colour, ProducesAndStage) {
  const auto c = builtin::Colour::between({1, 1}, srgb, {Primaries::Bt709, TransferFunction::Linear});
  const std::vector<PixelFormat> in = {PixelFormat::Rgba32F};
  EXPECT_EQ(*c.produces(in, FormatSet::of({PixelFormat::Rgba8, PixelFormat::Rgba16F})), PixelFormat::Rgba16F);
  // Rgba8 alone does not pull the node down to 8 bits. It answers Rgba32F although that is outside
  // the requested set.
  EXPECT_EQ(*c.produces(in, FormatSet::of({PixelFormat::Rgba8})), PixelFormat::Rgba32F);
  EXPECT_EQ(*c.produces(in, FormatSet::of({PixelFormat::Rgba32F})), PixelFormat::Rgba32F);
  EXPECT_EQ(*c.produces({}, FormatSet::full()), PixelFormat::Rgba32F);
  EXPECT_EQ(c.output_colour(), (ColourSpace{Primaries::Bt709, TransferFunction::Linear, MatrixCoefficients::Identity,
                                            SignalRange::Full}));
  // The id is built from the object and the target primaries and transfer; the source space takes
  // no part in it.
  EXPECT_EQ(c.id(), identity::NodeIdentity::make()
                        .object(te_types::id::Ulid{1, 1})
                        .role("colour")
                        .role("BT.709")
                        .role("linear")
                        .finish());
  auto stage = c.point({});
  ASSERT_TRUE(stage);
  // Colour is premultiplied. The first pixel has alpha 0, so its colour must come out as 0 instead
  // of being divided by zero. The second is 0.25 at alpha 0.5, a straight 0.5; that is about 0.214
  // in linear light, or about 0.107 once multiplied by alpha again.
  std::vector<float> r = {0.7f, 0.25f}, g = {0.7f, 0.25f}, b = {0.7f, 0.25f}, a = {0.0f, 0.5f};
  node::Block block{r, g, b, a};
  (*stage)(block);
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_EQ(g[0], 0.0f);
  EXPECT_GT(r[1], 0.0f);
  EXPECT_LT(r[1], 0.25f);  // sRGB 0.5 is darker in linear light
  EXPECT_EQ(a, (std::vector<float>{0.0f, 0.5f}));
}

TEST(Remap, FingerprintCountsAndProcess) {
  using te_types::channels::ChannelLayout;
  // Both layouts have two channels but different speaker positions. The fingerprint must agree for
  // them, as the samples come out the same, and must change with the coefficients.
  const auto stereo = ChannelLayout::from_mask(0b11), sides = ChannelLayout::from_mask(0b11000000);
  const auto mono = ChannelLayout::from_mask(0b100);
  auto a = builtin::Remap::make({1, 2}, te_audio::channels::ChannelMatrix(stereo, mono, {0.5f, 0.5f}));
  auto b = builtin::Remap::make({1, 2}, te_audio::channels::ChannelMatrix(sides, mono, {0.5f, 0.5f}));
  auto c = builtin::Remap::make({1, 2}, te_audio::channels::ChannelMatrix(stereo, mono, {0.5f, 0.25f}));
  auto fp = [](const builtin::Remap& r) {
    // Every call starts from the same tag, so a difference can come only from what the node adds.
    te_types::fingerprint::Fingerprinter f("t");
    r.fingerprint(f);
    return f.finish();
  };
  EXPECT_EQ(fp(a), fp(b));
  EXPECT_NE(fp(a), fp(c));
  EXPECT_EQ(a.channels(), mono);
  EXPECT_EQ(a.accepts(), stereo);
  EXPECT_EQ(a.kind_name(), "remap");
  const te_audio::block::BlockPool blocks(1 << 20);
  auto in = *blocks.acquire(2, 4);
  for (std::size_t k = 0; k < 4; ++k) {
    in.plane_ptr(0)[k] = 1.0f;
    in.plane_ptr(1)[k] = 0.5f;
  }
  const auto frozen = std::move(in).freeze({});
  const std::vector<te_audio::block::BlockView> views = {frozen.view()};
  const RationalTime t{10, te_time::rational::Rational::constant(48000, 1)};
  auto out = a.process(node::ProcessContext{views, blocks, 10, 4, t, 0, 0, mono});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->channels(), 1);
  EXPECT_EQ(out->frames(), 4u);
  // Each output sample is 0.5 * 1.0 + 0.5 * 0.5 = 0.75.
  EXPECT_FLOAT_EQ((*out->plane(0))[3], 0.75f);
  // The input block was frozen with a default time, so t can only have come from the context.
  EXPECT_TRUE(out->time().identical(t));
}
