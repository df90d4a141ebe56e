#pragma once
// The editor's own title bar: brand, the File, Edit, Tools, View and Help menus, the project's
// title, the feature search slot, the account button and the window buttons. The whole strip
// moves the window.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "ui/widget/editor/shell/top_bar_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
class DelayedTooltip;
}  // namespace talvo::ui::support
namespace talvo::ui::widget::editor::feature_search {
class AnchorBinding;
}

namespace talvo::ui::widget::editor {

class AccountButton;

namespace detail {

// The label's text at `px` pixels in `argb`, in `family` when given.
void setTextLook(Gtk::Label& label, int px, std::uint32_t argb, const char* family = nullptr);

// A label whose natural width stops at `cap` px; beyond it the text ends in an ellipsis.
class CappedLabel : public Gtk::Label {
public:
    explicit CappedLabel(int cap) : cap_(cap) { set_ellipsize(Pango::ELLIPSIZE_END); }

protected:
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;

private:
    int cap_;
};

// A small clickable area: a highlight while the pointer is over it, the click cursor, a tap.
class HoverAction : public Gtk::Button {
public:
    struct Look {
        std::uint32_t hoverBackground = 0x14FFFFFF;
        int radius = 4;
        int paddingX = 0;
    };
    HoverAction(std::function<void()> onTap, Look look);
    HoverAction(std::function<void()> onTap);
    bool hovered() const { return hovered_; }
    // Called when the hover flag changes, after the highlight.
    std::function<void(bool)> onHover;

protected:
    void on_clicked() override;
    void on_realize() override;
    bool on_enter_notify_event(GdkEventCrossing* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;

private:
    void restyle();
    std::function<void()> onTap_;
    Look look_;
    bool hovered_ = false;
    Glib::RefPtr<Gtk::CssProvider> css_;
};

// The three slots, placed by TopBarLayout. It asks for no width of its own, so the window keeps
// its minimum.
class TopBarSlots : public Gtk::Fixed {
public:
    TopBarSlots(Gtk::Widget& left, Gtk::Widget& title, Gtk::Widget& right);
    TopBarPlaces places() const { return places_; }

protected:
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    Gtk::Widget& left_;
    Gtk::Widget& title_;
    Gtk::Widget& right_;
    TopBarPlaces places_;
};

}  // namespace detail

inline constexpr int kTopBarHeight = 32;
inline constexpr std::uint32_t kCloseHover = 0xFFE81123;

class TopBar : public Gtk::EventBox {
public:
    TopBar(support::EditorContext& context, TopBarActions actions);
    ~TopBar() override;

    TopBarCommands& commands() { return commands_; }
    // Opens the menu's pop-up under its title, with items built from the states of this moment.
    void openMenu(TopMenu menu);
    // The pop-up open now (or last opened), for tests.
    Gtk::Menu* openedMenu() { return menu_.get(); }
    Gtk::Widget& menuTitle(TopMenu menu);
    Gtk::Label& title() { return title_; }
    // Where the feature search bar goes.
    Gtk::Box& searchSlot() { return search_; }
    // Where the brand's 20 x 20 logo goes, before the word mark.
    Gtk::Box& logoSlot() { return logo_; }
    AccountButton& accountButton() { return *account_; }
    detail::HoverAction& minimiseButton() { return *minimise_; }
    detail::HoverAction& maximiseButton() { return *maximise_; }
    detail::HoverAction& closeButton() { return *close_; }
    bool maximised() const { return maximised_; }
    const detail::TopBarSlots& slots() const { return *slots_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;

private:
    void buildLeft();
    void buildRight();
    void showMaximised(bool maximised);

    support::EditorContext& context_;
    TopBarCommands commands_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Gtk::ScrolledWindow leftClip_;
    Gtk::Box left_{Gtk::ORIENTATION_HORIZONTAL, 0};
    Gtk::Label title_;
    Gtk::Box right_{Gtk::ORIENTATION_HORIZONTAL, 0};
    Gtk::Box search_{Gtk::ORIENTATION_HORIZONTAL, 0};
    Gtk::Box logo_{Gtk::ORIENTATION_HORIZONTAL, 0};
    std::unique_ptr<detail::TopBarSlots> slots_;
    std::vector<detail::HoverAction*> menuTitles_;
    std::vector<std::unique_ptr<feature_search::AnchorBinding>> anchors_;
    std::unique_ptr<Gtk::Menu> menu_, retired_;
    std::unique_ptr<AccountButton> account_;
    detail::HoverAction* minimise_ = nullptr;
    detail::HoverAction* maximise_ = nullptr;
    detail::HoverAction* close_ = nullptr;
    Gtk::Label* maximiseIcon_ = nullptr;
    std::vector<std::unique_ptr<support::DelayedTooltip>> tooltips_;
    support::DelayedTooltip* maximiseTip_ = nullptr;
    bool maximised_ = false;
    pyrane::core::Subscription project_, maximisedEvents_;
};

}  // namespace talvo::ui::widget::editor
