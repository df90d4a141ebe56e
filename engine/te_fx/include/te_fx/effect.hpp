#pragma once
// What the effect kernels share: one input in RGBA16F or RGBA32F, the version rule and the
// pieces of their diagnostic texts.
#include <cstdint>
#include <expected>
#include <string>

#include <te_image/generator.hpp>
#include <te_types/anim.hpp>

#include "te_fx/kernel.hpp"

namespace te_fx::effect {

using kernel::VersionRefused;
using te_types::anim::Animated;
using te_types::anim::Point2;
using te_types::anim::Point3;

// Every effect but the grade implements version 1 of its parameters.
inline constexpr std::uint32_t version_one = 1;

inline std::expected<void, VersionRefused> check_version(std::uint32_t given, std::uint32_t supported) {
  if (given != supported) return std::unexpected(VersionRefused{given, supported});
  return {};
}

// Effects take one input in the two float formats and produce by the shared rule.
class OneInput : public kernel::VideoKernel {
 public:
  std::uint32_t input_count() const override { return 1; }
  kernel::Formats accepts() const override { return kernel::float_formats; }
};

// "1.5" for a static value, "curve of 3 keys" for a keyframed one.
std::string debug(const Animated<double>& value);
std::string debug(const Animated<Point2>& value);
std::string debug(const Animated<Point3>& value);
std::string debug(const Animated<te_image::generator::Rgba>& value);

}  // namespace te_fx::effect
