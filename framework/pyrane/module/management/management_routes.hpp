#pragma once
// The management area's typed locations.
#include <string>

#include "pyrane/routing/typed_routes.hpp"

namespace pyrane::module::management {

struct DashboardRoute : routing::TypedRoute<DashboardRoute> {
    std::string location() const { return "/management/dashboard"; }
};
struct IssuesRoute : routing::TypedRoute<IssuesRoute> {
    std::string location() const { return "/management/issues"; }
};
struct StatisticsRoute : routing::TypedRoute<StatisticsRoute> {
    std::string location() const { return "/management/statistics"; }
};

// The shell route with the three pages, as the module registry hands it to the router.
routing::Routes managementRoutes();

}  // namespace pyrane::module::management
