#pragma once
// Shared pieces of the transition tests: a pool, regions, requests and animated values.
#include <gtest/gtest.h>

#include <te_fx/testing/harness.hpp>
#include <te_time/range.hpp>
#include <te_types/anim.hpp>
#include <te_types/id.hpp>

namespace tr_test {

using namespace te_fx::testing;
using te_time::range::TimeRange;
using te_types::anim::Animated;
using te_types::anim::Point2;

// The float format most transition cases render in.
inline constexpr auto F32 = PixelFormat::Rgba32F;

inline const FramePool& pool() {
  static const FramePool p(256 * te_image::pool::MiB);
  return p;
}

inline Size sz(std::uint32_t w, std::uint32_t h) { return *Size::make(w, h); }

// A region of `ticks` frames at 25/1 starting at `start`.
inline TimeRange region(std::int64_t ticks, std::int64_t start = 0) {
  return TimeRange{frame_time(start), frame_time(ticks)};
}

inline te_types::id::NodeId node(std::uint64_t low = 7) {
  return te_types::id::NodeId::from_ulid({0x0123456789ABCDEFull, low});
}

template <class T>
Animated<T> keyed(std::vector<std::pair<std::int64_t, T>> keys) {
  std::vector<te_types::anim::Keyframe<T>> k;
  for (auto& [tick, v] : keys) k.push_back({frame_time(tick), v, te_types::anim::Interp::linear()});
  return Animated<T>(*te_types::anim::Curve<T>::make(std::move(k)));
}

// Renders two inputs at a time on the calling thread, as the evaluator would.
inline std::expected<Frame, ImageError> render_at(const VideoKernel& k, const Frame& a, const Frame& b,
                                                  RationalTime t) {
  const Frame in[] = {a, b};
  const PixelFormat f = k.produces(std::span<const PixelFormat>(), te_fx::kernel::all_formats);
  return k.render(te_fx::kernel::Request{std::span<const Frame>(in), pool(), t.ticks, t, 0, f});
}

inline Frame rendered(const VideoKernel& k, const Frame& a, const Frame& b, RationalTime t) {
  auto out = render_at(k, a, b, t);
  EXPECT_TRUE(out) << (out ? std::string() : out.error().display());
  return out ? *out : a;
}

inline void expect_pixel(const Frame& f, std::uint32_t x, std::uint32_t y, std::array<float, 4> want,
                         float tolerance = 1e-6f) {
  const auto got = pixel(f, x, y);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << "pixel " << x << "," << y << " channel " << c;
}

inline std::string digest(const VideoKernel& k) {
  te_types::fingerprint::Fingerprinter fp("te.subtree.v1");
  k.fingerprint(fp);
  return fp.finish().short_text();
}

}  // namespace tr_test
