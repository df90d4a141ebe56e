#include "te_render/capability.hpp"

#include <algorithm>

namespace te_render::capability {

namespace {

std::string short_hex(const Digest& digest) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 6; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::optional<Implementation> first_of(const Catalogue& catalogue, const Codec& codec,
                                       std::array<Implementation, 3> order) {
  auto found = catalogue.admitted().find(codec);
  if (found == catalogue.admitted().end()) return std::nullopt;
  for (Implementation wanted : order)
    if (std::ranges::find(found->second, wanted) != found->second.end()) return wanted;
  return std::nullopt;
}

}  // namespace

std::string Refusal::text() const {
  switch (kind) {
    case Kind::NoSoftwareHevc: return "programowego HEVC nie ma (D43)";
    case Kind::NoSoftwareH264InBuild: return "ta budowa nie ma programowego H.264 — sprzęt albo nic (D101)";
    case Kind::SoftwareH264WithoutDigest: return "programowy H.264 bez wskazania binarki Cisco (D43)";
    case Kind::NotPinned: return "blob OpenH264 " + short_hex(digest) + " nie jest żadną z przypiętych binarek Cisco (D43)";
    case Kind::NoSoftwareAac: return "programowego AAC nie ma (D53)";
  }
  return {};
}

void Catalogue::admit(const Offered& offer) {
  auto& set = admitted_[offer.codec];
  auto at = std::ranges::lower_bound(set, offer.implementation);
  if (at == set.end() || *at != offer.implementation) set.insert(at, offer.implementation);
}

void Catalogue::refuse(const Offered& offer, const Refusal& refusal) { refused_.emplace_back(offer, refusal); }

bool Catalogue::mentions(const Codec& codec, Implementation implementation) const {
  if (auto found = admitted_.find(codec); found != admitted_.end())
    if (std::ranges::find(found->second, implementation) != found->second.end()) return true;
  return std::ranges::any_of(refused_, [&](const auto& pair) {
    return pair.first.codec == codec && pair.first.implementation == implementation;
  });
}

std::optional<Implementation> choose(const Catalogue& catalogue, const Codec& codec, Preference preference) {
  using enum Implementation;
  switch (preference) {
    case Preference::Hardware: return first_of(catalogue, codec, {Hardware, System, Software});
    case Preference::Software: return first_of(catalogue, codec, {Software, System, Hardware});
    case Preference::System: return first_of(catalogue, codec, {System, Hardware, Software});
  }
  return std::nullopt;
}

std::optional<Implementation> choose_audio(const Catalogue& catalogue, const Codec& codec) {
  using enum Implementation;
  return first_of(catalogue, codec, {Software, System, Hardware});
}

}  // namespace te_render::capability
