// Saving, saving under a new name and opening project files, through a recording chooser.
#include <sys/stat.h>

#include "bloc/editor/project_cubit.hpp"
#include "service/project/small_stores.hpp"
#include "shell_fixture.hpp"
#include "ui/widget/editor/project_actions_model.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace actions = ui::editor;

class ProjectActions : public ShellTest {
protected:
    actions::ProjectActionPorts actionPorts() {
        actions::ProjectActionPorts p;
        p.holders = holders.get();
        p.files = &files;
        p.showMessage = [this](const std::string& text) { messages.push_back(text); };
        p.confirmDiscard = [this] {
            ++asked;
            return pyrane::core::Task<bool>::fromValue(discard);
        };
        p.afterNextFrame = [this](std::function<void()> f) { loop.postDelayed(16ms, std::move(f)); };
        p.shown = shown;
        return p;
    }
    void run(pyrane::core::Task<> task) {
        await(std::move(task));
        settle();
    }
    // An edited session: one clip, and the transcript edits only the recovery copy keeps.
    void edit() {
        await(project::restoreSnapshot(holders->session(), copyWithClip(), project::RestoreKind::projectFile));
        active().touch();
    }
    RecordingFilePicker files;
    std::shared_ptr<bool> shown = std::make_shared<bool>(true);
    bool discard = true;
    int asked = 0;
};

TEST_F(ProjectActions, SavingAnUntitledProjectAsksForAFileAndCancelChangesNothing) {
    edit();
    run(actions::saveProject(actionPorts()));
    ASSERT_EQ(files.saves.size(), 1u);
    EXPECT_EQ(files.saves[0].title, "Save project as…");
    EXPECT_EQ(files.saves[0].proposedName, "projekt.apv");
    EXPECT_EQ(ui::support::filterPatterns(files.saves[0].filter.extensions), (std::vector<std::string>{"*.apv", "*.APV"}));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(active().state().dirty);
    EXPECT_FALSE(active().state().activePath);
}

TEST_F(ProjectActions, SaveAsWritesAPlainProjectFileAndRecordsIt) {
    edit();
    files.answers = {(home / "clip").string()};
    run(actions::saveProjectAs(actionPorts()));
    const auto path = (home / "clip.apv").string();
    const std::string text = readFile(path);
    EXPECT_NE(text.find("\"take\""), std::string::npos);
    EXPECT_EQ(text.find("transcriptEdits"), std::string::npos);
    EXPECT_EQ(text.find("activePath"), std::string::npos);
    EXPECT_EQ(active().state(), (bloc::editor::ActiveProject{path, false}));
    EXPECT_EQ(messages, std::vector<std::string>{"Project saved."});
    EXPECT_EQ(await(project::RecentProjectsStore::load()), std::vector<std::string>{path});
    // A save to the same file needs no chooser.
    holders->project().setNotes("more");
    active().touch();
    run(actions::saveProject(actionPorts()));
    EXPECT_EQ(files.saves.size(), 1u);
    EXPECT_NE(readFile(path).find("more"), std::string::npos);
    EXPECT_FALSE(active().state().dirty);
}

// The chooser only asked about the name it was given: an existing file with the added extension
// is shown to it again, so it asks before that one is replaced.
TEST_F(ProjectActions, AnExistingFileUnderTheFinalNameIsAskedAboutAgain) {
    edit();
    const auto path = (home / "clip.apv").string();
    writeFile(path, "keep me");
    files.answers = {(home / "clip").string(), std::nullopt};
    run(actions::saveProjectAs(actionPorts()));
    ASSERT_EQ(files.saves.size(), 2u);
    EXPECT_EQ(files.saves[1].currentFile, path);
    EXPECT_EQ(readFile(path), "keep me");
    EXPECT_TRUE(active().state().dirty);
    files.answers = {(home / "clip").string(), path};
    run(actions::saveProjectAs(actionPorts()));
    EXPECT_NE(readFile(path), "keep me");
    EXPECT_FALSE(active().state().dirty);
}

TEST_F(ProjectActions, AFailedWriteKeepsTheProjectUnsaved) {
    edit();
    // Nothing can be made under /proc, whoever runs the test.
    files.answers = {"/proc/talvo-none/x.apv"};
    run(actions::saveProjectAs(actionPorts()));
    EXPECT_EQ(messages, std::vector<std::string>{"Could not save the project."});
    EXPECT_TRUE(active().state().dirty);
    EXPECT_FALSE(active().state().activePath);
}

TEST_F(ProjectActions, OpeningAskesBeforeDroppingEditsAndLoadsClean) {
    const auto path = (home / "film.apv").string();
    auto saved = copyWithClip();
    saved.settings.name = "Film";
    ASSERT_TRUE(await(project::ProjectStore::saveTo(path, saved)));
    holders->assets().addMedia("/media/other.webm");
    active().touch();
    discard = false;
    files.answers = {path};
    run(actions::openProject(actionPorts()));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(files.opens.at(0).title, "Open project…");
    EXPECT_EQ(ui::support::filterPatterns(files.opens[0].filter.extensions),
              (std::vector<std::string>{"*.apv", "*.APV", "*.json", "*.JSON"}));
    EXPECT_EQ(holders->project().state().name, "Talvo Project");
    discard = true;
    run(actions::openPath(actionPorts(), path));
    EXPECT_EQ(holders->project().state().name, "Film");
    EXPECT_EQ(timeline().current().clips->size(), 1u);
    EXPECT_TRUE(assets().state().items->empty());
    EXPECT_EQ(active().state(), (bloc::editor::ActiveProject{path, false}));
    EXPECT_EQ(messages, std::vector<std::string>{"Project loaded."});
}

TEST_F(ProjectActions, BadProjectFilesFailAtOnceAndChangeNothing) {
    const auto fifo = (home / "pipe.apv").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string deep(100, '[');
    deep += std::string(100, ']');
    const std::pair<std::string, std::optional<std::string>> bad[] = {
        {"truncated.apv", copyWithClip().toJson().dump().substr(0, 50)},
        {"text.apv", "not json"},
        {"newer.apv", "{\"version\": 2}"},
        {"deep.apv", deep},
        {"missing.apv", std::nullopt},
        {"folder", std::nullopt},
        {"pipe.apv", std::nullopt},
    };
    fs::create_directories(home / "folder");
    edit();
    const auto before = timeline().current().clips;
    for (const auto& [name, text] : bad) {
        const auto path = (home / name).string();
        if (text) writeFile(path, *text);
        await(project::RecentProjectsStore::add(path));
        messages.clear();
        auto opening = actions::openPath(actionPorts(), path);
        EXPECT_TRUE(loop.runUntil([&] { return opening.done(); }, std::chrono::seconds(20))) << name;
        settle();
        EXPECT_EQ(messages, std::vector<std::string>{"Could not open the project."}) << name;
        EXPECT_EQ(timeline().current().clips, before) << name;
        EXPECT_TRUE(active().state().dirty);
        const auto recent = await(project::RecentProjectsStore::load());
        EXPECT_EQ(std::count(recent.begin(), recent.end(), path), 0) << name;
    }
}

TEST_F(ProjectActions, AGoneViewStopsAfterTheChooser) {
    edit();
    files.answers = {(home / "late.apv").string()};
    auto ports = actionPorts();
    shown.reset();
    run(actions::saveProjectAs(ports));
    EXPECT_FALSE(fs::exists(home / "late.apv"));
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace talvo::testing
