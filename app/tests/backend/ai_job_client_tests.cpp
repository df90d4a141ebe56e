// The AI job protocol against the loopback fake: submit, 800 ms polls, lost jobs, cancels, bad
// answers, all in virtual time.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pyrane/testing/glib_pump.hpp"
#include "pyrane/util/log.hpp"
#include "service/account/backend_config.hpp"
#include "service/ai/ai_job_client.hpp"
#include "tests/support/fake_backend.hpp"

using namespace pyrane;
using namespace std::chrono_literals;
using fake_backend::FakeBackend;
using fake_backend::Step;
using talvo::service::account::AuthToken;
using talvo::service::ai::AiCancelToken;
using talvo::service::ai::AiJobClient;
using talvo::service::ai::Json;

namespace {

// Runs the AI job client against a scripted loopback backend and checks what each job ends with,
// what it sent and how long it waited. A test scripts the submit and poll answers, then starts a
// run, which posts the body, waits, polls the job's path and hands the chosen payload field to a
// parser. The fixture owns the virtual clock, so waits cost no real time, and pumps the loop until
// the task is done. The base URL and the auth token are process-wide state, so the fixture sets
// the URL for each test and clears both afterwards.
struct JobTest : ::testing::Test {
    // The loop has to be declared before the scope that installs it: members are destroyed in
    // reverse, so the scope ends while the loop still exists.
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    FakeBackend backend;
    AiJobClient client;
    // These records add up over the whole test, since run() doesn't reset them between calls.
    std::vector<std::pair<double, std::string>> progress;
    int parsed = 0;
    std::optional<Json> parsedWith;

    // The slash added at the end makes the tests also cover its removal: the logged targets are
    // still "/ai/transcribe", with a single slash.
    JobTest() { setenv("TALVO_BACKEND_URL", (backend.baseUrl() + "/").c_str(), 1); }
    ~JobTest() override {
        unsetenv("TALVO_BACKEND_URL");
        AuthToken::set(std::nullopt);
    }

    void submitAnswers(std::string jobId) {
        backend.script("POST", "/ai/transcribe", {Step{200, Json{{"job_id", jobId}}.dump()}});
    }

    // `step`: how far virtual time moves on each idle round of the pump.
    std::optional<std::string> run(std::optional<AiCancelToken> token = std::nullopt, int maxPolls = 6000,
                                   std::string field = "data", core::Duration step = 100ms) {
        // The body comes from a task that is already finished, so the virtual time a run takes is
        // spent on the submit, the waits and the polls.
        auto task = client.run<std::string>(
            [] { return core::Task<std::string>::fromValue(R"({"media":"a.mp4"})"); }, token, "/ai/transcribe",
            [this](double p, const std::string& s) { progress.emplace_back(p, s); },
            [this](const std::optional<Json>& payload) -> std::optional<std::string> {
                // Counting calls tells a parser that was handed no payload from one that was never
                // called; both make the run end with none.
                ++parsed;
                parsedWith = payload;
                if (!payload) return std::nullopt;
                return payload->dump();
            },
            maxPolls, field);
        EXPECT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }, 20s, step,
                                               [&] { return backend.settled(); }));
        // Reading the result is allowed only once the task is done. Many tests expect none, so it
        // is the failed expectation above, not this value, that reveals a run that got stuck.
        return task.done() ? task.result() : std::nullopt;
    }
};

Step state(Json j) { return Step{200, j.dump()}; }

// Each case scripts the poll answers for one job and states the result, the error code and the
// exact number of polls. A script shorter than the run repeats its last answer: the maxPolls case
// lists one "queued" state and still gets four polls. In the lost case the answers are 404, 404,
// 500, 404, 404, 404, so two 404s before another status don't end the run, and the completed state
// after them is never fetched.
TEST_F(JobTest, HowARunEnds) {
    struct Case {
        const char* name;
        std::vector<Step> polls;
        std::optional<std::string> result;
        std::optional<std::string> lastError;
        // Polls expected for this case alone; a higher number means the run went on after it
        // should have ended.
        std::size_t pollCount;
        std::string field = "data";
        int maxPolls = 8;
    };
    std::vector<Case> cases = {
        {"completed", {state({{"status", "running"}, {"progress", 0.5}}), state({{"status", "completed"}, {"data", {1}}})},
         "[1]", std::nullopt, 2},
        {"cut plan field", {state({{"status", "completed"}, {"result", "r"}, {"data", "d"}})}, "\"r\"", std::nullopt, 1,
         "result"},
        {"failed", {state({{"status", "failed"}, {"error", "no_audio"}})}, std::nullopt, "no_audio", 1},
        {"cancelled by the backend", {state({{"status", "cancelled"}})}, std::nullopt, std::nullopt, 1},
        {"lost at the sixth poll", {Step{404}, Step{404}, Step{500}, Step{404}, Step{404}, Step{404}, state({{"status", "completed"}})},
         std::nullopt, "job_lost", 6},
        {"bad answers keep polling",
         {Step{200, "not json"}, Step{200, "\"text\""}, Step{200, "{\"status\":\"\xff\"}"}, Step{.status = 200, .closeMidBody = true},
          state({{"status", "completed"}, {"data", "ok"}})},
         "\"ok\"", std::nullopt, 5},
        {"text progress ends with none", {state({{"status", "running"}, {"progress", "50%"}})}, std::nullopt, std::nullopt, 1},
        {"stage of the wrong type", {state({{"status", "running"}, {"stage", 3}})}, std::nullopt, std::nullopt, 1},
        {"still running until maxPolls", {state({{"status", "queued"}})}, std::nullopt, std::nullopt, 4, "data", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        submitAnswers("j1");
        backend.script("GET", "/ai/jobs/j1", c.polls);
        // All cases share one job path and the fake's log keeps growing, so only the difference
        // from this count belongs to the current case.
        std::size_t before = backend.count("GET", "/ai/jobs/j1");
        // A leftover error must not survive into the next run: the completed case expects none
        // here although the field starts as "stale".
        client.lastError = "stale";
        EXPECT_EQ(run(std::nullopt, c.maxPolls, c.field), c.result);
        EXPECT_EQ(client.lastError, c.lastError);
        EXPECT_EQ(backend.count("GET", "/ai/jobs/j1") - before, c.pollCount);
    }
}

// Three polls give three progress calls, the completed answer included. An integer 1 is read as
// 1.0, while a null progress becomes 0.0 and an absent stage becomes an empty string.
TEST_F(JobTest, ProgressAndMissingPayload) {
    submitAnswers("j2");
    backend.script("GET", "/ai/jobs/j2",
                   {state({{"status", "running"}, {"progress", 1}, {"stage", "asr"}}),
                    state({{"status", "running"}, {"progress", nullptr}}), state({{"status", "completed"}})});
    EXPECT_EQ(run(), std::nullopt);
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress[0], std::make_pair(1.0, std::string("asr")));
    EXPECT_EQ(progress[1], std::make_pair(0.0, std::string()));
    EXPECT_EQ(parsed, 1);  // the parser sees the missing payload as none
    EXPECT_FALSE(parsedWith.has_value());
}

// The wait comes before each poll, the first one too, so two polls take at least 2 x 800 = 1600
// ms. The upper bound lies below the 2400 ms that a third wait would need.
TEST_F(JobTest, PollsEvery800msOfVirtualTime) {
    submitAnswers("j3");
    backend.script("GET", "/ai/jobs/j3", {state({{"status", "running"}}), state({{"status", "completed"}, {"data", 1}})});
    auto start = vloop.now();
    // The small step keeps the clock from running far past each deadline, which would blur the
    // upper bound.
    run(std::nullopt, 6000, "data", 10ms);
    EXPECT_GE(vloop.now() - start, 1600ms);
    EXPECT_LT(vloop.now() - start, 2000ms);
}

// Without a usable string id there is nothing to poll, so the run ends with none and leaves no
// error code. The 500 case carries a valid id on purpose: the status alone decides that it is not
// used.
TEST_F(JobTest, NoJobIdMeansNoPolls) {
    struct Case {
        const char* name;
        Step submit;
    } cases[] = {
        {"non-2xx", Step{500, R"({"job_id":"x"})"}},
        {"no id", Step{200, R"({"id":"x"})"}},
        {"id of the wrong type", Step{200, R"({"job_id":7})"}},
        {"not JSON", Step{200, "<html>"}},
        {"closed", Step{.status = 200, .closeAfterHead = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.script("POST", "/ai/transcribe", {c.submit});
        EXPECT_EQ(run(), std::nullopt);
        EXPECT_EQ(client.lastError, std::nullopt);
    }
    // Nothing listens on this port, so here the connection itself fails instead of the answer
    // being bad.
    setenv("TALVO_BACKEND_URL", ("http://127.0.0.1:" + std::to_string(fake_backend::closedPort())).c_str(), 1);
    EXPECT_EQ(run(), std::nullopt);
    // The log covers every case above, and a single GET in it would mean that a poll was made
    // without a job.
    for (const auto& r : backend.log()) EXPECT_EQ(r.method, "POST") << r.target;
}

// A cancel doesn't stop the submit, because the backend's cancel path needs the id that the submit
// returns. The run then skips its first wait and sends the cancel without polling.
TEST_F(JobTest, ATokenFiredBeforeRunStillSubmitsThenCancels) {
    submitAnswers("j4");
    backend.script("GET", "/ai/jobs/j4", {state({{"status", "running"}})});
    backend.script("POST", "/ai/jobs/j4/cancel", {Step{200, "{}"}});
    AiCancelToken token;
    token.cancel();
    // A second cancel changes nothing: the log below holds just one cancel request.
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    auto start = vloop.now();
    EXPECT_EQ(run(token, 6000, "data", 10ms), std::nullopt);
    EXPECT_LT(vloop.now() - start, 800ms);  // the first wait ended at once
    auto log = backend.log();
    // Two entries leave no room for a poll, even though an answer for one is scripted.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/ai/transcribe");
    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(log[1].target, "/ai/jobs/j4/cancel");
    EXPECT_EQ(client.lastError, std::nullopt);
}

// The run is started directly rather than through the fixture's helper, because the helper pumps
// to the end and the test has to act in between. The parser would return 1, so a result of none
// shows that it was not used.
TEST_F(JobTest, ACancelDuringTheWaitEndsItAtOnce) {
    submitAnswers("j5");
    backend.script("GET", "/ai/jobs/j5", {state({{"status", "running"}})});
    backend.script("POST", "/ai/jobs/j5/cancel", {Step{.neverAnswer = true}});
    AiCancelToken token;
    auto task = client.run<int>([] { return core::Task<std::string>::fromValue("{}"); }, token, "/ai/transcribe",
                                [](double, const std::string&) {}, [](const std::optional<Json>&) { return 1; });
    // Stopping at the second GET proves that the job was being polled normally before the cancel.
    ASSERT_TRUE(pyrane::testing::pumpUntil(
        vloop, [&] { return backend.count("GET", "/ai/jobs/j5") == 2; }, 20s, 50ms, [&] { return backend.settled(); }));
    token.cancel();
    // The cancel's answer never comes: its 5 s limit still ends the run.
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }, 20s, 100ms,
                                           [&] { return backend.settled(); }));
    EXPECT_EQ(task.result(), std::nullopt);
    // The unanswered cancel is given up, not sent again.
    EXPECT_EQ(backend.count("POST", "/ai/jobs/j5/cancel"), 1u);
}

// The id holds a slash, a space and a question mark. Sent raw, the slash would split the path and
// the question mark would start a query, so they have to travel as %2F, %20 and %3F.
TEST_F(JobTest, JobIdIsOnePathSegmentAndTheTokenRidesAlong) {
    AuthToken::set("tok+en");
    submitAnswers("a/b c?d");
    backend.script("GET", "/ai/jobs/a%2Fb%20c%3Fd", {state({{"status", "completed"}, {"data", 2}})});
    EXPECT_EQ(run(), "2");
    auto log = backend.log();
    ASSERT_EQ(log.size(), 2u) << log[1].target;
    EXPECT_EQ(log[1].target, "/ai/jobs/a%2Fb%20c%3Fd");
    // The submit and the poll both carry the token, and the plus sign stays as it is in a header.
    for (const auto& r : log) EXPECT_EQ(r.headers.at("authorization"), "Bearer tok+en");
    EXPECT_EQ(log[0].headers.at("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(log[0].body, R"({"media":"a.mp4"})");
}

// The fake is also reached over plain HTTP, but on loopback; a remote host must not get the token
// unencrypted. Both the job submit and the single request are refused, and both end with none.
TEST_F(JobTest, PlainHttpToARemoteHostIsRefusedWithOneLine) {
    std::vector<std::string> lines;
    auto previous = util::setLogSink([&](const std::string& line) { lines.push_back(line); });
    AuthToken::set("secret-token");
    setenv("TALVO_BACKEND_URL", "http://192.0.2.1:8000", 1);
    EXPECT_EQ(run(), std::nullopt);
    auto task = AiJobClient::requestJson("/ai/frames/plan");
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }));
    EXPECT_EQ(task.result(), std::nullopt);
    util::setLogSink(previous);
    // One line for each of the two requests: a refusal is neither silent nor logged twice.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("http://192.0.2.1:8000/ai/transcribe"), std::string::npos);
    // The line names the URL that was refused but must not leak the token.
    for (const auto& l : lines) EXPECT_EQ(l.find("secret-token"), std::string::npos);
}

// A request without a body goes out as GET and one with a body as POST. The three GET answers are
// used up in order: the 200 is parsed, the 500 gives none although its body is valid JSON, and the
// broken body gives none too. The 201 shows that success is not limited to 200.
TEST_F(JobTest, RequestJson) {
    backend.script("GET", "/ai/frames/plan", {Step{200, R"({"n":1})"}, Step{500, R"({"n":2})"}, Step{200, "{bad"}});
    backend.script("POST", "/ai/frames/pick", {Step{201, "[3]"}});
    auto ask = [&](std::string path, std::optional<Json> body) {
        auto task = AiJobClient::requestJson(path, body);
        EXPECT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }));
        return task.result();
    };
    EXPECT_EQ(ask("/ai/frames/plan", std::nullopt), Json({{"n", 1}}));
    EXPECT_EQ(ask("/ai/frames/plan", std::nullopt), std::nullopt);
    EXPECT_EQ(ask("/ai/frames/plan", std::nullopt), std::nullopt);
    EXPECT_EQ(ask("/ai/frames/pick", Json{{"k", "v"}}), Json::array({3}));
    auto log = backend.log();
    EXPECT_EQ(log.back().method, "POST");
    EXPECT_EQ(log.back().body, R"({"k":"v"})");
}

// Two codes share the key for a missing engine. An unknown code, no code at all and "Upload" with
// a capital letter fall back to the general key, so matching is case-sensitive.
TEST(TranscribeFailureKey, Table) {
    std::pair<std::optional<std::string>, const char*> cases[] = {
        {"no_audio", "transcribe_failed_no_audio"},
        {"ffmpeg", "transcribe_failed_ffmpeg"},
        {"engine_unavailable", "transcribe_failed_whisper_missing"},
        {"whisper_missing", "transcribe_failed_whisper_missing"},
        {"upload_too_large", "ai_upload_too_large"},
        {"upload_offline", "ai_upload_offline"},
        {"upload", "ai_upload_failed"},
        {"job_lost", "transcribe_failed_job_lost"},
        {"unsupported", "transcribe_unsupported"},
        {"backend", "transcribe_failed"},
        {"Upload", "transcribe_failed"},
        {std::nullopt, "transcribe_failed"},
    };
    for (const auto& [code, key] : cases) EXPECT_EQ(talvo::service::ai::transcribeFailureKey(code), key);
}

}  // namespace
