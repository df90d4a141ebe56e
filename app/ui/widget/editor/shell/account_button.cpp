/*
 * Shows the account state in the top bar and keeps the avatar in step with it. Each state becomes
 * a look through accountLook and goes to show, which swaps the child widget and starts a fetch
 * when the picture has changed. The generation counter ties a fetch to the look that started it: a
 * newer picture or the button's destruction raises it, and a late answer is then dropped.
 */
#include "ui/widget/editor/shell/account_button.hpp"

#include <gtkmm.h>

#include "pyrane/platform/localization.hpp"
#include "service/account/account_cubit.hpp"
#include "service/account/backend_config.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/shell/account_button_paint.hpp"

namespace talvo::ui::widget::editor {

namespace theme = support::theme;

namespace {

constexpr char32_t kPersonOutline = 0xF013;

}  // namespace

AccountButton::AccountButton(support::EditorContext& context, std::function<void()> showSignIn,
                             std::function<void()> showAccount)
    : detail::HoverAction([this] { tap(); }, {.paddingX = 6}), context_(context), showSignIn_(std::move(showSignIn)),
      showAccount_(std::move(showAccount)) {
    set_name("account-button");
    set_size_request(-1, 26);
    auto* icon = support::makeIcon(kPersonOutline, 15, theme::grey);
    signIn_.pack_start(*icon, false, false);
    signInText_.set_name("account-sign-in");
    signInText_.set_text(pyrane::platform::tr("account_sign_in"));
    detail::setTextLook(signInText_, 12, theme::grey);
    signIn_.pack_start(signInText_, false, false);
    disc_.set_name("account-avatar");
    // Drawn in the button's own window: a window of its own, shown after the button's input window
    // when the user signs in, would lie above it and take the clicks.
    gtk_widget_set_has_window(GTK_WIDGET(disc_.gobj()), FALSE);
    disc_.set_size_request(int(kAvatarSize), int(kAvatarSize));
    disc_.set_valign(Gtk::ALIGN_CENTER);
    disc_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        // Reads the look and the picture at draw time, so a change needs only a queue_draw.
        paintAvatar(cr, kAvatarSize, look_.letter, picture_ ? &*picture_ : nullptr);
        return true;
    });
    // Both children are made visible here because show only adds and removes them.
    signIn_.show_all();
    disc_.show();
    auto& account = context_.holders.account();
    // Comes after the children are built, since show puts one of them into the button.
    show(accountLook(account.state()));
    account_ = account.listen([this](const service::account::AccountState& s) { show(accountLook(s)); });
}

// A fetch still running then finds its generation outdated and leaves the button alone.
AccountButton::~AccountButton() { ++*generation_; }

void AccountButton::show(const AccountLook& look) {
    // Must be compared before look_ is overwritten. A change of name alone keeps the loaded
    // picture.
    const bool newPicture = look.avatarUrl != look_.avatarUrl || look.signedIn != look_.signedIn;
    look_ = look;
    if (get_child()) remove();
    add(look.signedIn ? static_cast<Gtk::Widget&>(disc_) : signIn_);
    // Plain text: names and addresses are never read as markup.
    set_tooltip_text(look.signedIn ? look.tooltip : "");
    set_has_tooltip(look.signedIn);
    if (newPicture) {
        // Raised even when nothing is fetched, so signing out also discards a fetch in progress.
        const int generation = ++*generation_;
        picture_.reset();
        avatar_ = Avatar::none;
        if (look.signedIn && !look.avatarUrl.empty()) {
            avatar_ = Avatar::loading;
            std::weak_ptr<int> current = generation_;
            // The lambda captures nothing and takes its values as parameters: parameters live in
            // the coroutine's frame, while captures would die with the temporary lambda at the
            // first suspension.
            auto loading = [](AccountButton* self, std::weak_ptr<int> current, int generation, std::string url) -> pyrane::core::Task<> {
                auto fetching = loadAvatar(std::move(url), service::account::BackendConfig::baseUrl());
                auto pixels = co_await fetching;
                auto still = current.lock();
                // `self` may be gone by now and must not be touched before this check.
                if (!still || *still != generation) co_return;
                self->avatar_ = pixels ? Avatar::shown : Avatar::failed;
                self->picture_ = std::move(pixels);
                self->disc_.queue_draw();
            }(this, current, generation, look.avatarUrl);
            (void)loading;
        }
    }
    disc_.queue_draw();
}

void AccountButton::tap() {
    const auto& f = look_.signedIn ? showAccount_ : showSignIn_;
    if (f) f();
}

}  // namespace talvo::ui::widget::editor
