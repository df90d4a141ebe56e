#pragma once
// The engine's effect catalogue as plain records, read once when the engine facade is built.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/engine/json_read.hpp"

namespace talvo::service::engine {

using json::Json;

struct ParamDescriptor {
    std::string id;
    std::string type;
    std::string nameKey;
    std::optional<Json> defaultValue;  // taken unchanged
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    std::optional<std::string> unit;  // a measure ("px", "dB", ...), never a file kind
    bool animatable = false;
    // By type: a choice's option texts, which are also the values sent back; the file extensions
    // an asset accepts; whether a colour has alpha; whether a text spans lines; the fewest and
    // most points of a points list.
    std::vector<std::string> options;
    std::vector<std::string> accepts;
    std::optional<bool> alpha;
    std::optional<bool> multiline;
    std::optional<std::int64_t> minLen;
    std::optional<std::int64_t> maxLen;

    static ParamDescriptor fromJson(const Json& object, const json::Path& at = json::kRoot);
};

struct EffectDescriptor {
    std::string id;
    std::int64_t version = 1;
    std::string nameKey;
    std::vector<ParamDescriptor> params;

    static EffectDescriptor fromJson(const Json& object, const json::Path& at = json::kRoot);
    // The parameter of that id, or none.
    const ParamDescriptor* param(std::string_view id) const;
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
