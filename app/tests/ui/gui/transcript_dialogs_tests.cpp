// The transcript dialogs inside the editor shell, opened through their hooks: the timeline
// transcript's rows seek and delete over the real holders, and the clip transcript shows, makes and
// fails to make a file's transcript with the transcription scripted. Every mode is saved as a picture.
#include <gtest/gtest.h>

#include <limits>

#include "../logic/media_clip_fixture.hpp"
#include "../support/shell_widget.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_dialog.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_dialog_model.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace tl = bloc::editor::timeline;
namespace be = bloc::editor;
using pyrane::core::Completer;
using pyrane::platform::tr;

be::TranscriptSegment segment(double start, double end, std::string text, std::optional<std::string> speaker = {}) {
    be::TranscriptSegment s;
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    s.speaker = std::move(speaker);
    return s;
}

class TranscriptDialogs : public ShellWidgetTest {
protected:
    void configure(ui::view::EditorShellOptions& options) override { ui::editor::installTranscriptDialogHooks(options.hooks); }
    void SetUp() override {
        ShellWidgetTest::SetUp();
        // A long programme whose rate the monitor has not learnt yet: seeks count 25 frames a second.
        playback().emit(playback().state().copyWith({.frames = 10'000'000, .rate = 0}));
        t::pump();
    }
    ui::support::EditorContext& context() { return shell->editorContext(); }
    be::TimelineCubit& timeline() { return context().holders.timeline(); }
    be::TranscriptCubit& transcript() { return context().holders.transcript(); }
    be::PlaybackCubit& playback() { return context().holders.playback(); }
    void place(std::vector<tl::TimelineClip> clips) {
        std::vector<tl::Ptr<tl::TimelineClip>> out;
        for (auto& c : clips) out.push_back(tl::share(std::move(c)));
        timeline().commit(tl::makeList(std::move(out)), {.clearSelection = true});
        timeline().forgetSnapshots();
    }
    tl::TimelineClip clip(std::string id, double start, double duration, std::string path, double sourceStart = 0) {
        return mediaClip(std::move(id), (*timeline().current().tracks)[0]->id, start, duration, std::move(path),
                         sourceStart);
    }
    double end() {
        double e = 0;
        for (const auto& c : *timeline().current().clips) e = std::max(e, c->start + c->duration);
        return e;
    }
    bool waitFor(const std::string& name) {
        return t::pumpUntil(*vl, [&] { return find(name) != nullptr; }, 60s, 16ms);
    }
    void openTranscript() {
        context().hooks.openDialog(context(), "transcript");
        ASSERT_TRUE(waitFor("transcript-dialog"));
    }
    void openClip(const std::string& id) {
        context().hooks.openDialogFor(context(), "clip_transcript", id);
        ASSERT_TRUE(waitFor("analysis-dialog")) << id;
    }
    void closeDialog() {
        auto* close = dynamic_cast<Gtk::Button*>(placed("ai-close"));
        ASSERT_TRUE(close);
        close->clicked();
        ASSERT_TRUE(t::pumpUntil(*vl, [&] { return context().modals.depth() == 0; }, 60s, 16ms));
        t::pump();
    }
    Gtk::Widget& canvas() {
        auto* c = placed("transcript-canvas");
        EXPECT_TRUE(c);
        return *c;
    }
    // A click on the text of a row, or on its delete glyph.
    void clickRow(std::size_t row) {
        auto& c = canvas();
        t::click(c, 150, (static_cast<double>(row) + 0.5) * ui::editor::kTranscriptRowHeight);
    }
    void deleteRow(std::size_t row) {
        auto& c = canvas();
        t::click(c, c.get_allocated_width() - ui::editor::kTranscriptRowPad - ui::editor::kTranscriptDeleteSize / 2,
                 (static_cast<double>(row) + 0.5) * ui::editor::kTranscriptRowHeight);
    }
    std::int64_t position() { return playback().state().position; }
    std::vector<double> starts() {
        std::vector<double> out;
        for (const auto& s : *transcript().state()) out.push_back(s.start);
        return out;
    }
};

TEST_F(TranscriptDialogs, RowsSeekAndDeleteOverTheHolders) {
    openTranscript();
    EXPECT_TRUE(find("transcript-empty"));
    shot("transcript-empty");
    closeDialog();

    place({clip("a", 0, 90, "/m/talk.mov")});
    transcript().setSegments({segment(1, 3, "Good morning and welcome to the show."),
                              segment(61.6, 64, "Today we talk about editing speech by its words, which is "
                                                "far quicker than hunting for it on a waveform."),
                              segment(std::numeric_limits<double>::quiet_NaN(), 70, "A segment without a start"),
                              segment(80, 84, "Thank you for watching.")});
    openTranscript();
    EXPECT_TRUE(find("transcript-hint"));
    shot("transcript-list");

    // The monitor has no rate yet: 61.6 s seeks as at 25 frames a second.
    ASSERT_EQ(playback().state().rate, 0.0);
    clickRow(1);
    EXPECT_EQ(position(), 1540);
    // A start that is not a number seeks nowhere.
    clickRow(2);
    EXPECT_EQ(position(), 1540);

    // Deleting the first segment cuts its two seconds out; the later ones move back by them.
    deleteRow(0);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return transcript().state()->size() == 3u; }, 60s, 16ms));
    EXPECT_NEAR(end(), 88, 1e-9);
    EXPECT_DOUBLE_EQ(starts()[0], 59.6);
    EXPECT_DOUBLE_EQ(starts()[2], 78);
    shot("transcript-deleted");
    // The rows follow the holder: the first row now seeks to the shifted start.
    clickRow(0);
    EXPECT_EQ(position(), 1490);

    // Undo brings the media back, not the segment.
    timeline().undo();
    t::pump();
    EXPECT_NEAR(end(), 90, 1e-9);
    EXPECT_EQ(transcript().state()->size(), 3u);

    // Over a locked track the media stays; the segment still goes.
    timeline().toggleLock((*timeline().current().tracks)[0]->id);
    t::pump();
    const auto before = timeline().current().clips;
    deleteRow(2);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return transcript().state()->size() == 2u; }, 60s, 16ms));
    EXPECT_EQ(timeline().current().clips, before);
    closeDialog();
}

TEST_F(TranscriptDialogs, TenThousandSegmentsScrollToTheLast) {
    std::vector<be::TranscriptSegment> many;
    for (int i = 0; i < 10000; ++i)
        many.push_back(segment(i * 2.0, i * 2.0 + 1.5, "Segment number " + std::to_string(i) + " of a long talk"));
    transcript().setSegments(std::move(many));
    openTranscript();
    auto& c = canvas();
    auto* bar = dynamic_cast<Gtk::Scrollbar*>(placed("transcript-scrollbar"));
    ASSERT_TRUE(bar);
    auto adjustment = bar->get_adjustment();
    EXPECT_DOUBLE_EQ(adjustment->get_upper(), 10000 * ui::editor::kTranscriptRowHeight);
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    t::pump();
    shot("transcript-long-end");
    // The last row sits at the bottom of the view.
    t::click(c, 150, c.get_allocated_height() - ui::editor::kTranscriptRowHeight / 2);
    EXPECT_EQ(position(), 9999 * 2 * 25);
    closeDialog();
}

class ClipTranscriptDialog : public TranscriptDialogs {
protected:
    void SetUp() override {
        TranscriptDialogs::SetUp();
        context().services.analysis.transcribe = [this](service::ai::TranscribeService& s, const std::string& path,
                                                        std::function<void(double)> p, const std::string& language,
                                                        bool diarize, bool best) {
            asked.push_back({path, language, diarize, best});
            report = std::move(p);
            s.lastFailure = failure;
            jobs.emplace_back(*vl);
            return jobs.back().task();
        };
    }
    struct Ask {
        std::string path, language;
        bool diarize, best;
        bool operator==(const Ask&) const = default;
    };
    std::vector<Ask> asked;
    std::function<void(double)> report;
    std::optional<std::string> failure;
    std::vector<Completer<std::optional<service::ai::TranscribeService::Result>>> jobs;
};

TEST_F(ClipTranscriptDialog, OpensOnlyOverAClipThatPlaysAFile) {
    auto title = clip("t", 0, 4, "");
    title.path.reset();
    title.title = tl::TitleSpec{};
    place({title, clip("a", 4, 4, "/m/talk.mov")});
    for (const char* id : {"t", "nope"}) {
        context().hooks.openDialogFor(context(), "clip_transcript", id);
        for (int i = 0; i < 5; ++i) t::pump();
        EXPECT_EQ(context().modals.depth(), 0u) << id;
    }
    auto done = ui::editor::showClipTranscriptDialog(context(), "nope");
    EXPECT_TRUE(done.done());
}

TEST_F(ClipTranscriptDialog, GenerateFailRetryAndTheStoredTranscript) {
    // Two clips of one file, and a third over its quiet middle.
    place({clip("a", 0, 5, "/m/talk.mov", 0), clip("b", 10, 5, "/m/talk.mov", 20), clip("c", 20, 3, "/m/talk.mov", 8)});
    const auto cues = context().holders.subtitles().cues().size();
    openClip("a");
    EXPECT_TRUE(find("clip-transcript-form"));
    shot("clip-transcript-form");

    // A failure names the file; Retry goes back to the form with the options kept.
    dynamic_cast<Gtk::ComboBoxText*>(placed("clip-transcript-language"))->set_active_id("pl");
    dynamic_cast<Gtk::ComboBoxText*>(placed("clip-transcript-model"))->set_active_id("fast");
    dynamic_cast<Gtk::CheckButton*>(placed("clip-transcript-diarize"))->set_active(true);
    failure = "no_audio";
    dynamic_cast<Gtk::Button*>(placed("clip-transcript-generate"))->clicked();
    ASSERT_TRUE(waitFor("ai-wait"));
    report(0.4);
    t::pump();
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(find("ai-progress-percent"))->get_text(), "40%");
    shot("clip-transcript-running");
    jobs.back().complete(std::nullopt);
    ASSERT_TRUE(waitFor("clip-transcript-error"));
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(find("clip-transcript-error"))->get_text(),
              tr("transcribe_failed_no_audio", {"talk.mov"}));
    shot("clip-transcript-failed");
    dynamic_cast<Gtk::Button*>(placed("clip-transcript-retry"))->clicked();
    ASSERT_TRUE(waitFor("clip-transcript-form"));
    EXPECT_EQ(dynamic_cast<Gtk::ComboBoxText*>(placed("clip-transcript-language"))->get_active_id(), "pl");
    EXPECT_EQ(dynamic_cast<Gtk::ComboBoxText*>(placed("clip-transcript-model"))->get_active_id(), "fast");
    EXPECT_TRUE(dynamic_cast<Gtk::CheckButton*>(placed("clip-transcript-diarize"))->get_active());

    // Generate stores the file's transcript only; the dialog then shows this clip's part of it.
    failure.reset();
    dynamic_cast<Gtk::Button*>(placed("clip-transcript-generate"))->clicked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], asked[0]);
    EXPECT_EQ(asked[1], (Ask{"/m/talk.mov", "pl", true, false}));
    jobs.back().complete(service::ai::TranscribeService::Result{
        "pl", {segment(1, 3, "Dzień dobry państwu", "0"), segment(21, 24, "A teraz coś innego", "Anna")}});
    ASSERT_TRUE(waitFor("clip-transcript-view"));
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(find("clip-transcript-language-line"))->get_text(),
              tr("clip_transcript_language", {"pl"}));
    EXPECT_FALSE(find("clip-transcript-generate"));
    EXPECT_EQ(context().holders.subtitles().cues().size(), cues);
    EXPECT_TRUE(!transcript().state() || transcript().state()->empty());
    EXPECT_EQ(context().holders.mediaTranscripts().state()->count("/m/talk.mov"), 1u);
    shot("clip-transcript-view");
    // The row of "a" starts at 1 s on the timeline.
    clickRow(0);
    EXPECT_EQ(position(), 25);
    closeDialog();

    // The second clip of the file shows its own part, timed from its own start.
    openClip("b");
    ASSERT_TRUE(waitFor("clip-transcript-view"));
    shot("clip-transcript-second-clip");
    clickRow(0);
    EXPECT_EQ(position(), 11 * 25);
    closeDialog();

    // The quiet part has nothing to show.
    openClip("c");
    ASSERT_TRUE(waitFor("clip-transcript-no-speech"));
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(find("clip-transcript-no-speech"))->get_text(), tr("clip_transcript_no_speech"));
    shot("clip-transcript-no-speech");
    closeDialog();
}

}  // namespace
}  // namespace talvo::testing
