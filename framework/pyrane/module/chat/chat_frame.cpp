/*
 * Shows a chat page that begins as a spinner and becomes an error, a no-data notice or a
 * conversation once the service and the user's id are known. From then on the model holds the
 * messages, and a change in it or in its streams rebuilds the bubbles from scratch. Sending puts
 * the text into the model first, then opens a subscription whose frames go back into the model.
 * Steps that run after a wait check the context's liveness before they touch the page.
 */
#include "pyrane/module/chat/chat_frame.hpp"

#include <random>

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/service/default_authentication.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/widgets.hpp"
#include "pyrane/util/log.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::module::chat {

core::Task<std::optional<std::string>> signedInUserId() {
    auto getting = launch::get<service::AuthenticationService>();
    auto auth = co_await getting;
    // Attributes are read from this implementation only; with another one the id is empty, just as
    // it is when there are no attributes, and the page ends in its no-data state.
    auto* full = dynamic_cast<service::DefaultAuthenticationService*>(auth.get());
    if (!full) co_return std::nullopt;
    auto reading = full->userAttributes();
    auto attributes = co_await reading;
    co_return attributes ? std::optional<std::string>(attributes->id) : std::nullopt;
}

ChatFrame::ChatFrame(const core::Context& parent, std::string chatId, std::shared_ptr<service::ChatService> service,
                     UserId userId)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), context_(&parent), chatId_(std::move(chatId)), service_(std::move(service)) {
    get_style_context()->add_class("pyrane-chat");
    spinner_.start();
    pack_start(spinner_, true, true);
    show_all();
    if (!userId) userId = signedInUserId;
    // The lambda captures nothing and takes its state as parameters, because parameters are kept
    // in the coroutine's own frame while captures would vanish with the temporary lambda at the
    // first suspension.
    [](ChatFrame* self, std::weak_ptr<bool> alive, UserId userId) -> core::Task<void> {
        std::optional<std::string> id;
        std::exception_ptr failure;
        try {
            if (!self->service_) {
                auto getting = launch::get<service::ChatService>();
                auto service = co_await getting;
                // The page may have been destroyed during the wait, so self must not be touched
                // before this check.
                if (auto still = alive.lock(); !still || !*still) co_return;
                self->service_ = service;
            }
            auto reading = userId();
            id = co_await reading;
        } catch (...) {
            // Kept rather than shown here, so that the liveness check below comes before the page
            // is changed.
            failure = std::current_exception();
        }
        auto still = alive.lock();
        if (!still || !*still) co_return;
        self->remove(self->spinner_);
        if (failure) {
            self->pack_start(*ui::makeErrorInfo(), true, true);
        } else if (!id) {
            self->noData_ = true;
            self->pack_start(*ui::makeNoData(), true, true);
        } else {
            self->start(*id);
        }
        self->show_all();
    }(this, context_.liveness(), std::move(userId));
}

// The listener holds a raw pointer to the page and feeds model_, so it is cancelled before the
// members go.
ChatFrame::~ChatFrame() { subscription_.cancel(); }

// Runs once the id is known; until then model_ is null, send ignores its text and shownBubbles
// returns an empty list.
void ChatFrame::start(std::string userId) {
    model_ = std::make_unique<ChatFrameModel>(std::move(userId));
    model_->onChanged = [this] { redraw(); };
    model_->streams().onChanged = [this] { redraw(); };
    scroller_.add(list_);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    pack_start(scroller_, true, true);
    input_.set_placeholder_text(ui::text("type-your-message"));
    input_.set_hexpand(true);
    input_.signal_activate().connect([this] { send(std::string(input_.get_text())); });
    sendButton_.set_image_from_icon_name("mail-send-symbolic");
    sendButton_.signal_clicked().connect([this] { send(std::string(input_.get_text())); });
    inputRow_.pack_start(input_, true, true);
    inputRow_.pack_start(sendButton_, false, false);
    pack_start(inputRow_, false, false);
}

void ChatFrame::send(const std::string& text) {
    if (!model_ || !service_ || util::isBlank(text)) return;
    static std::mt19937 random{std::random_device{}()};
    auto now = model::DateTime{std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now())};
    // The random id may repeat, which does no harm here: neither the model nor redraw looks a
    // message up by it.
    model_->addOwn(text, now, std::to_string(std::uniform_int_distribution<int>(0, 999999)(random)));
    input_.set_text("");
    subscription_.cancel();  // replies after a new message belong to the new subscription only
    auto alive = context_.liveness();
    subscription_ = service_->onMessage(chatId_, text).listen(service::ChatListener{
        [this, alive](const std::string& frame) {
            auto still = alive.lock();
            if (!still || !*still) return;
            try {
                model_->handleIncoming(frame);
            } catch (...) {
                core::reportUncaught(std::current_exception());  // the chat keeps working
            }
        },
        [](std::exception_ptr e) { util::debugLog("WebSocket error: " + core::describe(e)); },
        [] { util::debugLog("WebSocket connection closed"); }});
}

std::vector<std::string> ChatFrame::shownBubbles() const {
    std::vector<std::string> out;
    if (!model_) return out;
    for (const auto& m : model_->messages()) out.push_back(model_->authorName(m.authorId) + ": " + model_->shownText(m));
    return out;
}

void ChatFrame::redraw() {
    // get_children returns a separate vector, so removing children does not disturb the loop.
    for (auto* child : list_.get_children()) list_.remove(*child);  // managed: removing destroys it
    for (const auto& line : shownBubbles()) {
        auto* bubble = Gtk::manage(new Gtk::Label());
        bubble->set_text(line);  // plain text: replies are never markup
        bubble->set_xalign(0);
        bubble->set_line_wrap(true);
        bubble->get_style_context()->add_class("pyrane-chat-bubble");
        list_.pack_start(*bubble, false, false);
    }
    list_.show_all();
}

}  // namespace pyrane::module::chat
