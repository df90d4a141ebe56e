#pragma once
// The registry of effect definitions, filled from the engine's catalogue when an engine session
// begins; empty while there is no engine.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/effect.hpp"
#include "service/engine/catalog.hpp"

namespace talvo::bloc::editor {

// Clears the registry and fills it with the catalogue's effects, in catalogue order.
void installEngineEffects(const service::engine::EngineCatalog& catalog);
std::vector<EffectDef> effectsOf(const service::engine::EngineCatalog& catalog);
std::shared_ptr<const EffectDef> effectDefById(std::string_view id);
// The registered definitions in registry order.
std::vector<std::shared_ptr<const EffectDef>> installedEffects();
EffectCategory categoryOf(std::string_view effectId);

// A text with "." and no " " is a translation key and is translated; others are shown unchanged.
std::string effectLabel(std::string_view text);
// The translation of keys; identity until the catalogue of translations is wired in.
void setEffectLabelTranslator(std::function<std::string(std::string_view)> translate);

namespace detail {
// A catalogue default as a number: a number, a bool as 1/0, the first number of an array, else 0.
double numberOf(const json::Json& value);
// A catalogue colour [r, g, b(, a)] in 0..1 as opaque ARGB; 0xFFFFFFFF when it is no such array.
std::uint32_t argbOf(const json::Json& value);
EffectParam paramOf(const service::engine::ParamDescriptor& d);
}  // namespace detail

}  // namespace talvo::bloc::editor
