#pragma once
// Optional feature modules that contribute routes.
#include <memory>
#include <vector>

#include "pyrane/routing/router.hpp"

namespace pyrane::module {

class Module {
public:
    virtual ~Module() = default;
    virtual routing::Routes routes() const = 0;
    // ManagementModule then AiChatModule, created on first use.
    static const std::vector<std::shared_ptr<Module>>& registry();
};

class ManagementModule : public Module {
public:
    routing::Routes routes() const override;
};

class AiChatModule : public Module {
public:
    routing::Routes routes() const override;
};

}  // namespace pyrane::module
