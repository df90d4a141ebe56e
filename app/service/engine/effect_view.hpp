#pragma once
// A typed view over one effect object of the engine's describe JSON.
#include <optional>
#include <string_view>
#include <vector>

#include "service/engine/json_read.hpp"

namespace talvo::service::engine {

using json::Json;

// The "value" object of the first entry of `object`'s "params" whose "name" is `name`; none when no
// entry has that name or it has no value. A name or value of the wrong type is a DecodeError.
std::optional<Json> parameterValue(const Json& object, std::string_view name);

class EffectView {
public:
    explicit EffectView(Json raw) : raw_(std::move(raw)) {}
    const Json& raw() const { return raw_; }
    // The "params" entries; a non-array or a non-object entry is a DecodeError.
    std::vector<const Json*> params() const;
    // The "value" object of the first parameter with that "name".
    std::optional<Json> value(std::string_view name) const;
    // "enabled", true when absent.
    bool enabled() const;

private:
    Json raw_;
};

}  // namespace talvo::service::engine
