/*
 * Every request method packs its arguments into a Sent entry and hands it to take(), which stores
 * the entry, yields once to the loop and then asks the script for the response. A test sets the
 * script and the access token up front and reads the recorded entries afterwards.
 */
#pragma once
// An HttpClient that records what the services send and answers from a script, for tests on the
// virtual loop. It refuses nothing and logs nothing: the real client's behaviour is tested on its own.
#include <deque>
#include <functional>

#include "pyrane/client/http.hpp"

namespace fake {

// The constructor lets the plain verbs write just a method and a URL; the multipart options and
// the secret flag are filled in afterwards.
struct Sent {
    Sent(std::string m, std::string u, std::optional<pyrane::client::Json> b = std::nullopt,
         pyrane::client::Headers h = {})
        : method(std::move(m)), url(std::move(u)), body(std::move(b)), headers(std::move(h)) {}
    std::string method;
    std::string url;
    // Without a value when the call has no body, which differs from a body of JSON null.
    std::optional<pyrane::client::Json> body;
    pyrane::client::Headers headers;  // only the caller's extra headers
    pyrane::client::MultipartOptions multipart;
    bool secret = false;
};

class RecordingClient final : public pyrane::client::HttpClient {
public:
    using Answer = std::function<pyrane::client::HttpResponse(const Sent&)>;
    std::vector<Sent> sent;
    Answer answer = [](const Sent&) { return pyrane::client::HttpResponse{200, {}, "{}", false}; };

    pyrane::core::Task<pyrane::client::HttpResponse> get(std::string url) override { return take({"GET", url}); }
    pyrane::core::Task<pyrane::client::HttpResponse> post(std::string url, pyrane::client::PostOptions o) override {
        Sent s{"POST", url, o.body, o.headers};
        s.secret = o.secret;
        return take(std::move(s));
    }
    pyrane::core::Task<pyrane::client::HttpResponse> patch(std::string url, pyrane::client::Json body) override {
        return take({"PATCH", url, body});
    }
    pyrane::core::Task<pyrane::client::HttpResponse> del(std::string url) override { return take({"DELETE", url}); }
    // Recorded as a POST whose body stays unset; the content is found in the multipart member.
    pyrane::core::Task<pyrane::client::HttpResponse> multipartRequest(std::string url,
                                                                      pyrane::client::MultipartOptions o) override {
        Sent s{"POST", url};
        s.multipart = o;
        s.secret = o.secret;
        return take(std::move(s));
    }
    pyrane::core::Task<pyrane::client::Headers> headersBase(pyrane::client::Headers extra) override { co_return extra; }
    pyrane::core::Task<std::optional<std::string>> jwtAccessToken() override { co_return accessToken; }
    pyrane::core::Task<std::optional<std::string>> tokenType() override { co_return std::nullopt; }
    std::optional<std::string> accessToken;

    static pyrane::client::HttpResponse ok(std::string body) { return {200, {}, std::move(body), false}; }

private:
    // The entry is stored before the yield, so a test can see a request that has no response yet.
    // The script is read after it, so a change made meanwhile applies.
    pyrane::core::Task<pyrane::client::HttpResponse> take(Sent s) {
        sent.push_back(s);
        co_await pyrane::core::yieldToLoop();
        co_return answer(s);
    }
};

}  // namespace fake
