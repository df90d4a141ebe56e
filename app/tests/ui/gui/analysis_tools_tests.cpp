// The analysis tools' dialogs inside the editor shell, from the Tools menu's hook: silence and scene
// split over media made by ffmpeg at test time with the real services, transcription and
// translation through the real clients against the loopback backend and the stub translation
// package, bad files and bad answers, and every phase of every tool (with the slow calls scripted)
// saved as a picture.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "../support/shell_widget.hpp"
#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/modal_host.hpp"
#include "pyrane/testing/glib_pump.hpp"
#include "service/ai/media_upload_api.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "ui/support/format_model.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_tools.hpp"
#include "test_paths.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace tl = bloc::editor::timeline;
using pyrane::core::Completer;
using pyrane::core::Task;

// Runs ffmpeg (or ffprobe) with the arguments and answers its standard error and output together.
std::string run(const std::string& command) {
    // The exit status of pclose is dropped, so a missing or failing ffmpeg shows only in the text
    // returned or in a file that is not there; hence the tests assert that the generated files
    // exist and print the report on a mismatch.
    std::string out;
    // ffmpeg writes its filter reports to standard error, which popen alone would not catch. The
    // command goes through the shell, so callers quote their paths; "tone gap.wav" holds a space.
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

const fs::path& mediaDir() { return talvo::ui::testing::runFolder("analysis-media"); }

// Six seconds of tone, silent from 1 to 3 s.
const std::string& toneWithGap() {
    // A static initialised by a lambda: ffmpeg runs on the first call alone, and later tests get
    // the same file. None of them may change it.
    static const std::string file = [] {
        const auto path = (mediaDir() / "tone gap.wav").string();
        // 16000 samples a second with the volume at zero between 1 and 3 s. The double quotes are
        // for the shell and the single ones inside for ffmpeg, where the commas of between() would
        // otherwise separate filters.
        run("ffmpeg -nostdin -y -v error -f lavfi -i sine=f=440:d=6:r=16000 -af \"volume=enable='between(t,1,3)':volume=0\" '" +
            path + "'");
        return path;
    }();
    return file;
}

// Three two-second scenes, black, white and black, without sound.
const std::string& threeScenes() {
    static const std::string file = [] {
        const auto path = (mediaDir() / "scenes.mp4").string();
        // Three 2 s inputs joined at 25 frames a second put the cuts at 2 and 4 s, and make one
        // frame 0.04 s long, the tolerance of the scene test.
        run("ffmpeg -nostdin -y -v error -f lavfi -i color=c=black:s=160x120:r=25:d=2 -f lavfi -i "
            "color=c=white:s=160x120:r=25:d=2 -f lavfi -i color=c=black:s=160x120:r=25:d=2 -filter_complex "
            "\"[0][1][2]concat=n=3:v=1:a=0\" -pix_fmt yuv420p '" + path + "'");
        return path;
    }();
    return file;
}

// Fixture for the tools' dialogs. A test places clips straight on the timeline, swaps single calls
// in context().services.analysis for scripted ones where it needs to hold or fake an answer, opens
// a tool by name and follows its phases by the widgets that appear. Calls that are not swapped go
// to the real service.
class AnalysisTools : public ShellWidgetTest {
protected:
    void configure(ui::view::EditorShellOptions& options) override { ui::editor::installAnalysisToolHooks(options.hooks); }
    ui::support::EditorContext& context() { return shell->editorContext(); }
    bloc::editor::TimelineCubit& timeline() { return context().holders.timeline(); }
    // Replaces every clip on the timeline, then forgets the undo step this made, so undoDepth()
    // counts from zero; the preview test relies on that.
    void place(std::vector<tl::TimelineClip> clips) {
        std::vector<tl::Ptr<tl::TimelineClip>> out;
        for (auto& c : clips) out.push_back(tl::share(std::move(c)));
        timeline().commit(tl::makeList(std::move(out)), {.clearSelection = true});
        timeline().forgetSnapshots();
    }
    tl::TimelineClip clip(std::string id, double start, double duration, std::string path) {
        tl::TimelineClip c;
        c.id = std::move(id);
        c.trackId = (*timeline().current().tracks)[0]->id;
        // Reads c.id, since the parameter was moved from and its content can no longer be relied
        // on.
        c.label = c.id;
        c.start = start;
        c.duration = duration;
        c.path = std::move(path);
        return c;
    }
    // The tools' dialogs share one name, "analysis-dialog", so the one before has to be closed
    // first; otherwise the wait is met at once by the old dialog.
    void open(const std::string& dialog) {
        context().hooks.openDialog(context(), dialog);
        ASSERT_TRUE(t::pumpUntil(*vl, [&] { return find("analysis-dialog") != nullptr; }, 10s, 16ms)) << dialog;
    }
    void press(const std::string& name) {
        auto* w = placed(name);
        ASSERT_TRUE(w) << name;
        auto* b = dynamic_cast<Gtk::Button*>(w);
        // clicked() fires even on an insensitive button, so this check is what makes a press stand
        // for something a user could do.
        ASSERT_TRUE(b && b->get_sensitive()) << name;
        b->clicked();
        t::pump();
    }
    bool waitFor(const std::string& name, std::chrono::seconds limit = 60s) {
        return t::pumpUntil(*vl, [&] { return find(name) != nullptr; }, limit, 16ms);
    }
    void closeDialog() {
        if (auto* close = find("ai-close")) dynamic_cast<Gtk::Button*>(close)->clicked();
        else if (auto* cancel = find("ai-cancel")) dynamic_cast<Gtk::Button*>(cancel)->clicked();
        else t::key(window.window(), GDK_KEY_Escape);  // the result row has neither: Escape closes any tool
        ASSERT_TRUE(t::pumpUntil(*vl, [&] { return context().modals.depth() == 0; }, 10s, 16ms));
        t::pump();
    }
    std::optional<std::string> messageShown() {
        auto* bar = dynamic_cast<ui::support::RevealerMessageBar*>(&context().messages);
        return bar ? bar->shownText() : std::nullopt;
    }
    // Whether a shown label of the dialog reads `text`.
    bool shows(const std::string& text) {
        for (auto* label : t::findAll<Gtk::Label>(window.window()))
            if (label->get_mapped() && label->get_text() == text) return true;
        return false;
    }
    // Waits for `done` while the loopback backend answers: virtual time (the clients' polls and
    // limits) moves on only while no answer is on its way.
    bool withBackend(const fake_backend::FakeBackend& backend, const std::function<bool()>& done) {
        // The sockets answer in real time while the clients' timers run on vl. Without the
        // settled() condition, 50 ms steps could use up a client's time limit before the
        // loopback's reply has been read, and a good answer would end as a timeout.
        return pyrane::testing::pumpUntil(*vl, done, 90s, 50ms, [&] { return backend.settled(); });
    }
    double end() {
        // Latest clip end and not a sum, so after a cut in the middle it shrinks only if the rest
        // moves up. 0 without clips.
        double e = 0;
        for (const auto& c : *timeline().current().clips) e = std::max(e, c->start + c->duration);
        return e;
    }
};

TEST_F(AnalysisTools, SilenceOnAGeneratedToneAgreesWithFfmpeg) {
    ASSERT_TRUE(fs::exists(toneWithGap()));
    place({clip("a", 0, 6, toneWithGap())});
    open("silence");
    shot("silence-config");
    press("ai-run");
    ASSERT_TRUE(waitFor("silence-result"));
    const auto& previews = *timeline().current().previewRanges;
    ASSERT_EQ(previews.size(), 1u);
    const double a = previews[0]->start, b = previews[0]->end;
    // Silence from 1 to 3 s, less 0.1 s padding at each end, gives 1.1 to 2.9.
    EXPECT_NEAR(a, 1.1, 0.05);
    EXPECT_NEAR(b, 2.9, 0.05);
    // ffmpeg's own detector at the same level and length; ours keeps the 0.1 s padding.
    const auto report = run("ffmpeg -nostdin -v info -i '" + toneWithGap() +
                            "' -af silencedetect=n=0.04:d=0.5 -f null -");
    std::smatch start, stop;
    ASSERT_TRUE(std::regex_search(report, start, std::regex("silence_start: ([0-9.]+)"))) << report;
    ASSERT_TRUE(std::regex_search(report, stop, std::regex("silence_end: ([0-9.]+)"))) << report;
    // The padding is applied to ffmpeg's numbers: about 1.0 + 0.1 and 3.0 - 0.1. 0.02 s is one
    // envelope value at 50 a second; the 1e-9 keeps a difference of exactly one step from failing
    // on rounding.
    EXPECT_NEAR(a, std::stod(start[1]) + 0.1, 0.02 + 1e-9);
    EXPECT_NEAR(b, std::stod(stop[1]) - 0.1, 0.02 + 1e-9);
    shot("silence-result");
    press("silence-remove");
    ASSERT_TRUE(waitFor("ai-close"));
    // With 1.1 to 2.9 removed, 6 - 1.8 leaves 4.2 s; the end can only be there if the tail was
    // moved up to close the gap.
    EXPECT_NEAR(end(), 6 - (b - a), 1e-6);
    EXPECT_TRUE(timeline().current().previewRanges->empty());
    shot("silence-done");
    closeDialog();
}

TEST_F(AnalysisTools, SilencePhasesAndClosingClearsThePreview) {
    place({clip("a", 0, 6, "/m/tone.wav")});
    // The scripted peaks call answers when the test says so, which holds the dialog in its waiting
    // phase for the picture; the clip's file need not exist. The lambda refers to this local, so
    // the dialog must be closed before the test returns.
    Completer<media::Envelope> answer(*vl);
    context().services.analysis.peaks = [&](const std::string&) { return answer.task(); };
    open("silence");
    press("ai-run");
    ASSERT_TRUE(waitFor("ai-wait"));
    shot("silence-running");
    // 300 zeros at 50 a second are 6 s of silence, the clip's whole length.
    answer.complete(media::Envelope(300, 0.0));
    ASSERT_TRUE(waitFor("silence-result"));
    EXPECT_FALSE(timeline().current().previewRanges->empty());
    closeDialog();
    EXPECT_TRUE(timeline().current().previewRanges->empty());
    // Showing and clearing a preview must leave no undo step.
    EXPECT_EQ(timeline().undoDepth(), 0u);

    // A new Completer, as the first has already given its answer. An empty envelope, unlike one of
    // zeros, means there is nothing to search, and the tool goes straight to its closing row.
    Completer<media::Envelope> none(*vl);
    context().services.analysis.peaks = [&](const std::string&) { return none.task(); };
    open("silence");
    press("ai-run");
    none.complete(media::Envelope{});
    ASSERT_TRUE(waitFor("ai-close"));
    shot("silence-empty");
    closeDialog();
}

TEST_F(AnalysisTools, SceneSplitOnGeneratedScenes) {
    ASSERT_TRUE(fs::exists(threeScenes()));
    place({clip("a", 0, 6, threeScenes())});
    open("scene_split");
    shot("scene-config");
    press("ai-run");
    ASSERT_TRUE(waitFor("scene-split"));
    // The cuts ffmpeg's own scene score gives at 0.4, within one frame.
    const auto report = run("ffmpeg -nostdin -v info -i '" + threeScenes() +
                            "' -vf \"select='gt(scene,0.4)',showinfo\" -f null -");
    std::vector<double> expected;
    // showinfo prints a pts_time for each frame that select lets through, so each match is one
    // cut. Three scenes have two borders, hence exactly two.
    const std::regex pts("pts_time:([0-9.]+)");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pts); it != std::sregex_iterator(); ++it)
        expected.push_back(std::stod((*it)[1]));
    ASSERT_EQ(expected.size(), 2u) << report;
    shot("scene-result");
    press("scene-split");
    ASSERT_TRUE(waitFor("ai-close"));
    ASSERT_EQ(timeline().current().clips->size(), 3u);
    std::vector<double> starts;
    for (const auto& c : *timeline().current().clips) starts.push_back(c->start);
    // The order of the clip list is not part of the check, so the starts are sorted; then [0] is
    // the first piece and [1] and [2] lie at the cuts, near 2 and 4 s.
    std::sort(starts.begin(), starts.end());
    EXPECT_NEAR(starts[1], expected[0], 0.04 + 1e-9);
    EXPECT_NEAR(starts[2], expected[1], 0.04 + 1e-9);
    shot("scene-done");
    closeDialog();
}

TEST_F(AnalysisTools, ChaptersEmbeddedIntoAGeneratedMkvReadBack) {
    // GLib keeps the first test's temporary folder, which that test's teardown removed.
    fs::create_directories(Glib::get_tmp_dir());
    const auto file = t::makeMediaFixture(mediaDir(), "chapters.mkv", {.seconds = 62, .sound = false, .width = 64,
                                                                         .height = 48, .fps = 2});
    place({clip("a", 0, 62, file.string())});
    open("chapters");
    dynamic_cast<Gtk::RadioButton*>(placed("chapters-intervals"))->set_active(true);
    t::pump();
    // Half a minute: chapters at 0 and 30 (a start 2 s before the end folds into the one before).
    context().services.analysis.embedChapters = ui::support::AnalysisServices::defaultEmbedChapters();
    ASSERT_TRUE(placed("labelled-slider"));
    for (auto* row : t::findAllByName(window.window(), "labelled-slider"))
        if (auto* scale = dynamic_cast<Gtk::Scale*>(t::findByName(*row, "slider"))) {
            // change-value is the signal GTK sends when a user moves the slider; emitting it runs
            // handlers a plain set_value() would not. 0.5 is the interval in minutes. The signal
            // has a return value, so g_signal_emit_by_name needs the address of handled.
            gboolean handled = FALSE;
            g_signal_emit_by_name(scale->gobj(), "change-value", GTK_SCROLL_JUMP, 0.5, &handled);
        }
    t::pump();
    press("ai-run");
    ASSERT_TRUE(waitFor("chapters-result"));
    auto* first = dynamic_cast<Gtk::Entry*>(placed("chapter-title-0"));
    ASSERT_TRUE(first);
    // Spaces at the ends and a line break in the middle: the probe below expects them tidied to
    // "Opening scene".
    first->set_text("  Opening\nscene ");
    picker->answers.push_back(file.string());
    press("chapters-embed");
    // A failure puts up a message instead of the closing row. Waiting for either lets the next
    // line fail with that message rather than with a bare timeout.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return find("ai-close") || messageShown(); }, 60s, 16ms));
    ASSERT_TRUE(find("ai-close")) << messageShown().value_or("");
    const auto probe = run("ffprobe -v error -show_chapters -of csv=p=0 '" + file.string() + "'");
    // The commas on both sides match a whole field, so 30.000000 cannot be found inside a longer
    // number.
    EXPECT_NE(probe.find(",0.000000,"), std::string::npos) << probe;
    EXPECT_NE(probe.find(",30.000000,"), std::string::npos) << probe;
    EXPECT_NE(probe.find("Opening scene"), std::string::npos) << probe;
    closeDialog();
}

TEST_F(AnalysisTools, EveryPhaseOfTheOtherTools) {
    place({clip("a", 0, 200, "/m/talk.mov")});
    auto& services = context().services.analysis;

    // Scene split with nothing found.
    services.detectScenes = [](media::SceneDetectService&, const std::string&, double) {
        // An optional holding an empty list: the search worked and found no cut.
        return Task<std::optional<std::vector<double>>>::fromValue(std::vector<double>{});
    };
    open("scene_split");
    press("ai-run");
    ASSERT_TRUE(waitFor("ai-close"));
    shot("scene-empty");
    closeDialog();

    // Transcribe: config, running at 40 %, done, then failed.
    Completer<std::optional<service::ai::TranscribeService::Result>> job(*vl);
    // report keeps the progress callback the dialog passes in, so the test can move the bar by
    // hand. Call it only while that run's dialog is open.
    std::function<void(double)> report;
    std::optional<std::string> failure;
    services.transcribe = [&](service::ai::TranscribeService& s, const std::string&, std::function<void(double)> p,
                              const std::string&, bool, bool) {
        report = std::move(p);
        s.lastFailure = failure;
        return job.task();
    };
    open("transcribe");
    shot("transcribe-config");
    press("ai-run");
    ASSERT_TRUE(waitFor("ai-progress-percent"));
    report(0.4);
    t::pump();
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(find("ai-progress-percent"))->get_text(), "40%");
    shot("transcribe-running");
    bloc::editor::TranscriptSegment said{1, 3, "Good morning"};
    job.complete(service::ai::TranscribeService::Result{"en", {said}});
    ASSERT_TRUE(waitFor("transcribe-done"));
    EXPECT_TRUE(find("transcribe-language-line"));
    EXPECT_EQ(context().holders.subtitles().cues().size(), 1u);
    shot("transcribe-done");
    closeDialog();
    Completer<std::optional<service::ai::TranscribeService::Result>> failing(*vl);
    // The dialog joins this key with the file's name: "no_audio" for /m/talk.mov becomes
    // transcribe_failed_no_audio with talk.mov, without the folder. It must be set before the run,
    // as the scripted call copies it on entry.
    failure = "no_audio";
    services.transcribe = [&](service::ai::TranscribeService& s, const std::string&, std::function<void(double)>,
                              const std::string&, bool, bool) {
        s.lastFailure = failure;
        return failing.task();
    };
    open("transcribe");
    // Another language, so the stored transcript is not reused.
    dynamic_cast<Gtk::ComboBoxText*>(placed("transcribe-language"))->set_active_id("pl");
    press("ai-run");
    failing.complete(std::nullopt);
    ASSERT_TRUE(waitFor("transcribe-error"));
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(find("transcribe-error"))->get_text(),
              pyrane::platform::tr("transcribe_failed_no_audio", {"talk.mov"}));
    shot("transcribe-failed");
    closeDialog();

    // Translate: blocked without cues is covered by the model; here config, running, done, failed.
    Completer<std::optional<std::vector<bloc::editor::SubtitleCue>>> translation(*vl);
    services.translateCues = [&](service::ai::TranslateService&, std::vector<bloc::editor::SubtitleCue>,
                                 service::ai::TranslateEngine, const std::string&, const std::string&,
                                 std::function<void(double)> p) {
        report = std::move(p);
        return translation.task();
    };
    open("translate");
    shot("translate-config");
    press("ai-run");
    ASSERT_TRUE(waitFor("ai-progress-percent"));
    report(0.5);
    t::pump();
    shot("translate-running");
    translation.complete(std::vector<bloc::editor::SubtitleCue>{bloc::editor::SubtitleCue{1, 3, "Dzień dobry"}});
    ASSERT_TRUE(waitFor("ai-close"));
    EXPECT_EQ(context().holders.subtitles().cues()[0].text, "Dzień dobry");
    shot("translate-done");
    closeDialog();
    // Completed with nullopt, the failed answer. The tool ends on the same "ai-close" row as after
    // a success, so the picture is what tells them apart.
    Completer<std::optional<std::vector<bloc::editor::SubtitleCue>>> refused(*vl);
    services.translateCues = [&](service::ai::TranslateService&, std::vector<bloc::editor::SubtitleCue>,
                                 service::ai::TranslateEngine, const std::string&, const std::string&,
                                 std::function<void(double)>) { return refused.task(); };
    open("translate");
    press("ai-run");
    refused.complete(std::nullopt);
    ASSERT_TRUE(waitFor("ai-close"));
    shot("translate-failed");
    closeDialog();
    context().holders.subtitles().setCues({});
    open("translate");
    shot("translate-blocked");
    closeDialog();

    // Highlights: config, result with every signal, done.
    bloc::editor::Envelope loud(200 * 50, 0.05);
    // At 50 values a second, indexes 2000 to 2199 are the 4 s from 40 to 44, at 0.9 over a floor
    // of 0.05. The score {0.9, 40} below points to the same moment.
    for (int i = 0; i < 200; ++i) loud[static_cast<std::size_t>(40 * 50 + i)] = 0.9;
    services.peaks = [&](const std::string&) { return Task<media::Envelope>::fromValue(loud); };
    services.scores = [](const std::string&) {
        return Task<std::optional<std::vector<media::Score>>>::fromValue(
            std::vector<media::Score>{{0.1, 0}, {0.9, 40}, {0.7, 90}});
    };
    int disposed = 0;
    services.extractFrames = [](const std::string&, std::vector<double> times) {
        std::vector<media::Frame> frames;
        for (double time : times) frames.push_back({"/tmp/none.jpg", time});
        return Task<std::vector<media::Frame>>::fromValue(frames);
    };
    services.analyzeFrames = [](std::vector<media::Frame> frames) {
        std::vector<service::ai::FrameMetrics> out;
        for (const auto& f : frames) out.push_back({.faces = 1, .time = f.time});
        return Task<std::optional<std::vector<service::ai::FrameMetrics>>>::fromValue(out);
    };
    // Counts the clean-ups, so the check for 1 below sees both frames left behind and frames
    // released twice.
    services.disposeFrames = [&](const std::vector<media::Frame>&) {
        ++disposed;
        return Task<>::completed();
    };
    open("highlights");
    dynamic_cast<Gtk::CheckButton*>(placed("highlights-visual"))->set_active(true);
    shot("highlights-config");
    press("ai-run");
    ASSERT_TRUE(waitFor("highlights-signals"));
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(find("highlights-signals"))->get_text(),
              pyrane::platform::tr("highlights_signals", {"audio + " + pyrane::platform::tr("highlights_sig_motion") +
                                                              " + " + pyrane::platform::tr("highlights_sig_faces")}));
    EXPECT_EQ(disposed, 1);
    shot("highlights-result");
    press("highlights-mark");
    ASSERT_TRUE(waitFor("ai-close"));
    EXPECT_TRUE(timeline().current().previewRanges->empty());
    shot("highlights-done");
    closeDialog();
    services.peaks = [](const std::string&) { return Task<media::Envelope>::fromValue({}); };
    open("highlights");
    press("ai-run");
    ASSERT_TRUE(waitFor("ai-close"));
    shot("highlights-empty");
    closeDialog();

    // Chapters: config (on scenes: no transcript), busy, result, done.
    Completer<std::optional<std::vector<double>>> cuts(*vl);
    services.detectScenes = [&](media::SceneDetectService&, const std::string&, double) { return cuts.task(); };
    open("chapters");
    // The transcript made above is there; scenes are chosen here.
    dynamic_cast<Gtk::RadioButton*>(placed("chapters-scenes"))->set_active(true);
    t::pump();
    shot("chapters-config");
    press("ai-run");
    ASSERT_TRUE(waitFor("ai-busy"));
    shot("chapters-busy");
    cuts.complete(std::vector<double>{60, 130});
    ASSERT_TRUE(waitFor("chapters-result"));
    // Chapter 0 starts at the beginning, so title 1 belongs to the cut at 60; the guide looked up
    // below at 60 must carry the new text.
    auto* title = dynamic_cast<Gtk::Entry*>(placed("chapter-title-1"));
    ASSERT_TRUE(title);
    title->set_text("Second part");
    shot("chapters-result");
    press("chapters-mark");
    ASSERT_TRUE(waitFor("ai-close"));
    std::optional<std::string> atSixty;
    for (const auto& g : *timeline().current().guides)
        if (g->position == 60) atSixty = g->label;
    EXPECT_EQ(atSixty, "Second part");
    shot("chapters-done");
    closeDialog();
}

// The loopback backend for one test: the clients find it through the environment.
struct LoopbackBackend {
    // The object lives in the test body: its destructor runs before the fixture's TearDown(), so a
    // test has to finish its requests and close its dialogs first.
    fake_backend::FakeBackend backend;
    LoopbackBackend() {
        ::setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
        ::setenv("TALVO_FRAMES_URL", backend.baseUrl().c_str(), 1);
        service::ai::MediaUploadApi::clearCacheForTests();
    }
    ~LoopbackBackend() {
        ::unsetenv("TALVO_BACKEND_URL");
        ::unsetenv("TALVO_FRAMES_URL");
        // Cleared on both ends: an upload id this server gave out would mean nothing to the next
        // test's server.
        service::ai::MediaUploadApi::clearCacheForTests();
    }
};

// The parts depend on their order: the first run fills the transcript store and the upload cache,
// the next two show each of them at work, and the failures are checked against what those runs
// left.
TEST_F(AnalysisTools, TranscribeThroughTheLoopbackBackend) {
    LoopbackBackend loopback;
    auto& backend = loopback.backend;
    using fake_backend::Step;
    const auto file = t::makeMediaFixture(mediaDir(), "talk take.mp4", {.seconds = 2, .width = 64, .height = 48});
    place({clip("a", 0, 2, file.string())});
    backend.script("POST", "/video/upload", {Step{200, R"({"id":"v1"})"}});
    backend.script("POST", "/ai/transcribe", {Step{200, R"({"job_id":"t"})"}});
    backend.script("GET", "/ai/jobs/t",
                   {Step{200, R"({"status":"running","progress":0.5})"},
                    Step{200, R"({"status":"completed","data":{"segments":[{"start":0.2,"end":1.5,"text":"Hello there"}],)"
                              R"("language":"en","model":"x"}})"}});
    auto& cues = context().holders.subtitles();
    auto& stored = context().holders.mediaTranscripts();
    // Hides the free run() within this test. nullptr keeps the dialog's own language choice. It
    // waits for success or failure alike, so a failing run ends the wait at once and the caller
    // checks which it was.
    const auto run = [&](const char* language) {
        open("transcribe");
        if (language) dynamic_cast<Gtk::ComboBoxText*>(placed("transcribe-language"))->set_active_id(language);
        press("ai-run");
        return withBackend(backend, [&] { return find("transcribe-done") || find("transcribe-error"); });
    };
    ASSERT_TRUE(run(nullptr));
    ASSERT_TRUE(find("transcribe-done"));
    ASSERT_EQ(cues.cues().size(), 1u);
    EXPECT_EQ(cues.cues()[0].text, "Hello there");
    EXPECT_EQ(context().holders.transcript().state()->size(), 1u);
    ASSERT_EQ(stored.state()->count(file.string()), 1u);
    EXPECT_EQ(backend.count("POST", "/video/upload"), 1u);
    closeDialog();

    // The same options again: the stored transcript, and not one request.
    const auto requests = backend.log().size();
    ASSERT_TRUE(run(nullptr));
    EXPECT_TRUE(find("transcribe-done"));
    EXPECT_EQ(backend.log().size(), requests);
    closeDialog();
    // Another language: a new job, over the upload made before.
    ASSERT_TRUE(run("pl"));
    EXPECT_TRUE(find("transcribe-done"));
    // Two jobs but one upload: the language is part of what a stored transcript must match, while
    // the uploaded file can be used for both.
    EXPECT_EQ(backend.count("POST", "/ai/transcribe"), 2u);
    EXPECT_EQ(backend.count("POST", "/video/upload"), 1u);
    closeDialog();

    // Failures end on their key with the file's name, and leave the cues and the store as they were.
    // (A poll the backend fails is polled again: only the job's own answer can end it.)
    const auto storedBefore = stored.state();
    const auto cuesBefore = cues.cues();
    const Step accepted{200, R"({"job_id":"t"})"};
    // One answer for each stage of the way, upload, submit and poll, and the message key the run
    // must end on. Step{} fills stages a case is not meant to reach.
    struct Case {
        const char* name;
        Step upload, submit, poll;
        const char* key;
    } cases[] = {
        {"no audio", Step{200, R"({"id":"v1"})"}, accepted, Step{200, R"({"status":"failed","error":"no_audio"})"},
         "transcribe_failed_no_audio"},
        {"upload refused", Step{500, "{}"}, accepted, Step{}, "ai_upload_failed"},
        {"job refused", Step{200, R"({"id":"v1"})"}, Step{500, "{}"}, Step{}, "transcribe_failed"},
        {"job not JSON", Step{200, R"({"id":"v1"})"}, Step{200, "<html>"}, Step{}, "transcribe_failed"},
        {"job dropped", Step{200, R"({"id":"v1"})"}, Step{.body = std::string(4000, ' ') + "{}", .closeMidBody = true},
         Step{}, "transcribe_failed"},
        {"job never answered", Step{200, R"({"id":"v1"})"}, Step{.neverAnswer = true}, Step{}, "transcribe_failed"},
        {"malformed state", Step{200, R"({"id":"v1"})"}, accepted, Step{200, R"({"status":"running","progress":"half"})"},
         "transcribe_failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the id remembered from a former run would be used, and the case that
        // refuses the upload would never ask for one.
        service::ai::MediaUploadApi::clearCacheForTests();
        backend.script("POST", "/video/upload", {c.upload});
        backend.script("POST", "/ai/transcribe", {c.submit});
        backend.script("GET", "/ai/jobs/t", {c.poll});
        // "de" has not been transcribed before, so no stored transcript can answer; and since a
        // failure stores nothing, it serves every case.
        ASSERT_TRUE(run("de"));
        auto* error = dynamic_cast<Gtk::Label*>(find("transcribe-error"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->get_text(), pyrane::platform::tr(c.key, {"talk take.mp4"}));
        shot(std::string("transcribe-failed-") + c.name);
        closeDialog();
        EXPECT_EQ(stored.state(), storedBefore);
        ASSERT_EQ(cues.cues().size(), cuesBefore.size());
        EXPECT_EQ(cues.cues()[0].text, "Hello there");
    }
}

TEST_F(AnalysisTools, TranslateThroughTheStubPackageAndTheBackend) {
    LoopbackBackend loopback;
    auto& backend = loopback.backend;
    const fs::path state = mediaDir() / "argos";
    fs::create_directories(state);
    std::ofstream(state / "installed") << "en-pl\n";
    ::setenv("STUB_ARGOS_STATE", state.c_str(), 1);
    ::setenv("PYTHONPATH", (std::string(talvo::test_paths::sourceDir()) + "/app/tests/fixtures/python").c_str(), 1);
    ::setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
    ::setenv("TALVO_TRANSLATE_PYTHON", "python3", 1);
    auto& cues = context().holders.subtitles();
    cues.setCues({bloc::editor::SubtitleCue{1, 2, "Hello"}, bloc::editor::SubtitleCue{3, 4, "World"}});
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& c : cues.cues()) out.push_back(c.text);
        return out;
    };
    const auto translate = [&](int engine) {
        open("translate");
        // Chosen by row: 0 is the local engine and 1 the backend's model, so a new order in the
        // combo box would swap what the calls below test.
        dynamic_cast<Gtk::ComboBoxText*>(placed("translate-engine"))->set_active(engine);
        t::pump();
        press("ai-run");
        // "ai-close" comes after success and failure alike, so true means only that the run is
        // over; callers check the texts.
        return withBackend(backend, [&] { return find("ai-close") != nullptr; });
    };
    // The local engine: the stub answers each text reversed behind the target language.
    ASSERT_TRUE(translate(0));
    EXPECT_EQ(texts(), (std::vector<std::string>{"pl:olleH", "pl:dlroW"}));
    shot("translate-argos-done");
    closeDialog();
    // One undo has to bring both texts back, which shows that the cues were replaced in a single
    // step.
    cues.undo();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Hello", "World"}));
    // The backend's model, one undo step too.
    backend.script("POST", "/ai/translate", {fake_backend::Step{200, "{\"texts\":[\"Hallo\",\"Welt\"]}\n"}});
    ASSERT_TRUE(translate(1));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Hallo", "Welt"}));
    EXPECT_EQ(backend.count("POST", "/ai/translate"), 1u);
    closeDialog();
    cues.undo();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Hello", "World"}));

    // A failing adapter, garbage after its answer, or a backend that fails: "translate_failed", texts kept.
    const std::pair<const char*, const char*> adapters[] = {{"STUB_ARGOS_RAISE", "1"}, {"STUB_ARGOS_LATE_LINE", "1"}};
    for (const auto& [name, value] : adapters) {
        SCOPED_TRACE(name);
        ::setenv(name, value, 1);
        ASSERT_TRUE(translate(0));
        EXPECT_TRUE(shows(pyrane::platform::tr("translate_failed")));
        EXPECT_EQ(texts(), (std::vector<std::string>{"Hello", "World"}));
        closeDialog();
        ::unsetenv(name);
    }
    // The unanswered request ends by the client's own time limit, which runs on virtual time, so
    // the case does not really wait that long.
    for (const auto& answer : {fake_backend::Step{500, "{}"}, fake_backend::Step{.neverAnswer = true}}) {
        SCOPED_TRACE(answer.neverAnswer ? "no answer" : "server error");
        backend.script("POST", "/ai/translate", {answer});
        ASSERT_TRUE(translate(1));
        EXPECT_TRUE(shows(pyrane::platform::tr("translate_failed")));
        EXPECT_EQ(texts(), (std::vector<std::string>{"Hello", "World"}));
        closeDialog();
    }
    // The environment belongs to the whole process; left set, the variables would reach the tests
    // after this one.
    for (const char* name : {"STUB_ARGOS_STATE", "PYTHONPATH", "PYTHONDONTWRITEBYTECODE", "TALVO_TRANSLATE_PYTHON"})
        ::unsetenv(name);
}

TEST_F(AnalysisTools, BadFilesEndWithoutAResultAndOddNamesPassUnchanged) {
    // A name with a space, quotes, a leading "-" and a byte that is not UTF-8.
    const fs::path odd = mediaDir() / "-it's \"a\" t\xFFne.wav";
    // The same sound as toneWithGap(), so the range expected at 1.1 s below shows that the name
    // reached the decoder unchanged. In the literal above, \xFF ends at the n, which is no hex
    // digit.
    fs::copy_file(toneWithGap(), odd, fs::copy_options::overwrite_existing);
    const fs::path text = mediaDir() / "notes.mp4";
    std::ofstream(text) << "not a media file\n";
    const auto silent = t::makeMediaFixture(mediaDir(), "pictures only.mp4", {.seconds = 2, .sound = false, .width = 64,
                                                                             .height = 48});
    for (const auto& bad : {text, silent}) {
        SCOPED_TRACE(bad.filename().string());
        place({clip("a", 0, 2, bad.string())});
        open("silence");
        press("ai-run");
        ASSERT_TRUE(waitFor("ai-close"));
        EXPECT_FALSE(find("silence-result"));
        EXPECT_TRUE(timeline().current().previewRanges->empty());
        shot("silence-bad-" + bad.stem().string());
        closeDialog();
    }
    place({clip("a", 0, 6, odd.string())});
    open("silence");
    auto* name = dynamic_cast<Gtk::Label*>(placed("ai-source-name"));
    ASSERT_TRUE(name);
    // A label needs valid UTF-8, which this name is not, so the dialog shows the displayName()
    // form while the path itself stays unchanged.
    EXPECT_EQ(name->get_text(), ui::support::displayName(odd.filename().string()));
    press("ai-run");
    ASSERT_TRUE(waitFor("silence-result"));
    ASSERT_EQ(timeline().current().previewRanges->size(), 1u);
    EXPECT_NEAR((*timeline().current().previewRanges)[0]->start, 1.1, 0.05);
    shot("silence-odd-name");
    closeDialog();
}

}  // namespace
}  // namespace talvo::testing
