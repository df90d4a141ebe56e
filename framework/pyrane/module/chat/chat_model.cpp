/*
 * Turns the user's texts and incoming JSON frames into one ordered message list. A streamed reply
 * sits in that list with an empty text and a stream id, while its growing text lives in the stream
 * manager, and shownText brings the two together. A stream must be started before its pieces are
 * added, since pieces for an unknown id are dropped.
 */
#include "pyrane/module/chat/chat_model.hpp"

#include "pyrane/service/chat.hpp"
#include "pyrane/util/log.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::module::chat {

void TextStreamMessageManager::startStream(const std::string& streamId, ShownMessage message) {
    messages_[streamId] = std::move(message);
    // Starting an id again would discard its collected text; handleIncoming starts each id once.
    states_[streamId] = StreamState{};
    if (onChanged) onChanged();
}

void TextStreamMessageManager::addChunk(const std::string& streamId, std::string text) {
    auto it = states_.find(streamId);
    if (it == states_.end()) return;
    // A single trailing newline is cut and a double one kept: "Hello\n" then " world\n" gives
    // "Hello world", while "Done.\n\n" keeps its paragraph break.
    bool one = text.ends_with("\n") && !text.ends_with("\n\n");
    if (one) text.pop_back();
    it->second.text += text;
    it->second.phase = StreamPhase::streaming;
    if (onChanged) onChanged();
}

StreamState TextStreamMessageManager::getState(const std::string& streamId) const {
    auto it = states_.find(streamId);
    // An unknown id yields a fresh state, which shownText renders as "Thinking".
    return it == states_.end() ? StreamState{} : it->second;
}

const ShownMessage& ChatFrameModel::addOwn(std::string text, model::DateTime now, std::string id) {
    messages_.push_back(ShownMessage{std::move(id), currentUser_, now, std::move(text), std::nullopt});
    if (onChanged) onChanged();
    // The reference holds only until the next message is added, as the vector may then reallocate.
    return messages_.back();
}

void ChatFrameModel::handleIncoming(const std::string& frame) {
    util::debugLog(frame);
    if (!frame.starts_with("{")) return;
    model::Json json;
    try {
        json = util::parseJson(frame);
    } catch (const util::JsonDecodeError& e) {
        util::debugLog(std::string("Error parsing incoming message: ") + e.what());
        return;
    }
    if (!json.is_object()) return;
    auto record = model::ZarimChatMessage::fromJson(json);  // a missing key escapes to the caller
    // The first frame of a stream fixes the bubble's id, author and time; later ones only add
    // text.
    if (std::find(seenStreams_.begin(), seenStreams_.end(), record.streamId) == seenStreams_.end()) {
        seenStreams_.push_back(record.streamId);
        ShownMessage reply{record.id, record.authorId, record.createAt, {}, record.streamId};
        messages_.push_back(reply);
        streams_.startStream(record.streamId, reply);
    }
    // A whitespace-only piece is skipped, so a reply that starts with one stays in the loading
    // phase.
    if (!util::isBlank(record.text) && record.text.find_first_not_of(" \t\n\r") != std::string::npos)
        streams_.addChunk(record.streamId, record.text);
    if (onChanged) onChanged();
}

std::string ChatFrameModel::authorName(const std::string& authorId) const {
    // With an empty current user nobody is "You", not even an author whose id is empty too.
    return !currentUser_.empty() && authorId == currentUser_ ? "You" : "Assistant";
}

std::string ChatFrameModel::shownText(const ShownMessage& message) const {
    if (!message.streamId) return message.text;
    auto state = streams_.getState(*message.streamId);
    return state.phase == StreamPhase::loading ? "Thinking" : state.text;
}

void AiChatGreeting::inputChanged(std::string_view text) {
    bool empty = util::trim(text).empty();
    // Clearing the box brings the greeting back only before the first send; spaces alone count as
    // empty.
    if (!empty && shown_) shown_ = false;
    else if (empty && !shown_ && !sent_) shown_ = true;
}

}  // namespace pyrane::module::chat
