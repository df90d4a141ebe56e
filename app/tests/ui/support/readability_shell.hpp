#pragma once
// The editor shell on one of its pages, with the means to open its menus, dialogs and sheets by
// real clicks and to check that every text in them reads on the desktop's default theme.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "routing/editor/editor_routes.hpp"
#include "tests/ui/support/page_shell.hpp"
#include "ui/widget/editor/pages/audio_page.hpp"
#include "ui/widget/editor/pages/deliver_page.hpp"
#include "ui/widget/editor/pages/media_page.hpp"
#include "ui/widget/editor/pages/transcript_page.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"

namespace talvo::testing {

class ReadabilityShellTest : public ChosenPageShellTest {
protected:
    static constexpr std::chrono::seconds kWait{20}, kShortWait{10};
    static constexpr std::chrono::milliseconds kStep{16}, kPause{100};

    void configure(ui::view::EditorShellOptions& options) override {
        ChosenPageShellTest::configure(options);
        options.hooks = routing::editor::programHooks();
    }
    void TearDown() override {
        if (window) {
            closeAll();
            ui::testing::leave(window->window());
        }
        ChosenPageShellTest::TearDown();
    }
    Gtk::Widget& one(const std::string& name) {
        Gtk::Widget* found = nullptr;
        ui::testing::pumpUntil(loop, [&] {
            auto all = shown(name);
            found = all.empty() ? nullptr : all.front();
            return found != nullptr;
        }, kWait, kStep);
        if (!found) throw std::runtime_error("no shown widget " + name);
        return *found;
    }
    // The topmost dialog or sheet of the editor's layers.
    Gtk::Widget* card() {
        Gtk::Widget* top = nullptr;
        for (auto* w : ui::testing::findAll<Gtk::Widget>(window->window()))
            if (w->get_mapped() && w->get_style_context()->has_class("talvo-dialog")) top = w;
        return top;
    }
    Gtk::Widget& waitForCard(const std::string& what) {
        Gtk::Widget* found = nullptr;
        EXPECT_TRUE(ui::testing::pumpUntil(loop, [&] { return (found = card()) && found->get_allocated_width() > 1; }, kWait, kStep))
            << what << " opened no dialog";
        if (!found) throw std::runtime_error(what + " opened no dialog");
        settle();
        return *found;
    }
    // The shown menu pop-up (a drop-down's list too), once it is there.
    Gtk::Window* waitForMenu(const std::string& what) {
        Gtk::Window* found = nullptr;
        EXPECT_TRUE(ui::testing::pumpUntil(loop, [&] {
            for (auto* popup : ui::testing::shownPopups())
                for (auto* menu : ui::testing::findAll<Gtk::Menu>(*popup))
                    if (menu->get_mapped() && menu->get_allocated_height() > 20) found = popup;
            return found != nullptr;
        }, kWait, kStep)) << what << " opened no menu";
        settle();
        return found;
    }
    bool menuShown() {
        for (auto* popup : ui::testing::shownPopups())
            for (auto* menu : ui::testing::findAll<Gtk::Menu>(*popup))
                if (menu->get_mapped()) return true;
        return false;
    }
    // The five pages by name, and how each is made (the Edit page by default).
    static std::vector<std::pair<std::string, PageMaker>> pages() {
        return {
            {"edit", {}},
            {"media", [](auto& c) -> Gtk::Widget* { return Gtk::manage(new ui::editor::MediaPage(c)); }},
            {"transcript", [](auto& c) -> Gtk::Widget* { return Gtk::manage(new ui::editor::TranscriptPage(c)); }},
            {"audio", [](auto& c) -> Gtk::Widget* { return Gtk::manage(new ui::editor::AudioPage(c)); }},
            {"deliver", [](auto& c) -> Gtk::Widget* { return Gtk::manage(new ui::editor::DeliverPage(c)); }},
        };
    }
    // Every text below `root` reads; a shot of it stays for a look.
    void expectReadable(Gtk::Widget& root, const std::string& shot) {
        settle();
        ui::testing::screenPixels(root, "readable-" + shot);
        EXPECT_EQ(ui::testing::unreadableTexts(root), std::vector<std::string>{}) << shot;
    }
    // Each shown button of `root` still reads with the pointer on it.
    void expectHoveredButtonsReadable(Gtk::Widget& root, const std::string& what) {
        for (auto* button : ui::testing::findAll<Gtk::Button>(root)) {
            if (!button->get_mapped() || !button->is_sensitive() || button->get_allocated_width() < 2) continue;
            ui::testing::enter(*button);
            settle();
            EXPECT_EQ(ui::testing::unreadableTexts(*button), std::vector<std::string>{}) << what << " hovered";
        }
        ui::testing::leave(window->window());
        settle();
    }
    // The texts of `control` read with the pointer away and with it resting on the control.
    void expectReadableHoveredAndNot(Gtk::Widget& control, const std::string& shot) {
        ui::testing::leave(window->window());
        ui::testing::pumpUntil(loop, [&] { return !(control.get_state_flags() & Gtk::STATE_FLAG_PRELIGHT); }, kShortWait, kStep);
        expectReadable(control, shot);
        ui::testing::enter(control);
        EXPECT_TRUE(ui::testing::pumpUntil(loop, [&] { return bool(control.get_state_flags() & Gtk::STATE_FLAG_PRELIGHT); },
                                           kWait, kStep))
            << shot << ": the pointer is not on it";
        expectReadable(control, shot + "-hovered");
        ui::testing::leave(window->window());
        settle();
    }
    // Whether a shown label below `root` says `text` (in part).
    static bool says(Gtk::Widget& root, const std::string& text) {
        for (auto* label : ui::testing::findAll<Gtk::Label>(root))
            if (label->get_mapped() && label->get_text().find(text) != Glib::ustring::npos) return true;
        return false;
    }
    // The page `maker` makes, built anew in the shell, as when the user comes back to it.
    void showPage(const PageMaker& maker) {
        page = nullptr;
        shell->setChild(maker(shell->editorContext()));
        settle();
    }
    void expectMenuReadable(const std::string& what) {
        if (auto* menu = waitForMenu(what)) expectReadable(*menu, what);
    }
    // Escape closes the menus and layers opened, one at a time, topmost first.
    void closeAll() {
        for (int i = 0; i < 6 && (menuShown() || card() || !shown("panel-sheet").empty()); ++i) {
            ui::testing::key(window->window(), GDK_KEY_Escape);
            ui::testing::pumpUntil(loop, [] { return false; }, kPause, kStep);
            settle();
        }
    }
    void openTopMenu(const char* menu) {
        ui::testing::leave(window->window());
        ui::testing::clickCentre(one(std::string("top-bar-menu.") + menu));
        ASSERT_TRUE(ui::testing::pumpUntil(loop, [&] {
            auto* m = shell->scaffold().topBar().openedMenu();
            return m && m->get_mapped();
        }, kWait, kStep)) << menu;
        settle();
    }
    void chooseFromTopMenu(const char* menu, const std::string& key) {
        openTopMenu(menu);
        auto* opened = shell->scaffold().topBar().openedMenu();
        ASSERT_TRUE(opened);
        auto* item = ui::testing::findByName(*opened, "top-menu-" + key);
        ASSERT_TRUE(item) << key;
        ui::testing::clickCentre(*item);
        settle();
    }
    void dirty() {
        shell->editorContext().holders.assets().addMedia("/media/a.webm");
        ASSERT_TRUE(ui::testing::pumpUntil(loop, [&] { return shell->editorContext().holders.activeProject().state().dirty; }, kShortWait, kStep));
    }
    // Every collapsed section of `root` opened by a click, so the texts inside show too.
    void expandAll(Gtk::Widget& root) {
        for (auto* expander : ui::testing::findAll<Gtk::Expander>(root))
            if (expander->get_mapped() && !expander->get_expanded()) {
                if (auto* title = expander->get_label_widget()) ui::testing::clickCentre(*title);
                else ui::testing::click(*expander, 8, 8);
                ui::testing::pumpUntil(loop, [&] { return expander->get_expanded(); }, kShortWait, kStep);
                settle();
            }
    }
};

}  // namespace talvo::testing
