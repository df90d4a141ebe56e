/*
 * Builds the inputs of generator tests, renders single frames and measures what was drawn. A test
 * usually makes a spec, a motion and a window, passes them to a generator, calls draw, and then
 * checks the frame with ink or transparent, or the generator itself with digest. The pool and the
 * font catalogue are created on first use and shared by later calls in the same program, so tests
 * must not rely on a fresh one.
 */
#pragma once
// Shared pieces of the generator tests: a pool, DejaVu catalogues, specs, windows, renders and
// the ink of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <te_fx/generators/steps.hpp>
#include <te_fx/testing/harness.hpp>
#include <te_fx/testing/samples.hpp>
#include <te_time/range.hpp>

#include "../../../te_text/tests/support.hpp"

namespace gen_test {

using namespace te_fx::generators;
using te_fx::testing::Frame;
using te_fx::testing::FramePool;
using te_fx::testing::Size;
using te_time::range::TimeRange;
using te_time::time::RationalTime;

inline const FramePool& pool() {
  static const FramePool p(512 * te_image::pool::MiB);
  return p;
}

inline te_text::fonts::SharedCatalogue dejavu() {
  static const te_text::fonts::SharedCatalogue c = te_text::testing::dejavu_only();
  return c;
}

inline te_text::layout::TextSpec text_spec(std::string text, double size = 0.08) {
  auto s = te_text::testing::spec(std::move(text));
  s.size = size;
  return s;
}

inline RationalTime at25(std::int64_t frame) { return RationalTime{frame, te_fx::testing::test_rate}; }

// Frames [first, first + count) at 25 fps.
inline TimeRange window(std::int64_t first = 0, std::int64_t count = 250) { return {at25(first), at25(count)}; }

// The defaults leave a picture in place: no offset, scale 1, no turn, fully revealed.
inline Motion still_motion(Point2 position = {0, 0}, Point2 scale = {1, 1}, double rotation = 0, double reveal = 1) {
  return Motion{Animated<Point2>::fixed(position), Animated<Point2>::fixed(scale), Animated<double>::fixed(rotation),
                Animated<double>::fixed(reveal)};
}

// A failed render is recorded and replaced by a blank frame of the same size, so the caller's
// pixel checks can go on without a null case.
inline Frame draw(const te_fx::kernel::VideoKernel& k, std::uint32_t w, std::uint32_t h, std::int64_t frame,
                  std::optional<RationalTime> time = std::nullopt) {
  te_fx::testing::Options o;
  o.frame = frame;
  o.time = time;
  o.size = *Size::make(w, h);
  auto out = te_fx::testing::render(k, {}, pool(), o);
  EXPECT_TRUE(out) << (out ? std::string() : out.error().text());
  return out ? *out : te_fx::testing::solid(pool(), *Size::make(w, h), {0, 0, 0, 0});
}

// Bounds are inclusive, so columns 10 to 13 have width 4 and centre 11.5.
struct Ink {
  std::uint64_t pixels = 0;
  std::int64_t left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when pixels is 0
  double cx() const { return (left + right) / 2.0; }
  double cy() const { return (top + bottom) / 2.0; }
  std::int64_t width() const { return right - left + 1; }
  std::int64_t height() const { return bottom - top + 1; }
};

// Pixels whose alpha passes the threshold, and their bounding box.
inline Ink ink(const Frame& f, float threshold = 0.05f) {
  Ink k;
  const auto px = te_fx::testing::pixels(f);
  const std::int64_t w = f.size().width, h = f.size().height;
  // Starting at the far edges lets the first inked pixel set the box. On a blank frame these
  // values remain, so check the pixel count before using the box.
  k.left = w;
  k.top = h;
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      if (px[static_cast<std::size_t>((y * w + x) * 4 + 3)] <= threshold) continue;
      ++k.pixels;
      k.left = std::min(k.left, x);
      k.right = std::max(k.right, x);
      k.top = std::min(k.top, y);
      k.bottom = std::max(k.bottom, y);
    }
  }
  return k;
}

// Stricter than an empty ink: all four channels must be exactly zero, so faint alpha or colour
// under zero alpha fails.
inline bool transparent(const Frame& f) {
  for (float v : te_fx::testing::pixels(f)) {
    if (v != 0.0f) return false;
  }
  return true;
}

// Comparable only between calls that share this seed text.
inline std::string digest(const te_fx::kernel::VideoKernel& k) {
  te_types::fingerprint::Fingerprinter fp("te.subtree.v1");
  k.fingerprint(fp);
  return fp.finish().short_text();
}

}  // namespace gen_test
