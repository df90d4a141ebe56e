#pragma once
// "talvo.colour.lut3d": a 3D lookup table applied in a named working space, blended with the
// pixel by an amount, on straight colour.
#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <te_image/colour.hpp>
#include <te_image/lut.hpp>
#include <te_types/content.hpp>

#include "te_fx/effect.hpp"

namespace te_fx::colour::lut {

using effect::Animated;
using te_image::colour::WorkingSpace;

// The nine working-space keys, in the catalogue's order.
inline constexpr std::array<std::string_view, 9> space_keys = {
    "rec709", "srgb", "linear-rec709", "p3-d65", "dci-p3", "rec2020-pq", "rec2020-hlg", "acescct", "aces2065-1"};

// The space of a key, compared exactly; none for any other text.
std::optional<WorkingSpace> space(std::string_view key);

// A space key that is none of the nine, as given.
struct UnknownSpace {
  std::string key;
  bool operator==(const UnknownSpace&) const = default;
};

using Refusal = std::variant<kernel::VersionRefused, UnknownSpace>;

using Table = std::shared_ptr<const te_image::lut::Lut3d>;

class Lut final : public effect::OneInput {
 public:
  static std::expected<Lut, Refusal> make(te_types::id::NodeId id, std::uint32_t version, Table table,
                                          te_types::content::ContentHash source, std::string space_key,
                                          Animated<double> amount);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.colour.lut3d"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  bool alpha() const override { return true; }
  kernel::ComputeSpace computes_in() const override { return kernel::Exact{space_}; }
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  Lut(te_types::id::NodeId id, Table t, te_types::content::ContentHash s, WorkingSpace ws, std::string key,
      Animated<double> a)
      : id_(id), table_(std::move(t)), source_(s), space_(ws), space_key_(std::move(key)), amount_(std::move(a)) {}

  te_types::id::NodeId id_;
  Table table_;
  te_types::content::ContentHash source_;
  WorkingSpace space_;
  std::string space_key_;
  Animated<double> amount_;
};

// The table lookup of every pixel of a row of straight RGBA, blended by a (1 replaces).
void apply_row(const te_image::lut::Lut3d& table, std::span<float> row, float a);

}  // namespace te_fx::colour::lut
