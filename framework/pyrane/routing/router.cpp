/*
 * Matches location strings against the route tree and keeps the stack of locations that navigation
 * changes. match separates the query from the path, cuts the path into segments and lets search
 * walk the tree depth first, so the first route that fits wins. The Router stores locations and
 * extras, not matches; canPop and pop match the current location again when they need its chain of
 * pages. Navigation that alters the stack ends in changed, which notifies the listeners.
 */
#include "pyrane/routing/router.hpp"

#include <atomic>

namespace pyrane::routing {

namespace {
std::atomic<int> g_nextNavigatorKey{1};

// Empty segments are dropped: "/a//b/" gives "a" and "b", and "/" gives none. The views point into
// the caller's text, which must outlive them.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        auto j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        out.push_back(path.substr(i, j - i));
        i = j;
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Matches `pattern` segments against the location's segments from `at`; fills parameters.
bool matchSegments(const std::vector<std::string_view>& pattern, const std::vector<std::string_view>& loc,
                   std::size_t at, std::map<std::string, std::string>& params) {
    // The location may be longer than the pattern; what is left over is for the child routes.
    if (at + pattern.size() > loc.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (!pattern[i].empty() && pattern[i][0] == ':') {
            // Decoding after the split keeps an encoded slash inside its parameter: "a%2Fb" is one
            // segment and yields "a/b". Fixed segments are compared undecoded.
            params[std::string(pattern[i].substr(1))] = decode(loc[at + i]);
        } else if (pattern[i] != loc[at + i]) {
            return false;
        }
    }
    return true;
}

// On success m holds the chain of shells and pages; on failure each shell and page added here has
// been taken off again.
bool search(const Routes& routes, const std::vector<std::string_view>& loc, std::size_t at, RouteMatch& m) {
    for (auto& r : routes) {
        if (auto* shell = dynamic_cast<const ShellRoute*>(r.get())) {
            m.shells.push_back(shell);
            // A shell uses up no segments, so its children start at the same position.
            if (search(shell->routes, loc, at, m)) return true;
            m.shells.pop_back();
        } else if (auto* page = dynamic_cast<const GoRoute*>(r.get())) {
            auto pattern = segments(page->path);
            auto saved = m.state.pathParameters;
            if (!matchSegments(pattern, loc, at, m.state.pathParameters)) continue;
            m.pages.push_back(page);
            std::size_t next = at + pattern.size();
            // A page matches only when no segments are left. For "/settings/language", "/settings"
            // takes one of two, then its child "language" is tried at position 1, and both pages
            // stay in the chain.
            if (next == loc.size()) return true;
            if (search(page->routes, loc, next, m)) return true;
            m.pages.pop_back();
            // Puts back the parameters this page and its children may have set, so that the next
            // sibling starts without them.
            m.state.pathParameters = std::move(saved);
        }
    }
    return false;
}
}  // namespace

ShellRoute::ShellRoute(ShellBuilder b, Routes children)
    : builder(std::move(b)), routes(std::move(children)), navigatorKey(g_nextNavigatorKey++) {}

std::string decode(std::string_view text, bool plusAsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Needs two hex digits after the percent sign; "%2F" becomes 2 * 16 + 15 = 47, a slash. A
        // malformed or cut-off sequence such as "%zz" or a final "%4" is copied unchanged.
        if (c == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plusAsSpace && c == '+') ? ' ' : c;
    }
    return out;
}

static std::string encode(std::string_view text, std::string_view keep, bool spaceAsPlus) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The byte is read as unsigned so that values above 127 give valid table indexes: 0xE9 becomes
    // "%E9" from 14 and 9.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else if (spaceAsPlus && c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string encodeComponent(std::string_view text) { return encode(text, "-_.!~*'()", false); }

std::string encodeQuery(const std::vector<std::pair<std::string, std::string>>& parameters) {
    std::string out;
    for (auto& [k, v] : parameters) {
        if (!out.empty()) out += '&';
        // A literal plus becomes "%2B", so it can't be mistaken for a space when the query is
        // decoded.
        out += encode(k, "-_.~", true) + "=" + encode(v, "-_.~", true);
    }
    return out;
}

void parseLocation(std::string_view location, std::string& path, std::map<std::string, std::string>& query) {
    // The fragment goes first, so a "?" behind the "#" does not start a query.
    auto hash = location.find('#');
    if (hash != std::string_view::npos) location = location.substr(0, hash);
    auto q = location.find('?');
    path = std::string(location.substr(0, q));
    if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
    query.clear();
    if (q == std::string_view::npos) return;
    std::string_view rest = location.substr(q + 1);
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        // Splitting before decoding lets keys and values contain an encoded "&" or "=". A pair
        // without "=" gets an empty value.
        std::string key = decode(pair.substr(0, eq), true);
        std::string value = eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1), true);
        query.emplace(std::move(key), std::move(value));  // the first of repeated keys counts
    }
}

// The result holds raw pointers into the route tree, so the routes must outlive it.
std::optional<RouteMatch> match(const Routes& routes, std::string_view location) {
    RouteMatch m;
    m.state.location = std::string(location);
    parseLocation(location, m.state.path, m.state.queryParameters);
    auto loc = segments(m.state.path);
    if (!search(routes, loc, 0, m)) return std::nullopt;
    return m;
}

Router::Router(Routes routes, std::string initialLocation, PageBuilder errorBuilder)
    : routes_(std::move(routes)), errorBuilder_(std::move(errorBuilder)) {
    // The stack starts with one entry and no operation leaves it empty, which location, current
    // and replace rely on.
    stack_.push_back(Entry{std::move(initialLocation), {}});
}

// The number grows each time, so navigating to the same location twice still emits two different
// values.
void Router::changed() { changes_.emit(++generation_); }

void Router::go(std::string location, std::any extra) {
    stack_.clear();
    stack_.push_back(Entry{std::move(location), std::move(extra)});
    changed();
}

void Router::push(std::string location, std::any extra) {
    stack_.push_back(Entry{std::move(location), std::move(extra)});
    changed();
}

void Router::replace(std::string location, std::any extra) {
    stack_.back() = Entry{std::move(location), std::move(extra)};
    changed();
}

bool Router::canPop() const {
    if (stack_.size() > 1) return true;
    auto m = match(routes_, location());
    return m && m->pages.size() > 1;
}

void Router::pop() {
    if (stack_.size() > 1) {
        stack_.pop_back();
        changed();
        return;
    }
    // A nested page pops to the page above it.
    auto m = match(routes_, location());
    // A page with no page above it stays, and listeners hear nothing.
    if (!m || m->pages.size() < 2) return;
    std::string path = m->state.path;
    auto cut = path.find_last_of('/');
    // "/settings/language" is cut at index 9 to "/settings"; a cut at 0 leaves "/". The query and
    // the extra data of the nested page are dropped.
    path = cut == 0 ? "/" : path.substr(0, cut);
    stack_.back() = Entry{path, {}};
    changed();
}

}  // namespace pyrane::routing
