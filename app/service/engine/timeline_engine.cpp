/*
 * Lets the timeline read sequences out of the session's mirror and turns a refused asset import
 * into an empty result.
 */
#include "service/engine/timeline_engine.hpp"

namespace talvo::service::engine {

std::optional<bloc::editor::timeline::MirrorSequence> SessionEngineProject::sequence(std::string_view id) const {
    const Json* s = session_->sequence(std::string(id));
    if (!s) return std::nullopt;
    const Mirror* mirror = &session_->mirror();
    // The sequence pointer and the lookup both borrow from the session's mirror, so the result
    // must not outlive the session.
    return bloc::editor::timeline::MirrorSequence{s, [mirror](std::string_view objectId) -> const Json* {
                                                      const MirroredObject* o = mirror->find(std::string(objectId));
                                                      return o ? &o->json : nullptr;
                                                  }};
}

std::optional<std::string> SessionEngineProject::importAsset(const std::string& path) {
    try {
        return session_->importAsset(path);
    } catch (const EngineFailure& f) {
        // Only an EngineFailure is logged and swallowed; other exceptions still reach the caller.
        json::logLine("timeline: the file " + path + " could not be imported as an asset: " + f.what());
        return std::nullopt;
    }
}

}  // namespace talvo::service::engine
