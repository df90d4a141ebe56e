/*
 * Gives the node builders one error type holding exactly one failure case at a time. A builder
 * fills in a plain case struct, which converts to the wrapper, and callers get it back by type, by
 * index or as text. The case structs do no checking of their own; they only carry what the failing
 * step knew.
 */
#pragma once
// The error of every node builder, with its Polish texts.
#include <cstdint>
#include <string>
#include <variant>

#include <te_audio/error.hpp>
#include <te_media/error.hpp>
#include <te_media/stream.hpp>
#include <te_timeline/effect.hpp>
#include <te_types/id.hpp>

namespace te_factory::error {

using te_timeline::effect::MissingCapability;

namespace fail {
struct OpenSource {
  te_types::id::SourceId source;
  te_media::stream::StreamError io;
};
struct Media {
  te_media::error::MediaError error;
};
struct Audio {
  te_audio::error::AudioError error;
};
// Shares its name with the imported capability type, so the field must say error:: because the
// bare name in here means this struct.
struct MissingCapability {
  error::MissingCapability capability;
};
struct UnknownEffect {
  std::string id;
};
struct EffectVersion {
  std::string id;
  std::uint32_t asked = 0, supported = 0;
};
struct UnknownTransition {
  std::string id;
};
struct TransitionKind {
  std::string id;
  std::string wanted;  // "obrazu" or "dźwięku"
};
struct TransitionVersion {
  std::string id;
  std::uint32_t asked = 0, supported = 0;
};
struct ParameterType {
  std::string effect, parameter, expected;
};
struct Generator {
  std::string id;
  std::string message;  // the text error's own text
};
struct MissingAsset {
  std::string transition, parameter, asset;
};
struct Asset {
  std::string parameter, asset, message;
};
struct BadParameter {
  std::string effect, parameter, message;
};
struct Unsupported {
  std::string what;
};
}  // namespace fail

class FactoryError {
 public:
  using Variant = std::variant<fail::OpenSource, fail::Media, fail::Audio, fail::MissingCapability, fail::UnknownEffect,
                               fail::EffectVersion, fail::UnknownTransition, fail::TransitionKind,
                               fail::TransitionVersion, fail::ParameterType, fail::Generator, fail::MissingAsset,
                               fail::Asset, fail::BadParameter, fail::Unsupported>;

  // The constraint rejects types the variant cannot hold during overload resolution, so a bad
  // conversion fails at the caller instead of inside this constructor.
  template <class Case>
    requires std::is_constructible_v<Variant, Case>
  FactoryError(Case c) : value_(std::move(c)) {}  // NOLINT: every case converts implicitly

  const Variant& value() const { return value_; }
  // Follows the order of the alternatives in Variant, counted from 0, so UnknownEffect is 4;
  // inserting or reordering cases shifts the numbers.
  std::size_t index() const { return value_.index(); }
  template <class Case>
  const Case* get() const {
    // Null when another case is held; otherwise the pointer aims into this object and must not
    // outlive it.
    return std::get_if<Case>(&value_);
  }

  // The capability when this is MissingCapability, else null.
  const MissingCapability* missing() const;
  std::string display() const;

 private:
  Variant value_;
};

// The texts the readers and transitions put in ParameterType and Unsupported.
inline constexpr const char* zero_length = "przejście o zerowej długości";
inline constexpr const char* map_size = "mapa luminancji o rozmiarze innym niż kadr";

}  // namespace te_factory::error
