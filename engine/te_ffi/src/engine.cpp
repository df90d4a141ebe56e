// The engine handle and its capabilities export.

#include "te_ffi/engine.hpp"

#include <nlohmann/json.hpp>

#include "te_engine.h"
#include "te_ffi/error.hpp"
#include "te_ffi/memory.hpp"

#define TE_EXPORT extern "C" __attribute__((visibility("default")))

namespace te_ffi::engine {

namespace {

using te_render::capability::Offered;
using te_render::capability::Refusal;
using te_types::codec::AudioCodec;
using te_types::codec::Codec;
using te_types::codec::Implementation;
using te_types::codec::VideoCodec;

// Reported as "abi" in the capabilities. The effect catalogue and te_abi_version have separate
// constants with the same value, to be kept in step.
constexpr std::uint32_t abi = 12;

// The switches have no default case, so a compiler can warn when an enumerator is added without a
// name. A value outside the enumerators gives an empty text.
std::string_view codec_text(const Codec& codec) {
  if (const auto* v = std::get_if<VideoCodec>(&codec)) {
    switch (*v) {
      case VideoCodec::H264: return "h264";
      case VideoCodec::Hevc: return "hevc";
      case VideoCodec::Av1: return "av1";
      case VideoCodec::Vp9: return "vp9";
    }
    return "";
  }
  switch (std::get<AudioCodec>(codec)) {
    case AudioCodec::Aac: return "aac";
    case AudioCodec::Opus: return "opus";
    case AudioCodec::Mp3: return "mp3";
    case AudioCodec::Flac: return "flac";
    case AudioCodec::Pcm: return "pcm";
  }
  return "";
}

std::string_view implementation_text(Implementation i) {
  switch (i) {
    case Implementation::Software: return "software";
    case Implementation::Hardware: return "hardware";
    case Implementation::System: return "system";
  }
  return "";
}

// The containers a codec may be written into, in the order they are offered.
std::vector<std::string_view> containers(const Codec& codec) {
  if (const auto* v = std::get_if<VideoCodec>(&codec)) {
    switch (*v) {
      case VideoCodec::H264:
      // H.264 and HEVC share this one list, so a change here affects both.
      case VideoCodec::Hevc: return {"mp4", "mov", "mkv"};
      case VideoCodec::Av1: return {"mp4", "mkv", "webm"};
      case VideoCodec::Vp9: return {"mkv", "webm"};
    }
    return {};
  }
  switch (std::get<AudioCodec>(codec)) {
    case AudioCodec::Aac: return {"mp4", "mov", "mkv"};
    case AudioCodec::Opus: return {"mkv", "webm"};
    case AudioCodec::Mp3: return {"mp4", "mkv"};
    case AudioCodec::Flac: return {"mkv"};
    case AudioCodec::Pcm: return {"mov", "mkv"};
  }
  return {};
}

}  // namespace

// Sorts each offer into admitted or refused by a default policy, then adds refusals for required
// software encoders that were not offered. Taking the offers as an argument keeps the sorting
// apart from the query in catalogue().
Catalogue catalogue_from(std::span<const te_media::encode::EncoderOffer> offers) {
  Catalogue out;
  const te_render::capability::Policy policy;
  for (const auto& offer : offers) {
    const Offered candidate{offer.codec, std::nullopt, offer.implementation};
    // The refusal's reason stays in the catalogue; the engine has no diagnostic log to send it to.
    if (auto admitted = policy.admit(candidate); admitted) out.admit(candidate);
    else out.refuse(candidate, admitted.error());
  }
  using R = Refusal::Reason;
  // Software H.264, HEVC and AAC must be accounted for even when no offer names them. With a
  // single hardware H.264 offer, all three are added as refusals, because the hardware entry does
  // not stand in for the software one.
  const std::pair<Offered, R> required[] = {
      {{VideoCodec::H264, std::nullopt, Implementation::Software}, R::NoSoftwareH264},
      {{VideoCodec::Hevc, std::nullopt, Implementation::Software}, R::NoSoftwareHevc},
      {{AudioCodec::Aac, std::nullopt, Implementation::Software}, R::NoSoftwareAac},
  };
  // A pair the catalogue already mentions is left alone, so what the policy decided about an
  // actual offer is not followed by a second entry saying the encoder is absent.
  for (const auto& [candidate, reason] : required)
    if (!out.mentions(candidate.codec, candidate.implementation)) out.refuse(candidate, Refusal{reason, std::nullopt});
  return out;
}

Catalogue catalogue() {
  // The offers stay in a named local so that the span passed on has storage behind it for the
  // whole call.
  const auto offers = te_media::encode::offered_encoders();
  return catalogue_from(offers);
}

// Writes one "encode" item for each admitted codec, with all of its implementations, and one
// "refused" item for each refused pair. The reason for a refusal is not written out.
std::string capabilities_text(const Catalogue& catalogue) {
  nlohmann::json encode = nlohmann::json::array();
  for (const auto& [codec, implementations] : catalogue.admitted()) {
    nlohmann::json listed = nlohmann::json::array();
    for (auto i : implementations) listed.push_back(implementation_text(i));
    // Stays null when none of the three implementations below is listed.
    nlohmann::json preferred = nullptr;
    // The order of this list is the preference: hardware, then system, then software. A codec with
    // software and system encoders therefore reports "system", whatever order the catalogue holds
    // them in.
    for (auto wanted : {Implementation::Hardware, Implementation::System, Implementation::Software})
      if (std::find(implementations.begin(), implementations.end(), wanted) != implementations.end()) {
        preferred = implementation_text(wanted);
        break;
      }
    nlohmann::json item = nlohmann::json::object();
    item["codec"] = codec_text(codec);
    item["containers"] = containers(codec);
    item["implementations"] = std::move(listed);
    item["kind"] = std::holds_alternative<VideoCodec>(codec) ? "video" : "audio";
    item["preferred"] = std::move(preferred);
    encode.push_back(std::move(item));
  }
  nlohmann::json refused = nlohmann::json::array();
  for (const auto& [offer, refusal] : catalogue.refused())
    refused.push_back({{"codec", codec_text(offer.codec)}, {"implementation", implementation_text(offer.implementation)}});
  nlohmann::json top = nlohmann::json::object();
  top["abi"] = abi;
  top["encode"] = std::move(encode);
  top["refused"] = std::move(refused);
  std::string text;
  text.reserve(128);
  text = top.dump();
  return text;
}

}  // namespace te_ffi::engine

using te_ffi::error::argument;
using te_ffi::error::envelope;

// The encoders are queried once, here, and the result lives in the handle. A later change in what
// is offered shows only in a newly created engine. *out is assigned after the catalogue is built,
// so a failure on the way leaves it untouched. The caller owns the handle until te_engine_destroy.
TE_EXPORT TeStatus te_engine_create(TeEngine** out) {
  return envelope("te_engine_create", [&]() -> TeStatus {
    if (!out) return argument("out");
    *out = new TeEngine{te_ffi::engine::catalogue()};
    return TE_STATUS_OK;
  });
}

// A null engine is accepted, since deleting null does nothing.
TE_EXPORT TeStatus te_engine_destroy(TeEngine* engine) {
  return te_ffi::error::guarded("te_engine_destroy", false, [&]() -> TeStatus {
    delete engine;
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_engine_capabilities(TeEngine* engine, TeBytes* out) {
  return envelope("te_engine_capabilities", [&]() -> TeStatus {
    // With both pointers null the engine is the one reported, so the order of these checks is
    // visible to callers.
    if (!engine) return argument("engine");
    if (!out) return argument("out");
    std::string text;
    try {
      // Text is built in a local first; if writing the JSON throws, *out keeps its old contents.
      text = te_ffi::engine::capabilities_text(engine->catalogue);
    } catch (const nlohmann::json::exception&) {
      return te_ffi::error::note_with(TE_STATUS_INTERNAL, 0, 0, "capabilities");
    }
    *out = te_ffi::memory::bytes_from(text);
    return TE_STATUS_OK;
  });
}
