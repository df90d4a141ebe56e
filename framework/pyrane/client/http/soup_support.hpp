#pragma once
// What the framework's two HTTP clients share over libsoup.
#include <libsoup/soup.h>

#include <optional>
#include <string>

#include "pyrane/client/http.hpp"
#include "pyrane/client/http/run_client.hpp"

namespace pyrane::client::detail {

// localhost, 127.0.0.0/8 or ::1 (brackets allowed); case does not matter.
bool isLoopbackHost(std::string host);
// The answer's headers, repeated names joined with ", ".
void collectHeaders(SoupMessageHeaders* from, Headers& into);

// Requests that carry a token or another secret never let libsoup follow a redirect: a hop within
// the origin they were sent to is taken by hand, at most this many times, and any other one fails.
inline constexpr int kMaxRedirectHops = 5;
// 301, 302, 303, 307 and 308: the answers that name a next address in "Location".
bool isFollowableRedirect(unsigned status);
// `location` resolved against `from` when the result keeps `from`'s scheme, host and port, has no
// user part and the header is a sane length; none otherwise (also for a missing header).
std::optional<std::string> sameOriginHop(const std::string& from, const char* location);
// What the next hop asks with: GET after a 303 (but for HEAD) and after a 301 or 302 of a POST,
// without the body; otherwise the same method and body.
bool redirectKeepsMethod(unsigned status, const std::string& method);

}  // namespace pyrane::client::detail

namespace pyrane::client::http::detail {

// What a GIO, TLS, resolver or libsoup error means for a run; `gotHead`: the answer had begun.
RunFailure classify(const GError* error, bool gotHead);
// The database tests installed with `RunClient::setTestTlsDatabase`, or null.
GTlsDatabase* testTlsDatabase();
// A session of one run: strict certificate checks against `database`, else the system's.
SoupSession* newRunSession(GTlsDatabase* database);

}  // namespace pyrane::client::http::detail
