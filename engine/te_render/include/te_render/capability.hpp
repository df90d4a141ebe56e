#pragma once
// The encoder capability catalogue: which implementations of each codec this machine may use
// for export, the policy that admits or refuses each offered encoder with its reason, and the
// choice of an implementation for a preference.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <te_types/codec.hpp>
#include <te_types/content.hpp>

namespace te_render::capability {

using te_types::codec::AudioCodec;
using te_types::codec::Codec;
using te_types::codec::Implementation;
using te_types::codec::VideoCodec;
using te_types::content::ContentHash;

// One offered encoder; the identity is the digest of the encoder's library file, when known.
struct Offered {
  Codec codec;
  std::optional<ContentHash> identity;
  Implementation implementation = Implementation::Software;
  bool operator==(const Offered&) const = default;
};

// Why an offer is refused; the text is what the user and the log see.
struct Refusal {
  enum class Reason : std::uint8_t {
    NoSoftwareHevc = 0,
    NoSoftwareH264 = 1,     // this build carries no software H.264 at all
    H264WithoutIdentity = 2,
    H264NotPinned = 3,      // carries the identity
    NoSoftwareAac = 4,
  };
  Reason reason = Reason::NoSoftwareHevc;
  std::optional<ContentHash> identity;  // H264NotPinned only

  std::string text() const;
  bool operator==(const Refusal&) const = default;
};

class Catalogue {
 public:
  // Adds the implementation to its codec's set; one already there is not added twice.
  void admit(const Offered& offer);
  void refuse(const Offered& offer, Refusal refusal);
  // Admitted for the codec, or refused for the same codec and implementation.
  bool mentions(const Codec& codec, Implementation implementation) const;

  // Video codecs before audio codecs, each in enumeration order; every set sorted, never empty.
  const std::map<Codec, std::vector<Implementation>>& admitted() const { return admitted_; }
  // In the order of refusal.
  const std::vector<std::pair<Offered, Refusal>>& refused() const { return refused_; }
  // The admitted implementations of a codec, ascending; empty when none.
  std::span<const Implementation> implementations(const Codec& codec) const;

 private:
  std::map<Codec, std::vector<Implementation>> admitted_;
  std::vector<std::pair<Offered, Refusal>> refused_;
};

class Policy {
 public:
  Policy() = default;
  // Software H.264 is admitted only from a library whose digest is one of these.
  explicit Policy(std::vector<ContentHash> pinned) : pinned_(std::move(pinned)) {}

  std::expected<void, Refusal> admit(const Offered& offer) const;

 private:
  std::vector<ContentHash> pinned_;
};

// The video encoder for a preference: hardware tries hardware, system, software; software tries
// software, system, hardware; system tries system, hardware, software. None when the codec has
// no admitted implementation.
std::optional<Implementation> choose(const Catalogue& catalogue, VideoCodec codec, Implementation preference);
// The audio encoder: software, system, hardware.
std::optional<Implementation> choose(const Catalogue& catalogue, AudioCodec codec);

// A wanted encoder that is not admitted: what is admitted for the codec, and the first refusal
// recorded for it.
struct Unavailable {
  std::vector<Implementation> admitted;
  Codec codec;
  Implementation wanted = Implementation::Software;
  std::optional<Refusal> refusal;
  bool operator==(const Unavailable&) const = default;
};

std::expected<void, Unavailable> check_available(const Catalogue& catalogue, const Codec& codec,
                                                 Implementation implementation);

}  // namespace te_render::capability
