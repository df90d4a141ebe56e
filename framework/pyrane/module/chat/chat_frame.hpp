#pragma once
// The chat page: messages to the assistant over the chat service, replies assembled as they stream.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/module/chat/chat_model.hpp"
#include "pyrane/service/chat.hpp"

namespace pyrane::module::chat {

// The signed-in user's id from the stored attributes; none without a signed-in user.
core::Task<std::optional<std::string>> signedInUserId();

class ChatFrame : public Gtk::Box {
public:
    using UserId = std::function<core::Task<std::optional<std::string>>()>;
    // Without arguments the service and the signed-in user come from the registry.
    ChatFrame(const core::Context& parent, std::string chatId, std::shared_ptr<service::ChatService> service = {},
              UserId userId = {});
    ~ChatFrame() override;
    void send(const std::string& text);
    const ChatFrameModel* model() const { return model_.get(); }
    // The bubbles' texts as shown, "author: text" (tests and screenshots).
    std::vector<std::string> shownBubbles() const;
    bool showsNoData() const { return noData_; }
    Gtk::Entry& input() { return input_; }
    Gtk::Button& sendButton() { return sendButton_; }

private:
    void start(std::string userId);
    void redraw();
    core::Context context_;
    std::string chatId_;
    std::shared_ptr<service::ChatService> service_;
    std::unique_ptr<ChatFrameModel> model_;
    service::ChatSubscription subscription_;
    bool noData_ = false;
    Gtk::Spinner spinner_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box list_{Gtk::ORIENTATION_VERTICAL, 6};
    Gtk::Box inputRow_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Entry input_;
    Gtk::Button sendButton_;
};

}  // namespace pyrane::module::chat
