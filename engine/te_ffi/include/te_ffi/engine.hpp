#pragma once
// The engine handle: the encoder capability catalogue built once from the encoders the media
// layer offers, each offer admitted or refused by the render policy, and its JSON report.

#include <span>
#include <string>

#include "te_media/encode.hpp"
#include "te_render/capability.hpp"

namespace te_ffi::engine {

using te_render::capability::Catalogue;

// Every offer in order through the policy, then software H.264, HEVC and AAC refused when no
// offer mentioned them.
Catalogue catalogue_from(std::span<const te_media::encode::EncoderOffer> offers);
// The catalogue of this machine's encoders.
Catalogue catalogue();

// {"abi":12,"encode":[...],"refused":[...]}, compact.
std::string capabilities_text(const Catalogue& catalogue);

}  // namespace te_ffi::engine

// Opaque to the application; nothing but the catalogue, fixed at creation.
struct TeEngine {
  te_ffi::engine::Catalogue catalogue;
};
