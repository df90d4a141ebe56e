/*
 * Builds the sign-in and password-reset dialogs and ties them to the session's account holder.
 * SignInView sends typed input or a provider's name to the account, but takes nothing from the
 * answer except whether to close: what is on screen comes from account states, which show() turns
 * into a SignInLook and applies to the widgets. ForgotPasswordView keeps its own phase instead and
 * moves it forward as its request runs. Requests run as coroutines detached through keep(), so
 * each one checks that its view still exists before touching it.
 */
#include "ui/widget/editor/dialogs/account/sign_in_dialog.hpp"

#include <gtkmm.h>

#include "pyrane/platform/localization.hpp"
#include "service/account/account_cubit.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/life_token.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/dialogs/account/account_inputs.hpp"
#include "ui/widget/editor/dialogs/dialog_controls.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/account/sign_in_dialog_model.hpp"

namespace talvo::ui::editor {

using pyrane::core::Task;
using pyrane::platform::tr;
using service::account::AccountState;

namespace {

// Lets a task run without being awaited. The callback holds its own copy of the task, so the
// caller may drop its handle at once; a failure is read and discarded, so it reaches nobody. Use
// it only where the result is handled inside the task itself.
void keep(Task<> task) {
    task.onComplete([task] { (void)task.failed(); });
}

constexpr char32_t kGoogleMark = 0xF2AD;
constexpr char32_t kFacebookMark = 0xF20C;

// A provider's button: its mark before its text.
Gtk::Button* providerButton(const std::string& name, const std::string& text, char32_t mark, std::function<void()> onClick) {
    auto* button = Gtk::manage(new Gtk::Button());
    button->set_name(name);
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    row->set_halign(Gtk::ALIGN_CENTER);
    auto* icon = support::makeIcon(mark, 16, support::theme::lightGrey);
    icon->set_name(name + "-mark");
    row->pack_start(*icon, false, false);
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(text);
    row->pack_start(*label, false, false);
    button->add(*row);
    button->signal_clicked().connect(std::move(onClick));
    return button;
}

// The body of the sign-in dialog. It holds two alternative panes, the provider wait and the form,
// and show() makes one of them visible at a time. The title lies outside the view, in the dialog's
// frame, so it is passed in by reference and must live as long as the view listens.
class SignInView : public Gtk::Box {
public:
    SignInView(support::EditorContext& context, support::Modal<bool> modal, Gtk::Label& title)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), context_(context), account_(context.holders.account()),
          modal_(modal), title_(title) {
        set_name("sign-in");
        waiting_.set_name("sign-in-waiting");
        spinner_.start();
        waiting_.pack_start(spinner_, false, false);
        waitingText_.set_text(tr("account_oauth_waiting"));
        waitingText_.set_justify(Gtk::JUSTIFY_CENTER);
        waitingText_.set_line_wrap(true);
        waiting_.pack_start(waitingText_, false, false);
        pack_start(waiting_, false, false);

        // Keeps the pair that labelledInput returns, since hiding the entry alone would leave its
        // caption standing in sign-in mode.
        nameField_ = labelledInput(form_, tr("account_display_name"), name_, "sign-in-name");
        labelledInput(form_, tr("account_email"), email_, "sign-in-email");
        email_.set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
        labelledInput(form_, tr("account_password"), password_, "sign-in-password");
        obscure(password_);
        // Enter in the password does the same as the main button. Both paths meet in submit(),
        // which holds the guard against sending twice.
        password_.signal_activate().connect([this] { submit(); });
        error_.set_name("sign-in-error");
        markError(error_);
        form_.pack_start(error_, false, false);
        // The reset dialog opens on top of this one, starting with whatever e-mail is typed so
        // far. It is not awaited, and this dialog stays open beneath it.
        forgot_ = dialogButton("sign-in-forgot", tr("account_forgot_password"), [this] {
            keep(showForgotPasswordDialog(context_, email_.get_text()));
        });
        forgot_->set_relief(Gtk::RELIEF_NONE);
        forgot_->set_halign(Gtk::ALIGN_END);
        form_.pack_start(*forgot_, false, false);
        main_.set_name("sign-in-submit");
        main_.get_style_context()->add_class("suggested-action");
        mainBox_.set_halign(Gtk::ALIGN_CENTER);
        mainBox_.pack_start(mainSpinner_, false, false);
        mainBox_.pack_start(mainText_, false, false);
        main_.add(mainBox_);
        main_.signal_clicked().connect([this] { submit(); });
        form_.pack_start(main_, false, false);
        auto* divider = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        divider->pack_start(*Gtk::manage(new Gtk::Separator()), true, true);
        auto* orText = Gtk::manage(new Gtk::Label());
        orText->set_text(tr("account_or"));
        divider->pack_start(*orText, false, false);
        divider->pack_start(*Gtk::manage(new Gtk::Separator()), true, true);
        // Children 0 and 2 are the two lines and child 1 is the word between them. Adding another
        // child to the divider would shift these indexes.
        for (auto* s : {divider->get_children()[0], divider->get_children()[2]}) s->set_valign(Gtk::ALIGN_CENTER);
        form_.pack_start(*divider, false, false);
        google_ = providerButton("sign-in-google", tr("account_continue_google"), kGoogleMark, [this] { oauth("google"); });
        facebook_ = providerButton("sign-in-facebook", tr("account_continue_facebook"), kFacebookMark,
                                   [this] { oauth("facebook"); });
        form_.pack_start(*google_, false, false);
        form_.pack_start(*facebook_, false, false);
        // Made without text because show() writes it. The mode lives only in this view, so no
        // account state announces the flip: the current state has to be drawn again by hand.
        switch_ = dialogButton("sign-in-switch", "", [this] {
            mode_ = flipped(mode_);
            show(account_.state());
        });
        switch_->set_relief(Gtk::RELIEF_NONE);
        form_.pack_start(*switch_, false, false);
        pack_start(form_, false, false);
        // Shows everything once while that still reaches the inner widgets. After set_no_show_all
        // below, a show_all from the frame passes the listed widgets by together with their
        // contents, so the waiting text, for example, would otherwise stay hidden when its pane
        // appears.
        show_all();
        // The frame shows its whole tree when built: these follow the state alone.
        for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&waiting_, &form_, nameField_, forgot_, &error_,
                                                                  &mainSpinner_, &mainText_})
            w->set_no_show_all(true);
        // Comes after every button and field is made, because show() uses nameField_, forgot_,
        // switch_ and the provider buttons without checking them.
        show(account_.state());
        listening_ = account_.listen([this](const AccountState& s) { show(s); });
        // However the dialog went (Escape, a click outside, Cancel), the outside provider's wait
        // ends as it leaves the screen: the closed layer's widgets are freed only later.
        signal_unmap().connect([this] { endProviderWait(); });
    }
    ~SignInView() override {
        // The typed password does not outlive the dialog in the entry's buffer.
        password_.set_text("");
        // Covers a view destroyed with the wait still pending. The members are alive until this
        // body ends, so a state published by the cancelling can still pass through show().
        endProviderWait();
    }
    // Acts only while a provider's answer is pending, so Cancel, unmapping and the destructor can
    // each call it without knowing whether another already did.
    void endProviderWait() {
        if (account_.state().oauthPending) account_.cancelOAuth();
    }

    // Ends the wait first, while the dialog is still open, and then closes the modal without an
    // answer.
    void cancel() {
        endProviderWait();
        modal_.cancel();
    }

    const SignInLook& look() const { return look_; }

private:
    // Applies one complete look, computed from the mode and the state, rather than changes since
    // the last one. It can therefore run at any time and as often as needed: at construction, on
    // each account state and after a mode flip.
    void show(const AccountState& state) {
        // Read before look_ is replaced, since the focus rule at the end needs the change from off
        // to on. A fresh SignInLook is enabled, so the first call never counts as a return from a
        // request and takes no focus.
        const bool wasEnabled = look_.enabled;
        look_ = signInLook(mode_, state);
        title_.set_text(tr(look_.titleKey));
        waiting_.set_visible(look_.waiting);
        form_.set_visible(!look_.waiting);
        nameField_->set_visible(look_.showName);
        forgot_->set_visible(look_.showForgot);
        error_.set_visible(look_.error.has_value());
        error_.set_text(look_.error.value_or(""));
        // Turns off the entries themselves, while the name's visibility above goes through
        // nameField_, the entry with its caption.
        for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&name_, &email_, &password_, forgot_, &main_, google_,
                                                                  facebook_, switch_})
            w->set_sensitive(look_.enabled);
        mainSpinner_.set_visible(look_.spinning);
        if (look_.spinning) mainSpinner_.start(); else mainSpinner_.stop();
        mainText_.set_visible(!look_.spinning);
        mainText_.set_text(tr(look_.titleKey));
        setButtonText(*switch_, tr(look_.switchKey));
        // The inputs were off while the request ran, and the focus with them: a refusal gives it
        // back to the password, to type again.
        if (!wasEnabled && look_.enabled && look_.error && password_.get_mapped()) password_.grab_focus();
    }

    // Does nothing while a request runs or the provider wait is up. Only registration sends the
    // display name: a name typed before switching back to sign-in stays in its hidden entry and is
    // ignored.
    void submit() {
        if (!look_.enabled || look_.waiting) return;
        auto asking = mode_ == SignInMode::registering
                          ? account_.registerAccount(email_.get_text(), password_.get_text(), name_.get_text())
                          : account_.signIn(email_.get_text(), password_.get_text());
        closeOnSuccess(std::move(asking));
    }

    void oauth(std::string provider) {
        if (!look_.enabled) return;
        closeOnSuccess(account_.signInWithProvider(std::move(provider)));
    }

    // A later answer closes nothing once the dialog has gone.
    void closeOnSuccess(Task<bool> asking) {
        // The lambda captures nothing and takes all it needs as parameters: those are copied into
        // the coroutine's own storage, while captures would die with the temporary lambda at the
        // first suspension. Both checks count, because a closed dialog's view may still exist for
        // a while: then alive holds but modal.open() does not. A false answer leaves the dialog
        // open, and the reason appears through the account state.
        keep([](Task<bool> asking, support::LifeToken::Watch alive, support::Modal<bool> modal) -> Task<> {
            const bool ok = co_await asking;
            if (ok && alive && modal.open()) modal.answer(true);
        }(std::move(asking), life_.watch(), modal_));
    }

    support::EditorContext& context_;
    service::account::AccountCubit& account_;
    support::Modal<bool> modal_;
    Gtk::Label& title_;
    // The one piece of the look that does not come from the account state.
    SignInMode mode_ = SignInMode::signIn;
    // The look last applied. submit() and oauth() read it as their guard, so it must always match
    // what the widgets show.
    SignInLook look_;
    Gtk::Box waiting_{Gtk::ORIENTATION_VERTICAL, 12}, form_{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::Spinner spinner_, mainSpinner_;
    Gtk::Label waitingText_, error_, mainText_;
    Gtk::Widget* nameField_ = nullptr;
    Gtk::Entry name_, email_, password_;
    Gtk::Button main_;
    Gtk::Box mainBox_{Gtk::ORIENTATION_HORIZONTAL, 6};
    // Managed widgets owned by form_; these pointers are only for changing them later.
    Gtk::Button *forgot_ = nullptr, *google_ = nullptr, *facebook_ = nullptr, *switch_ = nullptr;
    // Declared after the widgets and so destroyed before them, which ends the listening while
    // everything show() touches still exists.
    pyrane::core::Subscription listening_;
    support::LifeToken life_;
};

// The body of the reset dialog. The send button sits in the frame's action row, outside this view,
// but its state follows the phase, so the view gets a reference and controls it from there.
class ForgotPasswordView : public Gtk::Box {
public:
    ForgotPasswordView(support::EditorContext& context, const std::string& email, Gtk::Button& send)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), account_(context.holders.account()), send_(send) {
        set_name("reset-password");
        hint_.set_text(tr("account_reset_hint"));
        hint_.set_line_wrap(true);
        hint_.set_xalign(0);
        form_.pack_start(hint_, false, false);
        labelledInput(form_, tr("account_email"), email_, "reset-email");
        email_.set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
        email_.set_text(email);
        pack_start(form_, false, false);
        sent_.set_name("reset-sent");
        sent_.set_text(tr("account_reset_sent"));
        sent_.set_line_wrap(true);
        sent_.set_xalign(0);
        pack_start(sent_, false, false);
        show_all();
        // The button is no child of this view, so the show_all above misses it, and once it is
        // marked below the frame's show_all skips it too. Without this line it would never appear.
        send_.show_all();
        for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&form_, &sent_, &send_}) w->set_no_show_all(true);
        sent_.hide();
    }

    // Leaves the form phase before the request is made, so a second click finds another phase and
    // returns. The address is still readable then, as the entry is only insensitive.
    void sendLink() {
        if (phase_ != ResetPhase::form) return;
        enter(ResetPhase::sending);
        // Whatever the answer, the user sees the same note: the dialog never tells whether the
        // address has an account.
        keep([](Task<std::optional<std::string>> asking, support::LifeToken::Watch alive,
                ForgotPasswordView* self) -> Task<> {
            (void)co_await asking;
            // self is a bare pointer and may dangle after the wait; the watch has to be asked
            // before it is used.
            if (alive) self->enter(ResetPhase::sent);
        }(account_.requestPasswordReset(email_.get_text()), life_.watch(), this));
    }

    ResetPhase phase() const { return phase_; }

private:
    // While sending, the form stays visible but is turned off. Once sent, the form and the send
    // button make way for the note, which leaves Close as the only action.
    void enter(ResetPhase phase) {
        phase_ = phase;
        email_.set_sensitive(phase == ResetPhase::form);
        send_.set_sensitive(phase == ResetPhase::form);
        form_.set_visible(phase != ResetPhase::sent);
        sent_.set_visible(phase == ResetPhase::sent);
        send_.set_visible(phase != ResetPhase::sent);
    }

    service::account::AccountCubit& account_;
    Gtk::Button& send_;
    ResetPhase phase_ = ResetPhase::form;
    Gtk::Box form_{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::Label hint_, sent_;
    Gtk::Entry email_;
    support::LifeToken life_;
};

}  // namespace

// The modal's result is dropped: the caller learns that the dialog closed, not whether the user
// signed in, and has to read that from the account.
Task<> showSignInDialog(support::EditorContext& context) {
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        // Made before the view, whose constructor already writes the title text for the starting
        // mode.
        auto* title = dialogTitle("sign-in-title");
        auto* view = Gtk::manage(new SignInView(context, modal, *title));
        // Goes through the view rather than straight to the modal, so that a pending provider wait
        // is ended as well.
        auto* cancel = dialogButton("sign-in-cancel", tr("dialog_cancel"), [view] { view->cancel(); });
        EditorDialog frame;
        frame.titleView = title;
        frame.content = dialogWidth(DialogWidth{340}, view);
        frame.actions = {cancel};
        frame.scrollable = true;
        return frame.build();
    });
    co_await showing;
}

// The address is taken by value because the coroutine outlives the call: a reference to the
// caller's string, here the temporary from an entry, would not last.
Task<> showForgotPasswordDialog(support::EditorContext& context, std::string email) {
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        auto* close = dialogButton("reset-close", tr("dialog_close"), [modal] { modal.cancel(); });
        // Made without an action because the view needs the button and the click needs the view.
        // The click is connected once both exist.
        auto* send = dialogButton("reset-send", tr("account_send_link"), {}, true);
        auto* view = Gtk::manage(new ForgotPasswordView(context, email, *send));
        send->signal_clicked().connect([view] { view->sendLink(); });
        EditorDialog frame;
        frame.title = tr("account_reset_title");
        frame.content = dialogWidth(DialogWidth{340}, view);
        frame.actions = {close, send};
        return frame.build();
    });
    co_await showing;
}

}  // namespace talvo::ui::editor
