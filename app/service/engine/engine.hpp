#pragma once
// The application's one entry to the engine above the binding: the catalogue read once, the
// encoders once warmed up, and the media places every file is named by.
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
#include "service/engine/media_places.hpp"

namespace talvo::service::engine {

class Engine {
public:
    // The process's facade, made on first use over the process's binding; a failed catalogue read
    // reaches the caller and the next use tries again. Answered as a task so it can be registered
    // as a lazy asynchronous singleton.
    static pyrane::core::Task<Engine*> instance();
    // Over a given binding, for tests; reads the catalogue now (throws on failure).
    explicit Engine(EngineBinding& binding);

    EngineBinding& binding() const { return *binding_; }
    const EngineCatalog& catalogue() const { return catalogue_; }
    // No encoders until `warmUp` has completed.
    const EngineCapabilities& capabilities() const { return capabilities_; }
    // Reads the encoders on the engine worker; a failure leaves the capabilities as they were.
    pyrane::core::Task<> warmUp();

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
    EngineBinding* binding_;
    EngineCatalog catalogue_;
    EngineCapabilities capabilities_;
    MediaPlaces places_;
};

}  // namespace talvo::service::engine
