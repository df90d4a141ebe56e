#pragma once
// "talvo.key.chroma" keys out pixels whose chroma is near a key colour and suppresses its
// spill on the rest; "talvo.key.spill" only suppresses the spill. On straight colour.
#include <array>
#include <cstdint>
#include <expected>

#include "te_fx/effect.hpp"

namespace te_fx::key::chroma {

using effect::Animated;
using te_image::generator::Rgba;

enum class KeyWork : std::uint8_t { Key = 0, Spill = 1 };

// The Rec. 709 colour differences (cb, cr) of a colour scaled by its largest channel, so that
// brightness does not count; (0, 0) for black.
std::array<float, 2> chroma_of(float r, float g, float b);

class ChromaKey final : public effect::OneInput {
 public:
  static std::expected<ChromaKey, kernel::VersionRefused> make(te_types::id::NodeId id, KeyWork work,
                                                               std::uint32_t version, Animated<Rgba> colour,
                                                               Animated<double> tolerance, Animated<double> softness,
                                                               Animated<double> spill, Animated<Rgba> despill_to);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override {
    return work_ == KeyWork::Key ? "talvo.key.chroma" : "talvo.key.spill";
  }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  bool alpha() const override { return true; }
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  ChromaKey(te_types::id::NodeId id, KeyWork w, Animated<Rgba> c, Animated<double> t, Animated<double> s,
            Animated<double> sp, Animated<Rgba> d)
      : id_(id), work_(w), colour_(std::move(c)), tolerance_(std::move(t)), softness_(std::move(s)),
        spill_(std::move(sp)), despill_to_(std::move(d)) {}

  te_types::id::NodeId id_;
  KeyWork work_;
  Animated<Rgba> colour_;
  Animated<double> tolerance_, softness_, spill_;
  Animated<Rgba> despill_to_;
};

}  // namespace te_fx::key::chroma
