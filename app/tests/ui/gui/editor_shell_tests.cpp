// The editor shell as a widget: its layers and top bar, the window title, the timeline's notices
// in the real message bar, and the close question with each of its ways out.
#include <gtest/gtest.h>

#include <fstream>

#include "../support/shell_widget.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/render_queue_cubit.hpp"
#include "service/engine/editor_engine.hpp"
#include "bloc/editor/active_project_cubit.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "ui/widget/editor/bin/asset_browser_model.hpp"
#include "ui/widget/editor/bin/bin_drag_model.hpp"
#include "bloc/editor/source_cubit.hpp"
#include "tests/ui/support/shell_teardown.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/theme.hpp"
#include "ui/view/editor_scaffold_model.hpp"
#include "ui/view/editor_shell.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;

class ShellWidget : public ShellWidgetTest {
protected:
    bool exited() const { return std::find(calls.begin(), calls.end(), "exit") != calls.end(); }
    void dirty() {
        shell->editorContext().holders.assets().addMedia("/media/a.webm");
        ASSERT_TRUE(t::pumpUntil(*vl, [&] { return shell->editorContext().holders.activeProject().state().dirty; }, 10s, 16ms));
    }
    // Asks to close and waits for the question.
    Gtk::Widget* ask(const std::string& shot) {
        windowManager->requestClose();
        EXPECT_TRUE(t::pumpUntil(*vl, [&] { return shown("close-discard"); }, 10s, 16ms));
        t::pump();
        if (!shot.empty()) t::shoot(shell->widget(), shot);
        return find("close-discard");
    }
    // The question has gone without closing anything.
    void expectStillOpenAndDirty(const char* after) {
        EXPECT_TRUE(t::pumpUntil(*vl, [&] { return !shown("close-discard"); }, 5s, 16ms)) << after;
        EXPECT_FALSE(exited()) << after;
        EXPECT_TRUE(shell->editorContext().holders.activeProject().state().dirty) << after;
    }
    bool shown(const std::string& name) { return find(name) != nullptr; }
};

TEST_F(ShellWidget, ShowsTheTopBarAboveThePageAndTitlesTheWindow) {
    EXPECT_EQ(windowManager->title(), "Untitled — Talvo");
    auto* bar = find("top-bar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(t::boundsIn(*bar, shell->widget()).get_y(), 0);
    EXPECT_GE(t::boundsIn(page, shell->widget()).get_y(), bar->get_allocated_height());
    auto* title = dynamic_cast<Gtk::Label*>(find("top-bar-title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->get_text(), "Untitled");
    ASSERT_TRUE(shell->editorContext().window);
    EXPECT_TRUE(shell->context().find<ui::support::EditorContext>());
    t::pump();
    t::shoot(shell->widget(), "editor-shell");
    dirty();
    EXPECT_TRUE(t::pumpUntil(*vl, [&] { return title->get_text() == "\u2022 Untitled"; }, 5s, 16ms));
    EXPECT_EQ(windowManager->title(), "Untitled • — Talvo");
}

TEST_F(ShellWidget, TimelineNoticesShowInTheMessageBar) {
    shell->editorContext().holders.timeline().notices().report(
        {.kind = bloc::editor::timeline::NoticeKind::offline, .what = "x", .count = 5000});
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return shell->messageBar().shownText().has_value(); }, 5s, 16ms));
    EXPECT_EQ(shell->messageBar().shownText(), "5000 clips could not be placed.");
    t::pump();
    t::shoot(shell->widget(), "editor-shell-notice");
    // One clip in the singular; a refused file by its name and the engine's reason in words.
    using bloc::editor::timeline::NoticeKind;
    const struct {
        bloc::editor::timeline::TimelineNotice notice;
        const char* text;
    } cases[] = {
        {{.kind = NoticeKind::offline, .what = "x", .count = 1}, "1 clip could not be placed."},
        {{.kind = NoticeKind::skipped, .what = "x", .message = "streams", .path = "/m/words.mkv"},
         "words.mkv could not be added to the project: it holds no picture or sound."},
        {{.kind = NoticeKind::skipped, .what = "x", .message = "locator", .path = "/m/gone.wav"},
         "gone.wav could not be added to the project: the file cannot be read."},
        {{.kind = NoticeKind::skipped, .what = "x", .path = "/m/far.mov"}, "far.mov could not be added to the project."},
        // Missing files by name, a long list cut after four.
        {{.kind = NoticeKind::missing, .what = "x", .count = 1, .paths = {"/m/cam.mkv"}},
         "cam.mkv is missing: its clips are shown offline until the file is back."},
        {{.kind = NoticeKind::missing, .what = "x", .count = 2, .paths = {"/m/a.mkv", "/n/b.wav"}},
         "2 media files are missing (a.mkv, b.wav). Their clips are shown offline until the files are back."},
        {{.kind = NoticeKind::missing, .what = "x", .count = 5, .paths = {"/1.mkv", "/2.mkv", "/3.mkv", "/4.mkv", "/5.mkv"}},
         "5 media files are missing (1.mkv, 2.mkv, 3.mkv, 4.mkv, …). Their clips are shown offline until the files are back."},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::view::noticeText(c.notice), c.text);
}

TEST_F(ShellWidget, CleanProjectClosesWithoutAQuestion) {
    windowManager->requestClose();
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return exited(); }, 10s, 16ms));
    EXPECT_EQ(calls.front(), "watchdog");
    EXPECT_FALSE(find("close-discard"));
    EXPECT_NE(std::find(windowManager->calls.begin(), windowManager->calls.end(), "hide"), windowManager->calls.end());
}

TEST_F(ShellWidget, CloseQuestionKeepsTheEditorOpenUnlessDiscarded) {
    dirty();
    auto* discard = ask("close-question");
    ASSERT_TRUE(discard);
    // "Close without saving" is written in the alert colour.
    auto pixels = t::snapshot(*discard);
    t::writeShot(pixels, "close-discard-button");
    bool alert = false;
    for (int y = 0; y < pixels->get_height() && !alert; ++y)
        for (int x = 0; x < pixels->get_width() && !alert; ++x)
            alert = t::colourDistance(t::pixelAt(pixels, x, y), ui::support::theme::alert) < 40;
    EXPECT_TRUE(alert);

    t::clickCentre(*find("close-cancel"));
    expectStillOpenAndDirty("Cancel");
    ask("");
    t::key(window.window(), GDK_KEY_Escape);
    expectStillOpenAndDirty("Escape");
    // Save and close on an untitled project asks for a file; cancelling it keeps the editor open.
    ask("");
    t::clickCentre(*find("close-save"));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return picker->saves.size() == 1; }, 10s, 16ms));
    expectStillOpenAndDirty("a cancelled chooser");
    ask("");
    t::clickCentre(*find("close-discard"));
    EXPECT_TRUE(t::pumpUntil(*vl, [&] { return exited(); }, 10s, 16ms));
}

// On the desktop's default theme every text of the close question reads at 4.5:1 or more on the
// screen, the flat buttons' included, and each action still does under the pointer.
TEST_F(ShellWidget, TheCloseQuestionReadsOnTheDefaultTheme) {
    dirty();
    Gtk::Widget* card = ask("");
    while (card && !card->get_style_context()->has_class("talvo-dialog")) card = card->get_parent();
    ASSERT_TRUE(card);
    // Where an earlier test left the pointer, a button could show its hovered look.
    t::leave(*card);
    t::screenPixels(*card, "close-question-screen");
    EXPECT_EQ(t::unreadableTexts(*card), std::vector<std::string>{});
    EXPECT_GE(t::screenContrast(*find("close-cancel")), 4.5);
    for (const char* action : {"close-discard", "close-cancel", "close-save"}) {
        t::enter(*find(action));
        t::screenPixels(*card, std::string("close-question-hover-") + action);
        EXPECT_EQ(t::unreadableTexts(*find(action)), std::vector<std::string>{}) << action;
    }
    t::leave(*card);
    t::key(window.window(), GDK_KEY_Escape);
    expectStillOpenAndDirty("Escape");
}

TEST_F(ShellWidget, APressBesideTheQuestionKeepsTheEditorOpen) {
    dirty();
    ASSERT_TRUE(ask(""));
    t::click(shell->widget(), 10, 790);
    expectStillOpenAndDirty("a press beside it");
}

// Two seconds of picture and sound, made once per run of this binary.
// Not under the test's own temporary folder, which each test removes.
const std::string& generatedClip() {
    static const fs::path dir = talvo::ui::testing::runFolder("shell-media");
    static const std::string file = [] {
        fs::create_directories(dir);
        return ui::testing::makeMediaFixture(dir, "take.webm", {.seconds = 2}).string();
    }();
    return file;
}

class EngineShell : public ShellWidget {
protected:
    bool overEngine() const override { return true; }
    void prepare() override {
        if (!restoreClip) return;
        auto copy = copyWithClip(std::nullopt, generatedClip(), 2);
        writeFile(*project::ProjectStore::recoveryFile(), copy.toJson().dump());
    }
    bloc::editor::TimelineCubit& timeline() { return shell->editorContext().holders.timeline(); }
    bool restoreClip = false;
};

class EngineShellWithCopy : public EngineShell {
protected:
    EngineShellWithCopy() { restoreClip = true; }
};

// A recovery copy naming a camera file that is not there.
class EngineShellWithMissingMedia : public EngineShell {
protected:
    void prepare() override {
        auto copy = copyWithClip(std::nullopt, (fs::path(generatedClip()).parent_path() / "cam.mkv").string(), 2);
        writeFile(*project::ProjectStore::recoveryFile(), copy.toJson().dump());
    }
};

TEST_F(EngineShell, StartsTheEngineProjectWithPlaybackAndTheQueue) {
    auto& h = shell->editorContext().holders;
    EXPECT_TRUE(timeline().attached());
    std::vector<std::string> labels;
    for (const auto& track : *timeline().current().tracks) labels.push_back(track->label);
    EXPECT_EQ(labels, (std::vector<std::string>{"V2", "V1", "A1", "A2"}));
    EXPECT_TRUE(h.renderQueue().canRender());
}

TEST_F(EngineShell, LockedTrackRefusalIsOneMessageInTheBar) {
    std::string v1;
    for (const auto& track : *timeline().current().tracks)
        if (track->label == "V1") v1 = track->id;
    timeline().toggleLock(v1);
    auto adding = timeline().addMediaClip("take", generatedClip(), true, 2);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return adding.done() && shell->messageBar().shownText().has_value(); }, 60s));
    const auto notices = timeline().notices().count();
    EXPECT_EQ(notices, 1u);
    const std::vector<std::string> catalogue{"The edit could not be made.", "1 clip could not be placed.",
                                             "take.webm could not be added to the project.",
                                             "This blend mode is not available."};
    EXPECT_NE(std::find(catalogue.begin(), catalogue.end(), *shell->messageBar().shownText()), catalogue.end())
        << *shell->messageBar().shownText();
    t::pump();
    t::shoot(shell->widget(), "engine-locked-track-notice");
}

TEST_F(EngineShell, ATextFileNamedAsAMovieIsRefusedWithItsNameAndReasonAndLeavesTheBin) {
    auto& context = shell->editorContext();
    const fs::path fake = fs::path(generatedClip()).parent_path() / "notes.mov";
    std::ofstream(fake) << "not a movie\n";
    const auto item = context.holders.assets().addMedia(fake.string());
    EXPECT_EQ(item.name, "notes.mov");
    ui::support::LifeToken view;
    auto opening = ui::editor::openItem(context, item, false, view.watch());
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return opening.done() && shell->messageBar().shownText().has_value(); }));
    EXPECT_TRUE(timeline().current().clips->empty());
    EXPECT_EQ(*shell->messageBar().shownText(), "notes.mov could not be added to the project: it is not a media file.");
    EXPECT_TRUE(context.holders.assets().state().items->empty());
}

// Restored, the copy's missing file is named in the message bar once, its clip kept offline and
// drawn so, and the monitor says it is missing.
TEST_F(EngineShellWithMissingMedia, TheMissingFileIsNamedOnceAndItsClipShownOffline) {
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return shell->messageBar().shownText().has_value(); }, 60s));
    EXPECT_EQ(*shell->messageBar().shownText(), "cam.mkv is missing: its clips are shown offline until the file is back.");
    EXPECT_EQ(timeline().notices().count(), 1u);
    EXPECT_TRUE(timeline().current().clips->empty());
    ASSERT_EQ(timeline().current().offlineClips->size(), 1u);
    EXPECT_TRUE(timeline().current().isOffline(*(*timeline().current().offlineClips)[0]));
    auto& playback = shell->editorContext().holders.playback();
    EXPECT_TRUE(t::pumpUntil(*vl, [&] { return playback.state().offlineAt().has_value(); }, 10s, 16ms));
    t::pump();
    t::shoot(shell->widget(), "engine-missing-media");
}

TEST_F(EngineShellWithCopy, RestoresTheCopyOntoTheEngine) {
    ASSERT_EQ(timeline().current().clips->size(), 1u);
    EXPECT_TRUE(timeline().current().offlineClips->empty());
    EXPECT_TRUE(timeline().sourceOf(generatedClip()).has_value());
    auto& playback = shell->editorContext().holders.playback();
    EXPECT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return playback.state().frames > 0; }, 60s));
    EXPECT_TRUE(shell->editorContext().holders.activeProject().state().dirty);
}

// The shuttle keys on the real engine, typed through the X server: L from a pause plays, a second L
// plays on faster, J goes back and stops at the first frame, K pauses where it is.
TEST_F(EngineShellWithCopy, TheShuttleKeysPlayTheProgrammeOnTheEngine) {
    auto& playback = shell->editorContext().holders.playback();
    // The restore changes the project after the first preview opened: the preview opens again on it,
    // and a key pressed before that would play the session that goes.
    ASSERT_TRUE(t::pumpAlongsideEngine(
        *vl, [&] { return playback.state().frames > 0 && playback.showsTheProjectAsItIs(); }, 60s));
    ASSERT_FALSE(playback.state().isPlaying);
    ASSERT_EQ(playback.state().position, 0);
    const auto position = [&] { return playback.state().position; };
    t::key(window.window(), GDK_KEY_l);
    EXPECT_EQ(playback.state().shuttle, 1);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return position() >= 3; }, 60s)) << "L from the pause";
    t::key(window.window(), GDK_KEY_l);
    EXPECT_EQ(playback.state().shuttle, 2);
    const auto at = position();
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return position() >= at + 3 || !playback.state().isPlaying; }, 60s));
    t::key(window.window(), GDK_KEY_j);
    EXPECT_EQ(playback.state().shuttle, -1);
    EXPECT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return position() == 0 && !playback.state().isPlaying; }, 60s))
        << position();
    // Once more forward, then K: the playhead stays where the pause found it.
    t::key(window.window(), GDK_KEY_l);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return position() >= 3; }, 60s));
    t::key(window.window(), GDK_KEY_k);
    EXPECT_FALSE(playback.state().isPlaying);
    t::pumpAlongsideEngine(*vl, [] { return false; }, 300ms);  // the paused picture comes in
    const auto paused = position();
    t::pumpAlongsideEngine(*vl, [] { return false; }, 500ms);
    EXPECT_EQ(position(), paused);
}

TEST_F(EngineShell, TheBinOpensAFileWithTheLengthAndSoundTheEngineFinds) {
    auto& context = shell->editorContext();
    const auto item = context.holders.assets().addMedia(generatedClip());
    ui::support::LifeToken view;
    auto opening = ui::editor::openItem(context, item, false, view.watch());
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return opening.done() && timeline().current().clips->size() == 2; }, 60s));
    const auto& source = context.holders.source().state();
    ASSERT_TRUE(source);
    EXPECT_NEAR(source->duration, 2.0, 0.1);
    EXPECT_TRUE(source->hasAudio);
    EXPECT_NEAR((*timeline().current().clips)[0]->duration, 2.0, 0.1);

    // A dragged tile's payload probes the same way, once.
    auto drag = ui::editor::BinDrag::make(generatedClip(), "take", ui::editor::mediaProbeOf(timeline()));
    auto probing = drag->ensureProbe();
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return probing.done(); }, 60s));
    ASSERT_TRUE(drag->duration);
    EXPECT_NEAR(*drag->duration, 2.0, 0.1);
    EXPECT_TRUE(drag->hasAudio);
}

}  // namespace
}  // namespace talvo::testing
