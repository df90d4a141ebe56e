#pragma once
// The editor's engine project: the process's engine facade (with its live preview and render
// sessions installed once), the engine worker, and a new live project session wrapped for the
// timeline holder. None of it exists without the engine library.
#include <cstdint>
#include <memory>
#include <optional>

#include "pyrane/core/task.hpp"
#include "service/engine/engine.hpp"
#include "service/engine/model.hpp"
#include "service/engine/project_session.hpp"
#include "service/engine/timeline_engine.hpp"

namespace talvo::service::engine {

struct EditorEngine {
    Engine* engine = nullptr;
    std::shared_ptr<LiveProjectSession> session;
    std::shared_ptr<SessionEngineProject> project;
    std::shared_ptr<FacadeForTimeline> facade;
};

// The process's facade, or null when the engine library cannot be loaded. Never throws.
Engine* editorEngineFacade();

// A new engine project session with the seed, at the rate of the grid (the engine has no command
// that changes a project's rate: another rate is another project); none without the engine
// library. A failure of the engine while opening it reaches the caller.
pyrane::core::Task<std::optional<EditorEngine>> openEditorEngine(std::uint64_t seed, TimeGrid rate = {});
// The same over a given facade (null: none); its worker is the one of the facade's folder.
pyrane::core::Task<std::optional<EditorEngine>> openEditorEngineOn(Engine* engine, std::uint64_t seed,
                                                                   TimeGrid rate = {});

}  // namespace talvo::service::engine
