/*
 * Builds the account and change-password dialogs and runs their requests as coroutines. The
 * account view listens to the account state, shows only the parts that state calls for, and closes
 * itself once there is no user. The password view works from its own entries and stays open with a
 * message when the change is refused. Requests are started through keep, and after waiting they
 * check a life token before touching a view, since the dialog can close in the meantime. Late
 * closing goes through the modal handle, tested with open() first.
 */
#include "ui/widget/editor/dialogs/account/account_dialog.hpp"

#include <gtkmm.h>

#include "pyrane/platform/localization.hpp"
#include "service/account/account_cubit.hpp"
#include "service/account/backend_config.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/life_token.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/shell/account_button_paint.hpp"
#include "ui/widget/editor/dialogs/account/account_dialog_model.hpp"
#include "ui/widget/editor/dialogs/account/account_error_text.hpp"
#include "ui/widget/editor/dialogs/account/account_inputs.hpp"
#include "ui/widget/editor/dialogs/dialog_controls.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"

namespace talvo::ui::editor {

using pyrane::core::Task;
using pyrane::platform::tr;
using service::account::AccountState;
using Code = std::optional<std::string>;

namespace {

constexpr double kAvatarSide = 40;

// For tasks nobody awaits. The callback holds its own copy of the task, so the caller can drop its
// handle, and it reads the failure without reporting it; a message for the user has to come from
// the coroutine itself.
void keep(Task<> task) {
    task.onComplete([task] { (void)task.failed(); });
}

// Cuts long text with an ellipsis by default; callers whose text must be read in full turn that
// off and wrap instead.
Gtk::Label* plain(const std::string& text, const char* name) {
    auto* l = Gtk::manage(new Gtk::Label());
    l->set_text(text);
    l->set_name(name);
    l->set_xalign(0);
    l->set_ellipsize(Pango::ELLIPSIZE_END);
    return l;
}

// Yes only for the delete button; Cancel, Escape and a press beside it all answer no.
Task<bool> askDelete(support::ModalHost& modals) {
    auto asking = modals.show<bool>([](support::Modal<bool> modal) {
        auto* text = plain(tr("account_delete_confirm"), "delete-question");
        text->set_ellipsize(Pango::ELLIPSIZE_NONE);
        text->set_line_wrap(true);
        auto* no = dialogButton("delete-cancel", tr("dialog_cancel"), [modal] { modal.answer(false); });
        auto* yes = dialogButton("delete-confirm", tr("account_delete_button"), [modal] { modal.answer(true); }, true);
        // The suggested-action class comes off first, so the delete button is not styled as the
        // recommended choice and the destructive one at once.
        yes->get_style_context()->remove_class("suggested-action");
        yes->get_style_context()->add_class("destructive-action");
        EditorDialog frame;
        frame.title = tr("account_delete");
        frame.content = dialogWidth(DialogWidth{340}, text);
        frame.actions = {no, yes};
        return frame.build();
    });
    auto answer = co_await asking;
    co_return answer.value_or(false);
}

class AccountView : public Gtk::Box {
public:
    AccountView(support::EditorContext& context, support::Modal<bool> modal)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14), context_(context), account_(context.holders.account()),
          modal_(modal) {
        set_name("account");
        disc_.set_name("account-dialog-avatar");
        disc_.set_size_request(int(kAvatarSide), int(kAvatarSide));
        disc_.set_valign(Gtk::ALIGN_CENTER);
        // Runs on each redraw and reads the current look_ and picture_, so a change only needs
        // queue_draw. The picture pointer is null until a picture has loaded, and the person glyph
        // is drawn only when there is neither picture nor letter. Returning true ends the handling
        // of the draw signal.
        disc_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
            const auto* picture = picture_ ? &*picture_ : nullptr;
            widget::editor::paintAvatar(cr, kAvatarSide, look_.letter, picture);
            if (!picture && look_.letter.empty()) widget::editor::paintPersonGlyph(cr, kAvatarSide);
            return true;
        });
        header_.pack_start(disc_, false, false);
        auto* names = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
        names->set_valign(Gtk::ALIGN_CENTER);
        name_.set_name("account-name");
        name_.set_xalign(0);
        name_.set_ellipsize(Pango::ELLIPSIZE_END);
        auto attrs = Pango::AttrList();
        auto bold = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
        attrs.insert(bold);
        name_.set_attributes(attrs);
        email_.set_name("account-email");
        email_.set_xalign(0);
        email_.set_ellipsize(Pango::ELLIPSIZE_END);
        names->pack_start(name_, false, false);
        names->pack_start(email_, false, false);
        header_.pack_start(*names, true, true);
        pack_start(header_, false, false);

        banner_.set_name("account-verify-banner");
        auto* mail = plain("\u2709", "account-verify-icon");
        banner_.pack_start(*mail, false, false);
        auto* cta = plain(tr("account_verify_cta"), "account-verify-cta");
        cta->set_ellipsize(Pango::ELLIPSIZE_NONE);
        cta->set_line_wrap(true);
        banner_.pack_start(*cta, true, true);
        auto* send = dialogButton("account-verify-send", tr("account_verify_send"), [this] { requestVerification(); });
        send->set_relief(Gtk::RELIEF_NONE);
        banner_.pack_start(*send, false, false);
        pack_start(banner_, false, false);

        changePassword_ = dialogButton("account-change-password", tr("account_change_password"),
                                       [this] { keep(showChangePasswordDialog(context_)); });
        changePassword_->set_relief(Gtk::RELIEF_NONE);
        auto* remove = dialogButton("account-delete", tr("account_delete"), [this] { confirmDelete(); });
        remove->set_relief(Gtk::RELIEF_NONE);
        markDanger(*remove);
        buttons_.pack_start(*changePassword_, false, false);
        buttons_.pack_start(*remove, false, false);
        pack_start(buttons_, false, false);
        show_all();
        // These parts are shown or hidden by the account state. Exempting them, after the show_all
        // above has made their children visible, keeps a later show_all on an enclosing widget
        // from revealing a hidden one.
        for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&header_, &banner_, &buttons_, changePassword_})
            w->set_no_show_all(true);
        // Applied once directly, so the view is filled in before the first change reaches the
        // listener.
        show(account_.state());
        listening_ = account_.listen([this](const AccountState& s) { show(s); });
    }

    // Does not close the dialog itself: when the state arrives without a user, show() takes care
    // of that.
    void signOut() { keep(account_.signOut()); }

private:
    void show(const AccountState& state) {
        const auto look = accountDialogLook(state);
        // Must be worked out before look_ is overwritten. A state change that keeps both the
        // address and the presence of a user, such as a new display name, leaves the loaded
        // picture in place instead of fetching it again.
        const bool newPicture = look.avatarUrl != look_.avatarUrl || look.hasUser != look_.hasUser;
        look_ = look;
        header_.set_visible(look.hasUser);
        banner_.set_visible(look.hasUser && look.verifyBanner);
        buttons_.set_visible(look.hasUser);
        changePassword_->set_visible(look.changePassword);
        name_.set_text(look.name);
        email_.set_text(look.email);
        if (newPicture) loadPicture();
        disc_.queue_draw();
        if (!look.hasUser) closeSoon();
    }

    // Without a user there is nothing to show: close once the current frame is done, and only
    // this dialog (the modal's own guard keeps anything beneath open).
    void closeSoon() {
        // Several states without a user may arrive in a row; only the first one schedules the
        // close.
        if (closing_) return;
        closing_ = true;
        // The constructor can get here through show(), while the modal's content is still being
        // built, so the cancel waits for the idle handler. That handler takes the watch and the
        // modal by value because the view may be gone when it runs.
        Glib::signal_idle().connect_once([alive = life_.watch(), modal = modal_] {
            if (alive && modal.open()) modal.cancel();
        });
    }

    void loadPicture() {
        picture_.reset();
        // Advanced even when no fetch follows, so a picture still loading for the previous user
        // cannot appear afterwards. With fetch 1 running and a new address starting fetch 2, the
        // first one finds 1 != 2 and its pixels are dropped.
        ++generation_;
        if (!look_.hasUser || look_.avatarUrl.empty()) return;
        // The top bar's fetch: only allowed addresses, its size and time limits; the letter stays
        // on any failure.
        keep([](std::string url, support::LifeToken::Watch alive, AccountView* self, int generation) -> Task<> {
            auto loading = widget::editor::loadAvatar(std::move(url), service::account::BackendConfig::baseUrl());
            auto pixels = co_await loading;
            // The order matters: self is a raw pointer, so alive has to be tested before
            // generation_ is read through it.
            if (!alive || generation != self->generation_ || !pixels) co_return;
            self->picture_ = std::move(pixels);
            self->disc_.queue_draw();
        }(look_.avatarUrl, life_.watch(), this, generation_));
    }

    void requestVerification() {
        // The coroutine lambda captures nothing on purpose: captures live in the lambda object,
        // which is gone after this statement, while parameters are kept in the coroutine's frame
        // until it ends. The other coroutines here follow the same rule.
        keep([](Task<Code> asking, support::LifeToken::Watch alive, support::MessageBar& messages) -> Task<> {
            // An empty code means success; a filled one is turned into the user's text.
            const Code code = co_await asking;
            if (!alive) co_return;
            messages.show(code ? accountErrorText(*code) : tr("account_verify_sent"));
        }(account_.requestEmailVerification(), life_.watch(), context_.messages));
    }

    void confirmDelete() {
        // Everything the answer needs is taken before asking: the dialog may be gone by then.
        keep([](service::account::AccountCubit& account, support::ModalHost& modals, support::MessageBar& messages,
                support::LifeToken::Watch alive, support::Modal<bool> modal) -> Task<> {
            // The question opens as a second modal and this coroutine waits for it; a no ends it
            // before the account is touched.
            auto asking = askDelete(modals);
            if (!co_await asking) co_return;
            auto deleting = account.deleteAccount();
            const Code code = co_await deleting;
            // Tested only after the deletion, because the request needs just the account, not the
            // view. If the view has gone by now, neither a message nor an answer is given.
            if (!alive) co_return;
            // An error leaves the dialog open and goes to the message bar. After a success the
            // dialog may already be closed, hence the open() test.
            if (code) messages.show(accountErrorText(*code));
            else if (modal.open()) modal.answer(true);
        }(account_, context_.modals, context_.messages, life_.watch(), modal_));
    }

    support::EditorContext& context_;
    service::account::AccountCubit& account_;
    support::Modal<bool> modal_;
    AccountDialogLook look_;
    std::optional<widget::editor::AvatarPixels> picture_;
    int generation_ = 0;
    bool closing_ = false;
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 12}, banner_{Gtk::ORIENTATION_HORIZONTAL, 8},
        buttons_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::DrawingArea disc_;
    Gtk::Label name_, email_;
    Gtk::Button* changePassword_ = nullptr;
    pyrane::core::Subscription listening_;
    // Members are destroyed in reverse order, so the token goes first and the subscription next,
    // both before the widgets and the look that their callbacks use. Keep these two at the end.
    support::LifeToken life_;
};

class ChangePasswordView : public Gtk::Box {
public:
    // The two buttons belong to the dialog's frame and are created before the view, which holds
    // references so that it can disable them during a request.
    ChangePasswordView(support::EditorContext& context, support::Modal<bool> modal, Gtk::Button& cancel, Gtk::Button& save)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), account_(context.holders.account()), modal_(modal),
          cancel_(cancel), save_(save) {
        set_name("change-password");
        labelledInput(*this, tr("account_current_password"), current_, "password-current");
        obscure(current_);
        labelledInput(*this, tr("account_new_password"), new_, "password-new");
        obscure(new_);
        error_.set_name("password-error");
        markError(error_);
        pack_start(error_, false, false);
        show_all();
        // Set after show_all, so the error line stays hidden until a refused change shows it.
        error_.set_no_show_all(true);
        error_.hide();
    }
    ~ChangePasswordView() override {
        // Typed passwords do not outlive the dialog in the entries' buffers.
        current_.set_text("");
        new_.set_text("");
    }

    // The guard drops a second click while a request runs. The passwords are read from the entries
    // when the request is made, so nothing later depends on their content.
    void save() {
        if (saving_) return;
        setSaving(true);
        error_.hide();
        keep([](Task<Code> asking, support::LifeToken::Watch alive, ChangePasswordView* self) -> Task<> {
            const Code code = co_await asking;
            if (!alive) co_return;
            if (!code) {
                if (self->modal_.open()) self->modal_.answer(true);
                co_return;
            }
            // Unlocks the entries with the typed text still in them, so the user can correct it
            // and try again. After a success they stay locked, as the dialog is closing.
            self->setSaving(false);
            self->error_.set_text(accountErrorText(*code));
            self->error_.show();
        }(account_.changePassword(current_.get_text(), new_.get_text()), life_.watch(), this));
    }

private:
    // Cancel is disabled too, so that button cannot abandon a request already sent.
    void setSaving(bool saving) {
        saving_ = saving;
        for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&current_, &new_, &cancel_, &save_})
            w->set_sensitive(!saving);
    }

    service::account::AccountCubit& account_;
    support::Modal<bool> modal_;
    Gtk::Button &cancel_, &save_;
    bool saving_ = false;
    Gtk::Entry current_, new_;
    Gtk::Label error_;
    support::LifeToken life_;
};

}  // namespace

Task<> showAccountDialog(support::EditorContext& context) {
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        auto* title = dialogTitle("account-title");
        title->set_text(tr("account_title"));
        auto* view = Gtk::manage(new AccountView(context, modal));
        // The button sits in the frame's action row, outside the view, and reaches it by plain
        // pointer; both belong to the same dialog.
        auto* signOut = dialogButton("account-sign-out", tr("account_sign_out"), [view] { view->signOut(); });
        markDanger(*signOut);
        auto* close = dialogButton("account-close", tr("dialog_close"), [modal] { modal.cancel(); });
        EditorDialog frame;
        frame.titleView = title;
        frame.content = dialogWidth(DialogWidth{560}, view);
        frame.actions = {signOut, close};
        frame.scrollable = true;
        return frame.build();
    });
    // The modal's answer is dropped: callers learn only that the dialog has closed.
    co_await showing;
}

Task<> showChangePasswordDialog(support::EditorContext& context) {
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        auto* cancel = dialogButton("password-cancel", tr("dialog_cancel"), [modal] { modal.cancel(); });
        // Created without a handler because the view needs the button and the handler needs the
        // view; the click is connected once both exist.
        auto* save = dialogButton("password-save", tr("account_save"), {}, true);
        auto* view = Gtk::manage(new ChangePasswordView(context, modal, *cancel, *save));
        save->signal_clicked().connect([view] { view->save(); });
        EditorDialog frame;
        frame.title = tr("account_change_password");
        frame.content = dialogWidth(DialogWidth{340}, view);
        frame.actions = {cancel, save};
        return frame.build();
    });
    co_await showing;
}

}  // namespace talvo::ui::editor
