// Every text the editor shows reads on the desktop's default theme: the pages, the dialogs the
// menus open, the menus and drop-down lists themselves, tooltips, the panel sheets and the panels'
// pop-ups, each opened by real clicks in the editor shell with the program's own views, measured
// on the screen at 4.5:1 or more against the background around it. Disabled controls are drawn
// dark grey by design and are left out. The shots stay under ui-shots for a look.
#include <gtest/gtest.h>

#include <gtkmm.h>
#include <pango/pangocairo.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bloc/editor/assets_cubit.hpp"
#include "bloc/editor/editor_layout_cubit.hpp"
#include "bloc/editor/render_queue_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "pyrane/routing/router.hpp"
#include "routing/editor/editor_routes.hpp"
#include "tests/timeline/edit_fixture.hpp"
#include "tests/ui/support/readability_shell.hpp"
#include "tests/ui/support/word_transcript.hpp"
#include "ui/widget/editor/pages/audio_page.hpp"
#include "ui/widget/editor/pages/deliver_page.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"
#include "ui/widget/editor/pages/media_page.hpp"
#include "ui/widget/editor/pages/transcript_page.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace bt = bloc::editor::timeline;
using edit_test::clipOf;

class Readability : public ReadabilityShellTest {};

// The check itself: a text reads where its lines are drawn. A label given more room than its line
// (a track name in a row's full height), scrolled so that only the spare room shows, shows nothing
// to read; the same label faint and in view is found, as is its line in view.
TEST(ReadabilityCheck, MeasuresTheLinesInView) {
    struct Case {
        const char* what;
        const char* colour;
        double scrolled;
        bool found;
    };
    for (const auto& c : std::vector<Case>{{"only its spare room in view", "#DCDCE0", 0, false},
                                           {"faint, its line in view", "#3A3A42", 60, true},
                                           {"light, its line in view", "#DCDCE0", 60, false}}) {
        t::TestWindow window(200, 40);
        Gtk::ScrolledWindow view;
        view.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_EXTERNAL);
        Gtk::Label name("V1");
        name.set_size_request(200, 160);
        auto css = Gtk::CssProvider::create();
        css->load_from_data(std::string("label { background-color: #26262C; color: ") + c.colour + "; }");
        name.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_USER);
        view.add(name);
        window.setChild(view);
        window.present();
        view.get_vadjustment()->set_value(c.scrolled);
        for (int i = 0; i < 10; ++i) t::pump(), g_usleep(5000);
        const auto found = t::unreadableTexts(window.window());
        EXPECT_EQ(!found.empty(), c.found) << c.what << ": " << ::testing::PrintToString(found);
    }
}

// The check of painted texts: a faint text on a canvas is found with its colours, a light one and
// a symbol-font icon are not, nor is a text painted where it is covered.
TEST(ReadabilityCheck, MeasuresPaintedTexts) {
    struct Case {
        const char* what;
        const char* text;
        const char* family;
        double red;
        bool found;
    };
    for (const auto& c : std::vector<Case>{{"faint", "00:00:01", "Sans", 0.3, true},
                                           {"light", "00:00:01", "Sans", 0.86, false},
                                           {"an icon", "\uF0E7", "Material Design Icons", 0.3, false}}) {
        t::TestWindow window(200, 40);
        Gtk::DrawingArea canvas;
        canvas.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>& cr) {
            cr->set_source_rgb(0.15, 0.15, 0.17);
            cr->paint();
            cr->set_source_rgb(c.red, c.red, c.red + 0.02);
            PangoLayout* layout = pango_cairo_create_layout(cr->cobj());
            PangoFontDescription* font = pango_font_description_from_string((std::string(c.family) + " 11").c_str());
            pango_layout_set_font_description(layout, font);
            pango_font_description_free(font);
            pango_layout_set_text(layout, c.text, -1);
            cr->move_to(10, 10);
            pango_cairo_show_layout(cr->cobj(), layout);
            g_object_unref(layout);
            return true;
        });
        window.setChild(canvas);
        window.present();
        for (int i = 0; i < 10; ++i) t::pump(), g_usleep(5000);
        const auto found = t::unreadablePaintedTexts(window.window());
        EXPECT_EQ(!found.empty(), c.found) << c.what << ": " << ::testing::PrintToString(found);
        if (c.found && !found.empty()) {
            EXPECT_NE(found.front().find("\"00:00:01\""), std::string::npos) << found.front();
            EXPECT_NE(found.front().find("on #26262B"), std::string::npos) << found.front();
        }
    }
}

// The five pages as they first show, and the Deliver page's queue with a job of every state.
TEST_F(Readability, EveryPage) {
    for (const auto& [name, maker] : pages()) {
        rebuild(maker);
        t::leave(window->window());
        expectReadable(window->window(), "page-" + name);
        // With a file in the bin and clips on the timeline.
        shell->editorContext().holders.assets().addMedia("/media/a.webm");
        place({clipOf("v", "v1", 0, 8), clipOf("a", "a1", 0, 8)});
        expectReadable(window->window(), "page-" + name + "-with-media");
    }
    // The export panel's further options, opened.
    expandAll(window->window());
    expectReadable(window->window(), "page-deliver-more-options");
    auto& queue = shell->editorContext().holders.renderQueue();
    std::vector<project::RenderQueueEntry> jobs;
    for (auto status : {project::RenderJobStatus::pending, project::RenderJobStatus::rendering,
                        project::RenderJobStatus::done, project::RenderJobStatus::failed}) {
        project::RenderQueueEntry e;
        e.id = queue.newJobId();
        e.label = "take-" + std::to_string(jobs.size()) + ".webm";
        e.output = "/tmp/" + e.label;
        e.status = status;
        e.progress = 0.4;
        jobs.push_back(e);
    }
    queue.restore(jobs);
    settle();
    expectReadable(one("queue-panel"), "page-deliver-queue");
}

// The texts the pages paint themselves: clip names on the timeline, the ruler's times, the track
// headers, the bin's tiles, the monitor's time, the transcript's speakers and the meters' scales,
// with a file in the bin, clips on the timeline and a transcript of the video clip's media.
TEST_F(Readability, PaintedTextsOfEveryPage) {
    for (const auto& [name, maker] : pages()) {
        rebuild(maker);
        t::leave(window->window());
        shell->editorContext().holders.assets().addMedia("/media/a.webm");
        place({clipOf("v", "v1", 0, 8), clipOf("a", "a1", 0, 8)});
        shell->editorContext().holders.mediaTranscripts().put(t::wordTranscript("/m/v.mov", 8, 0.5));
        settle();
        t::screenPixels(window->window(), "painted-" + name);
        EXPECT_EQ(t::unreadablePaintedTexts(window->window()), std::vector<std::string>{}) << name;
        // A chosen clip draws its name on a brighter bar.
        timeline().select(std::string("v"));
        settle();
        EXPECT_EQ(t::unreadablePaintedTexts(window->window()), std::vector<std::string>{}) << name << " with a clip chosen";
    }
}

// Each top menu, and each dialog its items open, on a project with unsaved work (New project then
// asks before it discards it).
TEST_F(Readability, TopMenusAndTheirDialogs) {
    dirty();
    for (const char* menu : {"file", "edit", "tools", "view", "help"}) {
        openTopMenu(menu);
        expectReadable(*shell->scaffold().topBar().openedMenu()->get_toplevel(), std::string("menu-") + menu);
        closeAll();
    }
    const std::vector<std::pair<const char*, std::string>> dialogs = {
        {"file", "project_new"},       {"file", "project_recent"},   {"file", "export"},
        {"file", "queue_title"},       {"file", "project_settings"}, {"tools", "transcribe_title"},
        {"tools", "translate_title"},  {"tools", "transcript_title"}, {"tools", "silence_title"},
        {"tools", "scene_title"},      {"tools", "highlights_title"}, {"tools", "chapters_title"},
        {"tools", "titlegen_title"},   {"tools", "subs_style"},       {"help", "menu_shortcuts"},
    };
    for (const auto& [menu, key] : dialogs) {
        chooseFromTopMenu(menu, key);
        auto& dialog = waitForCard(key);
        t::leave(window->window());
        expectReadable(dialog, "dialog-" + key);
        // Drop-downs' lists, and the sections a click opens.
        for (auto* combo : t::findAll<Gtk::ComboBox>(dialog)) {
            if (!combo->get_mapped() || !combo->is_sensitive()) continue;
            t::clickCentre(*combo);
            expectMenuReadable("dialog-" + key + "-list");
            t::key(window->window(), GDK_KEY_Escape);
            t::pumpUntil(loop, [&] { return !menuShown(); }, 10s, 16ms);
            break;
        }
        expandAll(dialog);
        expectReadable(dialog, "dialog-" + key + "-opened");
        expectHoveredButtonsReadable(dialog, "dialog-" + key);
        closeAll();
        EXPECT_FALSE(card()) << key << " stayed open";
    }
    // The about box is the toolkit's own window, with the word mark as its picture.
    chooseFromTopMenu("help", "menu_about");
    Gtk::AboutDialog* about = nullptr;
    ASSERT_TRUE(t::pumpUntil(loop, [&] {
        for (auto* top : Gtk::Window::list_toplevels())
            if (auto* a = dynamic_cast<Gtk::AboutDialog*>(top); a && a->get_mapped() && a->get_allocated_width() > 1) about = a;
        return about != nullptr;
    }, 20s, 16ms));
    settle();
    expectReadable(*about, "dialog-about");
    for (auto* image : t::findAll<Gtk::Image>(*about))
        if (image->get_mapped() && image->get_allocated_width() > 8) {
            EXPECT_GE(t::screenContrast(*image), 4.5) << "the word mark";
        }
    about->hide();
    settle();
}

// Tooltips of the top bar, the page bar and the timeline's toolbar.
TEST_F(Readability, Tooltips) {
    for (const char* name : {"top-bar-close", "project-settings", "tip_razor", "track_add_video"}) {
        auto& w = one(name);
        t::enter(w);
        // The toolkit's tooltip window, or the editor's delayed pop-over.
        Gtk::Widget* tip = nullptr;
        const auto shownTip = [&] {
            tip = nullptr;
            for (auto* popup : t::shownPopups())
                if (popup->get_type_hint() == Gdk::WINDOW_TYPE_HINT_TOOLTIP) tip = popup;
            for (auto* popover : t::findAll<Gtk::Popover>(window->window()))
                if (popover->get_mapped()) tip = popover;
            return tip != nullptr;
        };
        if (!t::pumpUntil(loop, shownTip, 3s, 16ms))
            t::movePointer(w, w.get_allocated_width() / 2.0 + 1, w.get_allocated_height() / 2.0);
        ASSERT_TRUE(t::pumpUntil(loop, shownTip, 20s, 16ms)) << name;
        expectReadable(*tip, std::string("tooltip-") + name);
        t::leave(window->window());
        t::pumpUntil(loop, [&] { return !shownTip(); }, 10s, 16ms);
    }
}

// The clip menu, the marker dialog it opens and its category list.
TEST_F(Readability, ClipMenuAndMarkerDialog) {
    place({clipOf("v", "v1", 0, 8), clipOf("a", "a1", 0, 8)});
    auto& area = *page->timelineView().parts().area;
    const auto& l = area.layout();
    // V1 is the second row.
    const double x = 2 * l.pps - area.hOffset(), y = 1 * l.rowHeight + l.rowHeight * 0.6 - area.vOffset();
    t::rightClick(area.canvas(), x, y);
    expectMenuReadable("clip-menu");
    Gtk::Widget* marker = nullptr;
    for (auto* popup : t::shownPopups())
        if (auto* item = t::findByName(*popup, "marker")) marker = item;
    ASSERT_TRUE(marker);
    t::clickCentre(*marker);
    auto& dialog = waitForCard("marker");
    t::leave(window->window());
    expectReadable(dialog, "dialog-marker");
    t::clickCentre(one("marker-category"));
    expectMenuReadable("dialog-marker-categories");
    closeAll();
}

// The Edit page's effects panel over a chosen clip, and the bin's filter dialog.
TEST_F(Readability, EditPagePanelsAndTheBinFilter) {
    place({clipOf("top", "v2", 2, 4), clipOf("low", "v1", 0, 20)});
    timeline().select(std::string("low"));
    settle();
    t::clickCentre(one("edit-tool-tab_effects"));
    settle();
    t::leave(window->window());
    expectReadable(window->window(), "panel-effects");
    t::clickCentre(one("edit-tool-tab_media"));
    settle();
    t::clickCentre(one("bin-filter"));
    auto& filter = waitForCard("bin filter");
    t::leave(window->window());
    expectReadable(filter, "dialog-bin-filter");
    closeAll();
}

// The effects panel's add-effect and chain-preset menus, and the transition type menu of the
// clip's composition, each opened by a click on its tile or button.
TEST_F(Readability, EffectAndTransitionMenus) {
    // Without an engine the add menu lists a small catalogue of its kinds.
    installTestEffects();
    place({clipOf("top", "v2", 2, 4), clipOf("low", "v1", 0, 20)});
    ASSERT_TRUE(timeline().addComposition("top"));
    timeline().select(std::string("top"));
    settle();
    t::clickCentre(one("edit-tool-tab_effects"));
    settle();
    t::leave(window->window());
    expectReadable(window->window(), "panel-effects-composition");
    for (const char* opener : {"fx-add", "fx-chain-presets", "transition-type"}) {
        t::clickCentre(one(opener));
        expectMenuReadable(std::string("menu-") + opener);
        t::key(window->window(), GDK_KEY_Escape);
        EXPECT_TRUE(t::pumpUntil(loop, [&] { return !menuShown(); }, 10s, 16ms)) << opener;
        settle();
    }
}

// A compact window shows the review panel in a sheet.
TEST_F(Readability, PanelSheet) {
    rebuild([](auto& c) -> Gtk::Widget* { return Gtk::manage(new ui::editor::TranscriptPage(c)); }, 700, 800);
    t::clickCentre(one("transcript-review"));
    auto& sheet = one("panel-sheet");
    settle();
    t::leave(window->window());
    expectReadable(sheet, "sheet-review");
    closeAll();
}

}  // namespace
}  // namespace talvo::testing
