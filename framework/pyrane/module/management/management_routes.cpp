/*
 * Builds the route tree of the management area: one shell route that creates a ManagementOverlay
 * around three page routes. The paths come from the typed route structs, so they are written down
 * in one place.
 */
#include "pyrane/module/management/management_routes.hpp"

#include "pyrane/module/management/dashboard.hpp"
#include "pyrane/module/management/issues_view.hpp"
#include "pyrane/module/management/management_overlay.hpp"

namespace pyrane::module::management {

namespace {
template <class View>
std::shared_ptr<routing::GoRoute> pageOf(std::string path) {
    return std::make_shared<routing::GoRoute>(
        std::move(path), [](const core::Context& ctx, const routing::RouteState&) -> Gtk::Widget* {
            // Each call makes a new page, so nothing kept only in the view carries over from one
            // build to the next.
            return Gtk::manage(new View(ctx));
        });
}
}  // namespace

routing::Routes managementRoutes() {
    auto shell = [](const core::Context& ctx, const routing::RouteState&) -> std::unique_ptr<routing::ShellView> {
        return std::make_unique<ManagementOverlay>(ctx);
    };
    return {std::make_shared<routing::ShellRoute>(
        shell, routing::Routes{pageOf<DashboardView>(DashboardRoute{}.location()),
                               pageOf<IssuesView>(IssuesRoute{}.location()),
                               pageOf<StatisticsView>(StatisticsRoute{}.location())})};
}

}  // namespace pyrane::module::management
