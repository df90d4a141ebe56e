/*
 * Builds a table of effects, pairing each id with factories that make its kernel, so a test or
 * benchmark can loop over the table and put the same question to each effect. The small helpers
 * wrap constants as effect parameters, and `shared` turns the result of a `make` into a pointer. A
 * factory runs only when it is called, so each call gives a new kernel with the same node id and
 * values. `active` is set in each entry, but `neutral` may be null and must be tested before it is
 * called.
 */
#pragma once
// Every video effect kernel, built at its catalogue defaults and at working values, for the
// tests that ask all of them the same questions and for the benchmarks. Needs te_fx linked.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <te_types/anim.hpp>
#include <te_types/id.hpp>

#include "te_fx/colour/balance.hpp"
#include "te_fx/colour/curves.hpp"
#include "te_fx/colour/grade.hpp"
#include "te_fx/colour/grain.hpp"
#include "te_fx/colour/hue.hpp"
#include "te_fx/colour/lut.hpp"
#include "te_fx/colour/mixer.hpp"
#include "te_fx/colour/ocio.hpp"
#include "te_fx/colour/temperature.hpp"
#include "te_fx/colour/tone.hpp"
#include "te_fx/colour/vignette.hpp"
#include "te_fx/colour/wheels.hpp"
#include "te_fx/geometry/crop.hpp"
#include "te_fx/geometry/orient.hpp"
#include "te_fx/geometry/stabilise.hpp"
#include "te_fx/geometry/transform.hpp"
#include "te_fx/key/chroma.hpp"
#include "te_fx/key/luma.hpp"
#include "te_fx/spatial/blur.hpp"
#include "te_fx/spatial/unsharp.hpp"

namespace te_fx::testing::samples {

using KernelPtr = std::shared_ptr<const te_fx::kernel::VideoKernel>;
using te_image::generator::Rgba;
using te_types::anim::Animated;
using te_types::anim::Point2;
using te_types::anim::Point3;

// The one node id every sample kernel has.
inline te_types::id::NodeId node(std::uint64_t low = 7) {
  // The first half is constant, so two sample nodes differ only when `low` differs. The harness
  // feeds both halves into the render seed, so changing either number changes the seed the sample
  // kernels get.
  return te_types::id::NodeId::from_ulid({0x0123456789ABCDEFull, low});
}
inline Animated<double> val(double v) { return Animated<double>::fixed(v); }
inline Animated<Point2> val2(double x, double y) { return Animated<Point2>::fixed({x, y}); }
inline Animated<Point3> val3(double x, double y, double z) { return Animated<Point3>::fixed({x, y, z}); }
// Alpha defaults to opaque, so the key colours below need only three numbers.
inline Animated<Rgba> col(float r, float g, float b, float a = 1.0f) { return Animated<Rgba>::fixed({r, g, b, a}); }

// The samples' values are all accepted; a refusal is a broken sample.
template <class K, class E>
KernelPtr shared(std::expected<K, E> made) {
  // Aborting instead of returning null lets callers dereference the result of a factory straight
  // away, as the tests do.
  if (!made) std::abort();
  return std::make_shared<const K>(std::move(*made));
}

// A grid of two points per axis, with red varying fastest, where the entry for (r, g, b) holds (b,
// g, r). The second entry pushed, r = 1 and g = b = 0, is {0, 0, 1}, so pure red comes out blue.
inline te_fx::colour::lut::Table swap_table() {
  std::vector<te_image::lut::Rgb> t;
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) t.push_back({float(b), float(g), float(r)});
  // Grid size 2 goes with the 2 x 2 x 2 = 8 entries pushed above; change the loops and this number
  // together.
  return std::make_shared<const te_image::lut::Lut3d>(*te_image::lut::Lut3d::from_grid(2, std::move(t)));
}

// Taken over one constant byte and not over the table, so it is the same in each run and does not
// follow changes to `swap_table`.
inline te_types::content::ContentHash some_hash() {
  const std::uint8_t b[] = {9};
  return te_types::content::ContentHash::of(b);
}

// Holds factories instead of finished kernels, so making the list builds no kernel and a caller
// pays only for the ones it asks for.
struct KernelCase {
  // The catalogue id. The tests look it up in the schema and expect the kernel's `kind_name()` to
  // be the same string.
  std::string id;
  // At the catalogue defaults (null where the defaults are not neutral), then at working values.
  std::function<KernelPtr()> neutral, active;
};

// Makes the whole list anew on each call. It has 28 entries, 15 of them with a `neutral` factory,
// and answers_test.cpp checks both counts, so adding an effect or a neutral form means changing
// the numbers there.
inline std::vector<KernelCase> kernel_cases() {
  using namespace te_fx;
  using namespace te_fx::colour;
  using namespace te_fx::geometry;
  using std::vector;
  using XYs = vector<std::pair<double, double>>;
  // These must stay static: the curves factories below capture nothing, and may name the two lists
  // only because they are not automatic variables. `id` is the straight diagonal, while `bend`
  // raises the middle from 0.5 to 0.7.
  static const XYs id{{0, 0}, {1, 1}}, bend{{0, 0}, {0.5, 0.7}, {1, 1}};
  // Returns a factory, not a kernel. The inner lambda copies the shape and radius, because it runs
  // long after these arguments are gone; capturing by reference would leave it dangling.
  auto blur_of = [](spatial::blur::BlurShape s, double r) {
    return [=] { return shared(spatial::blur::Blur::make(node(), s, 1, val(r))); };
  };
  auto tone_of = [](tone::Look l, double a) { return [=] { return shared(tone::Tone::make(node(), l, 1, val(a))); }; };
  auto orient_of = [](orient::Turn t) { return [=] { return shared(orient::Orient::make(node(), 1, t)); }; };
  // Both chroma effects share the green key and the two thresholds. Only the kind of work and the
  // spill amount differ, and a spill of 0 is what makes the neutral form of `talvo.key.spill`.
  auto chroma_of = [](key::chroma::KeyWork w, double spill) {
    return [=] {
      return shared(key::chroma::ChromaKey::make(node(), w, 1, col(0, 1, 0), val(0.3), val(0.1), val(spill),
                                                 col(0.5f, 0.5f, 0.5f)));
    };
  };
  // A small, repeating shake with no drift: the first number cycles through 0, 0.01 and 0.02,
  // while the other two alternate. Sample 5, for example, is {0.02, 0.005, 0.5}, and sample 6
  // starts the pattern again at zero.
  auto moving_path = [] {
    vector<stabilise::Sample> p;
    for (int i = 0; i < 50; ++i) p.push_back({0.01f * float(i % 3), 0.005f * float(i % 2), 0.5f * float(i % 2)});
    return p;
  };
  // The stabilise factories copy this, and the active one `moving_path` too, through `[=]`, since
  // they outlive this call. Their neutral form is an empty path with the other settings unchanged.
  const te_time::time::RationalTime start{0, te_time::rational::Rational::constant(25, 1)};
  return {
      {"talvo.colour.grade", [] { return shared(grade::Grade::make(node(), 2, val(1), val(1), val(1), val(1))); },
       [] { return shared(grade::Grade::make(node(), 2, val(1.4), val(1.2), val(0.8), val(1.3))); }},
      {"talvo.colour.lift_gamma_gain",
       [] {
         // Lift, gamma and gain per channel, then the master of each in the same order. Lift is
         // neutral at 0, gamma and gain at 1.
         return shared(wheels::Wheels::make(node(), 1, val3(0, 0, 0), val3(1, 1, 1), val3(1, 1, 1), val(0), val(1),
                                            val(1)));
       },
       [] {
         // Red and blue are pushed in opposite directions, and green moves only through the
         // masters. Masters add to lift and multiply the rest, so red ends with lift 0.05 + 0.01 =
         // 0.06 and gain 1.1 x 1.02 = 1.122.
         return shared(wheels::Wheels::make(node(), 1, val3(0.05, 0, -0.02), val3(1.2, 1, 0.9), val3(1.1, 1, 0.95),
                                            val(0.01), val(1.05), val(1.02)));
       }},
      {"talvo.colour.curves", [] { return shared(curves::Curves::make(node(), 1, id, id, id, id)); },
       [] { return shared(curves::Curves::make(node(), 1, bend, id, bend, id)); }},
      {"talvo.colour.temperature", [] { return shared(temperature::Temperature::make(node(), 1, val(0), val(0))); },
       [] { return shared(temperature::Temperature::make(node(), 1, val(0.3), val(-0.2))); }},
      {"talvo.colour.balance",
       [] { return shared(balance::Balance::make(node(), 1, val3(0, 0, 0), val3(0, 0, 0), val3(0, 0, 0))); },
       [] {
         // Each tonal range moves a different channel: shadows red, midtones green, highlights
         // blue.
         return shared(balance::Balance::make(node(), 1, val3(0.05, 0, 0), val3(0, 0.03, 0), val3(0, 0, -0.04)));
       }},
      {"talvo.colour.channel_mixer",
       [] { return shared(mixer::Mixer::make(node(), 1, val3(1, 0, 0), val3(0, 1, 0), val3(0, 0, 1))); },
       [] { return shared(mixer::Mixer::make(node(), 1, val3(0.8, 0.2, 0), val3(0.1, 0.9, 0), val3(0, 0.1, 0.9))); }},
      {"talvo.colour.lut3d",
       [] { return shared(lut::Lut::make(node(), 1, swap_table(), some_hash(), "rec709", val(0))); },
       [] { return shared(lut::Lut::make(node(), 1, swap_table(), some_hash(), "rec709", val(0.8))); }},
      {"talvo.colour.ocio", nullptr,
       [] {
         // The last two names decide the colour spaces the tests expect: "acescct" is the space
         // the kernel computes in, and "srgb" the one it converts to.
         return shared(ocio::Ocio::make(node(), 1, swap_table(), some_hash(), "a", "b", "acescct", "srgb"));
       }},
      {"talvo.geometry.flip_h", nullptr, orient_of(orient::Turn::FlipHorizontal)},
      {"talvo.geometry.flip_v", nullptr, orient_of(orient::Turn::FlipVertical)},
      {"talvo.geometry.rotate_90", nullptr, orient_of(orient::Turn::Rotate90)},
      {"talvo.geometry.rotate_180", nullptr, orient_of(orient::Turn::Rotate180)},
      {"talvo.geometry.rotate_270", nullptr, orient_of(orient::Turn::Rotate270)},
      {"talvo.geometry.crop", [] { return shared(crop::Crop::make(node(), 1, val(0), val(0), val(0), val(0))); },
       [] { return shared(crop::Crop::make(node(), 1, val(0.1), val(0.05), val(0.02), val(0.1))); }},
      {"talvo.geometry.stabilise",
       [=] { return shared(stabilise::Stabilise::make(node(), 1, {}, start, 0.5, 0, true)); },
       [=] { return shared(stabilise::Stabilise::make(node(), 1, moving_path(), start, 0.5, 0, true)); }},
      {"talvo.geometry.transform",
       [] { return shared(transform::Transform::make(node(), 1, val2(0, 0), val2(1, 1), val(0), val2(0, 0))); },
       [] {
         // Each argument leaves its neutral value, and the x and y parts differ, so the two axes
         // cannot stand in for each other.
         return shared(transform::Transform::make(node(), 1, val2(0.05, -0.02), val2(1.1, 0.9), val(7), val2(0.1, 0)));
       }},
      {"talvo.colour.greyscale", nullptr, tone_of(tone::Look::Greyscale, 0.7)},
      {"talvo.colour.invert", nullptr, tone_of(tone::Look::Invert, 0.7)},
      {"talvo.colour.sepia", nullptr, tone_of(tone::Look::Sepia, 0.7)},
      {"talvo.colour.hue", [] { return shared(hue::Hue::make(node(), 1, val(0))); },
       [] { return shared(hue::Hue::make(node(), 1, val(40))); }},
      {"talvo.colour.vignette", nullptr,
       [] {
         return shared(vignette::Vignette::make(node(), 1, val2(0.02, 0), val(0.4), val(0.3), val(0.8), val(0.6)));
       }},
      {"talvo.key.chroma", nullptr, chroma_of(key::chroma::KeyWork::Key, 0.5)},
      {"talvo.key.spill", [=] { return chroma_of(key::chroma::KeyWork::Spill, 0)(); },
       chroma_of(key::chroma::KeyWork::Spill, 0.5)},
      {"talvo.key.luma", nullptr,
       [] { return shared(key::luma::LumaKey::make(node(), 1, val(0.1), val(1), val(0.05), false)); }},
      {"talvo.spatial.box_blur", blur_of(spatial::blur::BlurShape::Box, 0),
       blur_of(spatial::blur::BlurShape::Box, 0.02)},
      {"talvo.spatial.gaussian_blur", blur_of(spatial::blur::BlurShape::Gaussian, 0),
       blur_of(spatial::blur::BlurShape::Gaussian, 0.02)},
      {"talvo.colour.grain", nullptr,
       [] { return shared(grain::Grain::make(node(), 1, val(0.2), val(0.0015), val(0.3))); }},
      {"talvo.spatial.unsharp",
       [] { return shared(spatial::unsharp::Unsharp::make(node(), 1, val(0.002), val(0), val(0))); },
       [] { return shared(spatial::unsharp::Unsharp::make(node(), 1, val(0.02), val(0.8), val(0.01))); }},
  };
}

}  // namespace te_fx::testing::samples
