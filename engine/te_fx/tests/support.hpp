#pragma once
// Shared pieces of the effect tests: a pool, sizes, static animated values and node ids.
#include <gtest/gtest.h>

#include <te_fx/testing/harness.hpp>
#include <te_types/anim.hpp>
#include <te_types/id.hpp>

namespace fx_test {

using namespace te_fx::testing;
using te_types::anim::Animated;
using te_types::anim::Point2;
using te_types::anim::Point3;

inline const FramePool& pool() {
  static const FramePool p(256 * te_image::pool::MiB);
  return p;
}

inline Size sz(std::uint32_t w, std::uint32_t h) { return *Size::make(w, h); }

inline Animated<double> val(double v) { return Animated<double>::fixed(v); }
inline Animated<Point2> val2(double x, double y) { return Animated<Point2>::fixed({x, y}); }
inline Animated<Point3> val3(double x, double y, double z) { return Animated<Point3>::fixed({x, y, z}); }
inline Animated<Rgba> col(float r, float g, float b, float a = 1.0f) { return Animated<Rgba>::fixed({r, g, b, a}); }

inline te_types::id::NodeId node(std::uint64_t low = 7) {
  return te_types::id::NodeId::from_ulid({0x0123456789ABCDEFull, low});
}

// Renders through the harness and fails the test on any error.
inline Frame run(const te_fx::kernel::VideoKernel& k, const Frame& in, const Options& o = {}) {
  auto out = render(k, in, pool(), o);
  EXPECT_TRUE(out) << (out ? std::string() : out.error().text());
  return out ? *out : in;
}

// A short hex form of a kernel's fingerprint (kind tag first).
inline std::string digest(const te_fx::kernel::VideoKernel& k) {
  te_types::fingerprint::Fingerprinter fp("te.subtree.v1");
  k.fingerprint(fp);
  return fp.finish().short_text();
}

}  // namespace fx_test
