// The frame stream against the loopback fake's WebSocket handler: the window of six, progress,
// every way a conversation goes wrong, and its four time limits in virtual time.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include "pyrane/testing/glib_pump.hpp"
#include "service/account/backend_config.hpp"
#include "service/ai/frame_stream_api.hpp"
#include "tests/support/fake_backend.hpp"
#include "test_paths.hpp"

using namespace pyrane;
using namespace std::chrono_literals;
using fake_backend::FakeBackend;
using fake_backend::SocketOut;
using fake_backend::SocketStep;
using fake_backend::text;
using talvo::media::Frame;
using talvo::service::account::AuthToken;
using talvo::service::ai::AiCancelToken;
using talvo::service::ai::FrameStreamApi;
using talvo::service::ai::Json;

namespace {

// Plays scripted WebSocket conversations against FrameStreamApi::stream and checks the messages
// the fake received, the progress values and the final session id. A script is a list of steps:
// each waits for a number of client messages, sends its answers and may end the connection. acking
// builds a good conversation, start launches the stream, and finish pumps until it ends. Time
// limits run on the virtual loop and move with vloop.advance, while the socket traffic itself
// needs pumping. The base address and the token are process-wide, so a test sets them before
// start.
const char* kPath = "/ai/frames/stream";

SocketOut ack() { return text(R"({"type":"ack"})"); }

// A backend that holds its acks until the window is full, then acks one frame per frame received,
// and answers "done" with `after`.
std::vector<SocketStep> acking(std::size_t n, std::vector<SocketOut> after) {
    // The first step answers the client's start message with the session id that a successful
    // stream returns.
    std::vector<SocketStep> steps{{1, {text(R"({"type":"session","session_id":"fs-1"})")}}};
    std::size_t window = std::min<std::size_t>(n, 6);
    // For ten frames the window is 6. One ack follows the sixth frame, four more follow frames 7
    // to 10, and the step after the loop sends the last five at once: 1 + 4 + 5 = 10. For three
    // frames the loop does nothing and the sum is 1 + 2.
    steps.push_back({window, {ack()}});
    for (std::size_t i = window; i < n; ++i) steps.push_back({1, {ack()}});
    // Waits for no message, so these acks go out straight after the previous step. It needs n to
    // be at least 1, because window - 1 would wrap round to a huge count for 0.
    steps.push_back({0, std::vector<SocketOut>(window - 1, ack())});
    steps.push_back({1, std::move(after)});
    return steps;
}

std::vector<SocketOut> finishing() { return {text(R"({"type":"complete"})")}; }

struct FrameStreamTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    FakeBackend backend;
    std::filesystem::path dir;
    std::vector<double> progress;

    FrameStreamTest() {
        setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
        char pattern[] = "/tmp/talvo_frames_XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~FrameStreamTest() override {
        unsetenv("TALVO_BACKEND_URL");
        AuthToken::set(std::nullopt);
        std::filesystem::remove_all(dir);
    }

    // Each index gives other bytes and another length, 10 for frame 0 and 17 for frame 1, so
    // swapped or shortened frames show up. The zero bytes in the middle catch code that treats the
    // data as a C string.
    static std::string jpegBytes(std::size_t i) { return "\xff\xd8jpeg " + std::to_string(i) + std::string(i * 7, '\0') + "\xff\xd9"; }

    std::vector<Frame> frames(std::size_t n) {
        std::vector<Frame> out;
        for (std::size_t i = 0; i < n; ++i) {
            auto path = dir / ("f" + std::to_string(i) + ".jpg");
            std::ofstream(path, std::ios::binary) << jpegBytes(i);
            // Times such as 0.25, 0.75 and 1.25 are exact in binary, so their JSON text can be
            // compared literally.
            out.push_back({path.string(), 0.5 * double(i) + 0.25});
        }
        return out;
    }

    core::Task<std::optional<std::string>> start(std::vector<Frame> list, AiCancelToken token = {}) {
        // The callback writes to the fixture's vector, so values pile up over several streams in
        // one test unless they are cleared.
        return FrameStreamApi::stream(std::move(list), token, [this](double p) { progress.push_back(p); });
    }

    std::optional<std::string> finish(core::Task<std::optional<std::string>> task) {
        EXPECT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }));
        // A stream that never ends yields this marker, which equals neither none nor an expected
        // id, so the caller's comparison fails too.
        return task.done() ? task.result() : std::optional<std::string>("(not finished)");
    }

    std::size_t binariesLogged() {
        std::size_t n = 0;
        // Opcode 2 marks a binary message, and only frames go out as binary; the comparison adds 1
        // or 0.
        for (const auto& m : backend.socketLog()) n += m.opcode == 2;
        return n;
    }
    bool logged(const std::string& message) {
        for (const auto& m : backend.socketLog())
            if (m.opcode == 1 && m.data == message) return true;
        return false;
    }
    // Waits until the client has armed one more timer than `before`: it has taken the message.
    void untilNextWait(std::size_t before) {
        // The count passed in has to be read before the message is sent. Read later, it could
        // already include the new timer and this would wait in vain.
        ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return vloop.pending() > before; }));
    }
    // A limit runs out exactly: not a tick early, and at once when it is due.
    void expectLimit(core::Task<std::optional<std::string>>& task, core::Duration limit) {
        vloop.advance(limit - 100ms);
        // The condition never holds, so this pumps for its full 50 ms and gives a stream that ends
        // too early the chance to show it.
        pyrane::testing::pumpUntil(vloop, [] { return false; }, 50ms);
        EXPECT_FALSE(task.done());
        // The clock goes from 100 ms before the limit to 100 ms after it, so the end must fall
        // within that span.
        vloop.advance(200ms);
        EXPECT_EQ(finish(task), std::nullopt);
    }
};

TEST_F(FrameStreamTest, WindowOfSixThenOneFramePerAck) {
    // One count stays below the window of six and the other goes beyond it, so both ways of
    // filling the window are run.
    for (std::size_t n : {3u, 10u}) {
        SCOPED_TRACE(n);
        // A new fake for each count, because its log and its highest number of unacknowledged
        // frames must start from nothing.
        FakeBackend fresh;
        setenv("TALVO_BACKEND_URL", fresh.baseUrl().c_str(), 1);
        progress.clear();
        // Besides the normal messages this mixes in an unknown type, which must be skipped, and a
        // progress message without a value.
        std::vector<SocketOut> after{text(R"({"type":"progress","value":0.5})"), text(R"({"type":"hello"})"),
                                     text(R"({"type":"progress"})"), text(R"({"type":"complete"})")};
        fresh.scriptSocket(kPath, acking(n, after));
        auto list = frames(n);
        EXPECT_EQ(finish(start(list)), "fs-1");
        // The client's closing message may not have arrived yet, so the size is checked as a
        // minimum: one start, n frames and one done.
        auto log = fresh.socketLog();
        // start, n frames, done, then the client's close.
        ASSERT_GE(log.size(), n + 2);
        EXPECT_EQ(Json::parse(log[0].data), (Json{{"type", "start"}, {"total", n}}));
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& m = log[1 + i].data;
            ASSERT_EQ(log[1 + i].opcode, 2);
            // A frame message is a four-byte length with the highest byte first, then that many
            // bytes of JSON, then the image. For frame 0 the JSON takes 23 bytes, so the image
            // begins at offset 27. The cast to uint8_t comes first because a plain char may be
            // negative and would spoil the upper bits.
            std::size_t len = (std::size_t(uint8_t(m[0])) << 24) | (std::size_t(uint8_t(m[1])) << 16) |
                              (std::size_t(uint8_t(m[2])) << 8) | std::size_t(uint8_t(m[3]));
            EXPECT_EQ(m.substr(4, len), Json({{"time", list[i].time}, {"index", i}}).dump());
            EXPECT_EQ(m.substr(4 + len), jpegBytes(i));
        }
        EXPECT_EQ(log[1 + n].data, R"({"type":"done"})");
        // As the fake holds back its acks until the window is full, this shows both that six
        // frames go out without an ack and that a seventh does not.
        EXPECT_EQ(fresh.maxUnacknowledged(), std::min<std::size_t>(n, 6));
        // One report for each ack and one for each of the two progress messages. The unknown
        // message and the closing "complete" add none.
        ASSERT_EQ(progress.size(), n + 2);
        // The acks fill the first 0.3 of the range: with three frames they give 0.1, 0.2 and 0.3.
        for (std::size_t i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(progress[i], double(i + 1) / double(n) * 0.3);
        // The backend's own progress fills the rest: 0.3 + 0.5 * 0.7 = 0.65. The message without a
        // value counts as 1 and gives 1.0.
        EXPECT_DOUBLE_EQ(progress[n], 0.65);
        EXPECT_DOUBLE_EQ(progress[n + 1], 1.0);
    }
}

TEST_F(FrameStreamTest, AddressFollowsTheBaseUrlAndToken) {
    // The scheme follows the base, http to ws and https to wss, and a slash at the end of the base
    // is not doubled. In the token +, / and = are percent-encoded, since a bare + in a query is
    // often read as a space.
    struct Case {
        const char* base;
        std::optional<std::string> token;
        const char* url;
    } cases[] = {
        {"http://127.0.0.1:8000/", std::nullopt, "ws://127.0.0.1:8000/ai/frames/stream"},
        {"https://backend.example", std::nullopt, "wss://backend.example/ai/frames/stream"},
        {"https://backend.example", "a+b/c=", "wss://backend.example/ai/frames/stream?token=a%2Bb%2Fc%3D"},
    };
    for (const auto& c : cases) {
        setenv("TALVO_BACKEND_URL", c.base, 1);
        AuthToken::set(c.token);
        EXPECT_EQ(FrameStreamApi::streamUrl(), c.url);
    }
    // The token reaches the fake in the query.
    setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
    AuthToken::set("t=1");
    backend.scriptSocket(kPath, acking(1, finishing()));
    EXPECT_EQ(finish(start(frames(1))), "fs-1");
    // The token is part of the address of the opening request, so it is found in the request log
    // and not among the socket messages.
    EXPECT_EQ(backend.log().at(0).target, "/ai/frames/stream?token=t%3D1");
}

TEST_F(FrameStreamTest, EveryBadConversationEndsWithNone) {
    // One byte more than 1 MiB, 1048577 in all.
    std::string big((1u << 20) + 1, 'x');
    struct Case {
        const char* name;
        std::vector<SocketStep> steps;
    };
    // The cases follow the conversation: first bad answers to the start message, then trouble
    // while frames are sent, then failures after done. The last entry gets one more step below, so
    // new cases belong before it.
    std::vector<Case> cases = {
        {"wrong session type", {{1, {text(R"({"type":"sessions","session_id":"x"})")}}}},
        {"session id not a text", {{1, {text(R"({"type":"session","session_id":5})")}}}},
        {"session as binary", {{1, {SocketOut{R"({"type":"session","session_id":"x"})", true}}}}},
        {"session not JSON", {{1, {text("session")}}}},
        {"session a JSON list", {{1, {text(R"(["session"])")}}}},
        {"invalid UTF-8", {{1, {text("{\"type\":\"session\",\"session_id\":\"\xff\"}")}}}},
        {"error while sending", {{1, {text(R"({"type":"session","session_id":"x"})")}}, {1, {text(R"({"type":"error"})")}}}},
        {"binary while sending", {{1, {text(R"({"type":"session","session_id":"x"})")}}, {1, {SocketOut{"ack", true}}}}},
        {"close frame while sending",
         {{1, {text(R"({"type":"session","session_id":"x"})")}}, {1, {}, SocketStep::End::closeFrame}}},
        {"closed without a close frame",
         {{1, {text(R"({"type":"session","session_id":"x"})")}}, {1, {}, SocketStep::End::drop}}},
        {"oversized message", {{1, {text(R"({"type":"session","session_id":"x"})")}}, {1, {SocketOut{big, true}}}}},
        {"error after done", acking(2, {text(R"({"type":"progress","value":0.2})"), text(R"({"type":"error"})")})},
        {"dropped after done", acking(2, {text(R"({"type":"progress"})")})},
    };
    // Waits for no message, so the connection drops right after the progress message. It relies on
    // "dropped after done" being the last case.
    cases.back().steps.push_back({0, {}, SocketStep::End::drop});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.scriptSocket(kPath, c.steps);
        EXPECT_EQ(finish(start(frames(2))), std::nullopt);
    }
    // Exactly one connection for each case: a failed conversation is not tried again.
    EXPECT_EQ(backend.socketConnections(), cases.size());
}

TEST_F(FrameStreamTest, FailsWithoutTalkingWhenItCannot) {
    backend.scriptSocket(kPath, acking(1, finishing()));
    // No frames: no connection.
    EXPECT_EQ(finish(start({})), std::nullopt);
    EXPECT_EQ(backend.socketConnections(), 0u);
    // A frame file that cannot be read ends the stream before its frame goes out.
    auto list = frames(1);
    list[0].path = (dir / "missing.jpg").string();
    EXPECT_EQ(finish(start(list)), std::nullopt);
    // The missing file is noticed before anything is sent for it, so not even a frame with empty
    // content goes out.
    EXPECT_EQ(binariesLogged(), 0u);
    // A route that is no WebSocket, a port where nothing listens, plain ws to a remote host.
    for (std::string base : {backend.baseUrl() + "/elsewhere", "http://127.0.0.1:" + std::to_string(fake_backend::closedPort()),
                             std::string("http://192.0.2.1")}) {
        SCOPED_TRACE(base);
        setenv("TALVO_BACKEND_URL", base.c_str(), 1);
        EXPECT_EQ(finish(start(frames(1))), std::nullopt);
    }
}

TEST_F(FrameStreamTest, CancelWhileWaitingForAnAckClosesAtOnce) {
    // The script ends after the session answer, so no ack ever comes and the client stays in its
    // wait.
    backend.scriptSocket(kPath, {{1, {text(R"({"type":"session","session_id":"x"})")}}});
    AiCancelToken token;
    auto task = start(frames(3), token);
    // Three frames fit into the window, so once all have arrived the client has nothing left to
    // send and the cancel meets the wait for acks.
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return binariesLogged() == 3; }));
    token.cancel();
    // No virtual time passes: the cancel alone ends it.
    EXPECT_EQ(finish(task), std::nullopt);
    // The task may end before the fake has read the close, so the loop is pumped again until the
    // close is the last message logged.
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return backend.socketLog().back().opcode == 8; }));
    auto log = backend.socketLog();
    EXPECT_EQ(log.size(), 5u);  // start, three frames, the close: no cancel message
    EXPECT_EQ(log.back().data, "1005");  // a close frame without a code
}

TEST_F(FrameStreamTest, EachPhaseHasItsLimit) {
    std::string session = R"({"type":"session","session_id":"x"})";
    {
        SCOPED_TRACE("session answer");
        // An empty script takes the connection and the start message but never answers.
        backend.scriptSocket(kPath, {});
        auto task = start(frames(1));
        // The start message in the log shows that the connection is open, so the time that passes
        // from here counts against the session limit and not the open limit.
        ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return backend.socketLog().size() == 1; }));
        expectLimit(task, FrameStreamApi::kSessionLimit);
    }
    {
        SCOPED_TRACE("acks");
        backend.scriptSocket(kPath, {{1, {text(session)}}});
        auto task = start(frames(2));
        ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return binariesLogged() == 2; }));
        // An unknown message starts the wait again with the full limit.
        vloop.advance(100s);
        // By now 100 s of the wait are spent. If the unknown message did not start it afresh, the
        // stream would end 100 s too early and expectLimit would see it.
        std::size_t before = vloop.pending();
        backend.sendToSockets(text(R"({"type":"hello"})"));
        untilNextWait(before);
        expectLimit(task, FrameStreamApi::kAckLimit);
    }
    {
        SCOPED_TRACE("analysis");
        // With no answers after done, the frames are acknowledged and the stream is left waiting
        // for the analysis.
        backend.scriptSocket(kPath, acking(1, {}));
        auto task = start(frames(1));
        ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return logged(R"({"type":"done"})"); }));
        // This must stay below the analysis limit, or the stream would end here before the next
        // message could restart the wait.
        vloop.advance(1000s);
        std::size_t before = vloop.pending();
        backend.sendToSockets(text(R"({"type":"later"})"));
        untilNextWait(before);
        expectLimit(task, FrameStreamApi::kAnalysisLimit);
    }
}

TEST_F(FrameStreamTest, HttpsBaseStreamsOverVerifiedWss) {
    FakeBackend secure({.tls = true});
    secure.scriptSocket(kPath, acking(2, finishing()));
    setenv("TALVO_BACKEND_URL", secure.baseUrl().c_str(), 1);
    EXPECT_EQ(FrameStreamApi::streamUrl().substr(0, 6), "wss://");
    // The system's authorities do not know the fake's certificate: no socket.
    EXPECT_EQ(finish(start(frames(2))), std::nullopt);
    // The certificate is refused during the TLS handshake, before any WebSocket request, so the
    // fake counts no connection.
    EXPECT_EQ(secure.socketConnections(), 0u);
    // The call hands a reference to the test, which gives it back once the database has been set.
    GTlsDatabase* trusted = fake_backend::TestCa::shared().database();
    pyrane::client::http::RunClient::setTestTlsDatabase(trusted);
    g_object_unref(trusted);
    EXPECT_EQ(finish(start(frames(2))), "fs-1");
    // The setting belongs to the whole process, so it is taken back before the test ends. The
    // checks before it use EXPECT, which does not leave the test early.
    pyrane::client::http::RunClient::setTestTlsDatabase(nullptr);
    EXPECT_EQ(secure.socketConnections(), 1u);
}

TEST_F(FrameStreamTest, OpenLimitCoversTheHandshake) {
    fake_backend::SilentListener silent;
    setenv("TALVO_BACKEND_URL", ("http://127.0.0.1:" + std::to_string(silent.port())).c_str(), 1);
    auto task = start(frames(1));
    // Lets the connection attempt begin and its timer be armed. If the virtual clock moved first,
    // the limit would be counted from a later start.
    pyrane::testing::pumpUntil(vloop, [] { return false; }, 100ms);
    expectLimit(task, FrameStreamApi::kOpenLimit);
}

}  // namespace

namespace {

// The same ten-frame conversation with a peer that shares no code with the client or the fake.
TEST_F(FrameStreamTest, IndependentPeerAcceptsTenFrames) {
    const char* python = "/usr/bin/python3";
    // A non-zero status, from a missing interpreter or a failed import, skips the test and does
    // not fail it.
    if (std::system((std::string(python) + " -c 'import websockets' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "the system's Python has no websockets package";
    const std::string peer = std::string(talvo::test_paths::sourceDir()) + "/app/tests/backend/frame_peer.py";
    // The list must end with a null pointer, which is how the spawn call finds its end.
    const char* argv[] = {python, peer.c_str(), nullptr};
    GPid pid = 0;
    int out = -1;
    // With this flag GLib leaves the ended child to the caller, so waitpid below can collect its
    // exit status.
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                         nullptr, &pid, nullptr, &out, nullptr, nullptr));
    // The peer prints its port once it listens; the read waits on that event, not on a clock.
    FILE* lines = fdopen(out, "r");
    char port[32] = {};
    ASSERT_TRUE(fgets(port, sizeof port, lines));
    // strcspn gives the length up to the line break, so the port goes into the address without it.
    setenv("TALVO_BACKEND_URL", ("http://127.0.0.1:" + std::string(port, strcspn(port, "\n"))).c_str(), 1);
    EXPECT_EQ(finish(start(frames(10))), "peer-1");
    int status = 0;
    // Blocks until the peer exits by itself, which it is expected to do once the conversation is
    // over.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    fclose(lines);
    g_spawn_close_pid(pid);
    // The peer gives its own verdict through its exit status: a normal exit with 0 is required,
    // and an end by signal fails.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "peer status " << status;
    // The last report stays at 0.65, so a successful end does not add a final 1.0 of its own.
    EXPECT_DOUBLE_EQ(progress.back(), 0.65);
}

}  // namespace
