#include "service/engine/engine.hpp"

#include "service/engine/engine_worker.hpp"

namespace talvo::service::engine {

Engine::Engine(EngineBinding& binding)
    : binding_(&binding),
      catalogue_(EngineCatalog::fromJson(binding.effectCatalog())),
      places_([this](const std::string& name, const std::string& folder) { return declareRoot(name, folder); }) {}

pyrane::core::Task<Engine*> Engine::instance() {
    // Never destroyed, like the binding under it.
    static Engine* made = nullptr;
    try {
        if (!made) made = new Engine(EngineBinding::instance());
    } catch (...) {
        return pyrane::core::Task<Engine*>::fromError(std::current_exception());
    }
    return pyrane::core::Task<Engine*>::fromValue(made);
}

pyrane::core::Task<> Engine::warmUp() {
    const json::Json answer = co_await EngineWorker::capabilitiesAsync();
    capabilities_ = EngineCapabilities::fromJson(answer);
}

}  // namespace talvo::service::engine
