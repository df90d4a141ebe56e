#pragma once
// The support chat: one WebSocket to the REST service's assistant, shared by the whole process.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/client/http.hpp"
#include "pyrane/model/codec.hpp"

typedef struct _SoupSession SoupSession;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;

namespace pyrane::model {

// One frame of an assistant reply.
struct ZarimChatMessage {
    std::string id;
    std::string type;
    std::string authorId;
    DateTime createAt;
    std::string text;  // absent or null reads as ""
    std::string streamId;
    static ZarimChatMessage fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const ZarimChatMessage&) const = default;
};

}  // namespace pyrane::model

namespace pyrane::service {

// The largest incoming frame accepted; a bigger one ends the connection.
inline constexpr std::size_t kMaxChatFrameBytes = std::size_t(1) << 20;

struct ChatListener {
    std::function<void(const std::string& frame)> onFrame;
    std::function<void(std::exception_ptr)> onError;
    std::function<void()> onDone;
};

class ChatSubscription {
public:
    ChatSubscription() = default;
    explicit ChatSubscription(std::shared_ptr<bool> active) : active_(std::move(active)) {}
    // Stops delivery; the connection stays open.
    void cancel() const {
        if (active_) *active_ = false;
    }
    bool active() const { return active_ && *active_; }

private:
    std::shared_ptr<bool> active_;
};

class DefaultChatService;

// The frames of the connection a message went over; it starts when listened to.
class ChatStream {
public:
    ChatStream(std::weak_ptr<DefaultChatService> service, std::string chatId, std::string text)
        : service_(std::move(service)), chatId_(std::move(chatId)), text_(std::move(text)) {}
    ChatSubscription listen(ChatListener listener);

private:
    std::weak_ptr<DefaultChatService> service_;
    std::string chatId_;
    std::string text_;
};

class DefaultChatService final : public std::enable_shared_from_this<DefaultChatService> {
public:
    static constexpr const char* kChatPath = "/api/v1/chat/assistant/";
    static core::Task<std::shared_ptr<DefaultChatService>> create(std::shared_ptr<client::HttpClient> http);
    explicit DefaultChatService(std::shared_ptr<client::HttpClient> http);
    ~DefaultChatService();

    // Sends `text` as one text frame once listened to and hands back every frame that follows.
    ChatStream onMessage(std::string chatId, std::string text);
    // The connection's address for `chatId`: ws or wss on the REST host, the token as "access_token".
    core::Task<std::string> buildWebSocketUri(std::string chatId);
    // How many connections were opened (tests).
    int connectionsOpened() const { return opened_; }

private:
    friend class ChatStream;
    struct Connection;
    void start(std::string chatId, std::string text, ChatListener listener, std::shared_ptr<bool> active);
    core::Task<std::shared_ptr<Connection>> ensureConnection(std::string chatId);
    core::Task<std::shared_ptr<Connection>> open(std::string url);

    std::shared_ptr<client::HttpClient> http_;
    SoupSession* session_ = nullptr;
    std::shared_ptr<Connection> current_;
    int opened_ = 0;
};
using ChatService = DefaultChatService;

}  // namespace pyrane::service
