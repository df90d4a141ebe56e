// Every text the editor shows reads on the desktop's default theme: the pages, the dialogs the
// menus open, the menus and drop-down lists themselves, tooltips, the panel sheets and the panels'
// pop-ups, each opened by real clicks in the editor shell with the program's own views, and the
// states their use brings (a render under way and its outcome, an analysed clip, a chosen source,
// the pointer resting on a button), measured on the screen at 4.5:1 or more against the background
// around it. Disabled controls are drawn dark grey by design and are left out. The shots stay under
// ui-shots for a look.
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
#include "pyrane/core/task.hpp"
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
#include "ui/widget/editor/inspector/stabilize_button.hpp"
#include "ui/widget/editor/timeline/clip_menus_model.hpp"
#include "ui/widget/editor/timeline/ruler_model.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"
#include "ui/widget/editor/timeline/tracks_area_model.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace bt = bloc::editor::timeline;
using edit_test::clipOf;

class Readability : public ReadabilityShellTest {
protected:
    // A video clip and its sound over a file that is there, so that an export of them renders.
    void placeWithMedia() {
        auto video = clipOf("v", "v1", 0, 8), sound = clipOf("a", "a1", 0, 8);
        video.path = sound.path = existing("take.mov");
        place({video, sound});
    }
    // The dialog a top menu's item opens, its texts with the pointer away and on each button.
    void expectDialogReadable(const char* menu, const std::string& key, const std::string& shot) {
        chooseFromTopMenu(menu, key);
        auto& dialog = waitForCard(key);
        ui::testing::leave(window->window());
        expectReadable(dialog, shot);
        expectHoveredButtonsReadable(dialog, shot);
        closeAll();
        EXPECT_FALSE(card()) << key << " stayed open";
    }
};

// Stands in for the engine's render: each job renders until the test ends it, at the progress the
// test reports.
struct FakeRenderRunner {
    FakeRenderRunner(bloc::editor::RenderQueueCubit& queue, pyrane::core::EventLoop& loop) {
        queue.setRunner([this, &loop](project::RenderQueueEntry, bloc::editor::RenderQueueCubit::Progress report) {
            job.emplace(loop);
            progress = std::move(report);
            return job->task();
        });
    }
    std::optional<pyrane::core::Completer<bool>> job;
    bloc::editor::RenderQueueCubit::Progress progress;
};

// Stands in for the engine's camera-motion analysis: it runs from a request until the test says
// it is ready.
struct FakeStabiliseAnalysis final : ui::editor::StabiliseTap {
    void requestStabilise(const std::string&) override { state = "building"; }
    std::string stabiliseState(const std::string&) override { return state; }
    void commitStabilise(const std::string&) override { ++commits; }
    std::optional<std::string> sourceOf(const std::string& path) override { return "source " + path; }
    std::string state = "absent";
    int commits = 0;
};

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

// The export dialog of the File menu through a render, a fake runner standing in for the engine's:
// the progress while it renders, what a finished and a failed render say, and what an export of a
// clip whose file is missing says, each with the pointer away and on each button.
TEST_F(Readability, ExportDialogWhileRenderingAndAfter) {
    FakeRenderRunner render(shell->editorContext().holders.renderQueue(), loop);
    struct Case {
        const char* what;
        bool mediaThere, succeeds;
        const char* says;
    };
    for (const auto& c : std::vector<Case>{{"done", true, true, "Export finished."},
                                           {"failed", true, false, "Export failed."},
                                           {"missing", false, false, "v.mov is missing"}}) {
        if (c.mediaThere) placeWithMedia();
        else place({clipOf("v", "v1", 0, 8)});
        chooseFromTopMenu("file", "export");
        auto& dialog = waitForCard(c.what);
        // The default output is looked for off the main loop.
        auto& start = one("export-start");
        ASSERT_TRUE(t::pumpUntil(loop, [&] { return start.is_sensitive(); }, kWait, kStep)) << c.what;
        render.job.reset();
        t::clickCentre(start);
        if (c.mediaThere) {
            ASSERT_TRUE(t::pumpUntil(loop, [&] { return render.job.has_value(); }, kWait, kStep)) << c.what;
            render.progress(0.4);
            ASSERT_TRUE(t::pumpUntil(loop, [&] { return says(dialog, "Rendering") && says(dialog, "40%"); }, kWait, kStep))
                << c.what;
            t::leave(window->window());
            expectReadable(dialog, std::string("dialog-export-rendering-") + c.what);
            expectHoveredButtonsReadable(dialog, "dialog-export-rendering");
            render.job->complete(c.succeeds);
        }
        ASSERT_TRUE(t::pumpUntil(loop, [&] { return says(dialog, c.says); }, kWait, kStep)) << c.what;
        t::leave(window->window());
        expectReadable(dialog, std::string("dialog-export-") + c.what);
        expectHoveredButtonsReadable(dialog, std::string("dialog-export-") + c.what);
        closeAll();
        EXPECT_FALSE(card()) << c.what << " stayed open";
    }
}

// The Deliver page once the queue can render (a fake runner standing in for the engine's), over a
// clip whose file is there: the export panel's header and form beside the empty queue, its further
// options opened, and the queue with the job its Add to queue made; the render queue dialog of the
// File menu empty and with that job.
TEST_F(Readability, DeliverPageAndTheRenderQueue) {
    auto& queue = shell->editorContext().holders.renderQueue();
    FakeRenderRunner render(queue, loop);
    placeWithMedia();
    expectDialogReadable("file", "queue_title", "dialog-queue-empty");
    showPage(pages().back().second);
    auto& panel = one("export-view");
    auto& add = one("export-add-queue");
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return add.is_sensitive(); }, kWait, kStep));
    t::leave(window->window());
    ASSERT_TRUE(says(one("queue-panel"), "Queue is empty"));
    expectReadable(window->window(), "page-deliver-form");
    expandAll(panel);
    ASSERT_FALSE(shown("export-include-audio").empty()) << "the further options opened";
    expectReadable(panel, "page-deliver-form-more-options");
    expectHoveredButtonsReadable(panel, "page-deliver-form-more-options");
    t::clickCentre(add);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return queue.state().jobs.size() == 1; }, kWait, kStep));
    settle();
    const std::string job = queue.state().jobs.front().label;
    EXPECT_TRUE(says(one("queue-panel"), job)) << job;
    t::leave(window->window());
    expectReadable(one("queue-panel"), "page-deliver-queue-job");
    expectDialogReadable("file", "queue_title", "dialog-queue-job");
}

// The stabilise button at the foot of a stabilise effect's card, its analysis asked for by a
// click (a fake standing in for the engine's): "Analyze stabilization", then "Analyzed ✓" in its
// blue frame, each with the pointer away and resting on it.
TEST_F(Readability, StabiliseButtonBeforeAndAfterItsAnalysis) {
    auto analysis = std::make_shared<FakeStabiliseAnalysis>();
    ui::editor::standInStabiliseTap([analysis] { return analysis; });
    struct Restore {
        ~Restore() { ui::editor::standInStabiliseTap({}); }
    } restore;
    installTestEffects();
    placeWithMedia();
    timeline().select(std::string("v"));
    timeline().addEffect("v", *bloc::editor::effectDefById("talvo.geometry.stabilise"));
    settle();
    t::clickCentre(one("edit-tool-tab_effects"));
    settle();
    ui::editor::StabilizeButton* button = nullptr;
    ASSERT_TRUE(t::pumpUntil(loop, [&] {
        for (auto* b : t::findAll<ui::editor::StabilizeButton>(window->window()))
            if (b->get_mapped() && b->is_sensitive()) button = b;
        return button != nullptr;
    }, kWait, kStep)) << "no stabilise button to click";
    EXPECT_EQ(button->label().get_text(), "Analyze stabilization");
    expectReadableHoveredAndNot(*button, "stabilise-analyze");
    t::clickCentre(*button);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return button->label().get_text() == "Analyzing…"; }, kWait, kStep));
    analysis->state = "ready";
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return button->label().get_text() == "Analyzed ✓"; }, kWait, kStep));
    EXPECT_EQ(analysis->commits, 1);
    expectReadableHoveredAndNot(*button, "stabilise-analyzed");
}

// The chapters tool's source choices over a transcript, each chosen by a click, with the pointer
// away and on it; before that, title generation's note without a transcript, with its Close.
TEST_F(Readability, ChapterSourcesAndTitleGenerationWithoutATranscript) {
    chooseFromTopMenu("tools", "titlegen_title");
    auto& titles = waitForCard("title generation");
    ASSERT_TRUE(says(titles, "There is no transcript yet"));
    expectReadable(titles, "dialog-titlegen-no-transcript");
    expectReadableHoveredAndNot(one("titlegen-close"), "dialog-titlegen-close");
    closeAll();

    bloc::editor::TranscriptSegment said;
    said.end = 6;
    said.text = "Hello and welcome to the show";
    shell->editorContext().holders.transcript().setSegments({said});
    settle();
    chooseFromTopMenu("tools", "chapters_title");
    waitForCard("chapters");
    for (const char* source : {"chapters-scenes", "chapters-intervals", "chapters-transcript"}) {
        t::clickCentre(one(source));
        // The choice builds the dialog anew, its radios too.
        ASSERT_TRUE(t::pumpUntil(loop, [&] {
            auto* chosen = dynamic_cast<Gtk::ToggleButton*>(&one(source));
            return chosen && chosen->get_active();
        }, kWait, kStep)) << source;
        settle();
        t::leave(window->window());
        expectReadable(waitForCard(source), std::string("dialog-") + source);
    }
    for (const char* radio : {"chapters-transcript", "chapters-scenes", "chapters-intervals"})
        expectReadableHoveredAndNot(one(radio), std::string("radio-") + radio);
    closeAll();
}

// Flat text buttons with the pointer away and on them: the Edit of a title clip's inspector and
// the bin filter's Clear filter.
TEST_F(Readability, FlatButtonsHoveredAndNot) {
    auto title = clipOf("t", "v2", 0, 4);
    title.path.reset();
    title.title = bt::TitleSpec{};
    title.title->text = "Opening";
    place({title, clipOf("v", "v1", 0, 8)});
    timeline().select(std::string("t"));
    settle();
    t::clickCentre(one("edit-tool-tab_effects"));
    settle();
    expectReadableHoveredAndNot(one("title-edit"), "button-title-edit");
    t::clickCentre(one("edit-tool-tab_media"));
    settle();
    t::clickCentre(one("bin-filter"));
    waitForCard("bin filter");
    for (const char* name : {"bin-filter-clear", "bin-filter-close"})
        expectReadableHoveredAndNot(one(name), std::string("button-") + name);
    closeAll();
}

// The dialogs the timeline's flags open: a clip marker's from its flag on the clip, with Remove in
// the accent colour, and a guide's from its flag on the ruler (a double click), with Remove in the
// guides' red; each with the pointer away and on each button.
TEST_F(Readability, MarkerAndGuideDialogsFromTheirFlags) {
    namespace tl = ui::editor::timeline;
    auto video = clipOf("v", "v1", 0, 8);
    video.markers = {{2, bt::MarkerCategory::scene, "Take two"}};
    place({video, clipOf("a", "a1", 0, 8)});
    timeline().addGuide(4, "Intro");
    settle();
    auto& area = *page->timelineView().parts().area;
    const auto& l = area.layout();
    // V1 is the second row; the flag takes the pointer on its tag, the top of its strip.
    std::optional<tl::Rect> tag;
    const auto& clip = *timeline().current().clips->front();
    ASSERT_EQ(clip.id, "v");
    tl::markerFlagsOf(clip, tl::clipRect(clip, 1, l.pps, l.rowHeight), l.pps, false,
                      [&](const tl::MarkerFlag& f) { tag = f.tag; });
    ASSERT_TRUE(tag);
    t::click(area.canvas(), tag->x + tag->w / 2 - area.hOffset(), tag->y + tag->h / 2 - area.vOffset());
    auto& marker = waitForCard("the marker's flag");
    ASSERT_TRUE(says(marker, "Edit Marker"));
    ASSERT_FALSE(shown("marker-remove").empty());
    t::leave(window->window());
    expectReadable(marker, "dialog-marker-edit");
    expectHoveredButtonsReadable(marker, "dialog-marker-edit");
    closeAll();
    ASSERT_FALSE(card());

    t::doubleClick(area.ruler(), 4 * l.pps - area.hOffset() + tl::kGuideFlagWidth / 2, tl::kRulerHeight / 2);
    auto& guide = waitForCard("the guide's flag");
    ASSERT_TRUE(says(guide, "Edit guide"));
    t::leave(window->window());
    expectReadable(guide, "dialog-guide");
    expectHoveredButtonsReadable(guide, "dialog-guide");
    closeAll();
}

}  // namespace
}  // namespace talvo::testing
