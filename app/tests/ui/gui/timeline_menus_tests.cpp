// The timeline's menus, dialogs and composition feedback as real widgets over the editor's holders
// and modal layers: the clip menu opening and running, normalising a generated tone (ffmpeg's own
// measurement as the oracle), the marker and guide dialogs, the add-composition button and the U
// key's hook, and screenshots of each.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <glib.h>

#include <cmath>
#include <regex>

#include "../logic/shell_fixture.hpp"
#include "tests/ui/support/shell_widget.hpp"
#include "pyrane/platform/localization.hpp"
#include "service/media/waveform_service.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "tests/ui/support/recording_message_bar.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/widget/editor/timeline/clip_menus.hpp"
#include "ui/widget/editor/timeline/composition_bar.hpp"
#include "ui/widget/editor/timeline/composition_bar_model.hpp"
#include "ui/widget/editor/timeline/marker_guide_dialogs.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"

namespace talvo::testing {
namespace {

namespace t = ui::testing;
using namespace ui::editor::timeline;
using bloc::editor::AssetTab;
using pyrane::platform::tr;
using bloc::editor::timeline::ClipMarker;
using bloc::editor::timeline::Guide;
using bloc::editor::timeline::MarkerCategory;
using bloc::editor::timeline::TimelineClip;

// ffmpeg with its error output; throws when it fails.
std::string ffmpeg(std::vector<std::string> args) {
    // Placed before the caller's arguments: -nostdin keeps ffmpeg off the terminal's input, -y
    // overwrites a file without asking.
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-y"});
    std::vector<char*> argv;
    // Pointers into the strings of `args`, which must not change from here until the process has
    // run; the spawn call needs the null at the end.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar* err = nullptr;
    gint status = 0;
    // Only the error output is captured: ffmpeg writes its log and the figures of its filters
    // there. False means that the process never started; a run that failed shows in `status`.
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err, &status,
                      nullptr))
        throw std::runtime_error("ffmpeg did not start");
    // Copied and freed before the status is looked at, so the throw below leaves nothing
    // allocated.
    std::string out = err ? err : "";
    g_free(err);
    if (!g_spawn_check_wait_status(status, nullptr)) throw std::runtime_error("ffmpeg failed: " + out);
    return out;
}

// A real Timeline in a layered window over the holders of ShellTest: menus, dialogs and hooks act
// on the same timeline state that the tests read. A test places clips, acts on widgets or calls a
// dialog, then uses settle() for short work or run() for a task, and looks at the state and at the
// messages recorded by `bar`.
class TimelineMenus : public ShellTest {
protected:
    void SetUp() override {
        // The base comes first, because the context below dereferences `holders`.
        ShellTest::SetUp();
        // The hooks are filled before the context is made from them, so the timeline built on it
        // has them from the start.
        installClipMenuHook(hooks);
        installCompositionHook(hooks);
        installGuideDialogHook(hooks);
        context = std::make_unique<ui::support::EditorContext>(ui::support::EditorContext{
            *holders, preferences, {}, files, window, opener, bar, layered.modals(), hooks, loop});
        // A static of the service, and the lambda holds `this`: peaks are cached under the test's
        // own root, and TearDown resets the service before the fixture goes.
        media::WaveformService::cacheRoot = [this] { return (root / "cache").string(); };
        view = std::make_unique<Timeline>(*context, 460);
        page.pack_start(view->widget(), true, true);
        layered.testWindow().present();
        // Until the canvas is mapped and has a real width, the points computed for clicks mean
        // nothing.
        ASSERT_TRUE(t::pumpUntil(loop, [&] { return canvas().get_allocated_width() > 100 && canvas().get_mapped(); }));
        v1 = trackLabelled("V1");
        v2 = trackLabelled("V2");
        a1 = trackLabelled("A1");
    }
    // Undoes SetUp backwards: Escape until no modal layer is open, since the dialogs were given
    // the context, then the view, then the context the view was built on.
    void TearDown() override {
        while (layered.modals().depth() > 0) t::key(layered.window(), GDK_KEY_Escape), settle();
        // The page outlives the view, so the widget is taken out of it before the view is
        // destroyed.
        page.remove(view->widget());
        view.reset();
        context.reset();
        media::WaveformService::resetForTests();
        ShellTest::TearDown();
    }
    // Gives the track's id, or an empty string when no track has the label.
    std::string trackLabelled(std::string_view label) {
        for (const auto& tr : *timeline().current().tracks)
            if (tr->label == label) return tr->id;
        return {};
    }
    // The id serves as label and file name too: "top" gets the path /media/top.mov. A test that
    // needs real media sets its own path.
    TimelineClip clip(std::string id, std::string track, double start, double duration) {
        TimelineClip c;
        c.id = id;
        c.trackId = std::move(track);
        c.label = id;
        c.start = start;
        c.duration = duration;
        c.path = "/media/" + id + ".mov";
        return c;
    }
    // Replaces the whole clip list, with nothing selected, and forgets the snapshots, so that a
    // test's own edits start from this state.
    void place(std::vector<TimelineClip> clips) {
        std::vector<bloc::editor::timeline::Ptr<TimelineClip>> out;
        for (auto& c : clips) out.push_back(bloc::editor::timeline::share(std::move(c)));
        timeline().commit(bloc::editor::timeline::makeList(std::move(out)), {.clearSelection = true});
        timeline().forgetSnapshots();
        settle();
    }
    // A task on the loop can change widgets and a widget's handler can post a task, so the two
    // take turns; four rounds let such a chain run out. Longer work is waited for with pumpUntil.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            loop.runUntilIdle();
            t::pump();
        }
    }
    TracksCanvas& canvas() { return view->parts().area->canvas(); }
    TracksArea& area() { return *view->parts().area; }
    // The canvas point of a time on a row, below the label bar.
    std::pair<double, double> point(double seconds, std::size_t row) {
        // Takes 60 % of the way down the row, clear of the label bar at its top. The scroll
        // offsets are subtracted because the layout counts from the start of the content and the
        // canvas from its visible corner.
        const Layout& l = area().layout();
        return {seconds * l.pps - area().hOffset(), row * l.rowHeight + l.rowHeight * 0.6 - area().vOffset()};
    }
    // Passes over widgets of that name which are not on screen; null when none is.
    Gtk::Widget* shown(const std::string& name) {
        for (auto* w : t::findAllByName(layered.window(), name))
            if (w->get_mapped()) return w;
        return nullptr;
    }
    bool hasLabel(const std::string& text) {
        for (auto* l : t::findAll<Gtk::Label>(layered.window()))
            if (l->get_mapped() && l->get_text() == text) return true;
        return false;
    }
    // Waits for a width above 1, which is what GTK reports before a widget is laid out. On a
    // timeout it returns what the last look found, null if nothing, so callers assert it.
    Gtk::Entry* waitForEntry(const std::string& name) {
        Gtk::Entry* entry = nullptr;
        t::pumpUntil(loop, [&] { return (entry = dynamic_cast<Gtk::Entry*>(shown(name))) && entry->get_allocated_width() > 1; });
        return entry;
    }
    template <class T>
    void run(pyrane::core::Task<T>& task) {
        // A failed assertion here leaves only this helper; the test itself goes on to its next
        // line.
        ASSERT_TRUE(t::pumpUntil(loop, [&] { return task.done(); }, std::chrono::seconds(60), std::chrono::milliseconds(16)));
    }
    // Goes by widget name rather than visible text, so it does not depend on the language. Null
    // when there is no such entry.
    Gtk::MenuItem* menuItem(Gtk::Menu& menu, const std::string& name) {
        for (auto* child : menu.get_children())
            if (child->get_name() == name) return dynamic_cast<Gtk::MenuItem*>(child);
        return nullptr;
    }

    RecordingFilePicker files;
    RecordingSystemOpener opener;
    t::RecordingMessageBar bar;
    ui::support::EditorHooks hooks;
    Gtk::Box page{Gtk::ORIENTATION_VERTICAL};
    // Built with `page`, so it is declared after it.
    t::LayeredWindow layered{1300, 600, page};
    // Declared after the objects it is built from, with the view after it in turn, so destruction
    // runs in the right order.
    std::unique_ptr<ui::support::EditorContext> context;
    std::unique_ptr<Timeline> view;
    std::string v1, v2, a1;
};

TEST_F(TimelineMenus, ARightClickOpensTheClipMenuAndItsEntriesRun) {
    // The clips overlap from 5 to 10 s on two picture tracks, which gives a composition something
    // to join. The click below falls in "top": row 0 is V2, and 2 s lies within 0 to 10.
    place({clip("top", v2, 0, 10), clip("low", v1, 5, 10)});
    auto [x, y] = point(2, 0);
    t::rightClick(canvas(), x, y);
    settle();
    Gtk::Menu* menu = openClipMenu(canvas());
    ASSERT_TRUE(menu);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return menu->get_mapped(); }));
    EXPECT_TRUE(timeline().current().isSelected("top")) << "selected before the menu opened";
    std::vector<std::string> names;
    // Separators carry no action, so only real entries are compared, in their order.
    for (auto* child : menu->get_children())
        if (!dynamic_cast<Gtk::SeparatorMenuItem*>(child)) names.push_back(child->get_name());
    EXPECT_EQ(names, (std::vector<std::string>{"ramp", "reverse", "freeze", "transcript", "marker", "colour", "group",
                                               "ungroup", "comp", "crossfade", "normalize", "toggle", "delete"}));
    // One selected clip is not enough for a group, while the clip overlapping it below is enough
    // for a composition.
    EXPECT_FALSE(menuItem(*menu, "group")->is_sensitive());
    EXPECT_TRUE(menuItem(*menu, "comp")->is_sensitive());
    // With underlines on, GTK would take an underscore in the text for a keyboard mnemonic and not
    // show it.
    for (auto* label : t::findAll<Gtk::Label>(*menu)) EXPECT_FALSE(label->get_use_underline()) << label->get_text();
    EXPECT_EQ(menuItem(*menu, "colour")->get_allocated_height(), 34);
    EXPECT_EQ(menuItem(*menu, "delete")->get_allocated_height(), 36);
    t::shoot(*menu, "timeline_clip_menu");

    // A swatch of the colour row labels the selected clips and closes the menu.
    auto swatches = t::findAll<Gtk::DrawingArea>(*menuItem(*menu, "colour"));
    // The whole row is one drawing area, so a swatch is chosen by where the press falls. The press
    // below is at x = 12 + 24 + 9 = 45 and y = 17, half the row's height of 34.
    ASSERT_EQ(swatches.size(), 1u);
    t::click(*swatches[0], 12 + 24 + 9, 17);  // the second swatch: red
    settle();
    EXPECT_EQ(timeline().current().clips->front()->colorLabel, 0xFFEF5350u);
    EXPECT_FALSE(menu->get_mapped());

    t::rightClick(canvas(), x, y);
    settle();
    menu = openClipMenu(canvas());
    menuItem(*menu, "comp")->activate();
    settle();
    EXPECT_EQ(timeline().current().compositions->size(), 1u);
    menuItem(*menu, "comp")->activate();  // from a menu opened before: now refused
    settle();
    // Exactly one message: the first use added the composition without a word, the second was
    // refused.
    EXPECT_EQ(bar.shown, std::vector<std::string>{tr("composition_no_target")});
}

TEST_F(TimelineMenus, NormalizingAGeneratedToneReachesMinusOneDecibel) {
    t::TempDir dir;
    const auto tone = (dir.path() / "tone.wav").string();
    const auto silence = (dir.path() / "silence.wav").string();
    // An amplitude of 0.5 puts the peak at 20 · log10(0.5) = -6.02 dB, which is checked against
    // the measurement below.
    ffmpeg({"-v", "error", "-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t):s=48000:d=3", "-c:a", "pcm_s16le", tone});
    ffmpeg({"-v", "error", "-f", "lavfi", "-i", "aevalsrc=0:s=48000:d=3", "-c:a", "pcm_s16le", silence});
    // The oracle: ffmpeg's own peak level of the file.
    const std::string stats = ffmpeg({"-v", "info", "-i", tone, "-af", "astats", "-f", "null", "-"});
    std::smatch m;
    // Starts at the "Overall" section, so the peaks listed per channel before it are passed over;
    // [\s\S] also matches line breaks, which the dot does not.
    const std::regex overall("Overall[\\s\\S]*?Peak level dB: (-?[0-9.]+)");
    ASSERT_TRUE(std::regex_search(stats, m, overall)) << stats;
    const double peakDb = std::stod(m[1]);
    EXPECT_NEAR(peakDb, -6.02, 0.05);
    // The gain that brings the peak to -1 dB: (-1 + 6.02) / 20 = 0.251, and 10 to that power is
    // about 1.78, the figure in the message.
    const double expected = std::pow(10.0, (-1 - peakDb) / 20);

    auto sound = clip("tone", a1, 0, 3);
    sound.path = tone;
    // On a picture track: the view reads no peaks for it ahead, so the wait below is a real one.
    auto quiet = clip("quiet", v1, 4, 3);
    quiet.path = silence;
    place({sound, quiet});
    auto normalizing = normalizeAudio(*context, "tone");
    run(normalizing);
    ASSERT_EQ(bar.shown.size(), 1u);
    EXPECT_EQ(bar.shown[0], "Audio normalized (gain ×1.78).");
    const double gain = timeline().clip("tone")->gain;
    EXPECT_NEAR(gain, expected, 0.01) << "within the oracle's rounding of the peak";
    EXPECT_EQ(tr("normalize_done", {fmt::format("{:.2f}", expected)}), bar.shown[0]) << "the oracle's gain";

    // The view gone while the peaks were read: nothing more happens.
    auto view = std::make_shared<bool>(true);
    auto gone = normalizeAudio(*context, "quiet", view);
    // The flag can only matter while the task is still waiting for the peaks; a task already done
    // would make the check below empty.
    ASSERT_FALSE(gone.done());
    *view = false;
    run(gone);
    // Still the one message from the tone: the task ended without reporting anything.
    EXPECT_EQ(bar.shown.size(), 1u);

    auto quieting = normalizeAudio(*context, "quiet");
    run(quieting);
    EXPECT_EQ(bar.shown.back(), tr("normalize_silent"));
    // Silence has a peak of 0, and no factor lifts that to -1 dB, so the gain stays as it was.
    EXPECT_EQ(timeline().clip("quiet")->gain, 1.0);
}

TEST_F(TimelineMenus, TheMarkerDialogAddsEditsAndKeepsOutsideTextPlain) {
    auto c = clip("c", v1, 2, 8);
    // A label with a tag, an ampersand and an underscore: read as markup or as a mnemonic, it
    // would not come out as typed.
    c.markers = {{1, MarkerCategory::scene, "<b>&_"}};
    place({c});
    // Reads the current state at each call and returns a copy, so it is right after every commit.
    auto markers = [&] { return timeline().current().clips->front()->markers; };

    // Add, typed and applied with Enter; the label is trimmed.
    auto adding = showClipMarkerDialog(*context, "c", std::nullopt, 3.0);
    // The dialog comes up while the loop runs; the call itself returns only its task.
    auto* entry = waitForEntry("marker-label");
    ASSERT_TRUE(entry);
    settle();
    EXPECT_TRUE(hasLabel(tr("marker_add")));
    EXPECT_TRUE(entry->is_focus());
    EXPECT_FALSE(shown("marker-remove")) << "no remove when adding";
    entry->set_text("  take two ");
    t::shoot(layered.window(), "timeline_marker_dialog");
    t::key(layered.window(), GDK_KEY_Return);
    run(adding);
    ASSERT_EQ(markers().size(), 2u);
    // No category was chosen, so the new marker is General.
    EXPECT_EQ(markers()[1], (ClipMarker{3, MarkerCategory::general, "take two"}));

    // Edit: starts from the marker, shown literally; the category menu picks Cut; Apply.
    auto editing = showClipMarkerDialog(*context, "c", 0, std::nullopt);
    // Looked up again for each dialog: the entry found before belonged to the one that has closed.
    entry = waitForEntry("marker-label");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(hasLabel(tr("marker_edit")));
    EXPECT_EQ(entry->get_text(), "<b>&_");
    EXPECT_TRUE(hasLabel(tr("marker_cat_scene")));
    auto* picker = dynamic_cast<Gtk::Button*>(shown("marker-category"));
    ASSERT_TRUE(picker);
    picker->clicked();
    settle();
    // The menu is a popup of its own and not a child of the dialog, so it is found through the
    // button it is attached to.
    GList* attached = gtk_menu_get_for_attach_widget(GTK_WIDGET(picker->gobj()));
    ASSERT_TRUE(attached);
    Gtk::Menu* categories = Glib::wrap(GTK_MENU(attached->data));
    ASSERT_EQ(categories->get_children().size(), 6u);
    menuItem(*categories, "cut")->activate();
    // Activating an item from code runs its handler but does not close the menu, as a click would.
    categories->popdown();
    settle();
    EXPECT_TRUE(hasLabel(tr("marker_cat_cut"))) << "the choice shows at once";
    dynamic_cast<Gtk::Button*>(shown("marker-apply"))->clicked();
    run(editing);
    // Only the category changed; the time and the label with its special characters came back as
    // they were.
    EXPECT_EQ(markers()[0], (ClipMarker{1, MarkerCategory::cut, "<b>&_"}));

    // Escape and a press beside the dialog change nothing.
    for (int way = 0; way < 2; ++way) {
        auto dismissed = showClipMarkerDialog(*context, "c", 0, std::nullopt);
        entry = waitForEntry("marker-label");
        ASSERT_TRUE(entry);
        // Typed first, so that a dismissal which applied the edit would show in the marker.
        entry->set_text("changed");
        if (way == 0) t::key(layered.window(), GDK_KEY_Escape);
        else t::click(layered.window(), 4, 4);
        run(dismissed);
        EXPECT_EQ(markers()[0].label, "<b>&_") << way;
    }

    // A marker removed while its edit was on the way: General, empty, and Apply changes nothing.
    timeline().removeClipMarkerAt("c", 1);
    auto late = showClipMarkerDialog(*context, "c", 1, std::nullopt);
    entry = waitForEntry("marker-label");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(hasLabel(tr("marker_edit")));
    EXPECT_TRUE(hasLabel(tr("marker_cat_general")));
    EXPECT_EQ(entry->get_text(), "");
    // The whole state is compared, so an edit to some other clip or list would show as well.
    const auto before = timeline().state();
    dynamic_cast<Gtk::Button*>(shown("marker-apply"))->clicked();
    run(late);
    EXPECT_EQ(timeline().state(), before);

    // The remove action of an edit.
    auto removing = showClipMarkerDialog(*context, "c", 0, std::nullopt);
    ASSERT_TRUE(waitForEntry("marker-label"));
    dynamic_cast<Gtk::Button*>(shown("marker-remove"))->clicked();
    run(removing);
    // This was the last marker, so the list is empty and not just shorter.
    EXPECT_TRUE(markers().empty());
}

TEST_F(TimelineMenus, TheGuideDialogRenamesAndRemovesFromTheRulersHook) {
    // Two guides share position 5, because the dialog goes by position and not by index. The third
    // label has its length given, 4 bytes, the last being 0xff, which never occurs in valid UTF-8.
    auto guides = bloc::editor::timeline::makeList(std::vector<bloc::editor::timeline::Ptr<Guide>>{
        bloc::editor::timeline::share(Guide{5, "intro"}), bloc::editor::timeline::share(Guide{5, "twin"}),
        bloc::editor::timeline::share(Guide{12, std::string("bad\xff", 4)})});
    // Puts the guides in and passes the other lists back as they are.
    auto restoring = timeline().restore(timeline().current().tracks, timeline().current().clips, guides,
                                        timeline().current().compositions, timeline().current().rangeMarkers);
    run(restoring);

    // The hook takes the guide's position as text and gives back no task, so the result is waited
    // for in the state.
    hooks.openDialogFor(*context, "guide", "5");
    auto* entry = waitForEntry("guide-label");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(hasLabel(tr("guide_edit")));
    EXPECT_EQ(entry->get_text(), "intro");
    entry->set_text(" chapter one ");
    t::shoot(layered.window(), "timeline_guide_dialog");
    dynamic_cast<Gtk::Button*>(shown("guide-apply"))->clicked();
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return timeline().current().guides->front()->label == "chapter one"; }));
    EXPECT_EQ((*timeline().current().guides)[1]->label, "chapter one") << "every guide at that position";

    hooks.openDialogFor(*context, "guide", "12");
    entry = waitForEntry("guide-label");
    ASSERT_TRUE(entry);
    // GTK shows only valid UTF-8, so the odd byte must have been dealt with before the text
    // reached the entry; the readable start, "bad", is kept.
    EXPECT_TRUE(g_utf8_validate(entry->get_text().c_str(), -1, nullptr));
    EXPECT_EQ(std::string(entry->get_text()).substr(0, 3), "bad");
    t::key(layered.window(), GDK_KEY_Escape);
    settle();

    // Called directly here, which gives a task to wait for. Removing takes both guides at 5, and
    // of the three only the one at 12 is left.
    auto removing = editGuideDialog(*context, 5);
    ASSERT_TRUE(waitForEntry("guide-label"));
    dynamic_cast<Gtk::Button*>(shown("guide-remove"))->clicked();
    run(removing);
    ASSERT_EQ(timeline().current().guides->size(), 1u);
    EXPECT_EQ(timeline().current().guides->front()->position, 12);
}

TEST_F(TimelineMenus, TheAddButtonAndTheUKeysHookAddOneAndARefusalSaysSo) {
    // "top" runs from 2 to 6 s and "low" from 0 to 3, so they overlap from 2 to 3 and one add
    // button is expected.
    place({clip("top", v2, 2, 4), clip("low", v1, 0, 3)});
    timeline().setZoom(50);
    settle();
    // The box is computed from the view's own index and layout, so the press follows the layout
    // and needs no fixed coordinates.
    const auto buttons = addButtons(timeline(), area().index(), area().layout(), 0, 100);
    ASSERT_EQ(buttons.size(), 1u);
    const Rect b = buttons[0].box;
    // The middle of the box, less the scroll offsets, since the box is in content coordinates and
    // the press in the canvas's.
    t::click(canvas(), b.x + b.w / 2 - area().hOffset(), b.y + b.h / 2 - area().vOffset());
    settle();
    ASSERT_EQ(timeline().current().compositions->size(), 1u);
    EXPECT_TRUE(bar.shown.empty());
    t::shoot(canvas(), "timeline_composition_bar");

    // The U key's hook: the window already has one.
    ASSERT_TRUE(hooks.addComposition);
    hooks.addComposition(*context, "top");
    EXPECT_EQ(bar.shown, std::vector<std::string>{tr("composition_no_target")});
    EXPECT_EQ(timeline().current().compositions->size(), 1u);

    // A tap on the bar picks it and the bin shows the transitions.
    timeline().select(std::string("low"));
    const auto bars = compositionBars(timeline().current(), area().index(), area().layout(), 0, 2000);
    ASSERT_EQ(bars.size(), 1u);
    // A point just inside the bar, 5 px from its left edge and 15 px below its top.
    t::click(canvas(), bars[0].box.x + 5 - area().hOffset(), bars[0].box.y + 15 - area().vOffset());
    settle();
    // The composition is identified by its upper clip.
    EXPECT_EQ(timeline().current().selectedTransitionClipId, "top");
    EXPECT_EQ(assets().state().tab, AssetTab::transitions);
}

// The U key in a whole editor shell, through the hook the program installs.
class ShellCompositions : public ShellWidgetTest {
protected:
    // The hook goes in through the shell's options, so the key reaches it by the shell's own
    // handling and not by a direct call as in the test above.
    void configure(ui::view::EditorShellOptions& options) override { installCompositionHook(options.hooks); }
};

TEST_F(ShellCompositions, TheUKeyAddsACompositionAndARefusalSaysSo) {
    auto& tl = shell->editorContext().holders.timeline();
    std::string v1, v2;
    for (const auto& tr : *tl.current().tracks) {
        if (tr->label == "V1") v1 = tr->id;
        if (tr->label == "V2") v2 = tr->id;
    }
    // The same overlap as in the add button's test, 2 to 3 s, now placed in the shell's own
    // timeline.
    auto top = bloc::editor::timeline::share(TimelineClip{.id = "top", .trackId = v2, .label = "top", .start = 2, .duration = 4});
    auto low = bloc::editor::timeline::share(TimelineClip{.id = "low", .trackId = v1, .label = "low", .start = 0, .duration = 3});
    tl.commit(bloc::editor::timeline::makeList(std::vector{top, low}), {.clearSelection = true});
    // The key has no clip id to pass, so the upper clip is selected for it to act on.
    tl.select(std::string("top"));
    t::pump();
    t::key(window.window(), GDK_KEY_u);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return tl.current().compositions->size() == 1; }, std::chrono::seconds(5),
                             std::chrono::milliseconds(16)));
    // Adding is silent; a message appears only with the refusal of the second press.
    EXPECT_FALSE(shell->messageBar().shownText());
    t::key(window.window(), GDK_KEY_u);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return shell->messageBar().shownText().has_value(); }, std::chrono::seconds(5),
                             std::chrono::milliseconds(16)));
    EXPECT_EQ(shell->messageBar().shownText(), tr("composition_no_target"));
    // The refused press left the first composition in place and added none.
    EXPECT_EQ(tl.current().compositions->size(), 1u);
}

}  // namespace
}  // namespace talvo::testing
