/*
 * Decodes the engine's list of encoders into records and looks one up by codec; the pointer
 * encoderFor returns leads into the encoders vector, so it holds only while that vector is neither
 * changed nor destroyed.
 */
#include "service/engine/capabilities.hpp"

namespace talvo::service::engine {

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
        // An entry without a kind counts as video.
        c.kind = json::optText(e, "kind", itemAt, "video");
        c.implementations = json::texts(e, "implementations", itemAt);
        c.containers = json::texts(e, "containers", itemAt);
        // The result is dropped: the record has no field for it.
        json::optText(e, "preferred", itemAt);
        caps.encoders.push_back(std::move(c));
    }
    return caps;
}

}  // namespace talvo::service::engine
