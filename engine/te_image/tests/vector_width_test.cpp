// The pixel loops written once per vector width must give the same bits four and eight floats
// wide; on a processor with AVX2 the four-wide copy runs only when the tests ask for it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../src/vector_loops.hpp"
#include "support.hpp"
#include "te_image/pack.hpp"
#include "te_image/unpack.hpp"

namespace {

using namespace test_support;
using format::ChromaSiting;
using format::PixelFormat;

// Runs an operation at both widths and compares the samples. The width switch outlives a single
// test, so the destructor turns eight-wide back on even when the operation throws, and later tests
// start from the usual state.
struct Widths {
  ~Widths() { detail::allow_eight_wide(true); }
  template <class Op>
  void expect_same(Op op, const std::string& what) {
    detail::allow_eight_wide(true);
    // op is called once per width and must give the same job both times; random input therefore
    // has to be drawn before, not inside it. Comparing samples rather than whole buffers keeps
    // stale padding from counting as a difference.
    const auto eight = samples_of(op());
    detail::allow_eight_wide(false);
    const auto four = samples_of(op());
    detail::allow_eight_wide(true);
    EXPECT_EQ(eight, four) << what;
  }
};

const ChromaSiting sitings[] = {ChromaSiting::Left, ChromaSiting::Centre, ChromaSiting::TopLeft};

TEST(VectorWidth, UnpackAgrees) {
  const auto pool = pool::FramePool::make(64 * pool::MiB);
  // A fixed seed gives the same frames on every run, so a mismatch can be repeated.
  std::mt19937 rng(7);
  Widths widths;
  // Widths around the groups of eight and sixteen columns and the clamped edges.
  for (PixelFormat src : {PixelFormat::Yuv420P, PixelFormat::Yuv422P, PixelFormat::Yuv444P, PixelFormat::Nv12,
                          PixelFormat::P010, PixelFormat::Grey8, PixelFormat::Grey16})
    for (std::uint32_t w : {2u, 18u, 46u, 70u}) {
      const auto f = make_frame(pool, src, sz(w, 6), [&](std::uint32_t, std::uint64_t, std::uint32_t) {
        return static_cast<std::uint8_t>(rng());
      });
      for (auto siting : sitings)
        for (PixelFormat target : {PixelFormat::Rgba8, PixelFormat::Rgba32F})
          widths.expect_same([&] { return *unpack::unpack(f, {}, siting, target, pool); },
                             std::string(format::case_name(src)) + " width " + std::to_string(w));
    }
}

TEST(VectorWidth, PackAgrees) {
  const auto pool = pool::FramePool::make(64 * pool::MiB);
  std::mt19937 rng(11);
  // Reaches past 0 and 1 on both sides, so the clamping to the integer targets is exercised as
  // well.
  std::uniform_real_distribution<float> d(-0.3f, 1.3f);
  const float odd[] = {NAN, INFINITY, -INFINITY, -0.0f, 1e30f};
  Widths widths;
  for (std::uint32_t w : {2u, 18u, 46u, 70u}) {
    const auto f = make_f32(pool, sz(w, 6), [&](std::uint32_t, std::uint32_t) {
      std::array<float, 4> v{d(rng), d(rng), d(rng), d(rng)};
      // About one pixel in sixteen gets a special value. The index is 0 to 2, so it lands in a
      // colour channel and alpha keeps its ordinary random value.
      if (rng() % 16 == 0) v[rng() % 3] = odd[rng() % 5];
      return v;
    });
    for (PixelFormat target : {PixelFormat::Yuv420P, PixelFormat::Yuv422P, PixelFormat::Yuv444P, PixelFormat::Nv12,
                               PixelFormat::P010, PixelFormat::Grey8, PixelFormat::Grey16})
      for (auto siting : sitings)
        widths.expect_same([&] { return *pack::pack(f, target, {}, siting, pool); },
                           std::string(format::case_name(target)) + " width " + std::to_string(w));
  }
}

}  // namespace
