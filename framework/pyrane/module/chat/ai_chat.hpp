#pragma once
// The assistant module's frame and page: a side rail (or a drawer on narrow screens) beside the
// page, the greeting, the input box and the message list. A front end only: nothing is sent.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/bloc/cubits.hpp"
#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/module/chat/chat_model.hpp"
#include "pyrane/routing/router.hpp"
#include "pyrane/ui/network_image.hpp"
#include "pyrane/ui/shells.hpp"

namespace pyrane::module::chat {

// Where the page puts its pieces, from its size and whether a message was sent.
struct AiChatLayout {
    double inputWidth;      // 80 % of the page
    double inputBottom;     // gap between the input's bottom and the page's
    double sideSpace;       // free space left and right of the input
    double greetingBottom;  // gap under the greeting (when it shows)
    bool listShown;
};
AiChatLayout aiChatLayout(double width, double height, bool sent);

// The signed-in user's row of the drawer.
struct AiChatProfile {
    std::string name;
    std::optional<std::string> imageUrl;
};
using ProfileSource = std::function<core::Task<std::optional<AiChatProfile>>()>;

// The rail's or drawer's entries: logo and menu button, "new-chat", the chats, "support", and in
// the drawer the signed-in user's row.
class AiChatDrawer : public Gtk::Box {
public:
    struct Actions {
        std::function<void()> toggleExpanded;
        std::function<void(const std::string&)> notice;  // a brief message at the bottom
    };
    // `drawer`: shown in the drawer (always expanded, with the profile row).
    AiChatDrawer(const core::Context& context, bool expanded, bool drawer, Actions actions,
                 ProfileSource profile = {}, ui::AppNetworkImage::Fetch picture = {});
    ~AiChatDrawer() override { *alive_ = false; }
    Gtk::Button& menuButton() { return menu_; }
    Gtk::Button& tile(const std::string& key);  // "new-chat" or "support"
    const Gtk::Label& profile() const { return profile_; }
    Gtk::Widget* profilePicture() const { return picture_; }

private:
    Gtk::Button* buildTile(const std::string& key, const char* icon, bool expanded);
    Actions actions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Gtk::Button menu_;
    Gtk::Button* newChat_ = nullptr;
    Gtk::Button* support_ = nullptr;
    Gtk::Box profileRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label profile_;
    Gtk::Widget* picture_ = nullptr;
};

// The module's shell: below 600 px the page alone with a drawer from the side; otherwise the rail
// (256 px expanded, 56 collapsed, a divider on its right) beside the page.
class AiChatOverlay : public routing::ShellView, public ui::DrawerControl {
public:
    // Without arguments the profile comes from the signed-in user's customer record.
    explicit AiChatOverlay(const core::Context& parent, ProfileSource profile = {},
                           ui::AppNetworkImage::Fetch picture = {});
    // Pending animation and notice steps must not run into a gone frame.
    ~AiChatOverlay() override {
        railTimer_.cancel();
        noticeTimer_.cancel();
    }
    Gtk::Widget& widget() override { return overlay_; }
    core::Context& context() override { return context_; }
    void setChild(Gtk::Widget* page) override;
    void openDrawer() override;
    void closeDrawer() override;
    bool drawerOpen() const override { return drawerRevealer_.get_reveal_child(); }

    // Lays the frame out for a width (the allocation does it too).
    void layoutFor(int width);
    bool expanded() const { return expanded_->state(); }
    bool usesDrawer() const { return usesDrawer_; }
    int railWidth() const { return railWidth_; }
    // The entries now in the rail: expanded ones while it is wider than 200 px.
    AiChatDrawer* rail() { return railEntries_; }
    bool railShowsExpanded() const { return railWide_; }
    AiChatDrawer* drawer() { return drawerEntries_; }
    Gtk::Button& drawerButton() { return drawerButton_; }
    const Gtk::Label& notice() const { return notice_; }

private:
    // Moves the rail toward its width for the expanded flag over 250 ms.
    void animateRail();
    void setRailWidth(int width);
    void showNotice(const std::string& text);
    core::Context context_;
    ProfileSource profile_;
    ui::AppNetworkImage::Fetch picture_;
    std::shared_ptr<bloc::BooleanCubit> expanded_ = std::make_shared<bloc::BooleanCubit>(false);
    core::Subscription subscription_;
    bool usesDrawer_ = false;
    int railWidth_ = 0;
    bool railWide_ = false;
    core::TimerHandle railTimer_;
    std::shared_ptr<std::function<void()>> railStep_;
    Gtk::Overlay overlay_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box rail_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Separator divider_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button drawerButton_;
    Gtk::Revealer drawerRevealer_;
    Gtk::Box drawerBox_{Gtk::ORIENTATION_VERTICAL};
    AiChatDrawer* railEntries_ = nullptr;
    AiChatDrawer* drawerEntries_ = nullptr;
    Gtk::Label notice_;
    core::TimerHandle noticeTimer_;
};

// The input box: the text (1 to 5 lines, Enter makes a new line), the tool buttons, the model
// choice and the send button, enabled only while the trimmed text is not empty.
class AiChatInput : public Gtk::Box {
public:
    explicit AiChatInput(std::function<void(std::string)> send);
    Gtk::TextView& text() { return text_; }
    Gtk::Button& sendButton() { return send_; }
    Gtk::ComboBoxText& model() { return model_; }
    std::string trimmedText() const;
    void clear() { text_.get_buffer()->set_text(""); }
    std::function<void(const std::string&)> onTextChanged;

private:
    std::function<void(std::string)> sendFn_;
    Gtk::ScrolledWindow scroll_;
    Gtk::TextView text_;
    Gtk::Box tools_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::ComboBoxText model_;
    Gtk::Button send_;
};

// The module's page: the greeting until the user types or sends, then the message list.
class AiChatView : public Gtk::Fixed {
public:
    explicit AiChatView(const core::Context& parent);
    AiChatInput& input() { return input_; }
    const Gtk::Label& greeting() const { return greeting_; }
    const AiChatGreeting& state() const { return state_; }
    Gtk::Widget& messageList() { return list_; }
    // Places the pieces for a size (the allocation does it too).
    void layoutFor(int width, int height);

private:
    void sent(std::string text);
    core::Context context_;
    AiChatGreeting state_;
    Gtk::Label greeting_;
    Gtk::ScrolledWindow list_;
    Gtk::ListBox entries_;
    AiChatInput input_;
    int width_ = 0, height_ = 0;
};

}  // namespace pyrane::module::chat
