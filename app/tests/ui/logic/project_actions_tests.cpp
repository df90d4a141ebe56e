// Saving, saving under a new name, opening, new projects, the recent list and SRT files, through a
// recording chooser.
#include <sys/stat.h>

#include <cerrno>

#include "bloc/editor/project_cubit.hpp"
#include "bloc/editor/source_cubit.hpp"
#include "bloc/editor/srt.hpp"
#include "bloc/editor/subtitles.hpp"
#include "service/project/small_stores.hpp"
#include "shell_fixture.hpp"
#include "ui/widget/editor/shell/project_actions_model.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace actions = ui::editor;

// Runs the project actions with ports that record what they are asked and answer from the fields
// below. Tests set the answers first, run an action, then read the messages, the recorded choosers
// and the holders.
class ProjectActions : public ShellTest {
protected:
    // The callbacks read discard and recentChoice through this when they are called, so a test may
    // change them after making the ports. The ports must not outlive the fixture.
    actions::ProjectActionPorts actionPorts() {
        actions::ProjectActionPorts p;
        p.holders = holders.get();
        p.files = &files;
        p.showMessage = [this](const std::string& text) { messages.push_back(text); };
        p.confirmDiscard = [this] {
            // Counted before answering, so tests can tell a question that was declined from one
            // that was not asked.
            ++asked;
            return pyrane::core::Task<bool>::fromValue(discard);
        };
        // A delay of 16 ms on the test loop takes the place of a frame, so the work runs only once
        // the loop is driven that far.
        p.afterNextFrame = [this](std::function<void()> f) { loop.postDelayed(16ms, std::move(f)); };
        p.chooseRecent = [this](actions::RecentListing listing) {
            listings.push_back(std::move(listing));
            return pyrane::core::Task<std::optional<std::string>>::fromValue(recentChoice);
        };
        // Tells the action whether its view is still there. A test drops the fixture's pointer to
        // play a view that went away.
        p.shown = shown;
        return p;
    }
    // Settles after the task, so that work the action left queued is also done before a test looks
    // at the result.
    void run(pyrane::core::Task<> task) {
        await(std::move(task));
        settle();
    }
    // An edited session: one clip, and the transcript edits only the recovery copy keeps.
    void edit() {
        await(project::restoreSnapshot(holders->session(), copyWithClip(), project::RestoreKind::projectFile));
        // Restoring as a project file leaves the session clean, so touch is needed to make it
        // count as changed.
        active().touch();
    }
    RecordingFilePicker files;
    std::shared_ptr<bool> shown = std::make_shared<bool>(true);
    // By default edits may be dropped, so tests that are not about the question pass it without
    // further set-up.
    bool discard = true;
    int asked = 0;
    std::vector<actions::RecentListing> listings;
    // Empty stands for a list closed without a choice.
    std::optional<std::string> recentChoice;
};

TEST_F(ProjectActions, SavingAnUntitledProjectAsksForAFileAndCancelChangesNothing) {
    edit();
    // No answer is queued, so the chooser comes back without a file. The project must stay dirty
    // and without a path, and no message may appear.
    run(actions::saveProject(actionPorts()));
    ASSERT_EQ(files.saves.size(), 1u);
    EXPECT_EQ(files.saves[0].title, "Save project as…");
    EXPECT_EQ(files.saves[0].proposedName, "Untitled.apv");
    // The filter lists both spellings of the extension, since file names may differ by case.
    EXPECT_EQ(ui::support::filterPatterns(files.saves[0].filter.extensions), (std::vector<std::string>{"*.apv", "*.APV"}));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(active().state().dirty);
    EXPECT_FALSE(active().state().activePath);
}

TEST_F(ProjectActions, SaveAsProposesTheUntitledNameInTheUiLanguage) {
    const std::pair<pyrane::platform::Locale, std::string> cases[] = {
        {{"en", "US"}, "Untitled.apv"}, {{"pl", "PL"}, "Bez nazwy.apv"}, {{"de", "DE"}, "Unbenannt.apv"}};
    for (const auto& [locale, name] : cases) {
        // Made before the action runs, so the proposed name is taken from this language.
        TextsOf texts(locale);
        // Cleared for each language, so that index 0 is the chooser of this round.
        files.saves.clear();
        run(actions::saveProjectAs(actionPorts()));
        ASSERT_EQ(files.saves.size(), 1u) << name;
        EXPECT_EQ(files.saves[0].proposedName, name);
    }
}

TEST_F(ProjectActions, SaveAsWritesAPlainProjectFileAndRecordsIt) {
    edit();
    // The chosen name has no extension; the file must end up as clip.apv.
    files.answers = {(home / "clip").string()};
    run(actions::saveProjectAs(actionPorts()));
    const auto path = (home / "clip.apv").string();
    const std::string text = readFile(path);
    EXPECT_NE(text.find("\"take\""), std::string::npos);
    // The transcript edits and the active path belong to the recovery copy, so a file the user
    // saves must not contain them.
    EXPECT_EQ(text.find("transcriptEdits"), std::string::npos);
    EXPECT_EQ(text.find("activePath"), std::string::npos);
    // After a save the project knows its path and counts as clean.
    EXPECT_EQ(active().state(), (bloc::editor::ActiveProject{path, false}));
    EXPECT_EQ(messages, std::vector<std::string>{"Project saved."});
    EXPECT_EQ(await(project::RecentProjectsStore::load()), std::vector<std::string>{path});
    // A save to the same file needs no chooser.
    holders->project().setNotes("more");
    active().touch();
    run(actions::saveProject(actionPorts()));
    // Still the one chooser from the first save: with an active path, saveProject writes there
    // directly.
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
    // The first answer becomes clip.apv, which exists, so the chooser opens a second time. The
    // empty second answer refuses the replacement, and the old contents stay.
    files.answers = {(home / "clip").string(), std::nullopt};
    run(actions::saveProjectAs(actionPorts()));
    ASSERT_EQ(files.saves.size(), 2u);
    EXPECT_EQ(files.saves[1].currentFile, path);
    EXPECT_EQ(readFile(path), "keep me");
    EXPECT_TRUE(active().state().dirty);
    // The second answer is the full final name, so it needs no further extension and no third
    // question, and the file is replaced.
    files.answers = {(home / "clip").string(), path};
    run(actions::saveProjectAs(actionPorts()));
    EXPECT_NE(readFile(path), "keep me");
    EXPECT_FALSE(active().state().dirty);
}

TEST_F(ProjectActions, AFailedWriteSaysWhyAndKeepsTheProjectUnsaved) {
    edit();
    // Nothing can be made under /proc, whoever runs the test.
    files.answers = {"/proc/talvo-none/x.apv"};
    run(actions::saveProjectAs(actionPorts()));
    // This error has no wording of its own in the application, so the system's text for it is
    // shown. The codes in the table below have their own.
    EXPECT_EQ(messages, std::vector<std::string>{"Could not save the project: No such file or directory."});
    EXPECT_TRUE(active().state().dirty);
    EXPECT_FALSE(active().state().activePath);

    // A file saved before stays as it was, whatever the device answers.
    const fs::path saved = home / "kept.apv";
    // Real contents on disk, to show that a failed write leaves the old file whole.
    writeFile(saved, "the old project");
    const std::pair<int, const char*> rows[] = {
        {ENOSPC, "no space left on the device"},
        {EDQUOT, "no space left on the device"},
        {EACCES, "the folder is not writable"},
        {EROFS, "the device is read-only"},
    };
    for (const auto& [code, cause] : rows) {
        messages.clear();
        // The name already ends in .apv, so it is the name the chooser asked about. One answer is
        // enough, although the file exists.
        files.answers = {saved.string()};
        // Makes the atomic write fail with the given code, so full or read-only devices can be
        // tried without having one.
        pyrane::platform::atomicWriteFault = [code](const fs::path&) { return code; };
        run(actions::saveProjectAs(actionPorts()));
        // The hook is global. It is taken off before the checks, because a write made later in
        // this process would fail as well.
        pyrane::platform::atomicWriteFault = nullptr;
        EXPECT_EQ(messages, std::vector<std::string>{std::string("Could not save the project: ") + cause + "."});
        EXPECT_TRUE(active().state().dirty) << cause;
        EXPECT_EQ(readFile(saved), "the old project") << cause;
        // The write goes through a temporary file next to the target, and a failure must not leave
        // it behind.
        EXPECT_FALSE(fs::exists(saved.string() + ".tmp")) << cause;
    }
}

TEST_F(ProjectActions, OpeningAskesBeforeDroppingEditsAndLoadsClean) {
    const auto path = (home / "film.apv").string();
    auto saved = copyWithClip();
    saved.settings.name = "Film";
    // Written through the store alone, so the session does not yet hold anything of this project.
    ASSERT_TRUE(await(project::ProjectStore::saveTo(path, saved)));
    holders->assets().addMedia("/media/other.webm");
    // Gives the session an asset and a source clip the file does not have, so the checks below can
    // tell replacing from merging.
    holders->source().setSource("/media/other.webm", "other", 4, true, false);
    active().touch();
    discard = false;
    files.answers = {path};
    run(actions::openProject(actionPorts()));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(files.opens.at(0).title, "Open project…");
    EXPECT_EQ(ui::support::filterPatterns(files.opens[0].filter.extensions),
              (std::vector<std::string>{"*.apv", "*.APV", "*.json", "*.JSON"}));
    // The question was declined, so the session still has its default name and nothing of the film
    // was loaded.
    EXPECT_EQ(holders->project().state().name, "Talvo Project");
    discard = true;
    // Opens the path directly, without the chooser; this time the question is answered with yes.
    run(actions::openPath(actionPorts(), path));
    EXPECT_EQ(holders->project().state().name, "Film");
    EXPECT_EQ(timeline().current().clips->size(), 1u);
    // The list is empty because the saved project has no media: the asset added above went with
    // the old session.
    EXPECT_TRUE(assets().state().items->empty());
    EXPECT_FALSE(holders->source().state());  // the other project's source clip is not this one's
    EXPECT_EQ(active().state(), (bloc::editor::ActiveProject{path, false}));
    EXPECT_EQ(messages, std::vector<std::string>{"Project loaded."});
}

TEST_F(ProjectActions, BadProjectFilesFailAtOnceAndChangeNothing) {
    const auto fifo = (home / "pipe.apv").string();
    // Opening a pipe for reading normally blocks until somebody writes to it. It is here to show
    // that the opener turns it down without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A hundred arrays inside one another are well-formed JSON, so this file has to be refused for
    // its depth or for not being a project.
    std::string deep(100, '[');
    deep += std::string(100, ']');
    // A row without text is not written by the loop: the missing file stays missing, and the pipe
    // and the folder are made separately.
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
    // Kept for comparison: after each failure the timeline must still have this same list.
    const auto before = timeline().current().clips;
    for (const auto& [name, text] : bad) {
        const auto path = (home / name).string();
        if (text) writeFile(path, *text);
        // Put on the recent list first, so the count of 0 at the end of the round shows that the
        // failed open took it off.
        await(project::RecentProjectsStore::add(path));
        messages.clear();
        auto opening = actions::openPath(actionPorts(), path);
        // The limit turns an opener that hangs, as on the pipe, into a failed check instead of a
        // test that does not end.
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
    // The ports are made while the view exists, and then the view goes. The chooser still answers,
    // but the action must notice the change and write no file.
    shown.reset();
    run(actions::saveProjectAs(ports));
    EXPECT_FALSE(fs::exists(home / "late.apv"));
    EXPECT_TRUE(messages.empty());
}

TEST(ProjectThumbnail, SizesKeepTheAspectWithinThreeHundredTwentyPixels) {
    using Size = std::optional<actions::ThumbSize>;
    // The longer side is brought down to 320 and the other follows: 1080 × 320 / 1920 = 180.
    // Smaller pictures keep their size, and a side that rounds to 0 gives no thumbnail.
    const std::tuple<int, int, Size> cases[] = {
        {1920, 1080, actions::ThumbSize{320, 180}},
        {1080, 1920, actions::ThumbSize{180, 320}},
        {300, 200, actions::ThumbSize{300, 200}},
        {320, 320, actions::ThumbSize{320, 320}},
        {1000, 1, std::nullopt},  // 320 by 0.32
        {0, 200, std::nullopt},
        {-5, -5, std::nullopt},
        {640, 3, actions::ThumbSize{320, 2}},  // 1.5 rounds away from zero
    };
    for (const auto& [w, h, expected] : cases) EXPECT_EQ(actions::thumbnailSize(w, h), expected) << w << "x" << h;
}

TEST_F(ProjectActions, NewProjectAsksAboutChangesAndLeavesAnEmptyCleanUntitledProject) {
    edit();
    holders->project().setNotes("draft");
    // Puts a recovery copy on disk, so the test can see when it is removed.
    writeCopy(copyWithClip());
    discard = false;
    run(actions::newProject(actionPorts()));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(timeline().current().clips->size(), 1u);
    EXPECT_TRUE(active().state().dirty);
    // Declining must keep the recovery copy too, as it still belongs to the edits in the session.
    EXPECT_TRUE(fs::exists(recoveryFile()));

    discard = true;
    run(actions::newProject(actionPorts()));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(timeline().current().clips->empty());
    // The settings go back to their defaults, so the "draft" notes are gone together with the
    // clip.
    EXPECT_EQ(holders->project().state(), project::ProjectSettings{});
    EXPECT_EQ(holders->project().state().name, "Talvo Project");
    EXPECT_EQ(holders->project().state().width, 1920);
    EXPECT_EQ(holders->project().state().fpsNum, 30);
    EXPECT_TRUE(holders->subtitles().cues().empty());
    EXPECT_EQ(active().state(), bloc::editor::ActiveProject{});
    // The loading flag must be down again by the end, or the new project would go on counting as
    // one being loaded.
    EXPECT_FALSE(active().loading());
    EXPECT_FALSE(fs::exists(recoveryFile()));
    // A clean project is replaced without a question.
    run(actions::newProject(actionPorts()));
    // The count stays at 2, since the project was already clean.
    EXPECT_EQ(asked, 2);
}

TEST_F(ProjectActions, RecentProjectsListBothListsWithTheirThumbnailsAndOpenTheChoice) {
    const auto a = (home / "a.apv").string(), b = (home / "b.apv").string(), gone = (home / "gone.apv").string();
    for (const auto& path : {a, b}) ASSERT_TRUE(await(project::ProjectStore::saveTo(path, copyWithClip())));
    writeFile(gone, "x");
    // The newest comes first, so adding gone, a and b gives b before a in the listing.
    for (const auto& path : {gone, a, b}) await(project::RecentProjectsStore::add(path));
    // A pinned project stays on the recent list as well, so a appears in both.
    await(project::RecentProjectsStore::togglePin(a));
    await(project::RecentProjectsStore::saveThumb(b, "png bytes"));
    // Removed only after it was added, so the entry exists in the store and the listing itself has
    // to leave it out.
    fs::remove(gone);
    recentChoice = b;
    run(actions::openRecent(actionPorts()));
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings[0].pinned, std::vector<std::string>{a});
    EXPECT_EQ(listings[0].recent, (std::vector<std::string>{b, a}));
    // Only b has a saved picture. A project without one gets no entry in the map, not an empty
    // path.
    ASSERT_EQ(listings[0].thumbs.size(), 1u);
    EXPECT_EQ(listings[0].thumbs.at(b), await(project::RecentProjectsStore::thumbFile(b)).string());
    EXPECT_EQ(active().state(), (bloc::editor::ActiveProject{b, false}));
    EXPECT_EQ(messages, std::vector<std::string>{"Project loaded."});

    // Closed without a choice: nothing opens.
    recentChoice.reset();
    // Cleared so that the message of the first open is not taken for one of this run.
    messages.clear();
    run(actions::openRecent(actionPorts()));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(active().state().activePath, b);
}

TEST_F(ProjectActions, ARecentProjectDeletedWhileListedFailsAndLeavesTheList) {
    const auto a = (home / "a.apv").string(), b = (home / "b.apv").string();
    for (const auto& path : {a, b}) {
        ASSERT_TRUE(await(project::ProjectStore::saveTo(path, copyWithClip())));
        await(project::RecentProjectsStore::add(path));
    }
    // Makes the session dirty. The failed open happens after the question was answered with yes,
    // and the edits must still be there.
    edit();
    const auto before = timeline().current().clips;
    recentChoice = a;
    // Deleted between the listing and the choice.
    actions::ProjectActionPorts ports = actionPorts();
    ports.chooseRecent = [&](actions::RecentListing listing) {
        listings.push_back(std::move(listing));
        // The file goes while the list is open, after the listing was made, so a check made for
        // the listing cannot catch it.
        fs::remove(a);
        return pyrane::core::Task<std::optional<std::string>>::fromValue(recentChoice);
    };
    run(actions::openRecent(ports));
    EXPECT_EQ(messages, std::vector<std::string>{"Could not open the project."});
    EXPECT_EQ(timeline().current().clips, before);
    EXPECT_TRUE(active().state().dirty);
    // The failed open takes its own entry off the list and leaves the other.
    EXPECT_EQ(await(project::RecentProjectsStore::load()), std::vector<std::string>{b});
}

// Starts each test with one cue, "kept". Whether that text is still there shows if an import
// replaced the cues or left them alone.
class SubtitleFiles : public ProjectActions {
protected:
    void SetUp() override {
        // The base set-up comes first, since the cue below is put into the holders.
        ProjectActions::SetUp();
        bloc::editor::SubtitleCue cue;
        cue.start = 1;
        cue.end = 2;
        cue.text = "kept";
        holders->subtitles().setCues({cue});
        settle();
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const auto& cue : holders->subtitles().cues()) out.push_back(cue.text);
        return out;
    }
};

TEST_F(SubtitleFiles, ImportReplacesEveryCueAsOneUndoStep) {
    const auto file = home / "film.srt";
    // One file with several oddities: a byte order mark, CRLF line ends, cues out of order, a dot
    // for the comma in a time, and italic tags. The literal is split after the mark because a hex
    // escape would otherwise take the digit 2 as part of itself.
    writeFile(file, "\xEF\xBB\xBF" "2\r\n00:00:05,000 --> 00:00:06,000\r\n<i>second</i>\r\n\r\n"
                    "1\r\n00:00:01.500 --> 00:00:02,000\r\nfirst\r\n");
    files.answers = {file.string()};
    run(actions::importSrt(actionPorts()));
    ASSERT_EQ(files.opens.size(), 1u);
    EXPECT_EQ(files.opens[0].title, "Import subtitles (SRT)");
    EXPECT_EQ(ui::support::filterPatterns(files.opens[0].filter.extensions), (std::vector<std::string>{"*.srt", "*.SRT"}));
    EXPECT_EQ(messages, std::vector<std::string>{"Imported 2 subtitles"});
    // The cues are sorted by start, not by number or place in the file, and the tags are gone from
    // the text.
    EXPECT_EQ(texts(), (std::vector<std::string>{"first", "second"}));
    EXPECT_DOUBLE_EQ(holders->subtitles().cues()[0].start, 1.5);
    // One undo brings the old cue back, so the whole import is a single step.
    holders->subtitles().undo();
    EXPECT_EQ(texts(), std::vector<std::string>{"kept"});
    // Cancelled: nothing.
    messages.clear();
    // The one queued answer was used by the first import, so this chooser comes back empty.
    run(actions::importSrt(actionPorts()));
    EXPECT_TRUE(messages.empty());
}

TEST_F(SubtitleFiles, UnreadableFilesFailAndKeepTheCues) {
    // The length of 34 is the whole text: 2 for the number line, 29 for the times, 1 for the line
    // end and 2 for "ab". A change to the text needs a new count.
    std::string binary("1\n00:00:01,000 --> 00:00:02,000\nab", 34);
    // The length is given because the bytes start with zeros, at which a plain C string would end.
    binary += std::string("\0\0\x01\x02", 4);
    // Each row fails for its own reason: a byte that is not valid UTF-8, zero bytes in the text, a
    // size over the cap, no file, and a folder under the file's name. The huge file passes the cap
    // by its heading lines alone.
    const std::pair<std::string, std::optional<std::string>> bad[] = {
        {"latin1.srt", "1\n00:00:01,000 --> 00:00:02,000\nCaf\xE9\n"},
        {"binary.srt", binary},
        {"huge.srt", "1\n00:00:01,000 --> 00:00:02,000\n" + std::string(actions::kSrtSizeCap, 'a')},
        {"missing.srt", std::nullopt},
        {"folder.srt", std::nullopt},
    };
    fs::create_directories(home / "folder.srt");
    for (const auto& [name, text] : bad) {
        const auto path = home / name;
        if (text) writeFile(path, *text);
        messages.clear();
        files.answers = {path.string()};
        run(actions::importSrt(actionPorts()));
        EXPECT_EQ(messages, std::vector<std::string>{"Failed to read SRT"}) << name;
        EXPECT_EQ(texts(), std::vector<std::string>{"kept"}) << name;
    }
}

TEST_F(SubtitleFiles, TextWithoutAReadableCueImportsAnEmptyList) {
    // Readable text without a cue is not an error. The import succeeds with 0 cues and still
    // replaces the one that was there.
    writeFile(home / "notes.srt", "just some notes\n\nno times here\n");
    files.answers = {(home / "notes.srt").string()};
    run(actions::importSrt(actionPorts()));
    EXPECT_EQ(messages, std::vector<std::string>{"Imported 0 subtitles"});
    EXPECT_TRUE(holders->subtitles().cues().empty());
}

TEST_F(SubtitleFiles, ExportWritesTheCuesUnderTheChosenName) {
    // An ending of .srt in capitals is accepted as it is. Only the last extension counts, so
    // a.srt.txt gets another .srt.
    const std::pair<std::string, std::string> names[] = {{"subs", "subs.srt"}, {"subs.SRT", "subs.SRT"}, {"a.srt.txt", "a.srt.txt.srt"}};
    for (const auto& [chosen, written] : names) {
        messages.clear();
        files.answers = {(home / chosen).string()};
        run(actions::exportSrt(actionPorts()));
        // The file must equal toSrt of the present cues byte for byte, so the export adds nothing
        // of its own.
        EXPECT_EQ(readFile(home / written), bloc::editor::toSrt(holders->subtitles().cues())) << chosen;
        EXPECT_EQ(messages, std::vector<std::string>{"Subtitles saved (SRT)"}) << chosen;
    }
    EXPECT_EQ(files.saves.at(0).title, "Export subtitles (SRT)");
    EXPECT_EQ(files.saves[0].proposedName, "subtitles.srt");
    EXPECT_EQ(ui::support::filterPatterns(files.saves[0].filter.extensions), (std::vector<std::string>{"*.srt", "*.SRT"}));
    // The name without the extension must not be written beside the final one.
    EXPECT_FALSE(fs::exists(home / "subs"));
}

// The chooser only asked about "subs": an existing "subs.srt" is shown to it again before it is
// replaced.
TEST_F(SubtitleFiles, AnExistingFileUnderTheFinalNameIsAskedAboutAgain) {
    const auto target = home / "subs.srt";
    writeFile(target, "keep me");
    // The first answer leads to subs.srt, which exists; the empty second one refuses to replace
    // it, so neither a write nor a message follows.
    files.answers = {(home / "subs").string(), std::nullopt};
    run(actions::exportSrt(actionPorts()));
    ASSERT_EQ(files.saves.size(), 2u);
    EXPECT_EQ(files.saves[1].currentFile, target.string());
    EXPECT_EQ(readFile(target), "keep me");
    EXPECT_TRUE(messages.empty());
    // Now the second answer confirms the final name, and the cues replace the old contents.
    files.answers = {(home / "subs").string(), target.string()};
    run(actions::exportSrt(actionPorts()));
    EXPECT_EQ(readFile(target), bloc::editor::toSrt(holders->subtitles().cues()));
    EXPECT_EQ(messages, std::vector<std::string>{"Subtitles saved (SRT)"});
}

TEST_F(SubtitleFiles, NothingToExportOrAFailedWriteSaysNoSuccess) {
    files.answers = {"/proc/talvo-none/subs.srt"};
    auto failing = actions::exportSrt(actionPorts());
    // The loop is driven by hand instead of through run, so that the failed task can be looked at
    // afterwards.
    ASSERT_TRUE(loop.runUntil([&] { return failing.done(); }));
    // A failed export ends as an error of the task and shows no message, unlike saveProjectAs,
    // which reports the cause in one.
    EXPECT_TRUE(failing.error());
    EXPECT_TRUE(messages.empty());

    holders->subtitles().setCues({});
    settle();
    run(actions::exportSrt(actionPorts()));
    EXPECT_EQ(messages, std::vector<std::string>{"No subtitles to export"});
    // The one chooser is from the failed export above. With no cues the action stops before it
    // asks for a file.
    EXPECT_EQ(files.saves.size(), 1u);
}

}  // namespace
}  // namespace talvo::testing
