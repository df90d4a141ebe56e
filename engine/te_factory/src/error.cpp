/*
 * Formats a factory error as a Polish message and picks out the missing capability when the error
 * is one. The error holds one of the fail types in a variant; display visits it with a lambda per
 * type, taking the inner text from wrapped open, media and audio errors. Neither method changes
 * the error.
 */
#include "te_factory/error.hpp"

#include <fmt/format.h>

namespace te_factory::error {

namespace {
// Merges the call operators of several lambdas into one overload set, from which std::visit picks
// by the type held. A fail type added to the variant with no matching lambda does not compile, so
// display cannot miss one unnoticed.
template <class... F>
struct Cases : F... {
  using F::operator()...;
};
}  // namespace

// The result points into this error, so it must not outlive it; null means the failure is of
// another kind.
const MissingCapability* FactoryError::missing() const {
  const auto* m = std::get_if<fail::MissingCapability>(&value_);
  return m ? &m->capability : nullptr;
}

std::string FactoryError::display() const {
  return std::visit(
      Cases{
          [](const fail::OpenSource& e) {
            return fmt::format("aplikacja nie otworzyła źródła {}: {}", e.source.to_string(), e.io.display());
          },
          [](const fail::Media& e) { return e.error.display(); },
          [](const fail::Audio& e) { return fmt::format("dźwięk: {}", e.error.message()); },
          [](const fail::MissingCapability& e) {
            return fmt::format("ta maszyna nie ma czego trzeba: {}", te_timeline::effect::debug_text(e.capability));
          },
          [](const fail::UnknownEffect& e) { return fmt::format("ten build nie ma efektu `{}`", e.id); },
          [](const fail::EffectVersion& e) {
            return fmt::format("efekt `{}` w wersji {}, a ten build ma {}", e.id, e.asked, e.supported);
          },
          [](const fail::UnknownTransition& e) { return fmt::format("ten build nie ma przejścia `{}`", e.id); },
          [](const fail::TransitionKind& e) {
            return fmt::format(
                "przejście `{}` nie wiąże {} — obie listy, z rodzajem przy każdej nazwie, wypisuje `talvo-cli "
                "transitions`",
                e.id, e.wanted);
          },
          [](const fail::TransitionVersion& e) {
            return fmt::format("przejście `{}` w wersji {}, a ten build ma {}", e.id, e.asked, e.supported);
          },
          [](const fail::ParameterType& e) {
            // Generators raise this case too, with their own id in the effect field.
            return fmt::format("parametr `{}` efektu `{}` nie jest {}", e.parameter, e.effect, e.expected);
          },
          [](const fail::Generator& e) { return fmt::format("generator `{}`: {}", e.id, e.message); },
          [](const fail::MissingAsset& e) {
            return fmt::format("parametr `{}` przejścia `{}` wskazuje zasób `{}`, którego nie ma w projekcie",
                               e.parameter, e.transition, e.asset);
          },
          [](const fail::Asset& e) { return fmt::format("zasób `{}` parametru `{}`: {}", e.asset, e.parameter, e.message); },
          [](const fail::BadParameter& e) {
            return fmt::format("parametr `{}` efektu `{}`: {}", e.parameter, e.effect, e.message);
          },
          [](const fail::Unsupported& e) { return fmt::format("fabryka nie umie jeszcze: {}", e.what); },
      },
      value_);
}

}  // namespace te_factory::error
