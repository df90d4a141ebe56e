#pragma once
// Shared pieces of the effect tests: a pool, sizes, static animated values and node ids.
#include <gtest/gtest.h>

#include <te_fx/testing/harness.hpp>
#include <te_fx/testing/samples.hpp>

namespace fx_test {

using namespace te_fx::testing;
using namespace te_fx::testing::samples;

inline const FramePool& pool() {
  static const FramePool p(256 * te_image::pool::MiB);
  return p;
}

inline Size sz(std::uint32_t w, std::uint32_t h) { return *Size::make(w, h); }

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
