// The title generator: its window, reveal, raster scale, motion, fingerprint and refusals.
#include <thread>

#include <te_fx/generators/title.hpp>

#include "support.hpp"

namespace gen_test {
namespace {

using te_types::anim::Curve;
using te_types::anim::Interp;
using te_types::anim::Keyframe;

// Builds a version 1 title in Rgba32F. A refusal is recorded as a test failure with its message
// and yields null, so callers that dereference the result rely on construction having succeeded.
std::unique_ptr<Title> title(std::string text, Motion motion = still_motion(), std::uint32_t w = 480,
                             std::uint32_t h = 270, TimeRange win = window(),
                             te_text::fonts::SharedCatalogue cat = dejavu()) {
  auto t = Title::make(te_fx::testing::samples::node(), 1, win, text_spec(std::move(text)), std::move(motion), w, h,
                       te_image::format::PixelFormat::Rgba32F, std::move(cat));
  EXPECT_TRUE(t) << (t ? std::string() : t.error().message());
  return t ? std::move(*t) : nullptr;
}

TEST(Title, AnswersAsAGeneratorKernel) {
  auto t = title("Talvo");
  EXPECT_EQ(t->kind_name(), "talvo.generator.title");
  EXPECT_EQ(t->input_count(), 0u);
  EXPECT_EQ(t->accepts(), te_fx::kernel::bit(te_image::format::PixelFormat::Rgba32F));
  // The title keeps the format it was made with, even when the mask passed in offers only Rgba8.
  EXPECT_EQ(t->produces({}, te_fx::kernel::bit(te_image::format::PixelFormat::Rgba8)),
            te_image::format::PixelFormat::Rgba32F);
  EXPECT_FALSE(t->alpha());
  EXPECT_TRUE(std::holds_alternative<te_fx::kernel::Working>(t->computes_in()));
  EXPECT_EQ(t->point(at25(0)), nullptr);
  EXPECT_NE(t->debug().find("Title { id: "), std::string::npos);
  EXPECT_NE(t->debug().find("\"Talvo\""), std::string::npos);
}

TEST(Title, WindowIsHalfOpen) {
  // The window is given as a start and a length in frames: 25 + 50 = 75 is the first frame outside
  // it, so 74 is the last one drawn.
  auto t = title("Talvo", still_motion(), 480, 270, window(25, 50));
  struct Case {
    std::int64_t frame;
    bool drawn;
  };
  for (const Case c : {Case{24, false}, Case{25, true}, Case{74, true}, Case{75, false}}) {
    SCOPED_TRACE(c.frame);
    const Frame f = draw(*t, 480, 270, c.frame);
    EXPECT_EQ(!transparent(f), c.drawn);
    // A frame outside the window is still a full answer: transparent, but stamped with the time
    // that was asked for.
    EXPECT_EQ(f.pts(), at25(c.frame));
  }
  // One tick of a finer clock before the start is outside too.
  const RationalTime tick_before{25 * 48000 / 25 - 1, te_time::rational::Rational::constant(48000, 1)};
  // The tick is 47999/48000 s, just short of the one second at which the window opens. Rounding
  // the time to whole frames at 25 per second would wrongly let it in.
  EXPECT_TRUE(transparent(draw(*t, 480, 270, 24, tick_before)));
}

TEST(Title, RevealShowsTheFirstGlyphs) {
  auto full = title("Abcdefg");
  ASSERT_TRUE(full->drawn().engraved);
  ASSERT_EQ(full->drawn().engraved->glyph_count, 7u);
  // Half of seven glyphs is 3.5, which rounds down to 3. Reveals outside 0 to 1 are clamped, so
  // 2.0 shows all seven glyphs and -1.0 shows none.
  EXPECT_EQ(visible_glyphs(7, 0.5), 3u);
  EXPECT_EQ(visible_glyphs(7, 1.0), 7u);
  EXPECT_EQ(visible_glyphs(7, 2.0), 7u);
  EXPECT_EQ(visible_glyphs(7, -1.0), 0u);

  const Frame all = draw(*full, 480, 270, 0);
  // The picture is discarded; this draw exists only to move the paint counter if the still image
  // were not reused.
  draw(*full, 480, 270, 1);
  EXPECT_EQ(full->paints(), 1u);  // the still image, painted once for both frames

  auto half = title("Abcdefg", still_motion({0, 0}, {1, 1}, 0, 0.5));
  const Ink shown = ink(draw(*half, 480, 270, 0));
  const Ink whole = ink(all);
  EXPECT_EQ(shown.left, whole.left);  // the same layout, its first glyphs only
  EXPECT_LT(shown.right, whole.right);
  // Three glyphs: the picture of paint(3) placed the same way.
  const auto three = full->drawn().engraved->paint(3);
  ASSERT_TRUE(three);
  // The partial picture has its own left and top, so the placement is worked out from those and
  // not from the full picture. The scale must be the one the text was engraved at.
  const auto map = placement_at(still_motion(), three->left, three->top, 480, 270, 0, 0, full->drawn().scale, at25(0));
  te_fx::kernel::Request req{{}, pool(), 0, at25(0)};
  EXPECT_EQ(te_fx::testing::pixels(draw(*half, 480, 270, 0)),
            te_fx::testing::pixels(*present(*three, 480, 270, te_image::format::PixelFormat::Rgba32F, map, req)));
  // The two paints come from the two draws of half above, one for the ink and one for the pixel
  // comparison.
  EXPECT_EQ(half->paints(), 2u);  // a partial reveal paints every frame

  EXPECT_TRUE(transparent(draw(*title("Abcdefg", still_motion({0, 0}, {1, 1}, 0, 0.0)), 480, 270, 0)));
  // A reveal that is not a number counts as fully revealed, giving exactly the pixels of the
  // complete title.
  auto nan = title("Abcdefg", still_motion({0, 0}, {1, 1}, 0, std::nan("")));
  EXPECT_EQ(te_fx::testing::pixels(draw(*nan, 480, 270, 0)), te_fx::testing::pixels(all));
}

TEST(Title, EmptyOrUnlayableTextIsTransparent) {
  auto empty = title("");
  EXPECT_TRUE(transparent(draw(*empty, 480, 270, 0)));
  // Empty text may end with no faces or with no engraved picture; either outcome is accepted.
  EXPECT_TRUE(empty->drawn().faces.empty() || !empty->drawn().engraved);
  auto spaces = title("   ");
  EXPECT_TRUE(transparent(draw(*spaces, 480, 270, 0)));
  // A position that is not a number leaves nowhere to place the text, so the frame comes out
  // transparent and rendering does not fail.
  auto nan_motion = title("x", still_motion({std::nan(""), 0}));
  EXPECT_TRUE(transparent(draw(*nan_motion, 480, 270, 0)));
}

TEST(Title, RasterScaleFollowsTheScaleAnimation) {
  // The scale runs from (1, 1) at frame 0 to (3, 2) at frame 50. The raster scale is the largest
  // component reached, 3, so the text is painted once at its biggest and only ever shrunk.
  auto grow = *Curve<Point2>::make({Keyframe<Point2>{at25(0), {1, 1}, Interp{Interp::Kind::Linear}},
                                    Keyframe<Point2>{at25(50), {3, 2}, Interp{Interp::Kind::Linear}}});
  Motion m = still_motion();
  m.scale = grow;
  auto growing = title("Talvo", m);
  EXPECT_DOUBLE_EQ(growing->raster(), 3.0);
  EXPECT_DOUBLE_EQ(growing->drawn().scale, 3.0);
  // At its start the picture painted at 3 is drawn at a third: the text at scale 1.
  const Ink first = ink(draw(*growing, 480, 270, 0));
  const Ink plain = ink(draw(*title("Talvo"), 480, 270, 0));
  // A picture shrunk from scale 3 and one painted at scale 1 have differently filtered edges, so
  // their sizes agree within two pixels and not exactly.
  EXPECT_NEAR(first.width(), plain.width(), 2);
  EXPECT_NEAR(first.height(), plain.height(), 2);
  EXPECT_NEAR(first.cx(), plain.cx(), 1.5);

  // The raster scale is capped at 64 however large the animation gets, which bounds the size of
  // the painted picture.
  EXPECT_DOUBLE_EQ(title("Talvo", still_motion({0, 0}, {100, 100}))->raster(), 64.0);
  auto zero = title("Talvo", still_motion({0, 0}, {0, 0}));
  // A scale of zero is raised to 0.001 for painting, so the raster scale stays positive, while the
  // placement still uses zero and nothing shows.
  EXPECT_DOUBLE_EQ(zero->raster(), 0.001);
  EXPECT_TRUE(transparent(draw(*zero, 480, 270, 0)));
}

TEST(Title, PositionAndRotation) {
  auto centred = title("Talvo", still_motion(), 1920, 1080);
  auto moved = title("Talvo", still_motion({0.25, 0}), 1920, 1080);
  const Ink c = ink(draw(*centred, 1920, 1080, 0));
  const Ink m = ink(draw(*moved, 1920, 1080, 0));
  // Position is a fraction of the frame: 0.25 of 1920 is 480 pixels to the right, with the height
  // unchanged.
  EXPECT_NEAR(m.cx() - c.cx(), 480.0, 1.0);
  EXPECT_NEAR(m.cy(), c.cy(), 0.5);

  // The first glyphs only, left of the anchor; a quarter turn clockwise puts them above it.
  auto left = title("Talvo Talvo", still_motion({0, 0}, {1, 1}, 0, 0.4));
  auto turned = title("Talvo Talvo", still_motion({0, 0}, {1, 1}, 90, 0.4));
  const Ink l = ink(draw(*left, 480, 270, 0));
  const Ink t = ink(draw(*turned, 480, 270, 0));
  // The frame centre is (240, 135). Unturned ink ends left of it and is wider than tall; after the
  // clockwise quarter turn it ends above the centre and is taller than wide.
  EXPECT_LT(l.right, 240);
  EXPECT_GT(l.width(), l.height());
  EXPECT_LT(t.bottom, 135);
  EXPECT_GT(t.height(), t.width());
  EXPECT_NEAR(t.cx(), 240, 20);
}

TEST(Title, Refusals) {
  auto v = Title::make(te_fx::testing::samples::node(), 2, window(), text_spec("x"), still_motion(), 64, 64,
                       te_image::format::PixelFormat::Rgba32F, dejavu());
  ASSERT_FALSE(v);
  ASSERT_TRUE(v.error().is_version());
  // The refusal carries the kind, the version asked for and the version supported, in that order.
  EXPECT_EQ(*v.error().version(), (VersionRefusal{"talvo.generator.title", 2, 1}));

  te_text::testing::FontDir empty_dir;
  auto spec = text_spec("x");
  auto no_face = Title::make(te_fx::testing::samples::node(), 1, window(), spec, still_motion(), 64, 64,
                             te_image::format::PixelFormat::Rgba32F, empty_dir.catalogue());
  ASSERT_FALSE(no_face);
  ASSERT_NE(no_face.error().text(), nullptr);
  ASSERT_TRUE(no_face.error().text()->is<te_text::error::NoFace>());
  // The error names the font as requested, so a user can tell which one is absent.
  EXPECT_EQ(no_face.error().text()->as<te_text::error::NoFace>().requested, spec.font);
}

TEST(Title, Fingerprint) {
  // A font file replaced between two constructions changes it.
  te_text::testing::FontDir dir;
  // The file name and the requested font stay the same across both titles, so only the face
  // actually found can tell the digests apart.
  dir.add(te_text::testing::dejavu_dir / "DejaVuSans.ttf", "face.ttf");
  const std::string before = digest(*title("Talvo", still_motion(), 480, 270, window(), dir.catalogue()));
  dir.add(te_text::testing::dejavu_dir / "DejaVuSans-Bold.ttf", "face.ttf");
  const std::string after = digest(*title("Talvo", still_motion(), 480, 270, window(), dir.catalogue()));
  EXPECT_NE(before, after);

  // Two titles built separately from equal inputs must agree. Each line after that changes a
  // single input: the text, the position, the frame height or the window start.
  const std::string base = digest(*title("Talvo"));
  EXPECT_EQ(base, digest(*title("Talvo")));
  EXPECT_NE(base, digest(*title("Talvo!")));
  EXPECT_NE(base, digest(*title("Talvo", still_motion({0.1, 0}))));
  EXPECT_NE(base, digest(*title("Talvo", still_motion(), 480, 272)));
  EXPECT_NE(base, digest(*title("Talvo", still_motion(), 480, 270, window(1))));
  // The fixed value catches an unintended change to what is fingerprinted or to its order, which
  // the comparisons above cannot see.
  EXPECT_EQ(base, "e1a30f76");  // golden: node 7, DejaVu Sans, 480 x 270
}

}  // namespace
}  // namespace gen_test

namespace gen_test {
namespace {

TEST(Generators, ConcurrentFirstUsesShareOneComputation) {
  auto t = Title::make(te_fx::testing::samples::node(), 1, window(), text_spec("Talvo"), still_motion(), 320, 180,
                       te_image::format::PixelFormat::Rgba32F, dejavu());
  ASSERT_TRUE(t);
  std::vector<std::vector<float>> seen(4);
  std::vector<std::string> digests(4);
  {
    // Each jthread joins when this block ends, so the vectors are read below only after all the
    // writes are done.
    std::vector<std::jthread> threads;
    for (int k = 0; k < 4; ++k) {
      // The loop variable is captured by value because it moves on while the threads run. Each
      // thread writes only its own elements, so the vectors need no lock.
      threads.emplace_back([&, k] {
        // Threads 0 and 2 fingerprint first while 1 and 3 go straight to drawing, so both kinds of
        // first use compete.
        if (k % 2 == 0) digests[k] = digest(**t);
        seen[k] = te_fx::testing::pixels(draw(**t, 320, 180, k));
      });
    }
  }
  // The threads draw different frame numbers, yet a still title must give the same pixels for
  // each.
  for (int k = 1; k < 4; ++k) EXPECT_EQ(seen[k], seen[0]);
  EXPECT_EQ(digests[0], digests[2]);
  EXPECT_EQ((*t)->paints(), 1u);
}

TEST(Generators, AFrameSizeTheImageLayerRefusesIsAnImageError) {
  te_fx::kernel::Request req{{}, pool(), 0, at25(0)};
  auto t = Title::make(te_fx::testing::samples::node(), 1, window(), text_spec("Talvo"), still_motion(), 0, 180,
                       te_image::format::PixelFormat::Rgba32F, dejavu());
  // Construction accepts a width of zero; the size is refused only when a frame is rendered, and
  // nothing is engraved.
  ASSERT_TRUE(t);
  EXPECT_FALSE((*t)->render(req));
  EXPECT_FALSE((*t)->drawn().engraved);
  digest(**t);  // fingerprints never fail
}

}  // namespace
}  // namespace gen_test
