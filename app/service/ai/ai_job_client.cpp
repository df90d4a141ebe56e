/*
 * Runs a backend job from submission to result: runJob builds the body, posts it, then polls the
 * job's address until a final status, a cancel or the poll limit ends it. Requests here pass
 * through sendLogged, so one that the transport refuses leaves a log line. Copies of a cancel
 * token share one State, which is how a cancel made elsewhere reaches the wait between polls.
 * lastError belongs to the client object and is cleared when a run starts, so read it before the
 * next run and do not overlap runs on one object.
 */
#include "service/ai/ai_job_client.hpp"

#include "pyrane/util/log.hpp"
#include "service/account/backend_config.hpp"

namespace talvo::service::ai {

using pyrane::client::http::RunAnswer;
using pyrane::client::http::RunClient;
using pyrane::client::http::RunFailure;
using pyrane::client::http::RunRequest;
using pyrane::core::Completer;
using pyrane::core::Task;
using service::account::AuthToken;
using service::account::BackendConfig;

// Members are initialised in declaration order, and task is taken from completer, so completer has
// to stay first.
struct AiCancelToken::State {
    Completer<> completer;
    Task<> task = completer.task();
    bool fired = false;
};

AiCancelToken::AiCancelToken() : state_(std::make_shared<State>()) {}

void AiCancelToken::cancel() const {
    if (state_->fired) return;
    // Set before completing, so code woken by the completion already sees isCancelled() as true.
    // The check above makes repeated cancels do nothing.
    state_->fired = true;
    state_->completer.complete();
}

bool AiCancelToken::isCancelled() const { return state_->fired; }

Task<> AiCancelToken::whenCancelled() const { return state_->task; }

Task<bool> waitUnlessCancelled(std::optional<AiCancelToken> token, pyrane::core::Duration delay) {
    if (token && token->isCancelled()) co_return true;
    // Both callbacks hold a copy of this completer, and the one that runs first decides the
    // answer: false from the timer, true from the token. Without a token the timer alone ends the
    // wait.
    Completer<bool> first;
    auto timer = pyrane::core::loop().postDelayed(delay, [first] { first.complete(false); });
    if (token) token->whenCancelled().onComplete([first] { first.complete(true); });
    auto racing = first.task();
    bool fired = co_await racing;
    // Matters when the token won: the timer is still pending then and has no wait left to end.
    timer.cancel();
    co_return fired;
}

pyrane::client::Headers backendHeaders() {
    pyrane::client::Headers headers;
    AuthToken::applyTo(headers);
    return headers;
}

void logRefused(const RunAnswer& answer, const std::string& url) {
    if (answer.failure != RunFailure::insecure) return;
    // The address without its query: a token may ride there.
    pyrane::util::debugLog("backend request refused: plain http to a host other than loopback: " +
                           url.substr(0, url.find('?')));
}

namespace {

// Accepts any JSON value, not just objects, so runJob tests is_object() itself. Malformed text
// gives none instead of an exception.
std::optional<Json> decodeObjectOrAny(const std::string& text) {
    try {
        return Json::parse(text, nullptr, true, false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Task<RunAnswer> sendLogged(RunClient& client, RunRequest request) {
    // Copied first because the request is moved into send, while the log line needs the address
    // afterwards.
    std::string url = request.url;
    auto sending = client.send(std::move(request));
    RunAnswer answer = co_await sending;
    logRefused(answer, url);
    co_return answer;
}

}  // namespace

// The client is held by reference and must outlive the task. The job id is encoded so that a slash
// in it cannot split the path, and the answer is dropped, so a caller cannot tell whether the
// backend agreed.
Task<> requestJobCancel(RunClient& client, std::string baseUrl, std::string jobId) {
    RunRequest request{.method = "POST",
                       .url = baseUrl + "/ai/jobs/" + account::encodeUriComponent(jobId) + "/cancel",
                       .headers = backendHeaders(),
                       .headLimit = 5s};
    auto sending = sendLogged(client, std::move(request));
    co_await sending;
}

Task<JobOutcome> AiJobClient::runJob(BodyBuilder body, std::optional<AiCancelToken> token, std::string path,
                                     ProgressFn progress, int maxPolls, std::string payloadField) {
    lastError.reset();
    RunClient client({.connectLimit = kConnectLimit});
    std::string base = BackendConfig::baseUrl();
    std::string text;
    // Building the body can fail, for example when a frame file does not open. The run then ends
    // before anything is sent, with lastError still none.
    try {
        auto building = body();
        text = co_await building;
    } catch (const std::exception&) {
        co_return JobOutcome{};
    }
    RunRequest submit{.method = "POST", .url = base + path, .headers = backendHeaders(), .body = text, .headLimit = 15s};
    auto submitting = sendLogged(client, std::move(submit));
    RunAnswer answer = co_await submitting;
    std::string jobId;
    if (answer.ok())
        if (auto decoded = decodeObjectOrAny(answer.body); decoded && decoded->is_object())
            if (auto it = decoded->find("job_id"); it != decoded->end() && it->is_string()) jobId = it->get<std::string>();
    // An empty id covers every failed submission: no answer, a bad status, text that is not a JSON
    // object, or a "job_id" that is missing or not a string.
    if (jobId.empty()) co_return JobOutcome{};

    std::string pollUrl = base + "/ai/jobs/" + account::encodeUriComponent(jobId);
    int misses = 0;
    // Failed polls use up turns too. With the default of 6000 polls at 800 ms, the waits add up to
    // 4800 s, or 80 minutes, plus the time of the requests.
    for (int polls = 0; polls < maxPolls; ++polls) {
        auto waiting = waitUnlessCancelled(token, kPollInterval);
        bool cancelled = co_await waiting;
        // The token is tested again because it can fire between the end of the wait and this line.
        // A cancel during a poll request is acted on at the next turn, so a job that completes in
        // that very answer still delivers its result.
        if (cancelled || (token && token->isCancelled())) {
            auto cancelling = requestJobCancel(client, base, jobId);
            co_await cancelling;
            co_return JobOutcome{};
        }
        auto polling = sendLogged(client, {.url = pollUrl, .headers = backendHeaders(), .headLimit = 10s});
        RunAnswer poll = co_await polling;
        if (poll.failure == RunFailure::none && poll.status == 404) {
            // Three 404 answers in a row mean the job is gone. Any other outcome resets the count:
            // 404, 404, 500, 404 leaves misses at 1, and polling goes on.
            if (++misses >= 3) {
                lastError = "job_lost";
                co_return JobOutcome{};
            }
            continue;
        }
        misses = 0;
        if (!poll.ok()) continue;
        auto state = decodeObjectOrAny(poll.body);
        if (!state || !state->is_object()) continue;
        try {
            double value = 0;
            // A missing or null progress counts as 0, but one of another type ends the run. The
            // stage below follows the same rule with an empty string.
            if (auto it = state->find("progress"); it != state->end() && !it->is_null()) {
                if (!it->is_number()) co_return JobOutcome{};
                value = it->get<double>();
            }
            std::string stage;
            if (auto it = state->find("stage"); it != state->end() && !it->is_null()) {
                if (!it->is_string()) co_return JobOutcome{};
                stage = it->get<std::string>();
            }
            // Called before the status is read, so the final state is reported as well.
            if (progress) progress(value, stage);
            std::string status;
            if (auto it = state->find("status"); it != state->end() && it->is_string()) status = it->get<std::string>();
            if (status == "completed") {
                auto it = state->find(payloadField);
                // A completed job without the payload field is still completed, with no payload,
                // and the caller's parser decides what that means.
                co_return JobOutcome{true, it == state->end() ? std::nullopt : std::optional<Json>(*it)};
            }
            // Any other status, or none, leads to another poll.
            if (status == "failed" || status == "cancelled") {
                if (auto it = state->find("error"); it != state->end() && it->is_string())
                    lastError = it->get<std::string>();
                co_return JobOutcome{};
            }
        } catch (const std::exception&) {
            // A value of the wrong type in the state, or a failing progress callback.
            co_return JobOutcome{};
        }
    }
    co_return JobOutcome{};
}

Task<std::optional<Json>> AiJobClient::requestJson(std::string path, std::optional<Json> body) {
    RunClient client({.connectLimit = kConnectLimit});
    RunRequest request{.method = body ? "POST" : "GET",
                       .url = BackendConfig::baseUrl() + path,
                       .headers = backendHeaders(),
                       .headLimit = 10s};
    if (body) request.body = body->dump();
    auto sending = sendLogged(client, std::move(request));
    RunAnswer answer = co_await sending;
    if (!answer.ok()) co_return std::nullopt;
    // A JSON null in the body comes back as a value holding null, which differs from none.
    co_return decodeObjectOrAny(answer.body);
}

// runJob sets "job_lost" itself and passes on whatever error string the backend sends, so unknown
// codes are normal and get the general key, as does no code at all.
std::string transcribeFailureKey(const std::optional<std::string>& code) {
    static const std::pair<const char*, const char*> keys[] = {
        {"no_audio", "transcribe_failed_no_audio"},
        {"ffmpeg", "transcribe_failed_ffmpeg"},
        {"engine_unavailable", "transcribe_failed_whisper_missing"},
        {"whisper_missing", "transcribe_failed_whisper_missing"},
        {"upload_too_large", "ai_upload_too_large"},
        {"upload_offline", "ai_upload_offline"},
        {"upload", "ai_upload_failed"},
        {"job_lost", "transcribe_failed_job_lost"},
        {"unsupported", "transcribe_unsupported"},
    };
    if (code)
        for (const auto& [failure, key] : keys)
            if (*code == failure) return key;
    return "transcribe_failed";
}

}  // namespace talvo::service::ai
