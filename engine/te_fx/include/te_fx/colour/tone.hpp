#pragma once
// "talvo.colour.greyscale", "talvo.colour.sepia" and "talvo.colour.invert": a fixed look
// blended with the pixel by an amount.
#include <cstdint>
#include <expected>

#include "te_fx/effect.hpp"

namespace te_fx::colour::tone {

using effect::Animated;

enum class Look : std::uint8_t { Greyscale = 0, Sepia = 1, Invert = 2 };

// The catalogue id of a look.
std::string_view id_of(Look look);

class Tone final : public effect::OneInput {
 public:
  static std::expected<Tone, kernel::VersionRefused> make(te_types::id::NodeId id, Look look, std::uint32_t version,
                                                          Animated<double> amount);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return id_of(look_); }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  // Inverting needs straight colour; the grey looks are linear in colour and take it as stored.
  bool alpha() const override { return look_ == Look::Invert; }
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  Tone(te_types::id::NodeId id, Look look, Animated<double> a) : id_(id), look_(look), amount_(std::move(a)) {}

  te_types::id::NodeId id_;
  Look look_;
  Animated<double> amount_;
};

}  // namespace te_fx::colour::tone
