#pragma once
// What the framework's two HTTP clients share over libsoup.
#include <libsoup/soup.h>

#include <string>

#include "pyrane/client/http.hpp"

namespace pyrane::client::detail {

// localhost, 127.0.0.0/8 or ::1 (brackets allowed); case does not matter.
bool isLoopbackHost(std::string host);
// The answer's headers, repeated names joined with ", ".
void collectHeaders(SoupMessageHeaders* from, Headers& into);

}  // namespace pyrane::client::detail
