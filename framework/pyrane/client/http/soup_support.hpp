#pragma once
// What the framework's two HTTP clients share over libsoup.
#include <libsoup/soup.h>

#include <string>

#include "pyrane/client/http.hpp"
#include "pyrane/client/http/run_client.hpp"

namespace pyrane::client::detail {

// localhost, 127.0.0.0/8 or ::1 (brackets allowed); case does not matter.
bool isLoopbackHost(std::string host);
// The answer's headers, repeated names joined with ", ".
void collectHeaders(SoupMessageHeaders* from, Headers& into);

}  // namespace pyrane::client::detail

namespace pyrane::client::http::detail {

// What a GIO, TLS, resolver or libsoup error means for a run; `gotHead`: the answer had begun.
RunFailure classify(const GError* error, bool gotHead);
// The database tests installed with `RunClient::setTestTlsDatabase`, or null.
GTlsDatabase* testTlsDatabase();
// A session of one run: strict certificate checks against `database`, else the system's.
SoupSession* newRunSession(GTlsDatabase* database);

}  // namespace pyrane::client::http::detail
