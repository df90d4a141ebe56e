/*
 * Sends REST requests through one libsoup session and hands each answer back as a coroutine
 * result. The public calls funnel into send, which builds the headers, refuses to put secrets on
 * an unprotected transport, and queues one message per hop. A heap-allocated Pending travels with
 * the message through the libsoup signals until finished frees it and settles the completer that
 * send awaits. Size limits cancel the message and leave a flag in Pending, so the cancellation is
 * reported as an oversized answer. Requests with secrets have their redirects judged here one hop
 * at a time, while others leave that to libsoup.
 */
#include "pyrane/client/http.hpp"
#include "pyrane/client/http/soup_support.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstring>

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/service/authentication.hpp"
#include "pyrane/util/log.hpp"

namespace pyrane::client {

namespace {

// ASCII-only lowering keeps header and host comparisons independent of the process locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = char(g_ascii_tolower(c));
    return out;
}

// The answer's text as the failure log shows it: JSON with its secrets masked, other text unchanged.
std::string maskedAnswer(const std::string& text) {
    try {
        return util::maskSecrets(util::parseJson(text)).dump();
    } catch (const util::JsonDecodeError&) {
        return text;
    }
}

// Cancelled and SSL_FAILED also lie in libsoup's transport error range, so they must be tested
// before the range or both would come out as connectionError.
HttpFailureKind kindOfStatus(guint status) {
    if (status == SOUP_STATUS_CANCELLED) return HttpFailureKind::cancel;
    if (status == SOUP_STATUS_SSL_FAILED) return HttpFailureKind::badCertificate;
    if (SOUP_STATUS_IS_TRANSPORT_ERROR(status)) return HttpFailureKind::connectionError;
    return HttpFailureKind::badResponse;
}

}  // namespace

namespace detail {

// Accepts a literal loopback address or the exact name localhost; other names are not resolved, so
// they give false even if they would lead to this machine. Brackets are cut first because the
// address parser takes bare IPv6: "[::1]" has 5 characters, and substr(1, 3) leaves "::1".
bool isLoopbackHost(std::string host) {
    host = lower(host);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host == "localhost") return true;
    GInetAddress* address = g_inet_address_new_from_string(host.c_str());
    if (!address) return false;
    bool loopback = g_inet_address_get_is_loopback(address);
    g_object_unref(address);
    return loopback;
}

// Works in two passes because foreach visits a repeated header once per occurrence. The first pass
// gathers distinct lower-case names in order of first appearance, the second asks libsoup for each
// name's joined values. Calling set during the first pass would keep just the last occurrence.
void collectHeaders(SoupMessageHeaders* from, Headers& into) {
    std::vector<std::string> names;
    soup_message_headers_foreach(
        from,
        [](const char* name, const char*, gpointer data) {
            auto* list = static_cast<std::vector<std::string>*>(data);
            auto key = lower(name);
            if (std::find(list->begin(), list->end(), key) == list->end()) list->push_back(key);
        },
        &names);
    for (const auto& name : names)
        if (const char* joined = soup_message_headers_get_list(from, name.c_str())) into.set(name, joined);
}

// Other 3xx codes, such as 304, offer no hop to take and are treated as ordinary answers.
bool isFollowableRedirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Resolves a Location against the URL it came from and returns the absolute target, or nullopt
// when it may not be followed. Relative values work: "c" seen from the path /a/b gives /a/c.
// Scheme, host and port must all match, so even a step from http to https on the same host is
// refused.
std::optional<std::string> sameOriginHop(const std::string& from, const char* location) {
    // Longer addresses than this are no backend's; refusing them keeps the failure cheap and clear.
    constexpr std::size_t kMaxLocationBytes = 4096;
    if (!location || !*location || std::strlen(location) > kMaxLocationBytes) return std::nullopt;
    SoupURI* base = soup_uri_new(from.c_str());
    if (!base) return std::nullopt;
    SoupURI* next = soup_uri_new_with_base(base, location);
    std::optional<std::string> hop;
    // A target naming a user or password is refused. Both hosts are checked before
    // soup_uri_host_equal because that function requires them to be set.
    if (next && SOUP_URI_IS_VALID(next) && !next->user && !next->password && base->host && next->host &&
        soup_uri_host_equal(base, next)) {
        // A fragment has no meaning to the server, so it is dropped before the URL is used for the
        // next request.
        soup_uri_set_fragment(next, nullptr);
        char* text = soup_uri_to_string(next, FALSE);
        hop = text;
        g_free(text);
    }
    if (next) soup_uri_free(next);
    soup_uri_free(base);
    return hop;
}

// Tells whether the next hop repeats method and body or turns into a GET without one. After 303
// just GET and HEAD survive; after 301 or 302 a POST is changed while PATCH and DELETE stay; 307
// and 308 repeat the request as it was.
bool redirectKeepsMethod(unsigned status, const std::string& method) {
    if (status == 303) return method == "HEAD" || method == "GET";
    if (status == 301 || status == 302) return method != "POST";
    return true;
}

}  // namespace detail

// A replaced entry keeps its position but takes the new spelling of the name, so the list never
// holds two names that differ only in case.
void Headers::set(const std::string& name, std::string value) {
    auto key = lower(name);
    for (auto& [k, v] : entries_) {
        if (lower(k) == key) {
            k = name;
            v = std::move(value);
            return;
        }
    }
    entries_.emplace_back(name, std::move(value));
}

std::optional<std::string> Headers::get(const std::string& name) const {
    auto key = lower(name);
    for (auto& [k, v] : entries_)
        if (lower(k) == key) return v;
    return std::nullopt;
}

const char* failureKindName(HttpFailureKind kind) {
    switch (kind) {
        case HttpFailureKind::badResponse: return "badResponse";
        case HttpFailureKind::connectionError: return "connectionError";
        case HttpFailureKind::badCertificate: return "badCertificate";
        case HttpFailureKind::cancel: return "cancel";
        case HttpFailureKind::insecureTransport: return "insecureTransport";
    }
    return "unknown";
}

// Builds the what() text in the order kind, status, method, masked URL, detail, for example
// "badResponse 404: GET", the URL, then "(Not Found)". The base class is initialized before the
// members, so m is still intact there and is moved into method afterwards.
HttpFailure::HttpFailure(HttpFailureKind k, std::string m, std::string u, std::optional<int> s,
                         std::optional<std::string> text, std::string detail)
    : FrameworkError(std::string(failureKindName(k)) + (s ? " " + std::to_string(*s) : std::string()) + ": " + m +
                     " " + util::maskUrl(u) + (detail.empty() ? std::string() : " (" + detail + ")")),
      kind(k),
      method(std::move(m)),
      url(util::maskUrl(u)),
      status(s),
      responseText(std::move(text)) {}

bool mayCarrySecrets(const std::string& url) {
    SoupURI* uri = soup_uri_new(url.c_str());
    if (!uri) return false;
    bool ok = false;
    // libsoup interns the known scheme names, which is why comparing pointers is enough here.
    if (uri->scheme == SOUP_URI_SCHEME_HTTPS) {
        ok = true;
    } else if (uri->host) {
        ok = detail::isLoopbackHost(uri->host);
    }
    soup_uri_free(uri);
    return ok;
}

// Owns the session reference. Aborting first cancels what is still queued before that reference is
// dropped.
struct DefaultHttpClient::Impl {
    SoupSession* session = nullptr;
    Impl() { session = soup_session_new(); }
    ~Impl() {
        soup_session_abort(session);
        g_object_unref(session);
    }
};

namespace {

// One request in flight: what its completion and its progress signals need.
struct Pending {
    // A copy of the completer whose task send awaits, so both copies must refer to the same state.
    core::Completer<HttpResponse> completer;
    std::string method;
    std::string url;
    SoupSession* session;
    Progress onSend;
    Progress onReceive;
    std::int64_t sent = 0;
    std::int64_t received = 0;
    // Set just before the message is cancelled for its size; finished reads it to tell this from
    // an ordinary cancellation.
    bool tooLarge = false;
    bool redirectsByHand = false;  // a redirect is the answer, for the caller to judge
};

void wroteBodyData(SoupMessage* msg, SoupBuffer* chunk, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    p->sent += std::int64_t(chunk->length);
    if (p->onSend) p->onSend(p->sent, std::int64_t(msg->request_body->length));
}

// Counts the bytes as they arrive, which catches oversized answers that declared no length. A body
// of exactly kMaxResponseBytes still passes.
void gotChunk(SoupMessage* msg, SoupBuffer* chunk, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    p->received += std::int64_t(chunk->length);
    if (std::size_t(p->received) > kMaxResponseBytes) {
        p->tooLarge = true;
        soup_session_cancel_message(p->session, msg, SOUP_STATUS_CANCELLED);
        return;
    }
    if (p->onReceive) {
        // libsoup gives 0 when no length was declared; listeners get -1 as the total in that case.
        goffset total = soup_message_headers_get_content_length(msg->response_headers);
        p->onReceive(p->received, total > 0 ? std::int64_t(total) : -1);
    }
}

// Stops an answer whose declared length is already over the limit before its body is read. Answers
// with another encoding are left to gotChunk.
void gotHeaders(SoupMessage* msg, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    if (soup_message_headers_get_encoding(msg->response_headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        std::size_t(soup_message_headers_get_content_length(msg->response_headers)) > kMaxResponseBytes) {
        p->tooLarge = true;
        soup_session_cancel_message(p->session, msg, SOUP_STATUS_CANCELLED);
    }
}

HttpResponse convert(SoupMessage* msg) {
    HttpResponse r;
    // A message without any status is presented as 400.
    r.statusCode = msg->status_code ? int(msg->status_code) : 400;
    detail::collectHeaders(msg->response_headers, r.headers);
    // The answer always leaves with a content type: a missing one becomes JSON in UTF-8, and
    // "text/plain" becomes "text/plain; charset=utf-8".
    auto type = r.headers.get("content-type");
    if (!type) r.headers.set("content-type", "application/json; charset=utf-8");
    else if (type->find("charset=utf-8") == std::string::npos) r.headers.set("content-type", *type + "; charset=utf-8");
    if (msg->response_body && msg->response_body->data)
        r.body.assign(msg->response_body->data, std::size_t(msg->response_body->length));
    r.isRedirect = SOUP_STATUS_IS_REDIRECTION(msg->status_code);
    return r;
}

// Completion callback of the queued message. It takes ownership of Pending, so no signal handler
// may use that pointer afterwards, and settles the completer exactly once on each path.
void finished(SoupSession*, SoupMessage* msg, gpointer data) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    guint status = msg->status_code;
    // This test has to come first: the message was cancelled by the size check, and its status
    // alone would be reported as cancel. The shift turns bytes into MiB, so 64 << 20 prints as 64.
    if (p->tooLarge) {
        p->completer.fail(std::make_exception_ptr(
            HttpFailure(HttpFailureKind::badResponse, p->method, p->url, std::nullopt, std::nullopt,
                        "answer larger than " + std::to_string(kMaxResponseBytes >> 20) + " MiB")));
        return;
    }
    // A redirect counts as success only when send asked to judge it. Any other status outside 2xx
    // becomes a failure below.
    if (SOUP_STATUS_IS_SUCCESSFUL(status) || (p->redirectsByHand && detail::isFollowableRedirect(status))) {
        p->completer.complete(convert(msg));
        return;
    }
    auto kind = kindOfStatus(status);
    std::optional<int> code;
    std::optional<std::string> text;
    // Only a status from the server is passed on as a code with its text; transport failures leave
    // both empty, and the log then shows null.
    if (kind == HttpFailureKind::badResponse) {
        code = int(status);
        text = convert(msg).body;
    }
    p->completer.fail(std::make_exception_ptr(
        HttpFailure(kind, p->method, p->url, code, text, msg->reason_phrase ? msg->reason_phrase : "")));
}

// The message of one hop: the headers, and the JSON body or the form when given; null when the URL
// does not parse.
SoupMessage* newMessage(const std::string& method, const std::string& url, const Headers& headers,
                        const std::optional<Json>& body, const MultipartOptions* multipart) {
    // The caller's headers go in before the body because soup_multipart_to_message writes its own
    // Content-Type with the form's boundary. In the opposite order the JSON type from headersBase
    // would replace it.
    SoupMessage* msg = soup_message_new(method.c_str(), url.c_str());
    if (!msg) return nullptr;
    for (const auto& [name, value] : headers.entries())
        soup_message_headers_replace(msg->request_headers, name.c_str(), value.c_str());
    if (multipart) {
        SoupMultipart* form = soup_multipart_new(SOUP_FORM_MIME_TYPE_MULTIPART);
        for (const auto& [name, value] : multipart->fields)
            soup_multipart_append_form_string(form, name.c_str(), value.c_str());
        for (const auto& file : multipart->files) {
            // For a shared file the buffer points into the string itself, and a heap-allocated
            // shared_ptr keeps that string alive until libsoup drops the last reference to the
            // buffer. Plain bytes are copied instead.
            SoupBuffer* buffer =
                file.shared ? soup_buffer_new_with_owner(
                                  file.shared->data(), file.shared->size(),
                                  new std::shared_ptr<const std::string>(file.shared),
                                  [](gpointer owner) { delete static_cast<std::shared_ptr<const std::string>*>(owner); })
                            : soup_buffer_new(SOUP_MEMORY_COPY, file.bytes.data(), file.bytes.size());
            soup_multipart_append_form_file(
                form, "content", file.fileName.c_str(),
                file.contentType.empty() ? "application/octet-stream" : file.contentType.c_str(), buffer);
            // The form holds its own reference to the buffer, so the one created here is released.
            soup_buffer_free(buffer);
        }
        soup_multipart_to_message(form, msg->request_headers, msg->request_body);
        soup_multipart_free(form);
    } else if (body) {
        auto text = body->dump();
        auto type = headers.get("content-type").value_or("application/json; charset=utf-8");
        soup_message_set_request(msg, type.c_str(), SOUP_MEMORY_COPY, text.data(), text.size());
    }
    return msg;
}

// For a form, only the numbers of fields and files reach the log, not their values or names.
std::string bodySummary(const std::optional<Json>& body, const MultipartOptions* multipart) {
    if (multipart)
        return "Body » FormData with " + std::to_string(multipart->fields.size()) + " fields and " +
               std::to_string(multipart->files.size()) + " files";
    if (!body) return "Body » null";
    return "Body » " + util::maskSecrets(*body).dump();
}

}  // namespace

DefaultHttpClient::DefaultHttpClient(Options options) : impl_(std::make_unique<Impl>()), registry_(options.registry) {
    if (options.tlsDatabase) setTlsDatabase(options.tlsDatabase);
}

DefaultHttpClient::~DefaultHttpClient() = default;

// The constructor is private, so the object is created with new here, where std::make_shared could
// not reach it.
core::Task<std::shared_ptr<HttpClient>> DefaultHttpClient::create(Options options) {
    co_return std::shared_ptr<HttpClient>(new DefaultHttpClient(options));
}

void DefaultHttpClient::setTlsDatabase(GTlsDatabase* database) {
    g_object_set(impl_->session, "tls-database", database, nullptr);
}

// Asks the registry on every call and keeps no token in the client, so each request uses what the
// service returns at that moment. Without a registered service the result is nullopt and requests
// go out unauthenticated.
core::Task<std::optional<model::JWT>> DefaultHttpClient::currentToken() {
    auto* registry = registry_ ? registry_ : &launch::registry();
    if (!registry->isRegistered<service::AuthenticationService>()) co_return std::nullopt;
    auto getting = registry->get<service::AuthenticationService>();
    auto auth = co_await getting;
    auto reading = auth->accessToken();
    co_return co_await reading;
}

// Merging extra last lets a caller replace the content type or the authorization. A token type
// "Bearer" with the token "abc" gives "Bearer abc"; if either part is empty the header is left
// out.
core::Task<Headers> DefaultHttpClient::headersBase(Headers extra) {
    Headers headers;
    auto reading = currentToken();
    auto token = co_await reading;
    if (token && !token->accessToken.empty() && !token->tokenType.empty())
        headers.set("authorization", token->tokenType + " " + token->accessToken);
    headers.set("content-type", "application/json; charset=utf-8");
    headers.set("access-control-allow-origin", "*");
    headers.merge(extra);
    co_return headers;
}

// A token object with an empty access token yields an empty string here, not nullopt, although
// headersBase sends no authorization for it.
core::Task<std::optional<std::string>> DefaultHttpClient::jwtAccessToken() {
    auto reading = currentToken();
    auto token = co_await reading;
    co_return token ? std::optional<std::string>(token->accessToken) : std::nullopt;
}

core::Task<std::optional<std::string>> DefaultHttpClient::tokenType() {
    auto reading = currentToken();
    auto token = co_await reading;
    co_return token ? std::optional<std::string>(token->tokenType) : std::nullopt;
}

// Common path of all requests. It awaits the headers, then loops over hops until an answer is
// returned or an HttpFailure is thrown. The session is used again on every hop, so the client must
// stay alive while the request runs.
core::Task<HttpResponse> DefaultHttpClient::send(std::string method, std::string url, std::optional<Json> body,
                                                 Headers extra, bool secret, const MultipartOptions* multipart) {
    auto building = headersBase(std::move(extra));
    Headers headers = co_await building;
    util::debugLog(headers.get("content-type").value_or("null"));
    util::debugLog(bodySummary(body, multipart));

    // Holds the failure beyond the catch block, so every HttpFailure raised below is logged in one
    // place and then rethrown. Other exception types pass through without these log lines.
    std::optional<HttpFailure> failure;
    try {
        // A request with the token or another secret never has a redirect followed for it by
        // libsoup: a hop within its own origin is taken here, any other one fails.
        const bool carriesSecrets = secret || headers.contains("authorization");
        // Checked before any message exists, so nothing is sent on a refused transport. An
        // authorization header passed in by the caller counts as well, since headers already
        // includes it.
        if (carriesSecrets && !mayCarrySecrets(url))
            throw HttpFailure(HttpFailureKind::insecureTransport, method, url, std::nullopt, std::nullopt,
                              "secrets go only to https or a loopback host");
        // Failures keep naming the original method and url; only these two change from hop to hop.
        std::string hopMethod = method, hopUrl = url;
        bool withBody = true;
        for (int hop = 0;; ++hop) {
            SoupMessage* msg = newMessage(hopMethod, hopUrl, headers, withBody ? body : std::nullopt,
                                          withBody ? multipart : nullptr);
            if (!msg)
                throw HttpFailure(HttpFailureKind::connectionError, method, url, std::nullopt, std::nullopt,
                                  "the URL does not parse");
            if (carriesSecrets)
                soup_message_set_flags(msg, SoupMessageFlags(soup_message_get_flags(msg) | SOUP_MESSAGE_NO_REDIRECT));
            core::Completer<HttpResponse> completer;
            // Freed by finished, which runs when the queued message ends. It holds copies of the
            // strings and the progress callbacks, and its byte counters start at zero on each hop.
            auto* pending = new Pending{completer, method, url, impl_->session, {}, {}};
            pending->redirectsByHand = carriesSecrets;
            if (multipart && withBody) {
                pending->onSend = multipart->onSendProgress;
                pending->onReceive = multipart->onReceiveProgress;
            }
            g_signal_connect(msg, "wrote-body-data", G_CALLBACK(wroteBodyData), pending);
            g_signal_connect(msg, "got-chunk", G_CALLBACK(gotChunk), pending);
            g_signal_connect(msg, "got-headers", G_CALLBACK(gotHeaders), pending);
            // The session takes over the reference to msg, so it must not be touched here after
            // this call.
            soup_session_queue_message(impl_->session, msg, finished, pending);
            auto answer = completer.task();
            // A failure set by finished is thrown from this await and lands in the catch below.
            HttpResponse response = co_await answer;
            if (!carriesSecrets || !detail::isFollowableRedirect(unsigned(response.statusCode))) co_return response;
            auto location = response.headers.get("location");
            // Resolved against the current hop rather than the original url, so a relative
            // Location on a later hop is read from the place that sent it.
            auto next = detail::sameOriginHop(hopUrl, location ? location->c_str() : nullptr);
            std::string refused;
            // hop is 0 for the original request, so exactly kMaxRedirectHops redirects can be
            // followed before the next one is refused.
            if (!next) refused = location ? "redirect to another origin" : "redirect without a Location";
            else if (!mayCarrySecrets(*next)) refused = "redirect to a transport not allowed";
            else if (hop >= detail::kMaxRedirectHops) refused = "too many redirects";
            if (!refused.empty())
                throw HttpFailure(HttpFailureKind::badResponse, method, url, response.statusCode, std::nullopt, refused);
            // A POST answered with 302 continues as GET without body or progress callbacks, while
            // 307 sends the same body again. withBody is never set back, so later hops stay
            // without a body.
            if (!detail::redirectKeepsMethod(unsigned(response.statusCode), hopMethod)) {
                hopMethod = "GET";
                withBody = false;
            }
            hopUrl = std::move(*next);
        }
    } catch (const HttpFailure& f) {
        failure = f;
    }
    util::debugLog("ERROR[" + (failure->status ? std::to_string(*failure->status) : std::string("null")) + "](" +
                   failureKindName(failure->kind) + ") -> " + failure->url);
    util::debugLog("ERROR->Response->Data: " +
                   (failure->responseText ? maskedAnswer(*failure->responseText) : std::string("null")));
    throw *failure;
}

// secret is false here, but a request that gets a token is still restricted, because send looks
// for the authorization header too.
core::Task<HttpResponse> DefaultHttpClient::get(std::string url) {
    return send("GET", std::move(url), std::nullopt, {}, false, nullptr);
}

core::Task<HttpResponse> DefaultHttpClient::post(std::string url, PostOptions options) {
    return send("POST", std::move(url), std::move(options.body), std::move(options.headers), options.secret, nullptr);
}

core::Task<HttpResponse> DefaultHttpClient::patch(std::string url, Json body) {
    return send("PATCH", std::move(url), std::move(body), {}, false, nullptr);
}

core::Task<HttpResponse> DefaultHttpClient::del(std::string url) {
    return send("DELETE", std::move(url), std::nullopt, {}, false, nullptr);
}

// A coroutine itself, unlike the forwarding calls above: send receives just a pointer to options,
// which would dangle if its task were returned directly.
core::Task<HttpResponse> DefaultHttpClient::multipartRequest(std::string url, MultipartOptions options) {
    // The options live in this frame until the answer came, so the progress callbacks stay valid.
    auto sending = send("POST", std::move(url), std::nullopt, {}, options.secret, &options);
    HttpResponse r = co_await sending;
    co_return r;
}

}  // namespace pyrane::client
