#pragma once
// The chat page's model, without GTK: the shown messages, streamed replies assembled piece by
// piece, and the assistant module's layout decisions.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/model/codec.hpp"

namespace pyrane::module::chat {

enum class StreamPhase { loading, streaming };

struct StreamState {
    StreamPhase phase = StreamPhase::loading;
    std::string text;
};

struct ShownMessage {
    std::string id;
    std::string authorId;
    model::DateTime createdAt;
    std::string text;                     // plain messages
    std::optional<std::string> streamId;  // streamed replies
};

// The replies being streamed, keyed by stream id; no piece ends a reply.
class TextStreamMessageManager {
public:
    void startStream(const std::string& streamId, ShownMessage message);
    void addChunk(const std::string& streamId, std::string text);
    StreamState getState(const std::string& streamId) const;
    std::function<void()> onChanged;

private:
    std::map<std::string, StreamState> states_;
    std::map<std::string, ShownMessage> messages_;
};

class ChatFrameModel {
public:
    explicit ChatFrameModel(std::string currentUserId) : currentUser_(std::move(currentUserId)) {}
    // The user's own message, added before it is sent.
    const ShownMessage& addOwn(std::string text, model::DateTime now, std::string id);
    // One frame from the connection: a non-object is ignored; a record missing a key fails with
    // DecodeError, which the caller hands to the uncaught-error hook.
    void handleIncoming(const std::string& frame);
    // "You" for the signed-in user's own messages, "Assistant" for every other author.
    std::string authorName(const std::string& authorId) const;
    // What a bubble shows: the plain text, the reply so far, or "Thinking" while it loads.
    std::string shownText(const ShownMessage& message) const;
    const std::vector<ShownMessage>& messages() const { return messages_; }
    TextStreamMessageManager& streams() { return streams_; }
    std::function<void()> onChanged;

private:
    std::string currentUser_;
    std::vector<ShownMessage> messages_;
    std::vector<std::string> seenStreams_;
    TextStreamMessageManager streams_;
};

// The assistant module's layout: the drawer below 600 px, the side rail from there on.
inline bool aiChatUsesDrawer(double width) { return width < 600; }
inline int aiChatRailWidth(bool expanded) { return expanded ? 256 : 56; }

// The assistant page's greeting: shown until the user types or sends.
class AiChatGreeting {
public:
    void inputChanged(std::string_view text);
    void sent() {
        sent_ = true;
        shown_ = false;
    }
    bool shown() const { return shown_; }
    bool messageSent() const { return sent_; }

private:
    bool shown_ = true;
    bool sent_ = false;
};

}  // namespace pyrane::module::chat
