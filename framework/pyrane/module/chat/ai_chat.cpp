/*
 * Builds the AI chat screen: a frame with a side rail or a sliding drawer around a page, and a
 * view that positions its list, greeting and input by hand. Toggling the expanded state reaches a
 * listener that animates the rail, and the changing width decides when the rail's entries are
 * rebuilt. Size allocations choose between rail and drawer and reposition the view's parts. The
 * input tells the view about typing through onTextChanged and about sending through the callback
 * it was built with.
 */
#include "pyrane/module/chat/ai_chat.hpp"

#include <algorithm>

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/module/chat/chat_frame.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::module::chat {

namespace {
// True only while the token exists and still holds true. A coroutine asks this after waiting,
// before it touches the widget that started it.
bool shown(const std::weak_ptr<bool>& alive) {
    auto still = alive.lock();
    return still && *still;
}

// The signed-in user's customer record; none without a user or a record.
core::Task<std::optional<AiChatProfile>> signedInCustomer() {
    auto reading = signedInUserId();
    auto id = co_await reading;
    if (!id) co_return std::nullopt;
    auto getting = launch::get<service::CustomerService>();
    auto customers = co_await getting;
    auto finding = customers->findById(*id);
    auto record = co_await finding;
    co_return AiChatProfile{record.displayName(), record.imageUrl};
}
}  // namespace

// The bottom values are distances from the lower edge, which layoutFor turns into top positions.
// Before sending, a page of 1000 by 800 gets an input 800 wide with inputBottom 320, no side space
// and greetingBottom 220. After sending, the distances drop to 0.
AiChatLayout aiChatLayout(double width, double height, bool sent) {
    AiChatLayout l{};
    l.inputWidth = 0.8 * width;
    l.listShown = sent;
    if (sent) {
        l.inputBottom = 0;
        l.sideSpace = 0;
        l.greetingBottom = 0;
    } else {
        l.inputBottom = height / 2 - 80;
        l.sideSpace = width >= 1200 ? 256 : 0;
        l.greetingBottom = 0.275 * height;
    }
    return l;
}

AiChatDrawer::AiChatDrawer(const core::Context& context, bool expanded, bool drawer, Actions actions,
                           ProfileSource profile, ui::AppNetworkImage::Fetch picture)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), actions_(std::move(actions)) {
    get_style_context()->add_class("pyrane-ai-chat-drawer");
    // The logo row: the title when expanded, always the menu button.
    auto* logo = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
    if (expanded) {
        auto* title = Gtk::manage(new Gtk::Label());
        title->set_text("Zarim");
        title->get_style_context()->add_class("title");
        logo->pack_start(*title, true, true);
    }
    menu_.set_image_from_icon_name("open-menu-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    menu_.set_relief(Gtk::RELIEF_NONE);
    menu_.set_size_request(48, 48);
    menu_.signal_clicked().connect([this] {
        if (actions_.toggleExpanded) actions_.toggleExpanded();
    });
    logo->pack_end(menu_, false, false);
    pack_start(*logo, false, false);
    newChat_ = buildTile("new-chat", "document-edit-symbolic", expanded);
    pack_start(*newChat_, false, false);
    // The chats: an empty list when expanded; it takes the free height in the drawer.
    auto* chats = Gtk::manage(new Gtk::ListBox());
    // A collapsed list must stay hidden when an owner calls show_all on the whole drawer.
    chats->set_no_show_all(!expanded);
    pack_start(*chats, drawer, drawer);
    support_ = buildTile("support", "help-browser-symbolic", expanded);
    pack_start(*support_, false, false);
    // The rail passes no profile source, so its entries end here; the profile row belongs to the
    // drawer alone.
    if (!drawer || !profile) return;
    pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
    profile_.set_ellipsize(Pango::ELLIPSIZE_END);
    profile_.set_xalign(0);
    // The name is packed from the end so that the picture, which arrives later and is packed from
    // the start, still stands before it.
    profileRow_.pack_end(profile_, true, true);
    pack_start(profileRow_, false, false);
    // The lambda captures nothing and takes everything as parameters, because those are copied
    // into the coroutine's frame, while captures would vanish with this temporary lambda at the
    // first suspension. The context goes in as a pointer and has to outlive the read.
    [](AiChatDrawer* self, std::weak_ptr<bool> alive, ProfileSource profile, ui::AppNetworkImage::Fetch picture,
       const core::Context* context) -> core::Task<void> {
        std::optional<AiChatProfile> found;
        // A failed read leaves found empty and so ends like a missing record, without an exception
        // leaving the coroutine.
        try {
            auto reading = profile();
            found = co_await reading;
        } catch (...) {
        }
        if (!shown(alive) || !found) co_return;  // nothing shows without a signed-in user's record
        self->picture_ = ui::beingImage(*context, found->imageUrl, 32, std::move(picture));
        self->profileRow_.pack_start(*self->picture_, false, false);
        self->profile_.set_text(found->name);
        // The picture was created after the surrounding widgets may already have been shown, so
        // the row has to be shown again.
        self->profileRow_.show_all();
    }(this, alive_, std::move(profile), std::move(picture), &context);
}

// The key selects the text, used as a label when expanded and as a tooltip when only the icon
// fits. The button is managed, so the container it is packed into takes care of its lifetime.
Gtk::Button* AiChatDrawer::buildTile(const std::string& key, const char* icon, bool expanded) {
    auto* tile = Gtk::manage(new Gtk::Button());
    tile->set_relief(Gtk::RELIEF_NONE);  // the toolkit highlights it under the pointer
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    auto* image = Gtk::manage(new Gtk::Image());
    image->set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
    row->pack_start(*image, false, false);
    if (expanded) {
        auto* label = Gtk::manage(new Gtk::Label());
        label->set_text(ui::text(key));
        label->set_xalign(0);
        row->pack_start(*label, true, true);
    } else {
        tile->set_size_request(-1, 48);
        tile->set_tooltip_text(ui::text(key));
    }
    tile->add(*row);
    tile->signal_clicked().connect([this] {
        if (actions_.notice) actions_.notice("test");
    });
    return tile;
}

// Any key other than "support" answers the new-chat tile.
Gtk::Button& AiChatDrawer::tile(const std::string& key) { return key == "support" ? *support_ : *newChat_; }

AiChatOverlay::AiChatOverlay(const core::Context& parent, ProfileSource profile, ui::AppNetworkImage::Fetch picture)
    : context_(&parent), profile_(std::move(profile)), picture_(std::move(picture)) {
    if (!profile_) profile_ = signedInCustomer;
    overlay_.get_style_context()->add_class("pyrane-ai-chat");
    row_.pack_start(rail_, false, false);
    row_.pack_start(divider_, false, false);
    drawerButton_.set_image_from_icon_name("open-menu-symbolic");
    drawerButton_.set_relief(Gtk::RELIEF_NONE);
    drawerButton_.set_halign(Gtk::ALIGN_START);
    // Keeps the show_all at the end of the constructor from revealing the button; layoutFor shows
    // it in drawer mode.
    drawerButton_.set_no_show_all(true);
    drawerButton_.signal_clicked().connect([this] { openDrawer(); });
    content_.pack_start(drawerButton_, false, false);
    row_.pack_start(content_, true, true);
    overlay_.add(row_);

    // The drawer's menu button changes the expanded state and also closes the drawer; the rail's
    // own actions, made in setRailWidth, only toggle.
    AiChatDrawer::Actions actions{[this] {
                                      expanded_->toggle();
                                      closeDrawer();
                                  },
                                  [this](const std::string& t) { showNotice(t); }};
    drawerEntries_ = Gtk::manage(new AiChatDrawer(context_, true, true, actions, profile_, picture_));
    drawerBox_.pack_start(*drawerEntries_, true, true);
    drawerBox_.set_size_request(int(ui::baseDrawerWidth(600)), -1);
    drawerBox_.get_style_context()->add_class("background");
    drawerRevealer_.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_RIGHT);
    drawerRevealer_.set_halign(Gtk::ALIGN_START);
    drawerRevealer_.add(drawerBox_);
    drawerRevealer_.set_reveal_child(false);
    overlay_.add_overlay(drawerRevealer_);

    notice_.set_no_show_all(true);
    notice_.set_halign(Gtk::ALIGN_CENTER);
    notice_.set_valign(Gtk::ALIGN_END);
    notice_.get_style_context()->add_class("app-notification");
    overlay_.add_overlay(notice_);

    subscription_ = expanded_->listen([this](const bool&) { animateRail(); });
    // The starting width is set without animation. This call also builds the first rail entries,
    // because the early return in setRailWidth needs existing ones.
    setRailWidth(aiChatRailWidth(expanded_->state()));
    overlay_.signal_size_allocate().connect([this](Gtk::Allocation& a) { layoutFor(a.get_width()); });
    overlay_.show_all();
}

// Moves the rail linearly to its new width over a quarter of a second, in steps about 16 ms apart.
// It starts from the present width, so a toggle halfway through turns around without a jump. Going
// from 100 to 300, 0.125 s gives t = 0.5 and a width of 200.
void AiChatOverlay::animateRail() {
    railTimer_.cancel();
    int from = railWidth_, to = aiChatRailWidth(expanded_->state());
    auto start = core::loop().now();
    // The step refers to itself weakly, since a strong reference would form a cycle and never be
    // freed. railStep_ holds it between frames; once that is replaced, a leftover step finds
    // nothing to post again.
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, from, to, start, weak = std::weak_ptr<std::function<void()>>(step)] {
        // Time is capped at 1, so a late last step still lands exactly on the target width.
        double t = std::min(1.0, std::chrono::duration<double>(core::loop().now() - start).count() / 0.25);
        setRailWidth(int(from + (to - from) * t + 0.5));
        if (t < 1)
            if (auto again = weak.lock()) railTimer_ = core::loop().postDelayed(std::chrono::milliseconds(16), *again);
    };
    railStep_ = step;
    (*step)();
}

void AiChatOverlay::setRailWidth(int width) {
    railWidth_ = width;
    rail_.set_size_request(width, -1);
    // The entries follow the width the rail has now: expanded ones above 200 px.
    bool wide = width > 200;
    // Entries are rebuilt only when the width crosses the limit (200 is narrow, 201 is wide), not
    // on every animation step.
    if (railEntries_ && wide == railWide_) return;
    railWide_ = wide;
    if (railEntries_) rail_.remove(*railEntries_);
    AiChatDrawer::Actions actions{[this] { expanded_->toggle(); }, [this](const std::string& t) { showNotice(t); }};
    railEntries_ = Gtk::manage(new AiChatDrawer(context_, wide, false, actions));
    rail_.pack_start(*railEntries_, true, true);
    // Entries built during a later animation miss the constructor's show_all, so they are shown
    // here.
    railEntries_->show_all();
}

void AiChatOverlay::layoutFor(int width) {
    bool drawer = aiChatUsesDrawer(width);
    // Comparing the mode alone is not enough: show_all reveals the rail even where a drawer is
    // wanted, so its real visibility counts too. Returning early once both agree keeps the
    // allocations that follow a visibility change from doing the work again.
    if (drawer == usesDrawer_ && rail_.get_visible() != drawer) return;
    usesDrawer_ = drawer;
    rail_.set_visible(!drawer);
    divider_.set_visible(!drawer);
    drawerButton_.set_visible(drawer);
    if (!drawer) closeDrawer();
}

void AiChatOverlay::setChild(Gtk::Widget* page) {
    // The drawer button shares this box with the page and must survive the change of page. A null
    // page leaves just the button.
    for (auto* child : content_.get_children())
        if (child != &drawerButton_) content_.remove(*child);
    if (!page) return;
    page->set_hexpand(true);
    page->set_vexpand(true);
    content_.pack_start(*page, true, true);
    page->show_all();
}

void AiChatOverlay::openDrawer() {
    drawerRevealer_.show_all();
    drawerRevealer_.set_reveal_child(true);
}

void AiChatOverlay::closeDrawer() { drawerRevealer_.set_reveal_child(false); }

void AiChatOverlay::showNotice(const std::string& text) {
    notice_.set_text(text);
    notice_.show();
    // Without this, the timer of an earlier notice would hide the new one too soon. Notices at 0 s
    // and 3 s keep the second visible until 7 s.
    noticeTimer_.cancel();
    noticeTimer_ = core::loop().postDelayed(std::chrono::seconds(4), [this] { notice_.hide(); });
}

AiChatInput::AiChatInput(std::function<void(std::string)> send)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), sendFn_(std::move(send)) {
    get_style_context()->add_class("pyrane-ai-chat-input");
    text_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    // Tab then moves the focus on instead of being typed into the text.
    text_.set_accepts_tab(false);
    // One to five lines: the box grows with the text and scrolls beyond five.
    scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // Without this the scroller would stay at its minimum height. Lines are reckoned at 20 px, so
    // it grows from 20 to 100 px.
    scroll_.set_propagate_natural_height(true);
    scroll_.set_max_content_height(5 * 20);
    scroll_.set_min_content_height(20);
    scroll_.add(text_);
    text_.set_tooltip_text(ui::text("type-your-message"));
    pack_start(scroll_, true, true);
    for (auto [key, icon] : {std::pair{"attach-file", "mail-attachment-symbolic"},
                             std::pair{"attach-image", "image-x-generic-symbolic"}}) {
        auto* b = Gtk::manage(new Gtk::Button());
        b->set_image_from_icon_name(icon, Gtk::ICON_SIZE_SMALL_TOOLBAR);
        b->set_relief(Gtk::RELIEF_NONE);
        b->set_tooltip_text(ui::text(key));  // pressing does nothing yet
        tools_.pack_start(*b, false, false);
    }
    // Each name is both the id and the visible text, so the id activated below has to match one of
    // them.
    for (const char* name : {"gpt-4", "gpt-3.5-turbo", "claude-3"}) model_.append(name, name);
    model_.set_active_id("gpt-4");
    send_.set_image_from_icon_name("go-up-symbolic");
    // The buffer reports nothing until its first change, so the empty starting state is set by
    // hand.
    send_.set_sensitive(false);
    send_.signal_clicked().connect([this] {
        auto t = trimmedText();
        if (t.empty()) return;
        if (sendFn_) sendFn_(t);
        text_.grab_focus();
    });
    // Widgets packed from the end are placed from the right, which puts the send button outermost
    // and the model choice before it.
    tools_.pack_end(send_, false, false);
    tools_.pack_end(model_, false, false);
    pack_start(tools_, false, false);
    text_.get_buffer()->signal_changed().connect([this] {
        auto t = trimmedText();
        send_.set_sensitive(!t.empty());
        // The listener gets the text untrimmed, while the send button depends on the trimmed one:
        // a few spaces are reported but cannot be sent.
        if (onTextChanged) onTextChanged(std::string(text_.get_buffer()->get_text()));
    });
}

std::string AiChatInput::trimmedText() const { return util::trim(std::string(text_.get_buffer()->get_text())); }

AiChatView::AiChatView(const core::Context& parent)
    : context_(&parent), input_([this](std::string t) { sent(std::move(t)); }) {
    get_style_context()->add_class("pyrane-ai-chat-page");
    greeting_.set_text(ui::text("hello-how-can-i-help-you-today"));
    greeting_.set_justify(Gtk::JUSTIFY_CENTER);
    list_.add(entries_);
    list_.set_no_show_all(true);
    // All three start in the corner; the first size allocation moves them into place.
    put(list_, 0, 0);
    put(greeting_, 0, 0);
    put(input_, 0, 0);
    input_.onTextChanged = [this](const std::string& text) {
        state_.inputChanged(text);
        greeting_.set_visible(state_.shown());
    };
    signal_size_allocate().connect([this](Gtk::Allocation& a) {
        // Moving and resizing children can cause another allocation, so an unchanged size is
        // ignored to keep this from going round endlessly.
        if (a.get_width() != width_ || a.get_height() != height_) layoutFor(a.get_width(), a.get_height());
    });
    show_all();
}

void AiChatView::sent(std::string) {
    // The state has to change first, because layoutFor reads messageSent from it. The layout is
    // then run directly, since the size is unchanged and the allocation handler would skip it.
    state_.sent();
    greeting_.set_visible(false);
    input_.clear();
    layoutFor(width_, height_);
}

void AiChatView::layoutFor(int width, int height) {
    width_ = width;
    height_ = height;
    // The size is remembered even when nothing can be placed yet.
    if (width <= 0 || height <= 0) return;
    auto l = aiChatLayout(width, height, state_.messageSent());
    // An input not yet allocated reports almost no height, so 60 px is assumed as the least.
    int inputHeight = std::max(input_.get_allocated_height(), 60);
    int inputWidth = int(l.inputWidth);
    // At a width of 1280 the layout asks for 1024, but 256 px on either side leave 768, and the
    // input starts at x = 256.
    if (l.sideSpace > 0) inputWidth = std::min(inputWidth, int(width - 2 * l.sideSpace));
    input_.set_size_request(inputWidth, -1);
    // With a height of 800, a bottom distance of 320 and an input 60 px high, the top is at 420.
    // In a very low window it stops at 0 instead of leaving the page.
    move(input_, (width - inputWidth) / 2, std::max(0, int(height - l.inputBottom) - inputHeight));
    list_.set_visible(l.listShown);
    if (l.listShown) {
        // After sending, the input sits on the lower edge, so the list takes just the height above
        // it: 740 of 800 with a 60 px input.
        list_.set_size_request(width, std::max(0, height - inputHeight));
        move(list_, 0, 0);
    }
    int greetingHeight = std::max(greeting_.get_allocated_height(), 20);
    greeting_.set_size_request(width, -1);
    move(greeting_, 0, std::max(0, int(height - l.greetingBottom) - greetingHeight));
}

}  // namespace pyrane::module::chat
