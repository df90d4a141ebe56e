/*
 * Exercises the chat service against a real loopback WebSocket server: how addresses are built,
 * how chats share one connection, and how failures reach listeners. A message goes through the
 * service to the server, whose echo names the path of the connection it came over, and returns to
 * a listener that collects frames, errors and the end of the stream. Host and token live in the
 * shared HTTP client, so tests redirect the same service by changing them. Nothing arrives unless
 * the test keeps the main context running.
 */
#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "pyrane/service/chat.hpp"
#include "recording_client.hpp"

using namespace pyrane;
using client::Json;

namespace {

// Collects what one listener is told. The callbacks hold its address, so it must stay in place for
// as long as they can be called.
struct Received {
    std::vector<std::string> frames;
    std::vector<std::string> errors;
    bool done = false;
    service::ChatListener listener() {
        return {[this](const std::string& f) { frames.push_back(f); },
                [this](std::exception_ptr e) { errors.push_back(core::describe(e)); }, [this] { done = true; }};
    }
};

struct ChatTest : ::testing::Test {
    fake::Server server;
    std::shared_ptr<fake::RecordingClient> http = std::make_shared<fake::RecordingClient>();
    std::shared_ptr<service::DefaultChatService> chat = std::make_shared<service::DefaultChatService>(http);
    ChatTest() {
        http->host = server.base();
        // Echoes the text with the path of the connection, so "hello" on chat 5 returns as
        // "re:hello@/api/v1/chat/assistant/5" and shows which connection carried it.
        server.onChat = [](fake::Socket& s, const std::string& text) {
            return std::vector<std::string>{"re:" + text + "@" + s.path};
        };
    }
};

TEST_F(ChatTest, AddressesFollowTheBaseUrl) {
    struct Case {
        std::string host;
        std::optional<std::string> token;
        std::string chatId;
        std::string url;
    };
    // https becomes wss and http becomes ws, the default port is written out, and a path in the
    // base address is dropped. The token becomes a query parameter. A slash inside a chat id is
    // encoded as %2F, so it can't add a path segment.
    const Case cases[] = {
        {"https://chat.example.pl", std::nullopt, "0", "wss://chat.example.pl:443/api/v1/chat/assistant/0"},
        {"http://127.0.0.1:8084/base/path", std::nullopt, "0", "ws://127.0.0.1:8084/api/v1/chat/assistant/0"},
        {"http://127.0.0.1:8084", "a.b.c", "5", "ws://127.0.0.1:8084/api/v1/chat/assistant/5?access_token=a.b.c"},
        {"http://[::1]:9", std::nullopt, "x/y", "ws://[::1]:9/api/v1/chat/assistant/x%2Fy"},
    };
    for (const auto& c : cases) {
        // Host and token are read on each call, so one service instance serves every case.
        http->host = c.host;
        http->accessToken = c.token;
        EXPECT_EQ(fake::await(chat->buildWebSocketUri(c.chatId)), c.url);
    }
    // A host that can't be read as an address throws, so no half-built address is returned.
    http->host = "::nonsense";
    EXPECT_THROW(fake::await(chat->buildWebSocketUri("1")), client::HttpFailure);
}

TEST_F(ChatTest, OneConnectionCarriesEveryChatUntilTheServerClosesIt) {
    http->accessToken = "tok";
    Received first, second;
    chat->onMessage("5", "hello").listen(first.listener());
    // The first echo has to arrive before the second listener joins; otherwise the second could
    // see it too and the frame lists below would differ.
    ASSERT_TRUE(fake::runUntil([&] { return !first.frames.empty(); }));
    chat->onMessage("7", "again").listen(second.listener());
    ASSERT_TRUE(fake::runUntil([&] { return second.frames.size() == 1; }));
    // The message for chat 7 reuses the open connection, whose path still names chat 5.
    ASSERT_EQ(server.sockets.size(), 1u);
    EXPECT_EQ(server.sockets[0].path, "/api/v1/chat/assistant/5");
    EXPECT_EQ(server.sockets[0].query, "access_token=tok");
    EXPECT_EQ(server.sockets[0].received, (std::vector<std::string>{"hello", "again"}));
    // Every listener of the connection sees every frame that arrives while it listens.
    EXPECT_EQ(first.frames, (std::vector<std::string>{"re:hello@/api/v1/chat/assistant/5", "re:again@/api/v1/chat/assistant/5"}));
    EXPECT_EQ(second.frames, (std::vector<std::string>{"re:again@/api/v1/chat/assistant/5"}));

    // Closing from the server side ends both listeners, since they share the connection.
    soup_websocket_connection_close(server.sockets[0].connection, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    ASSERT_TRUE(fake::runUntil([&] { return first.done && second.done; }));
    Received third;
    chat->onMessage("7", "back").listen(third.listener());
    ASSERT_TRUE(fake::runUntil([&] { return !third.frames.empty(); }));
    // The server keeps closed sockets in its list, so the new connection is at index 1. Its path
    // names chat 7, because that chat's message opened it.
    ASSERT_EQ(server.sockets.size(), 2u);
    EXPECT_EQ(server.sockets[1].path, "/api/v1/chat/assistant/7");
    EXPECT_EQ(chat->connectionsOpened(), 2);
    EXPECT_TRUE(third.errors.empty());
}

TEST_F(ChatTest, FailuresReachTheListenerAndTheNextMessageTriesAgain) {
    int closedPort;
    {
        // Borrows a free port from a short-lived server; once that is destroyed nothing listens
        // there and connecting fails.
        fake::Server gone;
        closedPort = gone.port();
    }
    http->host = "http://127.0.0.1:" + std::to_string(closedPort);
    http->accessToken = "secret-token";
    Received failed;
    chat->onMessage("1", "hi").listen(failed.listener());
    // done is also set after an error, so a failed stream still ends.
    ASSERT_TRUE(fake::runUntil([&] { return failed.done; }));
    ASSERT_EQ(failed.errors.size(), 1u);
    // The token is part of the connection address, so the error text must not repeat that address
    // unmasked.
    EXPECT_EQ(failed.errors[0].find("secret-token"), std::string::npos) << failed.errors[0];

    // Plain http to a host that isn't loopback is refused while a token is set, before any name
    // lookup.
    http->host = "http://example.invalid";
    Received insecure;
    chat->onMessage("1", "hi").listen(insecure.listener());
    ASSERT_TRUE(fake::runUntil([&] { return insecure.done; }));
    ASSERT_EQ(insecure.errors.size(), 1u);
    EXPECT_NE(insecure.errors[0].find("insecureTransport"), std::string::npos);

    http->host = server.base();
    Received ok;
    chat->onMessage("1", "hi").listen(ok.listener());
    ASSERT_TRUE(fake::runUntil([&] { return !ok.frames.empty(); }));

    // A frame above the limit ends the connection; the next message opens another.
    server.onChat = [](fake::Socket&, const std::string&) { return std::vector<std::string>{std::string((1 << 20) + 10, 'x')}; };
    // The answer is 1,048,576 + 10 = 1,048,586 bytes long. The listener gets the end of the stream
    // but no part of the frame.
    Received big;
    chat->onMessage("1", "big").listen(big.listener());
    ASSERT_TRUE(fake::runUntil([&] { return big.done; }));
    EXPECT_TRUE(big.frames.empty());
}

TEST(ChatMessageTest, FramesReadWithAnOptionalText) {
    auto m = model::ZarimChatMessage::fromJson(
        Json::parse(R"({"id":"r1","type":"t","authorId":"bot","createAt":"2024-01-02T03:04:05Z","text":null,"streamId":"s"})"));
    // A null text reads as an empty string and is written back as one, and the time gains
    // milliseconds, so the output differs from the input though both read as equal messages.
    EXPECT_EQ(m.text, "");
    EXPECT_EQ(m.toJson().dump(),
              R"({"id":"r1","type":"t","authorId":"bot","createAt":"2024-01-02T03:04:05.000Z","text":"","streamId":"s"})");
    EXPECT_EQ(model::ZarimChatMessage::fromJson(m.toJson()), m);
    EXPECT_THROW(model::ZarimChatMessage::fromJson(Json{{"id", "r1"}}), model::DecodeError);
}

}  // namespace
