#pragma once
// "talvo.colour.grain": smooth random grain, stronger in bright parts, from noise drawn on a
// coarse grid and interpolated; the pattern depends only on the request's seed.
#include <cstdint>
#include <expected>

#include "te_fx/effect.hpp"

namespace te_fx::colour::grain {

using effect::Animated;

// The cell size in pixels and the noise grid's columns and rows (it has one more point each
// way) for a size in frame widths.
struct Grid {
  float cell = 1;
  std::uint32_t cols = 1, rows = 1;
  static Grid of(double size, std::uint32_t width, std::uint32_t height);
};

class Grain final : public effect::OneInput {
 public:
  static std::expected<Grain, kernel::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                           Animated<double> amount, Animated<double> size,
                                                           Animated<double> colour);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.colour.grain"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  Grain(te_types::id::NodeId id, Animated<double> a, Animated<double> s, Animated<double> c)
      : id_(id), amount_(std::move(a)), size_(std::move(s)), colour_(std::move(c)) {}

  te_types::id::NodeId id_;
  Animated<double> amount_, size_, colour_;
};

}  // namespace te_fx::colour::grain
