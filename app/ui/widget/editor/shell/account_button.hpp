#pragma once
// The account button of the top bar: the signed-in user's round avatar (picture or letter), or
// "Sign in"; a tap opens the account dialog or the sign-in dialog.
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/cubit.hpp"
#include "ui/widget/editor/shell/account_button_model.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::widget::editor {

class AccountButton : public detail::HoverAction {
public:
    enum class Avatar { none, loading, shown, failed };
    // Either may be unset: the tap then does nothing.
    AccountButton(support::EditorContext& context, std::function<void()> showSignIn, std::function<void()> showAccount);
    ~AccountButton() override;

    const AccountLook& look() const { return look_; }
    Avatar avatar() const { return avatar_; }
    Gtk::Label& signInLabel() { return signInText_; }
    Gtk::DrawingArea& disc() { return disc_; }

private:
    void show(const AccountLook& look);
    void tap();

    support::EditorContext& context_;
    std::function<void()> showSignIn_, showAccount_;
    AccountLook look_;
    Avatar avatar_ = Avatar::none;
    std::optional<AvatarPixels> picture_;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
    Gtk::Box signIn_{Gtk::ORIENTATION_HORIZONTAL, 5};
    Gtk::Label signInIcon_, signInText_;
    Gtk::DrawingArea disc_;
    pyrane::core::Subscription account_;
};

}  // namespace talvo::ui::widget::editor
