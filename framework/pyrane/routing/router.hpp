#pragma once
// The declarative router: locations (path and query) matched against a tree of page routes and
// shell routes. A shell's frame stays in place while the pages inside it change.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/provider.hpp"

namespace Gtk {
class Widget;
}

namespace pyrane::routing {

struct RouteState {
    std::string location;  // as navigated to
    std::string path;      // the path part, percent-encoded as given
    std::map<std::string, std::string> pathParameters;   // decoded
    std::map<std::string, std::string> queryParameters;  // decoded
    std::any extra;
    std::string error;  // why no route matched (error page only)
};

// Thrown by a page builder whose location cannot be turned into a page; the router shows the error page.
class RouteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A shell's frame: the view around the pages of its routes.
class ShellView {
public:
    virtual ~ShellView() = default;
    virtual Gtk::Widget& widget() = 0;
    virtual core::Context& context() = 0;
    // Puts the current page in the frame (null removes it).
    virtual void setChild(Gtk::Widget* page) = 0;
    // Told the new location after every navigation that keeps this shell.
    virtual void update(const RouteState&) {}
};

// Builders return toolkit-managed widgets owned by the container they are put in.
using PageBuilder = std::function<Gtk::Widget*(const core::Context&, const RouteState&)>;
using ShellBuilder = std::function<std::unique_ptr<ShellView>(const core::Context&, const RouteState&)>;

struct RouteBase {
    virtual ~RouteBase() = default;
};
using Routes = std::vector<std::shared_ptr<RouteBase>>;

struct GoRoute : RouteBase {
    std::string path;  // absolute at the top, relative below another page ("language" under "/settings")
    PageBuilder builder;
    Routes routes;
    GoRoute(std::string p, PageBuilder b, Routes children = {})
        : path(std::move(p)), builder(std::move(b)), routes(std::move(children)) {}
};

struct ShellRoute : RouteBase {
    ShellBuilder builder;
    Routes routes;
    int navigatorKey;  // one per shell
    ShellRoute(ShellBuilder b, Routes children);
};

struct RouteMatch {
    std::vector<const ShellRoute*> shells;  // outermost first
    std::vector<const GoRoute*> pages;      // the matched page and the pages above it, outermost first
    RouteState state;
    const GoRoute* page() const { return pages.empty() ? nullptr : pages.back(); }
};

// Splits a location into its path and decoded query parameters; a path without a leading "/" gets one.
void parseLocation(std::string_view location, std::string& path, std::map<std::string, std::string>& query);
// The match for `location`, or nothing when no route matches it.
std::optional<RouteMatch> match(const Routes& routes, std::string_view location);

// URI-component encoding of one path parameter ("a/b" -> "a%2Fb").
std::string encodeComponent(std::string_view text);
// Standard query encoding: key=value pairs joined by "&", spaces as "+".
std::string encodeQuery(const std::vector<std::pair<std::string, std::string>>& parameters);
// Percent-decoding; with plusAsSpace for query values.
std::string decode(std::string_view text, bool plusAsSpace = false);

class Router {
public:
    struct Entry {
        std::string location;
        std::any extra;
    };

    Router(Routes routes, std::string initialLocation, PageBuilder errorBuilder = {});
    // Builds the page shown for a location that matches no route.
    const PageBuilder& errorBuilder() const { return errorBuilder_; }

    const Routes& routes() const { return routes_; }
    // Replaces the stack of pages by the location.
    void go(std::string location, std::any extra = {});
    // Opens the location above the current page.
    void push(std::string location, std::any extra = {});
    void replace(std::string location, std::any extra = {});
    bool canPop() const;
    void pop();
    // The location of the page shown.
    const std::string& location() const { return stack_.back().location; }
    const Entry& current() const { return stack_.back(); }
    std::size_t depth() const { return stack_.size(); }

    // Heard after every navigation (posted, like every state holder's listeners).
    core::Subscription listen(std::function<void(const std::string&)> listener) {
        return changes_.listen([this, listener = std::move(listener)](unsigned) { listener(location()); });
    }

private:
    class Changes : public core::Cubit<unsigned> {
    public:
        using core::Cubit<unsigned>::Cubit;
        using core::Cubit<unsigned>::emit;
    };
    void changed();

    Routes routes_;
    PageBuilder errorBuilder_;
    std::vector<Entry> stack_;
    Changes changes_{0u};
    unsigned generation_ = 0;
};

}  // namespace pyrane::routing
