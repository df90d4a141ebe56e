// The project commands in the editor shell: the thumbnail of the monitor's still after a save over
// the real engine, the recent-projects dialog (pinned rows first, a pin
// moving its row, pictures decoded off the UI thread, the film icon for a broken one, names shown as
// written) and a new project over unsaved changes.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>

#include "../support/shell_widget.hpp"
#include "bloc/editor/active_project_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "service/project/small_stores.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/shell/project_actions.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace theme = ui::support::theme;

// The fixture puts real files and stores behind the dialog: project() saves a project under the
// test's home and returns its path, the tests hand that path to RecentProjectsStore, and labels()
// reads back what the dialog then shows. Commands such as openRecent stay pending while their
// dialog is up, so a test keeps the returned task, pumps the loop until the wanted widget appears,
// clicks, and only then waits for done().
class ProjectActionsGui : public ShellWidgetTest {
protected:
    // Reaches through the shell on each call, so it can be used only while the shell exists.
    ui::support::EditorContext& context() { return shell->editorContext(); }
    // Texts come in the order findAllByName gives the widgets, which lets the tests compare whole
    // lists and so check row order. Widgets that are not labels, or not mapped, are passed over.
    std::vector<std::string> labels(const std::string& name) {
        std::vector<std::string> out;
        for (auto* w : t::findAllByName(window.window(), name))
            if (auto* label = dynamic_cast<Gtk::Label*>(w); label && label->get_mapped()) out.push_back(label->get_text());
        return out;
    }
    // A failed save is reported but does not stop the test, and the path is returned either way.
    std::string project(const std::string& name) {
        const auto path = (home / name).string();
        EXPECT_TRUE(await(project::ProjectStore::saveTo(path, copyWithClip())));
        return path;
    }
    // A PNG of one colour, as a saved thumbnail.
    void thumb(const std::string& path, std::uint32_t argb) {
        auto surface = t::makeSurface(320, 180, argb);
        std::string bytes;
        // Cairo hands over the encoded picture in pieces, so each one is appended. Any status
        // other than success would end the writing early.
        surface->write_to_png_stream([&](const unsigned char* data, unsigned int length) {
            bytes.append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        });
        await(project::RecentProjectsStore::saveThumb(path, bytes));
    }
    bool dialogShown() { return find("recent-projects") != nullptr; }
};

TEST_F(ProjectActionsGui, RecentProjectsListPinnedFirstWithTheirPictures) {
    const auto a = project("alpha.apv"), b = project("beta.apv"), c = project("gamma.apv");
    // The latest added comes first, so adding c, b, a gives the recent order a, b, c. Pinning b
    // then lifts it out, and the dialog shows b, a, c.
    for (const auto& path : {c, b, a}) await(project::RecentProjectsStore::add(path));
    await(project::RecentProjectsStore::togglePin(b));
    thumb(a, 0xFFE0A030);
    // The store takes these bytes as they are; it is the decoding for the row that has to cope
    // with them.
    await(project::RecentProjectsStore::saveThumb(c, "not a picture"));
    auto opening = ui::editor::openRecent(context());
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return dialogShown(); }, 10s, 16ms));
    // The pinned path that is also recent is listed once, in the pinned group.
    EXPECT_EQ(labels("recent-name"), (std::vector<std::string>{"beta.apv", "alpha.apv", "gamma.apv"}));
    EXPECT_EQ(labels("recent-path"), (std::vector<std::string>{b, a, c}));
    EXPECT_EQ(find("recent-unpin")->get_tooltip_text(), "Unpin");
    auto thumbs = t::findAllByName(window.window(), "recent-thumb");
    ASSERT_EQ(thumbs.size(), 3u);
    // The decoded picture on alpha's row; the film icon for gamma's broken one and beta's none.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] {
        // Row 1 is alpha, after the pinned beta. The point 28, 16 is the middle of the 56 by 32
        // picture, and the small allowed distance leaves room for rounding when the picture is
        // scaled. The wait is needed because the picture arrives after the row is shown.
        return t::colourDistance(t::pixelAt(t::snapshot(*thumbs[1]), 28, 16), 0xFFE0A030) < 8;
    }, 10s, 16ms));
    for (auto* filmRow : {thumbs[0], thumbs[2]}) {
        auto pixels = t::snapshot(*filmRow);
        // Near the left edge the panel colour shows, as the icon does not fill the box; the middle
        // must be far from alpha's orange.
        EXPECT_EQ(t::pixelAt(pixels, 2, 16), theme::panel);
        EXPECT_GT(t::colourDistance(t::pixelAt(pixels, 28, 16), 0xFFE0A030), 60);
    }
    EXPECT_EQ(t::snapshot(*thumbs[1])->get_width(), 56);
    EXPECT_EQ(t::snapshot(*thumbs[1])->get_height(), 32);
    shot("recent-projects");

    // Pinning gamma moves its row up to the pinned group, first.
    auto pins = t::findAllByName(window.window(), "recent-pin");
    // A pinned row's button is named recent-unpin, so three rows give two recent-pin buttons:
    // alpha's at 0 and gamma's at 1.
    ASSERT_EQ(pins.size(), 2u);
    t::clickCentre(*pins[1]);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return labels("recent-name").front() == "gamma.apv"; }, 10s, 16ms));
    EXPECT_EQ(labels("recent-name"), (std::vector<std::string>{"gamma.apv", "beta.apv", "alpha.apv"}));
    // The newest pin is stored first, the same order as the dialog's pinned group.
    EXPECT_EQ(await(project::RecentProjectsStore::loadPinned()), (std::vector<std::string>{c, b}));
    shot("recent-projects-pinned");

    // A tap on a row opens that project.
    auto rows = t::findAllByName(window.window(), "recent-row");
    // The rows are looked up again after the pin changed their order: now gamma, beta, alpha, so
    // index 2 is alpha.
    t::clickCentre(*rows[2]);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return opening.done(); }, 10s, 16ms));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return !context().holders.activeProject().loading(); }, 10s, 16ms));
    EXPECT_EQ(context().holders.activeProject().state(), (bloc::editor::ActiveProject{a, false}));
    EXPECT_FALSE(dialogShown());
}

TEST_F(ProjectActionsGui, NamesAreShownAsWrittenAndCutWithAnEllipsis) {
    const auto markup = project("<b>&_x.apv");
    // The byte FF can't occur in valid UTF-8, yet a Linux file name may hold it.
    const auto invalid = project("bad\xFF.apv");
    const auto longName = project(std::string(200, 'w') + ".apv");
    for (const auto& path : {markup, invalid, longName}) await(project::RecentProjectsStore::add(path));
    auto opening = ui::editor::openRecent(context());
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return dialogShown(); }, 10s, 16ms));
    const auto names = labels("recent-name");
    ASSERT_EQ(names.size(), 3u);
    // The label keeps all 204 characters, since an ellipsis changes only what is drawn. The width
    // check below shows that the row is still held to its limit.
    EXPECT_EQ(names[0], std::string(200, 'w') + ".apv");
    EXPECT_EQ(names[1], "bad\xEF\xBF\xBD.apv");  // the byte shown replaced, the file still found
    EXPECT_EQ(names[2], "<b>&_x.apv");
    for (auto* w : t::findAllByName(window.window(), "recent-name")) {
        auto* label = dynamic_cast<Gtk::Label*>(w);
        // With markup on, the "<b>&" name would be parsed instead of shown; with underline on, its
        // "_" would vanish as a mnemonic mark.
        EXPECT_FALSE(label->get_use_markup());
        EXPECT_FALSE(label->get_use_underline());
        EXPECT_EQ(label->get_ellipsize(), Pango::ELLIPSIZE_END);
        EXPECT_LE(label->get_allocated_width(), 460);
    }
    shot("recent-projects-names");
    // The row answers the file's own bytes.
    t::clickCentre(*t::findAllByName(window.window(), "recent-row")[1]);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return opening.done(); }, 10s, 16ms));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return !context().holders.activeProject().loading(); }, 10s, 16ms));
    // The path must equal the original bytes. One rebuilt from the label would hold the three-byte
    // replacement character and name no such file.
    EXPECT_EQ(context().holders.activeProject().state().activePath, invalid);
}

TEST_F(ProjectActionsGui, AnEmptyListSaysSoAndCloseOpensNothing) {
    auto opening = ui::editor::openRecent(context());
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return dialogShown(); }, 10s, 16ms));
    EXPECT_EQ(labels("recent-empty"), std::vector<std::string>{"No recent projects."});
    shot("recent-projects-empty");
    t::clickCentre(*placed("recent-close"));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return opening.done(); }, 10s, 16ms));
    EXPECT_FALSE(context().holders.activeProject().state().activePath);
}

TEST_F(ProjectActionsGui, NewProjectOverUnsavedChangesAsksAndDiscardLeavesAnEmptyCleanProject) {
    auto& holders = context().holders;
    // Puts a clip on the timeline, so that the empty timeline checked at the end is the new
    // project's doing.
    auto restoring = project::restoreSnapshot(holders.session(), copyWithClip(), project::RestoreKind::projectFile);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return restoring.done(); }, 10s, 16ms));
    holders.activeProject().touch();
    const auto copy = *project::ProjectStore::recoveryFile();
    // The recovery copy of the edit is written two seconds after it.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return fs::exists(copy); }, 20s, 50ms));

    // The task can't be awaited here: it finishes only after the question is answered, and the
    // click below is the answer.
    auto asking = ui::editor::newProject(context());
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return find("project-discard") != nullptr; }, 10s, 16ms));
    shot("new-project-discard");
    t::clickCentre(*placed("project-discard"));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return asking.done(); }, 10s, 16ms));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return !holders.activeProject().loading(); }, 10s, 16ms));
    // Well past the recovery copy's delay: nothing writes it again for the empty project.
    t::pumpUntil(*vl, [] { return false; }, 1s, 100ms);
    EXPECT_TRUE(holders.timeline().current().clips->empty());
    EXPECT_EQ(holders.activeProject().state(), bloc::editor::ActiveProject{});
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(windowManager->title(), "Untitled — Talvo");
}

// The menu's commands stop after a wait once the editor is gone: its liveness ends with the shell.
TEST_F(ProjectActionsGui, TheEditorsLivenessEndsWithTheShell) {
    auto alive = ui::editor::editorLiveness(context());
    EXPECT_FALSE(alive.expired());
    // Two calls share one object, so the editor has a single lifetime token. The pointers locked
    // here are temporaries and are gone before the shell is torn down; one kept in a variable
    // would keep the token from expiring.
    EXPECT_EQ(ui::editor::editorLiveness(context()).lock(), alive.lock());
    ASSERT_TRUE(t::tearDownShell(shell, *vl));
    EXPECT_TRUE(alive.expired());
}

class EngineProjectActions : public ProjectActionsGui {
protected:
    bool overEngine() const override { return true; }
    void prepare() override {
        // Both statics are set once per run, the folder before the clip whose lambda uses it, so
        // the media is encoded only once.
        static const fs::path dir = talvo::ui::testing::runFolder("project-thumb-media");
        static const std::string clip = [] {
            fs::create_directories(dir);
            return t::makeMediaFixture(dir, "take.webm", {.seconds = 2, .width = 640, .height = 360}).string();
        }();
        writeFile(*project::ProjectStore::recoveryFile(), copyWithClip(std::nullopt, clip, 2).toJson().dump());
    }
    void configure(ui::view::EditorShellOptions& options) override { ui::editor::installProjectThumbHook(options.hooks); }
};

TEST_F(EngineProjectActions, SavingStoresTheMonitorsStillAsTheProjectsThumbnail) {
    auto& playback = context().holders.playback();
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return playback.state().picture && !playback.state().loading; }, 120s));
    // Taken before the save, so the expected size comes from the picture the monitor was showing
    // at that moment.
    const auto still = playback.state().picture;
    const auto expected = ui::editor::thumbnailSize(still->width, still->height);
    ASSERT_TRUE(expected);
    // The answer has no extension while the expected path ends in .apv, so the save has to add it.
    picker->answers = {(home / "film").string()};
    const auto path = (home / "film.apv").string();
    // The last port runs the function it is given at once, on the spot.
    auto saving = ui::editor::saveProjectAs(
        ui::editor::projectActionPorts(context(), ui::editor::editorLiveness(context()), [](std::function<void()> f) { f(); }));
    std::optional<fs::path> thumb;
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] {
        if (!saving.done()) return false;
        // Each poll starts a fresh lookup and counts it only if it has already finished; otherwise
        // the next poll tries again.
        auto finding = project::RecentProjectsStore::findThumb(path);
        thumb = finding.done() ? finding.result() : std::nullopt;
        return thumb.has_value();
    }, 30s));
    EXPECT_EQ(context().holders.activeProject().state(), (bloc::editor::ActiveProject{path, false}));
    auto png = Cairo::ImageSurface::create_from_png(thumb->string());
    EXPECT_EQ(png->get_width(), expected->width);
    EXPECT_EQ(png->get_height(), expected->height);
    // A still stored at the clip's own width of 640 would fail here.
    EXPECT_LE(png->get_width(), 320);
}

}  // namespace
}  // namespace talvo::testing
