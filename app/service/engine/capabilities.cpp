#include "service/engine/capabilities.hpp"

namespace talvo::service::engine {

namespace {

std::vector<std::string> textsOf(const Json& o, std::string_view key, const json::Path& at) {
    std::vector<std::string> out;
    const Json* list = json::find(o, key);
    if (!list) return out;
    const auto listAt = at.child(key);
    json::requireArray(*list, listAt);
    for (std::size_t i = 0; i < list->size(); ++i) out.push_back(json::text((*list)[i], listAt.item(i)));
    return out;
}

}  // namespace

const EncoderCapability* EngineCapabilities::encoderFor(std::string_view codec) const {
    for (const auto& e : encoders)
        if (e.codec == codec) return &e;
    return nullptr;
}

EngineCapabilities EngineCapabilities::fromJson(const Json& object, const json::Path& at) {
    json::requireObject(object, at);
    EngineCapabilities caps;
    const Json* list = json::find(object, "encode");
    if (!list) return caps;
    const auto listAt = at.child("encode");
    json::requireArray(*list, listAt);
    for (std::size_t i = 0; i < list->size(); ++i) {
        const auto itemAt = listAt.item(i);
        const Json& e = json::requireObject((*list)[i], itemAt);
        EncoderCapability c;
        c.codec = json::optText(e, "codec", itemAt);
        c.kind = json::optText(e, "kind", itemAt, "video");
        c.implementations = textsOf(e, "implementations", itemAt);
        c.containers = textsOf(e, "containers", itemAt);
        caps.encoders.push_back(std::move(c));
    }
    return caps;
}

}  // namespace talvo::service::engine
