#pragma once
// Where the backend lives, and the signed-in account's bearer token. Neither does any I/O.
#include <optional>
#include <string>

#include "pyrane/client/http.hpp"

namespace talvo::service::account {

class BackendConfig {
public:
    // TALVO_BACKEND_URL (also when empty) or the built-in default, trimmed, without trailing "/".
    static std::string baseUrl();
    // The base URL and the path, with one "/" between them.
    static std::string endpoint(const std::string& path);
    // The value of `variable` when it is defined, else `endpoint(path)`; read at every call.
    static std::string endpointOr(const char* variable, const std::string& path);
};

class AuthToken {
public:
    // None or an empty text clears the token. Answers what is held now.
    static std::optional<std::string> set(std::optional<std::string> token);
    static std::optional<std::string> current();
    // Sets "authorization: Bearer <token>" when a token is held; otherwise leaves the headers alone.
    static void applyTo(pyrane::client::Headers& headers);
    // "token=" and the token percent-encoded as a URI component, or "" without a token.
    static std::string queryParam();
};

// Percent-encodes every byte but ASCII letters, digits and - _ . ! ~ * ' ( ).
std::string encodeUriComponent(const std::string& text);

}  // namespace talvo::service::account
