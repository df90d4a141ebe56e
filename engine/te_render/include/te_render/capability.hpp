#pragma once
// The encoders this machine offers, as admitted or refused for exports, and the choice of an
// implementation for a codec.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "te_types/codec.hpp"

namespace te_render::capability {

using te_types::codec::Codec;
using te_types::codec::Implementation;

using Digest = std::array<std::uint8_t, 32>;

struct Offered {
  Codec codec;
  bool has_digest = false;
  Digest digest{};
  Implementation implementation = Implementation::Software;
  bool operator==(const Offered&) const = default;
};

struct Refusal {
  enum class Kind : std::uint8_t { NoSoftwareHevc, NoSoftwareH264InBuild, SoftwareH264WithoutDigest, NotPinned,
                                   NoSoftwareAac };
  Kind kind = Kind::NoSoftwareHevc;
  Digest digest{};  // NotPinned only
  bool operator==(const Refusal&) const = default;
  std::string text() const;
};

class Catalogue {
 public:
  void admit(const Offered& offer);
  void refuse(const Offered& offer, const Refusal& refusal);
  bool mentions(const Codec& codec, Implementation implementation) const;

  // Ascending, without duplicates.
  const std::map<Codec, std::vector<Implementation>>& admitted() const { return admitted_; }
  const std::vector<std::pair<Offered, Refusal>>& refused() const { return refused_; }

 private:
  std::map<Codec, std::vector<Implementation>> admitted_;
  std::vector<std::pair<Offered, Refusal>> refused_;
};

// The preferred kind of video encoder an export asks for.
enum class Preference : std::uint8_t { Hardware, Software, System };

// The first admitted implementation in the preference's order; none when the codec has none.
std::optional<Implementation> choose(const Catalogue& catalogue, const Codec& codec, Preference preference);
// Audio encoders have no preference: software, system, hardware.
std::optional<Implementation> choose_audio(const Catalogue& catalogue, const Codec& codec);

}  // namespace te_render::capability
