// The assistant panel as the Edit page's side pane, over the session's real holders (timeline in
// local mode) and the plan runner talking to the loopback backend: its pages and their shots, a
// run without a usable clip, a cancel pressed twice, a run that breaks off, and a panel removed
// while its run goes on.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <cstdlib>
#include <fstream>

#include "../support/shell_widget.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "bloc/editor/editor_layout_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "service/ai/media_upload_api.hpp"
#include "tests/support/fake_backend.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/assistant/ai_assistant.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace tl = bloc::editor::timeline;
using fake_backend::Step;

// Fixture that mounts an EditPage in the editor shell and drives its assistant panel by widget
// name. The answers come from a fake backend the clients find through TALVO_BACKEND_URL, or the
// whole run is replaced through the run field. SetUp() returns only once the start button exists,
// so a test begins on the panel's first page.
class Assistant : public ShellWidgetTest {
protected:
    // Derived fixtures call this first and then set run. configure() tests run when it chooses the
    // panel hook, so it has to be filled in by then; set later, the real runner would already be
    // installed.
    void prepare() override {
        ::setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
        // Uploads are remembered beyond one fixture. An entry left by an earlier test would let a
        // run skip POST /video/upload and use an id this backend never gave out.
        service::ai::MediaUploadApi::clearCacheForTests();
    }
    void configure(ui::view::EditorShellOptions& options) override {
        if (run) {
            // A panel whose runs are the test's own, through the same hook name.
            options.hooks.panelView = [this](ui::support::EditorContext& c, std::string_view name) -> Gtk::Widget* {
                if (name != "assistant") return nullptr;
                // run is read through this whenever the hook is called, so the fixture must
                // outlive the hook. The managed widget belongs to the container it is put into.
                return Gtk::manage(new ui::editor::AiAssistant(c, c.holders.layout().state().aiWidth, run));
            };
        } else {
            ui::editor::installAssistantHooks(options.hooks);
        }
    }
    void SetUp() override {
        ShellWidgetTest::SetUp();
        editPage = Gtk::manage(new ui::editor::EditPage(context()));
        shell->setChild(editPage);
        ASSERT_TRUE(waitFor("assistant-start-button"));
    }
    void TearDown() override {
        ShellWidgetTest::TearDown();
        ::unsetenv("TALVO_BACKEND_URL");
    }
    ui::support::EditorContext& context() { return shell->editorContext(); }
    bloc::editor::TimelineCubit& timeline() { return context().holders.timeline(); }
    ui::editor::AiAssistant* panel() { return dynamic_cast<ui::editor::AiAssistant*>(find("assistant")); }
    bool waitFor(const std::string& name) {
        return t::pumpUntil(*vl, [&] { return find(name) != nullptr; }, 60s, 16ms);
    }
    void press(const std::string& name) {
        auto* b = dynamic_cast<Gtk::Button*>(placed(name));
        ASSERT_TRUE(b) << name;
        b->clicked();
        t::pump();
    }
    // A press on the tile's title row (its settings below have controls of their own).
    void tapTile(const std::string& name) {
        auto* tile = placed(name);
        ASSERT_TRUE(tile) << name;
        t::click(*tile, tile->get_allocated_width() / 2.0, 18);
        t::pump();
    }
    std::string label(const std::string& name) {
        auto* l = dynamic_cast<Gtk::Label*>(find(name));
        return l ? std::string(l->get_text()) : "<none>";
    }
    std::vector<std::string> lines(const std::string& row) {
        std::vector<std::string> out;
        // Several rows can share one name, so every match is visited; rows that are not mapped are
        // left out, which makes the answer the lines a user can see.
        for (auto* w : t::findAllByName(window.window(), row))
            if (w->get_mapped())
                if (auto* l = t::findAs<Gtk::Label>(*w, "assistant-line")) out.push_back(l->get_text());
        return out;
    }
    // One clip of a file the backend is told about (its bytes never matter to the fake).
    void placeClip() {
        const auto path = (talvo::ui::testing::runFolder("assistant") / "clip.wav").string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the clip that names it is committed.
        std::ofstream(path, std::ios::binary) << "RIFF....";
        tl::TimelineClip c;
        c.id = "c1";
        c.trackId = (*timeline().current().tracks)[0]->id;
        c.label = "c1";
        c.start = 0;
        // The cancel test expects these 20 s untouched and the removed-panel test expects 18 after
        // a 2 s cut, so a new length here has to be carried over to both.
        c.duration = 20;
        c.path = path;
        timeline().commit(tl::makeList(std::vector<tl::Ptr<tl::TimelineClip>>{tl::share(std::move(c))}),
                          {.clearSelection = true});
        // Drops the undo step of the commit above, so a test that compares undo depths sees only
        // what the run itself commits.
        timeline().forgetSnapshots();
        t::pump();
    }
    double total() {
        double sum = 0;
        for (const auto& c : *timeline().current().clips) sum += c->duration;
        return sum;
    }
    // The goals page with only the silence goal, left to the backend.
    void onlySilence() {
        press("assistant-start-button");
        ASSERT_TRUE(waitFor("assistant-goal-silence"));
        // Montage is switched off through its switch, while silence is switched on by a tap. The
        // wait below compares the whole goal list, so a goal left on by mistake fails here and not
        // later as an unexpected request.
        for (auto* w : t::findAllByName(*placed("assistant-goal-montage"), "assistant-goal-switch"))
            dynamic_cast<Gtk::Switch*>(w)->set_active(false);
        tapTile("assistant-goal-silence");
        ASSERT_TRUE(t::pumpUntil(*vl, [&] { return panel()->state().goals == std::vector{bloc::editor::AiTask::silence}; },
                                 60s, 16ms));
    }
    // A backend that takes the upload and keeps the silence job running until told otherwise.
    void silenceJobRuns() {
        backend.script("POST", "/video/upload", {Step{200, R"({"id":"v1"})"}});
        backend.script("POST", "/ai/silence", {Step{200, R"({"job_id":"s"})"}});
        backend.script("GET", "/ai/jobs/s", {Step{200, R"({"status":"running","progress":0.4,"stage":"x"})"}});
        backend.script("POST", "/ai/jobs/s/cancel", {Step{200, "{}"}});
    }
    bool ended() {
        // panel() is tested before it is dereferenced, since it is null while the panel is
        // removed. Both the state and the "assistant-done" widget are needed, so that the checks
        // after it read the finished page.
        return t::pumpUntil(*vl, [&] { return panel() && !panel()->state().running && find("assistant-done"); }, 90s,
                            16ms);
    }

    fake_backend::FakeBackend backend;
    // Empty means the panel of installAssistantHooks() with the real plan runner; a value replaces
    // the run. Set it in prepare().
    ui::editor::AssistantSession::RunFn run;
    ui::editor::EditPage* editPage = nullptr;
};

TEST_F(Assistant, PagesAndANoVideoRun) {
    shot("assistant-start");
    press("assistant-start-button");
    ASSERT_TRUE(waitFor("assistant-goals"));
    EXPECT_FALSE(find("assistant-back"));
    EXPECT_FALSE(find("assistant-silence-settings"));
    shot("assistant-goals");
    // A tap on the silence tile opens its block with the automatic hint.
    tapTile("assistant-goal-silence");
    ASSERT_TRUE(waitFor("assistant-silence-hint"));
    EXPECT_FALSE(find("assistant-chip-cut"));
    shot("assistant-goals-silence-auto");
    // Manual: the chips and both sliders; the cut chip hides the speed slider.
    dynamic_cast<Gtk::Switch*>(placed("assistant-silence-auto"))->set_active(false);
    ASSERT_TRUE(waitFor("assistant-speed"));
    EXPECT_TRUE(find("assistant-sensitivity"));
    shot("assistant-goals-silence-manual");
    press("assistant-chip-cut");
    // Both halves matter: the speed slider must go while the sensitivity one stays, which a block
    // that vanished as a whole would not meet.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return !find("assistant-speed") && find("assistant-sensitivity"); }, 60s, 16ms));
    EXPECT_EQ(panel()->state().action, bloc::editor::SilenceAction::cut);
    shot("assistant-goals-silence-cut");
    // Switching the goal off hides the block and keeps its choices.
    tapTile("assistant-goal-silence");
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return !find("assistant-silence-settings"); }, 60s, 16ms));
    EXPECT_FALSE(panel()->state().adaptive);
    EXPECT_EQ(panel()->state().action, bloc::editor::SilenceAction::cut);

    // The timeline holds no clip: one failed line, 100 % and a full bar.
    press("assistant-run");
    ASSERT_TRUE(ended());
    EXPECT_EQ(lines("assistant-failed"), std::vector<std::string>{"No video loaded. Upload a video first."});
    EXPECT_TRUE(lines("assistant-outcome").empty());
    EXPECT_FALSE(find("assistant-details"));
    EXPECT_FALSE(find("assistant-cancel"));
    EXPECT_FALSE(find("assistant-review"));
    // The percent tells that the run is over, not that it worked: the broken run further down
    // stops reporting at 0.5 and ends on "100%" too.
    EXPECT_EQ(label("assistant-percent"), "100%");
    EXPECT_EQ(dynamic_cast<Gtk::ProgressBar*>(find("assistant-bar"))->get_fraction(), 1.0);
    shot("assistant-run-no-video");
    EXPECT_EQ(backend.log().size(), 0u);
    press("assistant-back");
    ASSERT_TRUE(waitFor("assistant-goals"));
}

TEST_F(Assistant, CancelPressedTwiceFiresOnce) {
    placeClip();
    silenceJobRuns();
    onlySilence();
    press("assistant-run");
    // Waits for the first status request, so the job is known to the client before Cancel is
    // pressed; an earlier press would have no job to cancel on the backend.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return backend.count("GET", "/ai/jobs/s") >= 1; }, 90s, 16ms));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return label("assistant-percent") == "40%"; }, 60s, 16ms))
        << label("assistant-percent");
    EXPECT_TRUE(find("assistant-spinner"));
    EXPECT_FALSE(find("assistant-back"));
    EXPECT_EQ(label("assistant-cancel-text"), "Cancel");
    shot("assistant-running");
    press("assistant-cancel");
    // clicked() emits the signal even on an insensitive button, so this second press is a real one
    // and the single cancel request counted below does not come from the button being greyed out.
    auto* cancel = dynamic_cast<Gtk::Button*>(find("assistant-cancel"));
    ASSERT_TRUE(cancel);
    cancel->clicked();  // refused by the token, whatever the button's state
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return label("assistant-cancel-text") == "Cancelling…"; }, 60s, 16ms));
    EXPECT_FALSE(cancel->get_sensitive());
    shot("assistant-cancelling");
    ASSERT_TRUE(ended());
    EXPECT_EQ(backend.count("POST", "/ai/jobs/s/cancel"), 1u);
    EXPECT_EQ(lines("assistant-failed"), std::vector<std::string>{"Cancelled."});
    EXPECT_TRUE(find("assistant-back"));
    EXPECT_EQ(total(), 20);
    shot("assistant-cancelled");
}

TEST_F(Assistant, TheRunGoesOnWhenThePanelIsRemoved) {
    placeClip();
    silenceJobRuns();
    onlySilence();
    // With the panel gone, the undo depth rising above this value is how the test learns that the
    // edit has arrived.
    const auto depth = timeline().undoDepth();
    press("assistant-run");
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return backend.count("GET", "/ai/jobs/s") >= 1; }, 90s, 16ms)) << [&] {
        std::string seen;
        for (const auto& r : backend.log()) seen += r.method + " " + r.target + "; ";
        return seen + " lines: " + (lines("assistant-failed").empty() ? "" : lines("assistant-failed")[0]);
    }();
    press("assistant-minimise");
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return !find("assistant"); }, 60s, 16ms));
    EXPECT_FALSE(context().holders.layout().state().aiVisible);
    // Now the backend answers: the edits reach the timeline, nothing reaches the screen.
    backend.script("GET", "/ai/jobs/s",
                   {Step{200, R"({"status":"completed","data":{"ranges":[{"start":5,"end":7,"action":"cut","speed":1}]}})"}});
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return timeline().undoDepth() > depth; }, 90s, 16ms));
    // Gives a late widget update the chance to appear; without these rounds the checks for an
    // absent panel could pass too early.
    for (int i = 0; i < 20; ++i) t::pump();
    // 20 s less the cut from 5 to 7 leaves 18.
    EXPECT_NEAR(total(), 18, 1e-6);
    EXPECT_FALSE(find("assistant"));
    EXPECT_TRUE(t::findAllByName(window.window(), "assistant-failed").empty());
    // Shown again, the panel starts afresh.
    context().holders.layout().toggleAi();
    ASSERT_TRUE(waitFor("assistant-start-button"));
    EXPECT_TRUE(panel()->state().log.empty());
}

// Its run logs one good step, reports half way and then hands back a task that has already failed.
// It ignores the plan, so neither a clip nor a scripted answer is needed.
class BrokenAssistant : public Assistant {
protected:
    void prepare() override {
        Assistant::prepare();
        run = [](service::ai::AiCancelToken, ui::editor::AssistantSession::LogFn log,
                 ui::editor::AssistantSession::ProgressFn progress, bloc::editor::AiPlan) -> pyrane::core::Task<> {
            log("ai_step_transcribe_cached", true, {});
            progress(0.5, "ai_step_silence_running");
            // The error travels inside the returned task instead of being thrown from the call, so
            // it is met where the run's end is awaited.
            return pyrane::core::Task<>::fromError(std::make_exception_ptr(std::runtime_error("broken run")));
        };
    }
};

TEST_F(BrokenAssistant, ARunThatBreaksOffSaysSoAndLetsGo) {
    press("assistant-start-button");
    press("assistant-run");
    ASSERT_TRUE(ended());
    EXPECT_EQ(lines("assistant-failed"), std::vector<std::string>{"The assistant stopped because of an error."});
    // The one good step logged is not an outcome, but the details are still offered; the run
    // without a clip, with its failure alone, has none.
    EXPECT_TRUE(lines("assistant-outcome").empty());
    EXPECT_TRUE(find("assistant-details"));
    EXPECT_TRUE(find("assistant-back"));
    EXPECT_FALSE(find("assistant-cancel"));
    EXPECT_FALSE(panel()->state().token);
    EXPECT_EQ(label("assistant-percent"), "100%");
    shot("assistant-run-failed");
}

// Its run finishes at once with two good steps, and the transcript dialog is replaced by a hook
// that just notes the name it was opened with.
class FinishedAssistant : public Assistant {
protected:
    void prepare() override {
        Assistant::prepare();
        run = [](service::ai::AiCancelToken, ui::editor::AssistantSession::LogFn log,
                 ui::editor::AssistantSession::ProgressFn progress, bloc::editor::AiPlan) -> pyrane::core::Task<> {
            log("ai_step_silence_done", true, {});
            log("ai_step_chapters_done", true, {});
            progress(1.0, "");
            return pyrane::core::Task<>::completed();
        };
    }
    void configure(ui::view::EditorShellOptions& options) override {
        Assistant::configure(options);
        ui::support::addDialogs(options.hooks, {"transcript"},
                                [this](ui::support::EditorContext&, std::string_view name) { opened.emplace_back(name); });
    }
    std::vector<std::string> opened;
};

TEST_F(FinishedAssistant, AnEndedMontageOffersTheReviewOnceThereIsATranscript) {
    press("assistant-start-button");
    press("assistant-run");
    ASSERT_TRUE(ended());
    EXPECT_EQ(lines("assistant-outcome"), std::vector<std::string>{"Chapters added as guides."});
    EXPECT_TRUE(lines("assistant-failed").empty());
    EXPECT_TRUE(find("assistant-details"));
    EXPECT_FALSE(find("assistant-review"));  // no transcript yet
    bloc::editor::TranscriptSegment seg;
    seg.start = 0;
    seg.end = 2;
    seg.text = "hello";
    // Set after the run has ended: the review button must follow the transcript holder by itself,
    // without another run.
    context().holders.transcript().setSegments({seg});
    ASSERT_TRUE(waitFor("assistant-review"));
    shot("assistant-run-outcome");
    press("assistant-review");
    EXPECT_EQ(opened, std::vector<std::string>{"transcript"});
}

}  // namespace
}  // namespace talvo::testing
