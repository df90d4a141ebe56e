/*
 * Builds backend URLs from the environment at each call and keeps the bearer token in one
 * process-wide slot. The endpoint functions build on baseUrl, while set fills the slot that the
 * other AuthToken methods read. Nothing here locks the slot, so callers must keep a write from
 * overlapping a read.
 */
#include "service/account/backend_config.hpp"

#include <cstdlib>

#ifndef TALVO_DEFAULT_BACKEND_URL
#define TALVO_DEFAULT_BACKEND_URL "http://127.0.0.1:8000"
#endif

namespace talvo::service::account {

namespace {

// The static is built on first use. Only set writes it, and it turns empty text into none, so a
// held token is never empty.
std::optional<std::string>& held() {
    static std::optional<std::string> token;
    return token;
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string BackendConfig::baseUrl() {
    const char* value = std::getenv("TALVO_BACKEND_URL");
    std::string url = value ? value : TALVO_DEFAULT_BACKEND_URL;
    // Blanks go first so that slashes before them are reached: " host/api// " becomes "host/api".
    std::size_t begin = 0, end = url.size();
    while (begin < end && isBlank(url[begin])) ++begin;
    while (end > begin && isBlank(url[end - 1])) --end;
    url = url.substr(begin, end - begin);
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string BackendConfig::endpoint(const std::string& path) {
    return baseUrl() + (path.starts_with("/") ? path : "/" + path);
}

std::string BackendConfig::endpointOr(const char* variable, const std::string& path) {
    // An override is returned untouched, without the trimming baseUrl does.
    if (const char* value = std::getenv(variable)) return value;
    return endpoint(path);
}

std::optional<std::string> AuthToken::set(std::optional<std::string> token) {
    held() = token && !token->empty() ? std::move(token) : std::nullopt;
    return held();
}

std::optional<std::string> AuthToken::current() { return held(); }

void AuthToken::applyTo(pyrane::client::Headers& headers) {
    if (held()) headers.set("authorization", "Bearer " + *held());
}

std::string AuthToken::queryParam() { return held() ? "token=" + encodeUriComponent(*held()) : std::string(); }

std::string encodeUriComponent(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The byte must be unsigned, or values from 0x80 up could index hex negatively. "é" in UTF-8
    // is C3 A9 and gives "%C3%A9".
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos;
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace talvo::service::account
