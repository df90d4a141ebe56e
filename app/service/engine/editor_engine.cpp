/*
 * Gets the engine facade ready and opens a project on it. openEditorEngine hands the facade, or
 * null, to openEditorEngineOn, which waits for the worker first and then for the session, because
 * the session's port is built from the worker.
 */
#include "service/engine/editor_engine.hpp"

#include "service/engine/engine_worker.hpp"
#include "service/engine/render_job.hpp"

namespace talvo::service::engine {

Engine* editorEngineFacade() {
    if (!EngineBinding::available()) return nullptr;
    try {
        auto made = Engine::instance();
        // The instance is not waited for: one that is not ready at once counts as no engine for
        // this call.
        if (!made.done() || made.failed()) {
            if (made.done()) made.error();
            return nullptr;
        }
        Engine* engine = made.result();
        // The flag is set after useSessions returns, so a call that throws leaves it down and a
        // later call tries again.
        static bool installed = false;
        if (!installed) {
            engine->useSessions(std::make_shared<LiveEngineSessions>());
            installed = true;
        }
        return engine;
    } catch (...) {
        return nullptr;
    }
}

pyrane::core::Task<std::optional<EditorEngine>> openEditorEngine(std::uint64_t seed, TimeGrid rate) {
    return openEditorEngineOn(editorEngineFacade(), seed, rate);
}

pyrane::core::Task<std::optional<EditorEngine>> openEditorEngineOn(Engine* engine, std::uint64_t seed, TimeGrid rate) {
    if (!engine) co_return std::nullopt;
    auto starting = EngineWorker::instance(engine->workerFolder());
    EngineWorker* worker = co_await starting;
    auto creating = LiveProjectSession::create(std::make_shared<LiveProjectPort>(*engine, *worker, rate.num, rate.den), seed);
    auto session = co_await creating;
    EditorEngine out;
    out.engine = engine;
    out.session = session;
    out.project = std::make_shared<SessionEngineProject>(session);
    out.facade = std::make_shared<FacadeForTimeline>(*engine);
    co_return out;
}

}  // namespace talvo::service::engine
