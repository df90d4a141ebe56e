/*
 * Puts the same questions to all the sample kernels: whether they match the effect catalogue, what
 * they declare about formats, alpha and colour space, and how they treat neutral values and
 * unusable frames. Most tests loop over `kernel_cases()` and add the effect id to the failure
 * message. Two tests at the end stand apart, one for refused parameter versions and one for pinned
 * digests. The fixed counts and digests are deliberate tripwires, so a new effect or a changed
 * sample has to be entered here as well.
 */
#include <gtest/gtest.h>

#include <set>

#include "support.hpp"
#include "te_fx/schema.hpp"

namespace {

using namespace fx_test;
namespace k = te_fx::kernel;
using PF = te_image::format::PixelFormat;

// Proves a one-to-one match in two steps: each sample has a video row in the catalogue, and both
// sides count 28.
TEST(Kernels, OneForEveryVideoEffectOfTheCatalogue) {
  std::set<std::string> ids;
  for (const auto& c : kernel_cases()) {
    // A set, so a duplicated id in the samples would leave fewer than 28 entries and fail the
    // count below.
    ids.insert(c.id);
    const auto kernel = c.active();
    EXPECT_EQ(kernel->kind_name(), c.id);
    const auto* row = te_fx::schema::effect(c.id);
    // An ASSERT, because the next lines dereference `row`.
    ASSERT_NE(row, nullptr) << c.id;
    EXPECT_EQ(row->medium, te_fx::schema::Medium::Video);
    // The fingerprint opens with the kind tag and the catalogue's version; only the orientation
    // kernels, which have no parameters, feed nothing more.
    te_types::fingerprint::Fingerprinter a("t"), b("t");
    kernel->fingerprint(a);
    b.tag(c.id).u64(row->version);
    // Both sides are booleans. For `rotate_90` the digests agree and the parameter list is empty;
    // for `hue` they must differ, so a kernel that left its parameters out of the fingerprint
    // would fail here.
    EXPECT_EQ(a.finish() == b.finish(), row->params.empty()) << c.id;
    EXPECT_FALSE(kernel->debug().empty());
    EXPECT_EQ(kernel->id(), node());
  }
  std::size_t video = 0;
  for (const auto& e : te_fx::schema::effects()) video += e.medium == te_fx::schema::Medium::Video;
  EXPECT_EQ(ids.size(), 28u);
  EXPECT_EQ(video, 28u);
}

// Pins what each kernel declares about itself. A caller acts on these answers before rendering:
// the harness, for one, converts alpha and picks the output format from them.
TEST(Kernels, Answers) {
  using te_image::colour::Primaries;
  using te_image::colour::TransferFunction;
  // Kernels whose arithmetic would depend on alpha if it ran on premultiplied colour. White at
  // alpha 0.5 is stored as 0.5, and inverting that gives 0.5 again, still white, where straight
  // colour gives 0, black.
  const std::set<std::string> straight = {"talvo.colour.lift_gamma_gain", "talvo.colour.balance", "talvo.colour.curves",
                                          "talvo.colour.invert",          "talvo.colour.lut3d",   "talvo.colour.ocio",
                                          "talvo.key.chroma",             "talvo.key.spill",      "talvo.key.luma"};
  const std::set<std::string> linear = {"talvo.colour.grade", "talvo.colour.lift_gamma_gain",
                                        "talvo.colour.temperature", "talvo.colour.vignette"};
  for (const auto& c : kernel_cases()) {
    const auto kernel = c.active();
    EXPECT_EQ(kernel->input_count(), 1u) << c.id;
    EXPECT_EQ(kernel->accepts(), k::float_formats) << c.id;
    EXPECT_EQ(kernel->alpha(), straight.contains(c.id)) << c.id;
    // Starts from the common answer and lets the special cases replace it. The two table effects
    // need an exact space, which follows from the names given in their samples, such as "rec709"
    // for `lut3d`.
    k::ComputeSpace want = k::Working{};
    if (linear.contains(c.id)) want = k::Linear{};
    if (c.id == "talvo.colour.lut3d") want = k::Exact{{Primaries::Bt709, TransferFunction::Bt1886}};
    if (c.id == "talvo.colour.ocio") want = k::Exact{{Primaries::AcesAp1, TransferFunction::AcesCct}};
    EXPECT_EQ(kernel->computes_in(), want) << c.id;
    if (c.id == "talvo.colour.ocio")
      EXPECT_EQ(kernel->converts_to(), (te_image::colour::WorkingSpace{Primaries::Bt709, TransferFunction::Srgb}));
    else
      EXPECT_FALSE(kernel->converts_to()) << c.id;
    // Among the samples only `grade` offers a per-pixel stage, so only it can go through
    // `render_stage`.
    EXPECT_EQ(kernel->point(frame_time(0)) != nullptr, c.id == "talvo.colour.grade") << c.id;
    struct P {
      std::vector<PF> in;
      k::Formats demand;
      PF want;
    };
    // The rule in five rows: keep the input's format if the demand allows it, otherwise take the
    // float format that it does allow. When the demand holds only Rgba8, which no kernel here
    // produces, the answer is Rgba32F.
    for (const P& p : {P{{PF::Rgba16F}, k::all_formats, PF::Rgba16F}, P{{PF::Rgba32F}, k::all_formats, PF::Rgba32F},
                       P{{PF::Rgba16F}, k::bit(PF::Rgba32F), PF::Rgba32F},
                       P{{PF::Rgba32F}, k::bit(PF::Rgba16F) | k::bit(PF::Rgba8), PF::Rgba16F},
                       P{{PF::Rgba16F}, k::bit(PF::Rgba8), PF::Rgba32F}})
      EXPECT_EQ(kernel->produces(p.in, p.demand), p.want) << c.id;
  }
}

TEST(Kernels, NeutralValuesReturnTheVeryInput) {
  // Opaque throughout, so the trip to straight alpha and back has nothing to change for the
  // kernels that need it.
  const Frame in = gradient(pool(), sz(48, 27), {0.1f, 0.2f, 0.3f, 1}, {0.9f, 0.5f, 0.2f, 1}, PF::Rgba32F,
                            frame_time(17));
  int neutral = 0;
  for (const auto& c : kernel_cases()) {
    if (!c.neutral) continue;
    ++neutral;
    const Frame out = run(*c.neutral(), in);
    EXPECT_TRUE(same_storage(out, in)) << c.id;
    EXPECT_EQ(out.pts(), in.pts()) << c.id;
  }
  // Without this count, a `neutral` factory that became null would be skipped by the loop
  // unnoticed.
  EXPECT_EQ(neutral, 15);
}

TEST(Kernels, WorkingValuesRenderInBothFloatFormatsAndRefuseOutsideFrames) {
  for (PF format : {PF::Rgba32F, PF::Rgba16F}) {
    // Alpha runs from 0.8 to 1, so here the conversion to straight colour does real work.
    const Frame in = gradient(pool(), sz(64, 36), {0.1f, 0.9f, 0.3f, 0.8f}, {0.9f, 0.5f, 0.2f, 1}, format,
                              frame_time(2));
    for (const auto& c : kernel_cases()) {
      const auto kernel = c.active();
      Options o;
      o.frame = 2;
      // A success says more than that the kernel ran, because `render` has by then checked the
      // format, size and timestamp too.
      auto out = render(*kernel, in, pool(), o);
      ASSERT_TRUE(out) << c.id << ": " << out.error().text();
      EXPECT_FALSE(same_storage(*out, in)) << c.id;
      // Asked for the other float format, every kernel delivers it.
      Options other = o;
      other.demand = k::bit(format == PF::Rgba32F ? PF::Rgba16F : PF::Rgba32F);
      auto converted = render(*kernel, in, pool(), other);
      ASSERT_TRUE(converted) << c.id << ": " << converted.error().text();
    }
  }
  // The harness leaves frames that are not on the CPU unconverted, so the error tested below comes
  // from the kernel, including those that want straight alpha.
  const Frame away = outside(sz(16, 16), PF::Rgba32F, frame_time(0));
  for (const auto& c : kernel_cases()) {
    auto out = render(*c.active(), away, pool());
    ASSERT_FALSE(out) << c.id;
    ASSERT_TRUE(out.error().image) << c.id;
    EXPECT_TRUE(out.error().image->is<te_image::error::NotOnCpu>()) << c.id;
  }
}

TEST(Kernels, PlanarFramesAreTheImageError) {
  auto buf = pool().acquire_zeroed(PF::Yuv420P, sz(16, 16));
  const Frame planar = std::move(*buf).freeze(frame_time(0));
  for (const auto& c : kernel_cases()) {
    const auto kernel = c.active();
    // Calls the kernel directly, since the harness would turn the planar format away before the
    // kernel saw it.
    const k::Request r{std::span<const Frame>(&planar, 1), pool(), 0, frame_time(0), 1, PF::Rgba32F};
    auto out = kernel->render(r);
    ASSERT_FALSE(out) << c.id;
    EXPECT_EQ(out.error().display(),
              "format YUV420P nie nadaje się do tej operacji: potrzeba obraz jednopłaszczyznowy bez podpróbkowania — "
              "rozpakowanie należy do węzła konwersji")
        << c.id;
  }
}

// The refusal carries the version given and then the one the kernel supports. `grade` is at 2, so
// asking for 1 gives {1, 2}; the others tested are at 1 and refuse lower and higher numbers alike.
TEST(Kernels, VersionRefusals) {
  using namespace te_fx;
  EXPECT_EQ(colour::grade::Grade::make(node(), 1, val(1), val(1), val(1), val(1)).error(), (k::VersionRefused{1, 2}));
  EXPECT_EQ(colour::hue::Hue::make(node(), 2, val(0)).error(), (k::VersionRefused{2, 1}));
  EXPECT_EQ(colour::tone::Tone::make(node(), colour::tone::Look::Sepia, 0, val(1)).error(), (k::VersionRefused{0, 1}));
  EXPECT_EQ(spatial::blur::Blur::make(node(), spatial::blur::BlurShape::Box, 7, val(0)).error(),
            (k::VersionRefused{7, 1}));
  EXPECT_EQ(geometry::stabilise::Stabilise::make(node(), 2, {}, frame_time(0), 0.5, 0, true).error(),
            (k::VersionRefused{2, 1}));
  EXPECT_EQ(key::luma::LumaKey::make(node(), 3, val(0), val(1), val(0), false).error(), (k::VersionRefused{3, 1}));
}

TEST(Kernels, GoldenFingerprints) {
  // Pinned digests: a change here changes every cached frame of that effect.
  std::map<std::string, std::string> got;
  // Digests are taken from the `active` samples, so editing the values of one of these five in
  // samples.hpp can break the test with no change to the kernel.
  for (const auto& c : kernel_cases())
    if (c.id == "talvo.colour.grade" || c.id == "talvo.key.luma" || c.id == "talvo.geometry.transform" ||
        c.id == "talvo.colour.lut3d" || c.id == "talvo.geometry.rotate_90")
      got[c.id] = digest(*c.active());
  const std::map<std::string, std::string> want = {{"talvo.colour.grade", "869afd61"},
                                                   {"talvo.colour.lut3d", "19bf4277"},
                                                   {"talvo.geometry.rotate_90", "7f653e13"},
                                                   {"talvo.geometry.transform", "769526e7"},
                                                   {"talvo.key.luma", "b9cedfcf"}};
  // Comparing whole maps also catches an effect whose sample has disappeared, not just a changed
  // digest.
  EXPECT_EQ(got, want);
}

}  // namespace
