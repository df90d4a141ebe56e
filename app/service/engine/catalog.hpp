#pragma once
// The engine's effect catalogue as plain records, read once when the engine facade is built.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/engine/json_read.hpp"

namespace talvo::service::engine {

using json::Json;

struct ParamChoice {
    std::string nameKey;
};

struct ParamDescriptor {
    std::string id;
    std::string type;
    std::string nameKey;
    std::optional<Json> defaultValue;  // taken unchanged
    std::optional<double> min;
    std::optional<double> max;
    std::optional<std::string> unit;
    std::vector<ParamChoice> choices;
    // What the engine writes for a choice parameter ("options") and an asset parameter ("accepts").
    std::vector<std::string> options;
    std::vector<std::string> accepts;
    bool animatable = false;

    static ParamDescriptor fromJson(const Json& object, const json::Path& at = json::kRoot);
};

struct EffectDescriptor {
    std::string id;
    std::int64_t version = 1;
    std::string nameKey;
    std::vector<ParamDescriptor> params;

    static EffectDescriptor fromJson(const Json& object, const json::Path& at = json::kRoot);
};

struct NamedChoice {
    std::string id;
};

struct EngineCatalog {
    std::vector<EffectDescriptor> effects;
    std::vector<EffectDescriptor> generators;
    std::vector<NamedChoice> blends;

    // A value that is not an object is the empty catalogue; a malformed member is a DecodeError.
    static EngineCatalog fromJson(const Json& document);
};

}  // namespace talvo::service::engine
