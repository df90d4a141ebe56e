// The preset row over the real presets store in a temporary data folder, with a scripted name prompt.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include <cerrno>

#include "../../state/state_fixture.hpp"
#include "shell_fixture.hpp"
#include "pyrane/platform/preferences.hpp"
#include "service/project/app_data_dir.hpp"
#include "service/project/small_stores.hpp"
#include "ui/widget/editor/dialogs/export/export_form_model.hpp"

namespace talvo::testing {
namespace {

namespace editor = ui::editor;
using pyrane::core::Task;

// Each test drives a row opened by open(), which works on the fixture's own settings object, so a
// test can change settings.preset directly and see the row follow. Saving and deleting finish in
// two steps: await() for the task, then settle() for the store's queue, after which the file on
// disk can be checked.
class PresetRowTest : public StateTest {
protected:
    PresetRowTest() {
        project::ProjectSettings p;
        p.width = 1920;
        p.height = 1080;
        settings = editor::ExportSettings::forProject(p, true, false);
    }
    std::unique_ptr<editor::ExportPresetRow> open() {
        // Each prompt takes one answer off the front. With none left it acts as a cancelled
        // prompt, so a test that asks too often saves nothing instead of hanging.
        auto ports = editor::storedPresets([this] {
            asked++;
            auto answer = answers.empty() ? std::nullopt : answers.front();
            if (!answers.empty()) answers.pop_front();
            return Task<std::optional<std::string>>::fromValue(answer);
        }, [this](const std::string& text) { said.push_back(text); });
        auto row = std::make_unique<editor::ExportPresetRow>(settings, std::move(ports));
        // Connected before load(), so a change reported while loading would be counted too.
        row->onChanged = [this] { changes++; };
        row->load();
        // The store's work sits in lanes; once no tail is left, the idle run lets the loop finish
        // what is still posted.
        loop.runUntil([] { return project::detail::lanes().tails.empty(); });
        loop.runUntilIdle();
        return row;
    }
    void settle() {
        loop.runUntil([] { return project::detail::lanes().tails.empty(); });
        loop.runUntilIdle();
    }
    std::vector<std::string> names(const editor::ExportPresetRow& row) {
        std::vector<std::string> out;
        for (const auto& p : row.userPresets()) out.push_back(p->name);
        return out;
    }
    fs::path file() { return project::AppDataDir::fileNow(project::kExportPresetsFile); }

    editor::ExportSettings settings;
    std::deque<std::optional<std::string>> answers;
    int asked = 0;
    int changes = 0;
    std::vector<std::string> said;
};

TEST_F(PresetRowTest, ABlankNameOrACancelChangesNothing) {
    auto row = open();
    // The first answer is a cancelled prompt, the second a name that is empty once trimmed.
    for (auto answer : {std::optional<std::string>(), std::optional<std::string>("   \t")}) {
        answers = {answer};
        await(row->saveCurrent());
        settle();
        EXPECT_TRUE(row->userPresets().empty());
        EXPECT_EQ(settings.preset, nullptr);
        EXPECT_FALSE(fs::exists(file()));
    }
    // The prompt did come up both times, so it is the answer that stops the save.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(changes, 0);
}

TEST_F(PresetRowTest, SavingUnderAUsedNameReplacesItAtTheEndAndDeletingTheLastRemovesTheFile) {
    auto row = open();
    answers = {"  Mine ", "Web (WebM)", "Mine"};
    await(row->saveCurrent());
    EXPECT_EQ(names(*row), (std::vector<std::string>{"Mine"}));
    // The trimmed name, and the preset now shown is that very object.
    ASSERT_TRUE(row->isUserPreset(settings.preset));
    EXPECT_EQ(row->entries().back().label, "★ Mine");
    // Index 0 is the custom entry and 1 to 4 are the built-ins, so the first user preset is 5.
    EXPECT_EQ(row->activeIndex(), 5);

    // A user preset may share a built-in's name; both are listed.
    await(row->saveCurrent());
    // The new size tells the replacement from the first Mine: the old one leaves the front of the
    // list and the new one goes to the end, with width 1280.
    settings.resolution = settings.resolutionFor(1280, 720);
    await(row->saveCurrent());
    EXPECT_EQ(names(*row), (std::vector<std::string>{"Web (WebM)", "Mine"}));
    EXPECT_EQ(row->userPresets().back()->w, 1280);
    settle();

    // A new row reads them back in order.
    auto again = open();
    EXPECT_EQ(names(*again), (std::vector<std::string>{"Web (WebM)", "Mine"}));
    // Custom, four built-ins and two user presets.
    EXPECT_EQ(again->entries().size(), 7u);

    // Only an object of the row's own list counts: an equal copy and a built-in do not.
    settings.preset = std::make_shared<const project::ExportPreset>(*again->userPresets().back());
    EXPECT_FALSE(again->deletable());
    // A preset that is not in the list shows as custom, and deleteSelected() then leaves the list
    // alone.
    EXPECT_EQ(again->activeIndex(), 0);
    await(again->deleteSelected());
    EXPECT_EQ(names(*again), (std::vector<std::string>{"Web (WebM)", "Mine"}));
    settings.preset = editor::builtInPresets()[2];
    EXPECT_FALSE(again->deletable());
    EXPECT_EQ(again->activeIndex(), 3);

    // Entry 6 is the second user preset, Mine: five fixed entries come first, so 6 - 5 is index 1.
    again->choose(6);
    ASSERT_TRUE(again->deletable());
    await(again->deleteSelected());
    EXPECT_EQ(settings.preset, nullptr);
    EXPECT_EQ(names(*again), (std::vector<std::string>{"Web (WebM)"}));
    settle();
    // One preset remains, so the file must stay.
    EXPECT_TRUE(fs::exists(file()));
    again->choose(5);
    await(again->deleteSelected());
    settle();
    EXPECT_TRUE(again->userPresets().empty());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(open()->userPresets().empty());
}

TEST_F(PresetRowTest, ChoosingCustomKeepsTheSettingsAndAnUnreadableStoreGivesTheBuiltInsOnly) {
    fs::create_directories(file().parent_path());
    {
        std::ofstream out(file());
        // Well-formed JSON, but the name is a number, so it is the preset that cannot be read, not
        // the JSON.
        out << "{\"version\": 1, \"presets\": [{\"name\": 3}]}";
    }
    auto row = open();
    EXPECT_TRUE(row->userPresets().empty());
    EXPECT_EQ(row->entries().size(), 5u);
    EXPECT_EQ(row->entries()[0].label, "export_preset_custom");

    int applied = 0;
    row->onApplied = [&] { applied++; };
    row->choose(4);  // Master (AV1): the source size
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(settings.resolution->width, 0);
    // Going back to custom drops the preset but keeps the size it set, and onApplied is not
    // called.
    row->choose(0);
    EXPECT_EQ(settings.preset, nullptr);
    EXPECT_EQ(settings.resolution->width, 0);
    EXPECT_EQ(applied, 1);
}

TEST_F(PresetRowTest, APresetThatCannotBeStoredIsNotShownAsSavedAndSaysWhy) {
    EnglishTexts english;
    auto row = open();
    answers = {"P1"};
    await(row->saveCurrent());
    settle();
    // Compared after each fault: a failed save must leave the old bytes as they were.
    const std::string before = readFile(file());
    for (int code : {ENOSPC, EROFS}) {
        SCOPED_TRACE(code);
        said.clear();
        answers = {"P3"};
        // The fault hook is global and the write may still be queued when saveCurrent() is done,
        // so the hook is cleared only after settle().
        pyrane::platform::atomicWriteFault = [code](const fs::path&) { return code; };
        await(row->saveCurrent());
        settle();
        pyrane::platform::atomicWriteFault = nullptr;
        EXPECT_EQ(said, std::vector<std::string>{code == ENOSPC
                                                     ? "The preset could not be saved: no space left on the device."
                                                     : "The preset could not be saved: the device is read-only."});
        EXPECT_EQ(names(*row), std::vector<std::string>{"P1"});
        EXPECT_EQ(row->entries().back().label, "★ P1");
        // The preset chosen before is chosen again; nothing names the settings P3.
        EXPECT_EQ(row->activeIndex(), 5);
        EXPECT_EQ(readFile(file()), before);
    }
    // A fresh row reads the file itself, which shows that P1 alone was stored.
    EXPECT_EQ(names(*open()), std::vector<std::string>{"P1"});
}

}  // namespace
}  // namespace talvo::testing
