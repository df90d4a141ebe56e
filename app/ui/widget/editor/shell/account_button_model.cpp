/*
 * Decides what the account button says for a state, and whether and how its avatar is fetched.
 * accountLook only reads the state it is given. loadAvatar asks avatarRequestAllowed before any
 * request and gives none when a step fails, which leaves the caller with the letter. Addresses are
 * compared by the scheme, host and port that originOf takes from them.
 */
#include "ui/widget/editor/shell/account_button_model.hpp"

#include <glib.h>

#include <algorithm>

#include "pyrane/client/http/run_client.hpp"
#include "service/account/account_api.hpp"
#include "service/account/account_cubit.hpp"

namespace talvo::ui::widget::editor {

namespace {

using service::account::AccountStatus;

// Changes ASCII letters only, whatever the locale, which suits schemes and host names.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(g_ascii_tolower(char(c))); });
    return text;
}

// The first character of valid UTF-8 text in capitals.
std::string firstLetter(const std::string& text) {
    if (text.empty()) return {};
    // The stepping and upper-casing below expect valid UTF-8, so invalid bytes are replaced first.
    gchar* valid = g_utf8_make_valid(text.c_str(), gssize(text.size()));
    const gchar* next = g_utf8_next_char(valid);
    // Capitals can be longer than the character they come from: "ß" becomes "SS".
    gchar* upper = g_utf8_strup(valid, next - valid);
    std::string letter(upper);
    g_free(upper);
    g_free(valid);
    return letter;
}

// Valid UTF-8 of at most kTooltipLineChars characters, an ellipsis ending a longer text.
std::string tooltipLine(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.c_str(), gssize(text.size()));
    std::string out(valid);
    if (g_utf8_strlen(valid, -1) > glong(kTooltipLineChars)) {
        // Cuts by characters, not bytes, so no sequence is split: 79 characters and the ellipsis
        // make 80.
        const gchar* cut = g_utf8_offset_to_pointer(valid, glong(kTooltipLineChars) - 1);
        out = std::string(valid, std::size_t(cut - valid)) + "\u2026";
    }
    g_free(valid);
    return out;
}

struct Origin {
    std::string scheme, host;
    int port = -1;
};

std::optional<Origin> originOf(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return std::nullopt;
    Origin o;
    if (const char* s = g_uri_get_scheme(uri)) o.scheme = lower(s);
    if (const char* h = g_uri_get_host(uri)) o.host = lower(h);
    o.port = g_uri_get_port(uri);
    g_uri_unref(uri);
    if (o.port < 0) o.port = o.scheme == "https" ? 443 : o.scheme == "http" ? 80 : -1;
    return o;
}

}  // namespace

AccountLook accountLook(const service::account::AccountState& state) {
    // A signed-in status without a user yet still gives the signed-out look.
    if (state.status != AccountStatus::signedIn || !state.user) return {};
    const auto& user = *state.user;
    // Without a display name the e-mail supplies the letter and both tooltip lines.
    const std::string& shown = user.displayName.empty() ? user.email : user.displayName;
    return {.signedIn = true,
            .letter = firstLetter(shown),
            .tooltip = tooltipLine(shown) + "\n" + tooltipLine(user.email),
            .avatarUrl = user.avatarUrl};
}

bool avatarRequestAllowed(const std::string& url, const std::string& backendBase) {
    const auto avatar = originOf(url);
    if (!avatar || avatar->host.empty()) return false;
    if (avatar->scheme == "https") return true;
    if (avatar->scheme != "http") return false;
    // For plain http the backend's origin has to match in full: with a permitted backend on port
    // 8080, the same host on port 9000 is refused.
    const auto backend = originOf(backendBase);
    return backend && backend->scheme == "http" && pyrane::client::http::transportAllowed(backendBase) &&
           backend->host == avatar->host && backend->port == avatar->port;
}

// Both strings are taken by value, because the coroutine's frame can outlive the caller's.
pyrane::core::Task<std::optional<AvatarPixels>> loadAvatar(std::string url, std::string backendBase) {
    if (!avatarRequestAllowed(url, backendBase)) co_return std::nullopt;
    using namespace pyrane::client::http;
    RunClient client({.connectLimit = service::account::kAccountConnectLimit});
    // No token: the picture may live on another server than the backend. A redirect could lead to
    // an address the rule above never saw, so none is followed.
    RunRequest request{.method = "GET", .url = url, .headLimit = service::account::kAccountHeadLimit,
                       .maxBytes = kAvatarMaxBytes, .followRedirects = false};
    auto sending = client.send(std::move(request));
    RunAnswer answer = co_await sending;
    client.abort();
    if (!answer.ok()) co_return std::nullopt;
    // The body moves into the job, which therefore owns the bytes that decodeAvatar views.
    auto decoding = pyrane::core::runInBackground([body = std::move(answer.body)] {
        return decodeAvatar({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
    });
    auto pixels = co_await decoding;
    co_return pixels;
}

}  // namespace talvo::ui::widget::editor
