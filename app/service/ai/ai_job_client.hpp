#pragma once
// Long AI tasks run on the backend as jobs: submitted once, polled every 800 ms, cancelled on
// request, read when complete. Nothing here throws to its caller: failures end as none.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/client/http/run_client.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/util/json.hpp"

namespace talvo::service::ai {

using pyrane::util::Json;
using namespace std::chrono_literals;

// A one-shot cancel signal shared by every call of one AI operation.
class AiCancelToken {
public:
    AiCancelToken();
    void cancel() const;
    bool isCancelled() const;
    pyrane::core::Task<> whenCancelled() const;
    // Copies share one signal; a new token is another.
    bool sameAs(const AiCancelToken& other) const { return state_ == other.state_; }

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Waits `delay`, ending at once when the token fires; answers whether it fired.
pyrane::core::Task<bool> waitUnlessCancelled(std::optional<AiCancelToken> token, pyrane::core::Duration delay);

inline constexpr pyrane::core::Duration kPollInterval = 800ms;
inline constexpr pyrane::core::Duration kConnectLimit = 6s;

// What the job protocol learned, before the caller's parser looks at the payload.
struct JobOutcome {
    bool completed = false;
    std::optional<Json> payload;
};

class AiJobClient {
public:
    using BodyBuilder = std::function<pyrane::core::Task<std::string>()>;
    using ProgressFn = std::function<void(double progress, const std::string& stage)>;

    // The failure code of the last run, or none.
    std::optional<std::string> lastError;

    template <class T>
    pyrane::core::Task<std::optional<T>> run(BodyBuilder body, std::optional<AiCancelToken> token, std::string path,
                                             ProgressFn progress,
                                             std::function<std::optional<T>(const std::optional<Json>&)> parse,
                                             int maxPolls = 6000, std::string payloadField = "data") {
        auto running = runJob(std::move(body), std::move(token), std::move(path), std::move(progress), maxPolls,
                              std::move(payloadField));
        JobOutcome outcome = co_await running;
        if (!outcome.completed) co_return std::nullopt;
        try {
            co_return parse(outcome.payload);
        } catch (const std::exception&) {
            // A payload of the wrong shape is no result.
            co_return std::nullopt;
        }
    }

    // The protocol without the parser; `run` is this plus the parse.
    pyrane::core::Task<JobOutcome> runJob(BodyBuilder body, std::optional<AiCancelToken> token, std::string path,
                                          ProgressFn progress, int maxPolls = 6000, std::string payloadField = "data");

    // One JSON request below the base URL: GET without a body, POST with one. The decoded answer of
    // a 2xx, else none.
    static pyrane::core::Task<std::optional<Json>> requestJson(std::string path, std::optional<Json> body = std::nullopt);
};

// Asks the backend to cancel a job; returns when the answer came or failed; never fails.
pyrane::core::Task<> requestJobCancel(pyrane::client::http::RunClient& client, std::string baseUrl, std::string jobId);

// The message key of a transcription failure code.
std::string transcribeFailureKey(const std::optional<std::string>& code);

// Builds the request headers of a backend call: JSON content, the bearer token when signed in.
pyrane::client::Headers backendHeaders();

// The one diagnostic line of a request the transport would not send.
void logRefused(const pyrane::client::http::RunAnswer& answer, const std::string& url);

}  // namespace talvo::service::ai
