#pragma once
// The encoders the engine can export with on this machine, as its capabilities answer lists them.
#include <string>
#include <string_view>
#include <vector>

#include "service/engine/json_read.hpp"

namespace talvo::service::engine {

using json::Json;

struct EncoderCapability {
    std::string codec;
    std::string kind = "video";
    std::vector<std::string> implementations;
    std::vector<std::string> containers;
    bool available() const { return !implementations.empty(); }
};

struct EngineCapabilities {
    std::vector<EncoderCapability> encoders;
    // The first encoder of that codec, or none.
    const EncoderCapability* encoderFor(std::string_view codec) const;
    // From {"encode": [...]}; an absent list gives none.
    static EngineCapabilities fromJson(const Json& object, const json::Path& at = json::kRoot);
};

}  // namespace talvo::service::engine
