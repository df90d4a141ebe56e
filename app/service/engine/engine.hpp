#pragma once
// The application's one entry to the engine above the binding: the catalogue read once, the
// encoders once warmed up, and the media places every file is named by. It is the editor's
// EngineAccess; previews and render jobs of a project come from the project-session layer above
// it, which installs its EngineSessions here.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pyrane/core/task.hpp"
#include "service/engine/capabilities.hpp"
#include "service/engine/catalog.hpp"
#include "service/engine/engine_binding.hpp"
#include "service/engine/engine_boundary.hpp"
#include "service/engine/media_places.hpp"

namespace talvo::service::engine {

class Engine;

// Previews and render jobs over a live project session.
class EngineSessions {
public:
    virtual ~EngineSessions() = default;
    virtual pyrane::core::Task<std::shared_ptr<PreviewSession>> openPreview(Engine& engine, const Json& options,
                                                                            std::shared_ptr<ProjectSession> project) = 0;
    virtual pyrane::core::Task<std::shared_ptr<PreviewSession>> openSource(Engine& engine, const std::string& path,
                                                                           const Json& options,
                                                                           std::shared_ptr<ProjectSession> project) = 0;
    virtual std::shared_ptr<RenderJob> startRender(Engine& engine, const Json& settings, const std::string& output,
                                                   std::shared_ptr<ProjectSession> project) = 0;
};

class Engine final : public EngineAccess {
public:
    // The process's facade, made on first use over the process's binding; a failed catalogue read
    // reaches the caller and the next use tries again. Answered as a task so it can be registered
    // as a lazy asynchronous singleton.
    static pyrane::core::Task<Engine*> instance();
    // Over a given binding and the worker of the engine in `workerFolder` (empty: the program's
    // lib/ folder), for tests; reads the catalogue now (throws on failure).
    explicit Engine(EngineBinding& binding, std::filesystem::path workerFolder = {});

    EngineBinding& binding() const { return *binding_; }
    const std::filesystem::path& workerFolder() const { return workerFolder_; }
    const EngineCatalog& catalogue() const { return catalogue_; }

    // The facade exists only over a loaded binding.
    bool available() override { return true; }
    // No encoders until `warmUp` has completed.
    const EngineCapabilities& capabilities() const override { return capabilities_; }
    // Reads the encoders on the engine worker; a failure leaves the capabilities as they were.
    pyrane::core::Task<> warmUp() override;

    // Forwarded to the installed sessions; without them a StateError.
    void useSessions(std::shared_ptr<EngineSessions> sessions) { sessions_ = std::move(sessions); }
    pyrane::core::Task<std::shared_ptr<PreviewSession>> openPreview(const Json& options,
                                                                    std::shared_ptr<ProjectSession> project) override;
    pyrane::core::Task<std::shared_ptr<PreviewSession>> openSource(const std::string& path, const Json& options,
                                                                   std::shared_ptr<ProjectSession> project) override;
    std::shared_ptr<RenderJob> startRender(const Json& settings, const std::string& output,
                                           std::shared_ptr<ProjectSession> project) override;

    std::vector<std::pair<std::string, std::string>> places() const { return places_.snapshot(); }
    std::optional<std::string> placeFor(std::string_view folder) { return places_.placeFor(folder); }
    bool declareRoot(const std::string& name, const std::string& folder) const {
        return binding_->declareRoot(name, folder);
    }
    // (file name, root name) of a path, or nothing.
    std::optional<std::pair<std::string, std::string>> locate(std::string_view path) { return places_.locate(path); }
    // A fresh sequence id.
    std::string newId() const { return binding_->newId("sequence"); }

private:
    EngineSessions& sessions() const;

    EngineBinding* binding_;
    std::filesystem::path workerFolder_;
    EngineCatalog catalogue_;
    EngineCapabilities capabilities_;
    MediaPlaces places_;
    std::shared_ptr<EngineSessions> sessions_;
};

}  // namespace talvo::service::engine
