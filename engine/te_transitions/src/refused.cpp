/*
 * Turns a refusal into a Polish message; the version case alone uses the id, and what is neither
 * version nor empty region gets the luminance map text.
 */
#include "te_transitions/refused.hpp"

#include <fmt/format.h>

namespace te_transitions::refused {

std::string text(const TransitionRefused& refused, std::string_view id) {
  if (const auto* v = std::get_if<VersionRefused>(&refused))
    return fmt::format("przejście `{}` w wersji {}, a ten build ma {}", id, v->given, v->supported);
  if (std::holds_alternative<EmptyRegion>(refused)) return "przejście o zerowej długości";
  return "mapa luminancji o rozmiarze innym niż kadr";
}

}  // namespace te_transitions::refused
