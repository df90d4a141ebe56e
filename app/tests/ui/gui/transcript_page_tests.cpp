// The Transcript page in the editor shell over the real holders: words selected by press and
// drag and cut with Delete, a struck word clicked back, the editor's Delete for struck-only
// selections, the karaoke word following the playhead, the toolbar, divider and layouts, and the
// review panel through its phases against the loopback fake backend.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gtkmm.h>

#include "../../state/fake_engine.hpp"
#include "../logic/shell_fixture.hpp"
#include "bloc/editor/editor_layout_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_review_cubit.hpp"
#include "tests/support/backend_pump.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/shell_teardown.hpp"
#include "tests/ui/support/word_transcript.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/view/editor_shell.hpp"
#include "ui/widget/editor/shell/editor_tool_button.hpp"
#include "ui/widget/editor/pages/transcript_page.hpp"
#include "ui/widget/editor/shell/pane_splitter.hpp"
#include "ui/widget/editor/transcript/transcript_document.hpp"
#include "ui/widget/editor/transcript/transcript_review_panel.hpp"
#include "ui/widget/editor/monitor/video_preview.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace be = bloc::editor;
namespace bt = bloc::editor::timeline;
using fake_backend::FakeBackend;
using fake_backend::Step;
using pyrane::util::Json;
using namespace ui::editor;

constexpr double kWord = 0.5;  // every word lasts half a second
constexpr int kWords = 20;

// Each test calls build() itself, so it picks the window size and whether there are words. SetUp
// only points the backend address at the loopback server; nothing of the shell exists until
// build() has run.
class TranscriptPageShell : public ShellTest {
protected:
    // The address is set before the base set-up runs, so code started from there on already finds
    // the loopback backend. The last argument 1 overwrites a value inherited from the environment.
    void SetUp() override {
        setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
        ShellTest::SetUp();
    }
    // The order matters: the shell starts and its load settles, playback gets its engine, the
    // words go in, and then the page is made and shown. It returns void because the ASSERT macros
    // leave by a plain return.
    void build(int width = 1280, int height = 800, bool words = true) {
        window = std::make_unique<t::TestWindow>(width, height);
        ui::view::EditorShellOptions options;
        options.window = &window->window();
        options.timers = &loop;
        options.files = std::make_unique<RecordingFilePicker>();
        options.windowManager = std::make_unique<RecordingWindowManager>();
        options.opener = std::make_unique<RecordingSystemOpener>();
        options.holders.preferences = preferences;
        // Playback over a stand-in engine, so seeks move the playhead.
        engine->description.frames = 100000;
        // At 25 frames a second the 100000 frames are 4000 s, so no seek in these tests, all
        // within the 10-s clip, comes near the end.
        options.holders.engine = engine;
        options.hooks.openDialogFor = [](ui::support::EditorContext&, std::string_view, const std::string&) {};
        // The task is already finished and holds no engine, so start-up gets its answer without
        // opening a real one. Playback uses the fake engine handed over in the holders instead.
        options.scaffold.openEngine = [](std::uint64_t, service::engine::TimeGrid) {
            return pyrane::core::Task<std::optional<service::engine::EditorEngine>>::fromValue(std::nullopt);
        };
        // Every variable reads as unset here, so settings on the machine that runs the tests do
        // not reach the scaffold. The watchdog and exit hooks below do nothing, which keeps the
        // scaffold from ending the test process.
        options.scaffold.environment = [](const char*) { return std::optional<std::string>(); };
        options.scaffold.startWatchdog = [] {};
        options.scaffold.exitProcess = [] {};
        shell = std::make_unique<ui::view::EditorShell>(root, std::move(options));
        // The clip is committed further down, after the load has settled, so the two cannot
        // overlap.
        ASSERT_TRUE(t::pumpUntil(loop, [&] {
            return shell->scaffold().model().started().done() && shell->scaffold().model().loadSettled();
        }, 60s, 16ms));
        auto attaching = holders().playback().attachEngine(project);
        ASSERT_TRUE(t::pumpUntil(loop, [&] { return attaching.done(); }, 60s, 16ms));
        // The words go in before the page is built, so the page finds them when it is constructed
        // and shown.
        if (words) placeClipWithWords();
        // The page is managed, so the container that takes it owns it. The member is a plain
        // pointer that must not be used once the shell is torn down.
        page = Gtk::manage(new TranscriptPage(shell->editorContext()));
        shell->setChild(page);
        window->setChild(shell->widget());
        window->present();
        // Chip positions follow from the width the document is given, so a mapped widget is not
        // enough: the allocation must be a real one before a test asks where a word lies.
        ASSERT_TRUE(t::pumpUntil(loop, [&] {
            return page->document().get_mapped() && page->document().get_allocated_width() > 100;
        }, 60s, 16ms));
        settle();
    }
    // One 10-s clip whose media has twenty half-second words "w0".."w19".
    void placeClipWithWords() {
        // The clip and the transcript are tied by the media path alone, so both must say
        // /media/talk.mp4. The clip starts at 0 and lasts 20 * 0.5 = 10 s, so a word's time in the
        // media is also its time on the timeline.
        bt::TimelineClip clip;
        clip.id = "c1";
        clip.trackId = timeline().current().tracks->front()->id;
        clip.label = "talk";
        clip.path = "/media/talk.mp4";
        clip.start = 0;
        clip.duration = kWords * kWord;
        // The commit hands over a whole new list, so this clip is the only one on the timeline
        // afterwards.
        timeline().commit(bt::makeList(std::vector<bt::Ptr<bt::TimelineClip>>{bt::share(std::move(clip))}),
                          {.clearSelection = true});
        timeline().forgetSnapshots();
        holders().mediaTranscripts().put(t::wordTranscript("/media/talk.mp4", kWords, kWord));
        settle();
    }
    // The shell goes first, while the loop and its window still live, and GTK is pumped once more
    // after the window is gone. The check on the shell covers a test that stopped before build()
    // made one.
    void TearDown() override {
        if (shell) EXPECT_TRUE(t::tearDownShell(shell, loop));
        window.reset();
        t::pump();
        ShellTest::TearDown();
        unsetenv("TALVO_BACKEND_URL");
    }
    // Work in the application loop can queue work in GTK and the other way round, so the two are
    // run in turn eight times. The sleeps add up to about 16 ms; whatever may take longer is
    // awaited with pumpUntil on a condition.
    void settle() {
        for (int i = 0; i < 8; ++i) {
            loop.runUntilIdle();
            t::pump();
            g_usleep(2000);
        }
    }
    ui::support::EditorHolders& holders() { return shell->editorContext().holders; }
    be::TimelineCubit& timeline() { return holders().timeline(); }
    be::TranscriptEditCubit& edit() { return holders().transcriptEdit(); }
    be::TranscriptReviewCubit& review() { return holders().transcriptReview(); }
    detail::TranscriptCanvas& canvas() { return page->document().canvas(); }
    // The box is a copy in canvas coordinates from the layout of this moment. Take it again after
    // a cut, a scroll or a resize may have moved the words. An index past the last chip throws.
    ChipBox chip(std::size_t i) { return canvas().layoutNow().chips.at(i); }
    // The end of the last clip stands for the length of the programme, and an empty timeline gives
    // 0. Tests compare it before and after a cut, which shows both how much went and that the gap
    // closed.
    double programme() {
        double end = 0;
        for (const auto& c : *timeline().current().clips) end = std::max(end, c->start + c->duration);
        return end;
    }
    // The state argument carries modifier keys such as Shift. The click lands in the middle of the
    // chip and is settled, so callers can read the cubits straight away.
    void clickWord(std::size_t i, unsigned state = 0) {
        const auto b = chip(i);
        t::click(canvas(), b.x + b.w / 2, b.y + b.h / 2, 1, state);
        settle();
    }

    bool categoryOn(be::ReviewCategory c) {
        const auto& cats = review().state().categories;
        return std::find(cats.begin(), cats.end(), c) != cats.end();
    }
    // Falls back to 25 frames a second while playback reports no rate. At 25, 1.5 s is 37.5
    // frames, which llround takes away from zero to 38.
    std::int64_t frameAt(double seconds) {
        const double rate = holders().playback().state().rate;
        return std::llround(seconds * (rate > 0 ? rate : 25));
    }

    // Members are destroyed in reverse order, so the shell and the window go before the context,
    // the fakes and the backend that they use.
    EnglishTexts english;
    FakeBackend backend;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeProject> project = std::make_shared<FakeProject>();
    pyrane::core::Context root;
    std::unique_ptr<t::TestWindow> window;
    std::unique_ptr<ui::view::EditorShell> shell;
    TranscriptPage* page = nullptr;
};

// The steps share one timeline and build on each other: words 3 to 9 are cut, put back by a click,
// then 12 to 14 are cut. The length taken before the first cut is the yardstick for all of them.
TEST_F(TranscriptPageShell, DragDeleteCutsTheSpanAndAStruckWordComesBack) {
    build();
    // The flat list has one entry per word, so a word's index in it is also the number in its
    // text.
    ASSERT_EQ(edit().state()->flat->size(), std::size_t(kWords));
    EXPECT_FALSE(page->document().emptyLabel().get_visible());
    EXPECT_TRUE(canvas().has_focus());  // ready for Delete when it comes on screen
    EXPECT_EQ(page->cutButton().active(), false);

    // Press on word 3, drag to word 9.
    const auto from = chip(3), to = chip(9);
    // Two pixels inside the left edge is enough to hit the word. The press alone already seeks:
    // word 3 starts at 3 * 0.5 = 1.5 s, which is checked before the pointer moves.
    t::press(canvas(), from.x + 2, from.y + from.h / 2);
    settle();
    EXPECT_EQ(holders().playback().state().position, frameAt(1.5));
    // The pointer passes over each word in turn with the button held in the event's state, and
    // each move is settled, so the selection grows step by step as in a real drag.
    for (std::size_t i = 4; i <= 9; ++i) {
        const auto b = chip(i);
        t::movePointer(canvas(), b.x + 2, b.y + b.h / 2, GDK_BUTTON1_MASK);
        settle();
    }
    t::release(canvas(), to.x + 2, to.y + to.h / 2);
    settle();
    // The anchor stays where the press was and the focus follows the pointer. Both ends belong to
    // the selection.
    EXPECT_EQ(edit().state()->anchor, std::optional<std::size_t>(3));
    EXPECT_EQ(edit().state()->focus, std::optional<std::size_t>(9));
    EXPECT_TRUE(page->cutButton().active());
    // The document's karaoke word and selection, with a finding underlined beyond them.
    be::TranscriptReviewState withHit = review().state();
    t::shoot(*window->window().get_child(), "transcript_page_selection");

    // This is 10 s. Word 3 starts at 1.5 s and word 9 ends at 4.95 s, 0.05 s short of its half
    // second, so the cut takes 3.45 s and leaves 6.55 s.
    const double before = programme();
    // The key is sent to the window and not to the canvas, so it takes the same way as a typed
    // one, through the window's key handling.
    t::key(window->window(), GDK_KEY_Delete);
    settle();
    // The cut does not have to be done when the key returns, so the test waits for the first
    // struck word before it measures.
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return (*edit().state()->flat)[3]->removed; }, 60s, 16ms));
    // Exactly word 3's start to word 9's end is gone.
    EXPECT_NEAR(before - programme(), 9 * kWord + kWord - 0.05 - 3 * kWord, 0.01);
    // Struck words stay in the list with their flag set, so the indexes of all the other words
    // hold.
    for (std::size_t i = 3; i <= 9; ++i) EXPECT_TRUE((*edit().state()->flat)[i]->removed) << i;
    // The selection now has struck words and nothing left to cut, which turns Restore on and Cut
    // off.
    EXPECT_TRUE(page->restoreButton().active());
    EXPECT_FALSE(page->cutButton().active());
    settle();
    t::shoot(*window->window().get_child(), "transcript_page_struck");

    // A click on a struck word puts its cut back, leaving the selection and the playhead.
    const auto position = holders().playback().state().position;
    // Kept to compare with later, because a click on a word that is not struck would move both the
    // selection and the playhead.
    const auto selection = std::pair(edit().state()->anchor, edit().state()->focus);
    clickWord(5);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return !(*edit().state()->flat)[5]->removed; }, 60s, 16ms));
    // The click on word 5 brings back the whole cut from 3 to 9 and not that word alone: the
    // programme is at its full 10 s again, and Restore has nothing left to act on.
    EXPECT_NEAR(programme(), before, 0.01);
    EXPECT_EQ(holders().playback().state().position, position);
    EXPECT_EQ(std::pair(edit().state()->anchor, edit().state()->focus), selection);
    EXPECT_FALSE(canvas().dragging());
    EXPECT_FALSE(page->restoreButton().active());

    // Shift-click with no selection selects the clicked word alone; Cut cuts it.
    edit().selectWord(-1);
    clickWord(12);
    // Word 12 was clicked without Shift just before, so this click extends from it: the anchor
    // stays at 12 and the focus goes to 14.
    clickWord(14, GDK_SHIFT_MASK);
    EXPECT_EQ(edit().state()->anchor, std::optional<std::size_t>(12));
    EXPECT_EQ(edit().state()->focus, std::optional<std::size_t>(14));
    t::clickCentre(page->cutButton());
    settle();
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return (*edit().state()->flat)[12]->removed; }, 60s, 16ms));
    // Word 12 starts at 6 s and word 14 ends at 7.45 s, so 1.45 s is gone. The length before is
    // still the first one, since the earlier cut was undone in full.
    EXPECT_NEAR(before - programme(), 14 * kWord + kWord - 0.05 - 12 * kWord, 0.01);

    // Only struck words selected: Delete is the editor's, which removes the selected clips.
    edit().selectWord(13);
    // Word 13 lies inside the cut just made, so the word selection holds nothing to cut. Selecting
    // the clips gives the editor's own Delete something to remove.
    timeline().selectAll();
    settle();
    ASSERT_EQ(edit().state()->selectedCuttableCount(), 0u);
    const auto clips = timeline().current().clips->size();
    // Without this the last check would also pass on a timeline that had been empty all along.
    ASSERT_GT(clips, 0u);
    t::key(window->window(), GDK_KEY_Delete);
    settle();
    EXPECT_TRUE(t::pumpUntil(loop, [&] { return timeline().current().clips->empty(); }, 60s, 16ms));
}

TEST_F(TranscriptPageShell, AnEmptyTranscriptShowsOnlyItsHintAndTakesNoKeys) {
    build(1280, 800, false);
    EXPECT_TRUE(page->document().emptyLabel().get_visible());
    EXPECT_EQ(page->document().emptyLabel().get_text(), "No transcript yet. Run “Auto-subtitles (transcription)” first.");
    EXPECT_FALSE(page->document().scroller().get_visible());
    EXPECT_FALSE(canvas().has_focus());
    // A click in the empty document must neither take the focus nor start a selection, or Delete
    // would go to a canvas without words.
    t::clickCentre(page->document());
    settle();
    EXPECT_FALSE(canvas().has_focus());
    EXPECT_FALSE(edit().state()->anchor);
    // The review cannot run without words.
    t::clickCentre(page->reviewButton());
    settle();
    // The run button has to be there but insensitive. Both pointers can be null, so they are
    // checked before the button is used.
    ASSERT_TRUE(page->reviewPanel() && page->reviewPanel()->runButton());
    EXPECT_FALSE(page->reviewPanel()->runButton()->get_sensitive());
    t::shoot(*window->window().get_child(), "transcript_page_empty");
}

// The window is low and each word gets a paragraph of its own, so that the document is taller than
// its view and following the playhead needs a scroll.
TEST_F(TranscriptPageShell, TheKaraokeWordFollowsThePlayheadAndScrollsIntoView) {
    build(1280, 560);
    // Many short paragraphs, so the document scrolls.
    std::vector<bt::Ptr<bt::TimelineClip>> list;
    for (const auto& c : *timeline().current().clips) list.push_back(c);
    be::MediaTranscript tr;
    tr.path = "/media/talk.mp4";
    for (int i = 0; i < kWords; ++i) {
        be::TranscriptSegment seg;
        // Speakers alternate between 1 and 2, so no two neighbouring segments share one and could
        // be read as a single paragraph.
        seg.speaker = std::to_string(i % 2 + 1);
        seg.start = i * kWord;
        seg.end = (i + 1) * kWord;
        // As in the other transcript, a word ends 0.05 s before the next one starts: w3 runs from
        // 1.5 s to 1.95 s.
        seg.words.push_back({i * kWord, (i + 1) * kWord - 0.05, "w" + std::to_string(i)});
        tr.segments.push_back(seg);
    }
    // The path is that of the clip placed by build(), so these segments belong to it without a
    // change to the timeline.
    holders().mediaTranscripts().put(std::make_shared<const be::MediaTranscript>(std::move(tr)));
    settle();
    auto adj = page->document().scroller().get_vadjustment();
    // The range must exceed the view by over 100 pixels, or there would be too little room to tell
    // a scroll from none.
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return adj->get_upper() > adj->get_page_size() + 100; }, 60s, 16ms));
    // First a step to the neighbouring word, then a jump far ahead. Seeking 0.1 s into the word
    // avoids its edges: word 17 is sought at 8.6 s and lasts from 8.5 s to 8.95 s.
    for (int word : {2, 3, 17}) {
        auto seeking = holders().playback().seek(frameAt(word * kWord + 0.1));
        ASSERT_TRUE(t::pumpUntil(loop, [&] { return edit().state()->karaoke == std::size_t(word); }, 60s, 16ms))
            << word;
    }
    // The chip ends up at 40 % of the visible height, after the 200-ms tween on real frames.
    const auto target = page->document().scrollTarget();
    ASSERT_TRUE(target);
    EXPECT_GT(*target, 0);
    // The tween advances with GTK's frames in real time, so GTK is pumped inside the wait. Half a
    // pixel of tolerance allows for a value that lands between whole pixels.
    ASSERT_TRUE(t::waitUntil([&] {
        t::pump();
        return std::abs(adj->get_value() - *target) < 0.5;
    }, 60s));
    const auto b = chip(17);
    // The chip's place is in document coordinates, so the scroll offset is taken off to get its
    // place in the view. In a view 400 pixels high the middle of the word would be 160 pixels from
    // the top.
    EXPECT_NEAR(b.y + b.h / 2 - adj->get_value(), 0.4 * adj->get_page_size(), 1.0);
    settle();
    t::shoot(*window->window().get_child(), "transcript_page_karaoke");
}

TEST_F(TranscriptPageShell, ToolbarDividerReviewToggleAndCompactLayout) {
    build();
    EXPECT_FALSE(page->reviewShown());
    EXPECT_FALSE(page->restoreButton().active());
    t::clickCentre(page->reviewButton());
    settle();
    ASSERT_TRUE(page->reviewShown());
    EXPECT_TRUE(page->reviewButton().active());
    // With the window at its wide size both columns have fixed widths, so exact numbers can be
    // expected here.
    EXPECT_EQ(page->reviewPanel()->get_allocated_width(), 300);
    EXPECT_EQ(page->monitor().get_allocated_width(), 460);
    // The panel is right of the preview.
    EXPECT_GT(t::boundsIn(*page->reviewPanel(), *page).get_x(), t::boundsIn(page->monitor(), *page).get_x());
    t::clickCentre(page->reviewButton());
    settle();
    EXPECT_FALSE(page->reviewShown());
    EXPECT_FALSE(page->reviewButton().active());

    // Upwards by 400 from the default 150 stops at 420.
    EXPECT_EQ(page->timelineHeight(), 150);
    auto& divider = page->timelineDivider();
    // From y = 2 to y = -398 is 400 pixels upwards. That asks for 150 + 400 = 550, which is held
    // at the limit of 420.
    t::drag(divider, 10, 2, 10, -398);
    settle();
    // The height is checked in the layout cubit and in the page, as the drag must reach both.
    EXPECT_EQ(holders().layout().state().transcriptTimelineHeight, 420);
    EXPECT_EQ(page->timelineHeight(), 420);
}

TEST_F(TranscriptPageShell, CompactLayoutPreviewTimelineAndReviewSheet) {
    build(700, 800);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return page->layout() == ui::EditorSize::compact; }, 60s, 16ms));
    settle();
    // The compact timeline has its own height of 104 and not the 150 of the wide layout.
    EXPECT_EQ(page->timelineHeight(), 104);
    EXPECT_TRUE(page->monitorShown());
    EXPECT_GE(page->monitorHeight(), 140);
    EXPECT_LE(page->monitorHeight(), 240);
    t::clickCentre(page->reviewButton());
    settle();
    EXPECT_TRUE(shell->editorContext().modals.capturesKeys());  // a sheet
    // In the compact layout the review opens as a modal sheet, so the page's own panel stays
    // hidden and its button does not light up.
    EXPECT_FALSE(page->reviewShown());
    EXPECT_FALSE(page->reviewButton().active());
    t::shoot(*window->window().get_child(), "transcript_page_compact_review_sheet");
}

// Builds one finding as the backend sends it. Both word indexes are inclusive, so 2 to 4 means
// three words, and an omitted reason is sent as an empty string.
Json hit(int from, int to, const char* category, const char* action, std::string quote, std::string reason = "") {
    return Json{{"start_word", from}, {"end_word", to},     {"category", category},
                {"action", action},   {"quote", quote},     {"reason", reason}};
}

TEST_F(TranscriptPageShell, ReviewPanelPhasesCardsAndAcceptedCuts) {
    build();
    t::clickCentre(page->reviewButton());
    settle();
    // The panel is kept for the whole test, while its buttons, labels and cards are asked for anew
    // each time because they come and go with the phase.
    auto* panel = page->reviewPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->runButton());
    EXPECT_TRUE(panel->runButton()->get_sensitive());
    EXPECT_FALSE(panel->failureNote());
    t::shoot(*panel, "transcript_review_setup");
    // A tap on a tile or on its switch toggles the category once.
    auto* tile = t::findByName(*panel, "review-cat-controversial");
    ASSERT_TRUE(tile);
    // This click is on the tile and the next one on the switch inside it. Were a click on the
    // switch handled by both, the category would flip twice and stay on.
    t::click(*tile, 30, 12);
    settle();
    EXPECT_TRUE(categoryOn(be::ReviewCategory::controversial));
    tile = t::findByName(*panel, "review-cat-controversial");
    auto switches = t::findAll<Gtk::Switch>(*tile);
    ASSERT_EQ(switches.size(), 1u);
    t::clickCentre(*switches[0]);
    settle();
    EXPECT_FALSE(categoryOn(be::ReviewCategory::controversial));
    // All categories off: no run.
    for (auto c : std::vector(review().state().categories)) review().toggleCategory(c);
    settle();
    EXPECT_FALSE(panel->runButton()->get_sensitive());
    // One category is enough to allow a run, which the next steps need.
    review().toggleCategory(be::ReviewCategory::profanity);
    settle();

    // A failed run: back to setup with the red note.
    backend.script("POST", "/ai/transcript/review", {Step{200, R"({"job_id":"r"})"}});
    // The first answer keeps the job running long enough for the panel to show that phase; the
    // second makes it fail.
    backend.script("GET", "/ai/jobs/r", {Step{200, R"({"status":"running"})"}, Step{200, R"({"status":"failed"})"}});
    t::clickCentre(*panel->runButton());
    ASSERT_TRUE(backend_pump::pumpUntil(loop, backend, [&] { return panel->phase() == be::ReviewPhase::running; }));
    ASSERT_TRUE(panel->progressBar());
    EXPECT_EQ(panel->progressBar()->fill(), std::nullopt);  // indeterminate while at 0
    ASSERT_TRUE(backend_pump::pumpUntil(loop, backend, [&] {
        t::pump();
        return panel->phase() == be::ReviewPhase::setup && panel->failureNote();
    }));
    // The note is below the tiles, and scrolled into the panel's sight.
    auto noteInSight = [&] {
        // Climbs from the note to the scrolled window around it, then goes down through the
        // viewport to the scrolled content. Measured against that content, the note's y does not
        // change with scrolling and can be compared with the adjustment.
        Gtk::Widget* note = panel->failureNote();
        Gtk::Widget* up = note ? note->get_parent() : nullptr;
        while (up && !dynamic_cast<Gtk::ScrolledWindow*>(up)) up = up->get_parent();
        auto* sight = dynamic_cast<Gtk::ScrolledWindow*>(up);
        auto* viewport = sight ? dynamic_cast<Gtk::Bin*>(sight->get_child()) : nullptr;
        Gtk::Widget* content = viewport ? viewport->get_child() : nullptr;
        int x = 0, y = 0;
        // A missing note leaves every pointer after it null, so the test on the content returns
        // before the note is used.
        if (!content || !note->translate_coordinates(*content, 0, 0, x, y)) return false;
        auto shown = sight->get_vadjustment();
        // The whole note must be in view. With a height of 40 at y = 500, an offset of 300 and a
        // view of 300 show it, as 540 is below 600.
        return y >= shown->get_value() && y + note->get_allocated_height() <= shown->get_value() + shown->get_page_size();
    };
    EXPECT_TRUE(t::pumpUntil(loop, noteInSight, 20s, 16ms));
    t::shoot(*panel, "transcript_review_failed");

    // A long quote, a plain one, an empty one, and one beyond the words.
    const std::string longQuote(2400, 'x');
    // Progress is reported twice at 0.4 so that the bar can be seen there before the result comes.
    // The words are numbered 0 to 19, which puts 40 to 41 outside the document.
    backend.script("GET", "/ai/jobs/r",
                   {Step{200, R"({"status":"running","progress":0.4})"}, Step{200, R"({"status":"running","progress":0.4})"},
                    Step{200, Json{{"status", "completed"},
                                   {"data", {{"hits", {hit(2, 4, "profanity", "cut", "<b>w2 &amp; w4</b>", "A reason"),
                                                       hit(10, 11, "disfluency", "cut", longQuote),
                                                       hit(15, 15, "profanity", "mark", ""),
                                                       hit(40, 41, "profanity", "cut", "far")}}}}}
                                  .dump()}});
    // The answer scripted for the first POST is not replaced, so this run gets the job id r again
    // and polls the new steps above.
    t::clickCentre(*panel->runButton());
    ASSERT_TRUE(backend_pump::pumpUntil(loop, backend, [&] {
        t::pump();
        return panel->progressBar() && panel->progressBar()->fill() == std::optional(0.4);
    }));
    settle();
    t::shoot(*panel, "transcript_review_running");
    ASSERT_TRUE(backend_pump::pumpUntil(loop, backend, [&] {
        t::pump();
        return panel->phase() == be::ReviewPhase::results && panel->foundLabel();
    }));
    settle();
    // This is a copy, good for the ids, which stay the same. Its statuses do not follow later
    // decisions, so those are read from the cubit again.
    const auto hits = review().state().hits;
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(panel->foundLabel()->get_text(), "Awaiting your call: 4 of 4");
    // Plain text, wrapped, and cut with an ellipsis beyond 2,000 characters.
    EXPECT_EQ(panel->quoteLabel(hits[0].id)->get_text(), "„<b>w2 &amp; w4</b>\"");
    EXPECT_TRUE(panel->quoteLabel(hits[0].id)->get_line_wrap());
    EXPECT_EQ(panel->quoteLabel(hits[1].id)->get_text(), "„" + std::string(2000, 'x') + "…\"");
    // The quote is one unbroken run of letters. It has to wrap inside the word, or it would push
    // the label past the 300 pixels of the panel.
    EXPECT_LT(panel->quoteLabel(hits[1].id)->get_allocated_width(), 300);
    // An empty quote or reason gets no label at all, so the lookup gives null.
    EXPECT_FALSE(panel->quoteLabel(hits[2].id));
    EXPECT_FALSE(panel->reasonLabel(hits[2].id));

    // A card beyond the document's words focuses without seeking; one inside seeks to its word.
    const auto position = holders().playback().state().position;
    panel->tapCard(hits[3].id);
    settle();
    EXPECT_EQ(review().state().focused, hits[3].id);
    EXPECT_EQ(holders().playback().state().position, position);
    panel->tapCard(hits[0].id);
    settle();
    EXPECT_EQ(review().state().focused, hits[0].id);
    EXPECT_EQ(holders().playback().state().position, frameAt(1));  // word 2 at 1 s
    // A word inside a pending finding selects, seeks and focuses it.
    clickWord(10);
    // Word 10 belongs to the finding from 10 to 11, so the click moves the focus from the first
    // card to the second.
    EXPECT_EQ(review().state().focused, hits[1].id);
    t::shoot(*window->window().get_child(), "transcript_page_underlines");

    // Accepting the first cuts its words from the timeline; the card stays, dimmed.
    const double before = programme();
    t::clickCentre(*panel->acceptButton(hits[0].id));
    ASSERT_TRUE(t::pumpUntil(loop, [&] {
        t::pump();
        return panel->foundLabel() && panel->foundLabel()->get_text() == "Awaiting your call: 3 of 4";
    }, 60s, 16ms));
    // Words 2 to 4 run from 1 s to 2.45 s, so 1.45 s goes.
    EXPECT_NEAR(before - programme(), 4 * kWord + kWord - 0.05 - 2 * kWord, 0.01);
    EXPECT_LT(panel->card(hits[0].id)->get_opacity(), 0.5);
    // A finding that has been decided no longer offers Accept, so its button is null while the
    // card itself remains.
    EXPECT_FALSE(panel->acceptButton(hits[0].id));
    // The finding beyond the words cannot be placed and stays pending.
    review().accept(hits[3].id);
    settle();
    EXPECT_EQ(review().state().hits[3].status, be::ReviewStatus::pending);
    // Rejecting touches no words, so it works without a place on the timeline. The second and the
    // fourth finding are then left pending.
    review().reject(hits[2].id);
    settle();
    ASSERT_TRUE(panel->acceptAllButton());
    EXPECT_EQ(panel->foundLabel()->get_text(), "Awaiting your call: 2 of 4");
    t::shoot(*panel, "transcript_review_results");
    // Reject the rest: the accept-all row goes.
    review().rejectAll();
    // With nothing pending the accept-all button goes, while the label shows that the panel is
    // still in its results phase.
    ASSERT_TRUE(t::pumpUntil(loop, [&] {
        t::pump();
        return !panel->acceptAllButton() && panel->foundLabel();
    }, 60s, 16ms));
    // The settings button goes back to setup.
    t::clickCentre(*panel->settingsButton());
    ASSERT_TRUE(t::pumpUntil(loop, [&] {
        t::pump();
        return panel->phase() == be::ReviewPhase::setup && panel->runButton();
    }, 60s, 16ms));
}

}  // namespace
}  // namespace talvo::testing
