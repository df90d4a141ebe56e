/*
 * Builds the facade over one binding, reading the effect catalogue in the constructor, and passes
 * preview and render requests on to the installed sessions. Those requests fail until useSessions
 * has been called: the two openers hand the failure back inside their task, while startRender
 * throws it directly. The encoders come separately, from the worker that warmUp starts and asks.
 */
#include "service/engine/engine.hpp"

#include "service/engine/engine_worker.hpp"

namespace talvo::service::engine {

using pyrane::core::Task;

// The catalogue is parsed in the initializer list, so a failure throws before an Engine exists.
// The callback given to places_ captures this and reaches the host through binding_, which is
// declared, and therefore set, before places_.
Engine::Engine(EngineBinding& binding, std::filesystem::path workerFolder)
    : binding_(&binding),
      workerFolder_(std::move(workerFolder)),
      catalogue_(EngineCatalog::fromJson(binding.effectCatalog())),
      places_([this](const std::string& name, const std::string& folder) { return declareRoot(name, folder); }) {}

Task<Engine*> Engine::instance() {
    // Never destroyed, like the binding under it.
    static Engine* made = nullptr;
    try {
        // made is assigned only once the constructor has returned, so a throw leaves it null for
        // the next call.
        if (!made) made = new Engine(EngineBinding::instance());
    } catch (...) {
        return Task<Engine*>::fromError(std::current_exception());
    }
    return Task<Engine*>::fromValue(made);
}

Task<> Engine::warmUp() {
    auto starting = EngineWorker::instance(workerFolder_);
    EngineWorker* worker = co_await starting;
    auto asking = worker->call("capabilities", WorkerArgs{});
    const WorkerValue answer = co_await asking;
    const auto* map = std::get_if<json::Json>(&answer);
    if (!map) throw StateError("the engine worker answered \"capabilities\" with a value of another kind");
    // Assigned last, after the whole answer has been parsed.
    capabilities_ = EngineCapabilities::fromJson(*map);
}

EngineSessions& Engine::sessions() const {
    if (!sessions_) throw StateError("the engine has no project sessions to open previews or render jobs with");
    return *sessions_;
}

Task<std::shared_ptr<PreviewSession>> Engine::openPreview(const Json& options, std::shared_ptr<ProjectSession> project) {
    try {
        return sessions().openPreview(*this, options, std::move(project));
    } catch (...) {
        return Task<std::shared_ptr<PreviewSession>>::fromError(std::current_exception());
    }
}

Task<std::shared_ptr<PreviewSession>> Engine::openSource(const std::string& path, const Json& options,
                                                         std::shared_ptr<ProjectSession> project) {
    try {
        return sessions().openSource(*this, path, options, std::move(project));
    } catch (...) {
        return Task<std::shared_ptr<PreviewSession>>::fromError(std::current_exception());
    }
}

std::shared_ptr<RenderJob> Engine::startRender(const Json& settings, const std::string& output,
                                               std::shared_ptr<ProjectSession> project) {
    return sessions().startRender(*this, settings, output, std::move(project));
}

}  // namespace talvo::service::engine
