#pragma once
// The engine and host libraries of the build's bin/lib as the editor opens them, for tests that run
// the editor over the real engine.
#include <filesystem>
#include <memory>

#include "service/engine/engine.hpp"
#include "service/engine/engine_binding.hpp"
#include "service/engine/render_job.hpp"
#include "test_paths.hpp"

namespace talvo::testing {

inline service::engine::Engine& realEngine() {
    static service::engine::BindingSlot slot(std::filesystem::path(talvo::test_paths::binaryDir()) / "bin" / "lib");
    static auto* engine = [] {
        auto* made = new service::engine::Engine(slot.instance(), std::filesystem::path(talvo::test_paths::binaryDir()) / "bin" / "lib");
        made->useSessions(std::make_shared<service::engine::LiveEngineSessions>());
        return made;
    }();
    return *engine;
}

}  // namespace talvo::testing
