#pragma once
// "talvo.geometry.flip_h", "flip_v", "rotate_90", "rotate_180" and "rotate_270": mirrors and
// quarter turns; a turned frame is fitted back into the input's size.
#include <cstdint>
#include <expected>

#include "te_fx/effect.hpp"

namespace te_fx::geometry::orient {

enum class Turn : std::uint8_t { FlipHorizontal = 0, FlipVertical = 1, Rotate90 = 2, Rotate180 = 3, Rotate270 = 4 };

// The catalogue id of a turn.
std::string_view id_of(Turn turn);

class Orient final : public effect::OneInput {
 public:
  // The version check the node factory would make; orientation has no parameters.
  static std::expected<Orient, kernel::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version, Turn turn);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return id_of(turn_); }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;
  Turn turn() const { return turn_; }

 private:
  Orient(te_types::id::NodeId id, Turn turn) : id_(id), turn_(turn) {}

  te_types::id::NodeId id_;
  Turn turn_;
};

}  // namespace te_fx::geometry::orient
