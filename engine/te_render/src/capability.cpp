/*
 * Decides which offered encoders may be used and picks one of them. Policy::admit gives a verdict
 * on an offer without storing it; the caller records the outcome through Catalogue::admit or
 * Catalogue::refuse. The choose functions and check_available then read the catalogue and never
 * consult the policy again.
 */
#include "te_render/capability.hpp"

#include <algorithm>
#include <array>

namespace te_render::capability {

namespace {

bool is(const Codec& codec, VideoCodec v) {
  const auto* c = std::get_if<VideoCodec>(&codec);
  return c && *c == v;
}

// The order array decides, not the sorted order of the admitted set: the first entry of the order
// that is admitted wins. A codec with no admitted implementation gives an empty span and so no
// choice.
std::optional<Implementation> first_of(const Catalogue& catalogue, const Codec& codec,
                                       const std::array<Implementation, 3>& order) {
  const auto have = catalogue.implementations(codec);
  for (auto i : order)
    if (std::find(have.begin(), have.end(), i) != have.end()) return i;
  return std::nullopt;
}

}  // namespace

std::string Refusal::text() const {
  switch (reason) {
    case Reason::NoSoftwareHevc: return "programowego HEVC nie ma (D43)";
    // Policy::admit never gives this reason; a caller of Catalogue::refuse has to supply it.
    case Reason::NoSoftwareH264: return "ta budowa nie ma programowego H.264 — sprzęt albo nic (D101)";
    case Reason::H264WithoutIdentity: return "programowy H.264 bez wskazania binarki Cisco (D43)";
    case Reason::H264NotPinned:
      return "blob OpenH264 " + (identity ? identity->short_text() : std::string()) +
             " nie jest żadną z przypiętych binarek Cisco (D43)";
    case Reason::NoSoftwareAac: return "programowego AAC nie ma (D53)";
  }
  return {};
}

void Catalogue::admit(const Offered& offer) {
  // The lookup creates an empty set for a new codec, and the insert below then fills it, which
  // keeps every stored set non-empty.
  auto& set = admitted_[offer.codec];
  // The lower bound is both the place where an equal entry would stand and the place that keeps
  // the set ascending, so one search serves the duplicate test and the insert.
  auto at = std::lower_bound(set.begin(), set.end(), offer.implementation);
  if (at == set.end() || *at != offer.implementation) set.insert(at, offer.implementation);
}

void Catalogue::refuse(const Offered& offer, Refusal refusal) { refused_.emplace_back(offer, std::move(refusal)); }

bool Catalogue::mentions(const Codec& codec, Implementation implementation) const {
  const auto have = implementations(codec);
  if (std::find(have.begin(), have.end(), implementation) != have.end()) return true;
  return std::any_of(refused_.begin(), refused_.end(), [&](const auto& r) {
    return r.first.codec == codec && r.first.implementation == implementation;
  });
}

std::span<const Implementation> Catalogue::implementations(const Codec& codec) const {
  auto it = admitted_.find(codec);
  if (it == admitted_.end()) return {};
  // The span looks into the stored vector; a later admit for the same codec may move its elements,
  // so don't keep the span across one.
  return it->second;
}

std::expected<void, Refusal> Policy::admit(const Offered& offer) const {
  using R = Refusal::Reason;
  const bool software = offer.implementation == Implementation::Software;
  // Both audio outcomes return here, so the checks below see video codecs alone.
  if (const auto* audio = std::get_if<AudioCodec>(&offer.codec)) {
    if (*audio == AudioCodec::Aac && software) return std::unexpected(Refusal{R::NoSoftwareAac, std::nullopt});
    return {};
  }
  if (!software) return {};
  if (is(offer.codec, VideoCodec::Hevc)) return std::unexpected(Refusal{R::NoSoftwareHevc, std::nullopt});
  if (is(offer.codec, VideoCodec::H264)) {
    if (!offer.identity) return std::unexpected(Refusal{R::H264WithoutIdentity, std::nullopt});
    // With no pinned digests, as in a default Policy, every software H.264 that has an identity is
    // refused here.
    if (std::find(pinned_.begin(), pinned_.end(), *offer.identity) == pinned_.end())
      return std::unexpected(Refusal{R::H264NotPinned, offer.identity});
  }
  return {};
}

std::optional<Implementation> choose(const Catalogue& catalogue, VideoCodec codec, Implementation preference) {
  using I = Implementation;
  switch (preference) {
    case I::Software: return first_of(catalogue, codec, {I::Software, I::System, I::Hardware});
    case I::System: return first_of(catalogue, codec, {I::System, I::Hardware, I::Software});
    // Hardware leaves the switch for the return below, which also serves a value outside the
    // enumeration.
    case I::Hardware: break;
  }
  return first_of(catalogue, codec, {I::Hardware, I::System, I::Software});
}

std::optional<Implementation> choose(const Catalogue& catalogue, AudioCodec codec) {
  using I = Implementation;
  return first_of(catalogue, codec, {I::Software, I::System, I::Hardware});
}

std::expected<void, Unavailable> check_available(const Catalogue& catalogue, const Codec& codec,
                                                 Implementation implementation) {
  const auto have = catalogue.implementations(codec);
  if (std::find(have.begin(), have.end(), implementation) != have.end()) return {};
  // The admitted set is copied, so the error stays valid after the catalogue changes or is gone.
  Unavailable out{{have.begin(), have.end()}, codec, implementation, std::nullopt};
  // Matched by codec alone: a request for hardware can carry the refusal recorded for software.
  // The loop stops at the first match because refusals are kept in the order they were made.
  for (const auto& [offer, refusal] : catalogue.refused())
    if (offer.codec == codec) {
      out.refusal = refusal;
      break;
    }
  return std::unexpected(std::move(out));
}

}  // namespace te_render::capability
