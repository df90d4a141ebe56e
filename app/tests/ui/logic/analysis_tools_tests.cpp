// The analysis tools' states over the real timeline, subtitle and transcript holders, with the
// service calls scripted: each call waits until the test answers it, so a test can close the
// dialog at every awaited step and answer afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "media_clip_fixture.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/widget/editor/dialogs/analysis/chapters_dialog_model.hpp"
#include "ui/widget/editor/dialogs/analysis/highlights_dialog_model.hpp"
#include "ui/widget/editor/dialogs/analysis/scene_split_dialog_model.hpp"
#include "ui/widget/editor/dialogs/analysis/silence_dialog_model.hpp"
#include "ui/widget/editor/dialogs/analysis/transcribe_dialog_model.hpp"
#include "ui/widget/editor/dialogs/analysis/translate_dialog_model.hpp"

namespace {

using namespace talvo::ui::editor;
namespace be = talvo::bloc::editor;
namespace tl = talvo::bloc::editor::timeline;
namespace ai = talvo::service::ai;
namespace media = talvo::media;
namespace fs = std::filesystem;
using pyrane::core::Completer;
using talvo::testing::mediaClip;
using pyrane::core::Task;

// Stands in for one service call. next() hands out a task that stays open, and the test finishes
// it through the matching entry in calls. Entries are kept in call order, so back() is the newest
// request and older ones can still be answered. The loop pointer must be set before the first
// next(), which dereferences it; the fixtures do that in SetUp.
template <class T>
struct Script {
    std::vector<Completer<T>> calls;
    pyrane::core::VirtualEventLoop* loop = nullptr;
    Task<T> next() {
        calls.emplace_back(*loop);
        return calls.back().task();
    }
};

// Unlike the scripted services, this picker answers at once with whatever open or save holds at
// the time of the call; an unset value acts as a cancel. Save requests are recorded so a test can
// check the proposed name.
struct FilesFake : talvo::ui::support::FilePicker {
    std::optional<std::string> open, save;
    std::vector<talvo::ui::support::SaveFileRequest> saves;
    Task<std::optional<std::string>> openFile(talvo::ui::support::OpenFileRequest) override {
        return Task<std::optional<std::string>>::fromValue(open);
    }
    Task<std::optional<std::string>> saveFile(talvo::ui::support::SaveFileRequest r) override {
        saves.push_back(r);
        return Task<std::optional<std::string>>::fromValue(save);
    }
    Task<std::optional<std::string>> pickFolder(std::string) override {
        return Task<std::optional<std::string>>::fromValue(std::nullopt);
    }
};

// Records messages in the order shown, so tests can compare the exact texts and their number.
struct MessagesFake : talvo::ui::support::MessageBar {
    std::vector<std::string> shown;
    void show(const std::string& text) override { shown.push_back(text); }
};

// Common ground for the tools' tests: real holders on a virtual loop, with scripted services.
// Member order matters. The loop comes first because the scope and the holders take it on
// construction, and members are destroyed in reverse order, so it also goes last.
struct Tools : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    be::TimelineCubit timeline{nullptr, loop};
    be::SubtitlesCubit subtitles{loop};
    be::TranscriptCubit transcript{loop};
    be::MediaTranscriptsCubit stored{loop};
    talvo::ui::support::AnalysisServices services;
    Script<be::Envelope> peaks;
    Script<std::optional<std::vector<double>>> scenes;
    std::vector<double> sceneThresholds;
    int changes = 0;

    // Fixtures built on this one call it first and then add or replace services. The lambdas
    // capture the fixture, so the services must not be used after it is gone.
    void SetUp() override {
        peaks.loop = &loop;
        scenes.loop = &loop;
        services.peaks = [this](const std::string&) { return peaks.next(); };
        services.detectScenes = [this](media::SceneDetectService&, const std::string&, double threshold) {
            // The threshold is kept because a test checks what the model passes on; the path is
            // not looked at.
            sceneThresholds.push_back(threshold);
            return scenes.next();
        };
        // No call in these tests may reach a real service.
        services.scores = [](const std::string&) -> Task<std::optional<std::vector<media::Score>>> {
            // An unexpected call fails the test but still gets a finished task, so the caller goes
            // on instead of waiting for an answer that nobody gives. HighlightsTools replaces this
            // with a script.
            ADD_FAILURE() << "scores not scripted";
            return Task<std::optional<std::vector<media::Score>>>::fromValue(std::nullopt);
        };
    }
    std::string track() const { return (*timeline.current().tracks)[0]->id; }
    // Replaces the whole clip list with the given clips, so a loop can call it again to start each
    // round from a known timeline.
    void place(std::vector<tl::TimelineClip> clips) {
        std::vector<tl::Ptr<tl::TimelineClip>> out;
        for (auto& c : clips) out.push_back(tl::share(std::move(c)));
        timeline.commit(tl::makeList(std::move(out)), {.clearSelection = true});
        // Placing the clips is itself a commit. Dropping its snapshot lets undoDepth() count just
        // the edits the test makes afterwards.
        timeline.forgetSnapshots();
    }
    // Copies the ranges out of their shared pointers so that tests compare values and not
    // addresses.
    std::vector<tl::PreviewRange> preview() const {
        std::vector<tl::PreviewRange> out;
        for (const auto& r : *timeline.current().previewRanges) out.push_back(*r);
        return out;
    }
    // Counts change notices. The callback writes to the fixture and not to the model, so the count
    // can still be read after the model is destroyed.
    template <class M>
    void watchChanges(M& m) {
        m.onChange = [this] { ++changes; };
    }
};

// One second of 20 ms windows per 50 values: loud, then quiet from 1 to 3 s, then loud to 6 s.
be::Envelope toneWithGap() {
    // 300 values at 50 per second make 6 s. Indices 50 to 149 are silent, which is 1.0 s up to 3.0
    // s.
    be::Envelope e(300, 0.5);
    for (int i = 50; i < 150; ++i) e[static_cast<std::size_t>(i)] = 0.0;
    return e;
}

// ---- Silence ----

TEST_F(Tools, SilenceFindsPreviewsAndRemovesWithRippleOrLift) {
    // Both ways of removing start from the same 10 s timeline; place() resets the clips and the
    // undo history between the rounds.
    for (bool lift : {false, true}) {
        place({mediaClip("a", track(), 0, 6, "/m/tone.wav"), mediaClip("b", track(), 6, 4, "/m/other.mov")});
        SilenceModel m(timeline, services, std::string("/m/tone.wav"));
        watchChanges(m);
        auto detecting = m.detect();
        // The phase changes before any answer has come, so the dialog can show progress from the
        // start of the call.
        EXPECT_EQ(m.phase, AiPhase::running);
        peaks.calls.back().complete(toneWithGap());
        loop.runUntilIdle();
        ASSERT_EQ(m.phase, AiPhase::result);
        ASSERT_EQ(m.ranges.size(), 1u);
        // The silence lasts from 1 to 3 s, and 0.1 s of padding is kept at either end so that cuts
        // do not touch the sound: 1 + 0.1 = 1.1 and 3 - 0.1 = 2.9.
        EXPECT_NEAR(m.ranges[0].start, 1.1, 1e-6);
        EXPECT_NEAR(m.ranges[0].end, 2.9, 1e-6);
        EXPECT_EQ(preview(), (std::vector<tl::PreviewRange>{{m.ranges[0].start, m.ranges[0].end}}));
        // 2.9 - 1.1 = 1.8, shown with one decimal.
        EXPECT_EQ(m.totalText(), "1.8");
        m.lift = lift;
        m.remove();
        EXPECT_EQ(m.phase, AiPhase::done);
        EXPECT_TRUE(preview().empty());
        // The removal must be a single undo step, although it cuts a clip twice and may move
        // others.
        EXPECT_EQ(timeline.undoDepth(), 1u);
        const double end = timelineEnd(*timeline.current().clips);
        // Ripple closes the hole, so the end moves from 10 to 8.2 s. Lift leaves the hole open and
        // the second clip where it was, so the end stays at 10.
        EXPECT_NEAR(end, lift ? 10 : 10 - 1.8, 1e-6) << (lift ? "lift" : "ripple");
        // Clip a is left as two pieces, before and after the silence, and b stays whole.
        EXPECT_EQ(timeline.current().clips->size(), 3u);
    }
}

TEST_F(Tools, SilenceEmptyUnusedAndBack) {
    place({mediaClip("a", track(), 0, 6, "/m/tone.wav")});
    {
        SilenceModel m(timeline, services, std::string("/m/tone.wav"));
        auto detecting = m.detect();
        // An envelope without values means there is nothing to judge. The model goes to the empty
        // phase and not to a result with no ranges.
        peaks.calls.back().complete(be::Envelope{});
        loop.runUntilIdle();
        EXPECT_EQ(m.phase, AiPhase::empty);
        EXPECT_TRUE(m.ranges.empty());
        EXPECT_TRUE(preview().empty());
    }
    {
        // A file no clip uses: a result of nothing, and nothing to remove.
        SilenceModel m(timeline, services, std::string("/m/unused.wav"));
        auto detecting = m.detect();
        peaks.calls.back().complete(toneWithGap());
        loop.runUntilIdle();
        EXPECT_EQ(m.phase, AiPhase::result);
        EXPECT_TRUE(m.ranges.empty());
        EXPECT_EQ(m.totalText(), "0.0");
        // The state is kept from before the call so that remove() with no ranges can be shown to
        // leave the timeline as it was, with the phase still at result.
        const auto before = timeline.state();
        m.remove();
        EXPECT_EQ(m.phase, AiPhase::result);
        EXPECT_EQ(timeline.state(), before);
    }
    {
        SilenceModel m(timeline, services, std::string("/m/tone.wav"));
        auto detecting = m.detect();
        peaks.calls.back().complete(toneWithGap());
        loop.runUntilIdle();
        EXPECT_FALSE(preview().empty());
        // Going back must also take the ranges off the timeline, or the config view would show a
        // preview of a result that was given up.
        m.back();
        EXPECT_EQ(m.phase, AiPhase::config);
        EXPECT_TRUE(preview().empty());
    }
    // Detecting, previewing and going back are not edits, so none of the three blocks may leave an
    // undo step.
    EXPECT_EQ(timeline.undoDepth(), 0u);
}

TEST_F(Tools, SilenceClosedDuringDetectionAppliesNothing) {
    place({mediaClip("a", track(), 0, 6, "/m/tone.wav")});
    auto m = std::make_unique<SilenceModel>(timeline, services, std::string("/m/tone.wav"));
    watchChanges(*m);
    auto detecting = m->detect();
    // Read after detect() has begun, so the notice for entering the running phase is already
    // counted and any later one would show up as a difference.
    const int seen = changes;
    m->close();
    // The model is destroyed while its detection still waits. The answer below resumes that
    // detection, which must notice the close and end without touching the model or the timeline.
    m.reset();
    peaks.calls.back().complete(toneWithGap());
    loop.runUntilIdle();
    // The task still has to finish: a closed dialog ends the detection quietly and does not leave
    // it hanging.
    EXPECT_TRUE(detecting.done());
    EXPECT_EQ(changes, seen);
    EXPECT_TRUE(preview().empty());
    EXPECT_EQ(timeline.undoDepth(), 0u);
}

// The texts beside the sliders. Percentages are rounded, so 0.015 reads "2%", and minutes show a
// decimal when they are not whole: 3 gives "3 min" and 2.5 gives "2.5 min".
TEST(SilenceTexts, Values) {
    EXPECT_EQ(SilenceModel::thresholdText(0.04), "4%");
    EXPECT_EQ(SilenceModel::thresholdText(0.015), "2%");
    EXPECT_EQ(SilenceModel::minText(0.5), "0.5 s");
    EXPECT_EQ(SilenceModel::paddingText(0.1), "100 ms");
    EXPECT_EQ(SceneSplitModel::sensitivityText(0.4), "0.40");
    EXPECT_EQ(ChaptersModel::intervalText(3), "3 min");
    EXPECT_EQ(ChaptersModel::intervalText(2.5), "2.5 min");
    EXPECT_EQ(ChaptersModel::minLengthText(45), "45 s");
    EXPECT_EQ(ChaptersModel::gapText(1.5), "1.5 s");
}

// ---- Scene split ----

TEST_F(Tools, SceneSplitMapsCutsAndSplits) {
    // The file's source range 10..16 s plays at 0..6; another file follows.
    place({mediaClip("a", track(), 0, 6, "/m/s.mov", 10), mediaClip("b", track(), 6, 4, "/m/o.mov")});
    SceneSplitModel m(timeline, services, std::string("/m/s.mov"));
    m.sensitivity = 0.5;
    auto detecting = m.detect();
    // 10 is the source start and 16 the source end: neither is mapped; 30 no clip plays.
    scenes.calls.back().complete(std::vector<double>{10, 12, 14, 16, 30});
    loop.runUntilIdle();
    // The sensitivity goes to the detector unchanged as its threshold.
    EXPECT_EQ(sceneThresholds, std::vector<double>{0.5});
    ASSERT_EQ(m.phase, AiPhase::result);
    // Cuts are timeline times. The clip starts at 0 and plays the file from 10 s, so source 12 and
    // 14 become 12 - 10 = 2 and 14 - 10 = 4.
    EXPECT_EQ(m.cuts, (std::vector<double>{2, 4}));
    m.split();
    EXPECT_EQ(m.phase, AiPhase::done);
    // Two cuts turn clip a into three pieces; with b that makes four.
    EXPECT_EQ(timeline.current().clips->size(), 4u);
    // Both splits belong to one undo step.
    EXPECT_EQ(timeline.undoDepth(), 1u);
}

TEST_F(Tools, SceneSplitEmptyAndMarks) {
    place({mediaClip("a", track(), 0, 6, "/m/s.mov")});
    {
        SceneSplitModel m(timeline, services, std::string("/m/s.mov"));
        auto detecting = m.detect();
        scenes.calls.back().complete(std::vector<double>{7, 9});  // past what the clip uses
        loop.runUntilIdle();
        EXPECT_EQ(m.phase, AiPhase::empty);
    }
    {
        SceneSplitModel m(timeline, services, std::string("/m/s.mov"));
        auto detecting = m.detect();
        // No answer from the detector is treated like an answer without usable cuts: the phase is
        // empty and not failed.
        scenes.calls.back().complete(std::nullopt);
        loop.runUntilIdle();
        EXPECT_EQ(m.phase, AiPhase::empty);
    }
    {
        SceneSplitModel m(timeline, services, std::string("/m/s.mov"));
        auto detecting = m.detect();
        scenes.calls.back().complete(std::vector<double>{1, 2.5});
        loop.runUntilIdle();
        // Puts a guide at each cut, numbered from 1 after the given prefix. The guides sit at the
        // cut times themselves because this clip starts at 0 in both the file and the timeline.
        m.mark("Scene");
        std::vector<std::pair<double, std::string>> guides;
        for (const auto& g : *timeline.current().guides) guides.push_back({g->position, g->label});
        EXPECT_EQ(guides, (std::vector<std::pair<double, std::string>>{{1, "Scene 1"}, {2.5, "Scene 2"}}));
    }
}

TEST_F(Tools, SceneSplitCutBetweenClipsKeepsTheOthers) {
    // A gap from 3 to 4: a cut mapped there splits nothing, the others still split.
    place({mediaClip("a", track(), 0, 3, "/m/s.mov"), mediaClip("b", track(), 4, 3, "/m/s.mov", 3)});
    SceneSplitModel m(timeline, services, std::string("/m/s.mov"));
    auto detecting = m.detect();
    scenes.calls.back().complete(std::vector<double>{1, 5});
    loop.runUntilIdle();
    // Source 5 s lies in the second clip, which plays the file from 3 s at timeline 4 s: 4 + (5 -
    // 3) = 6.
    ASSERT_EQ(m.cuts, (std::vector<double>{1, 6}));
    // Detection cannot yield a cut inside the gap, as no clip plays there, so 3.5 is put in by
    // hand.
    m.cuts = {1, 3.5, 6};
    m.split();
    // Each clip is split once, at 1 and at 6, which makes two pieces of each. The cut at 3.5 must
    // not stop the one after it.
    EXPECT_EQ(timeline.current().clips->size(), 4u);
}

TEST_F(Tools, SceneAndChapterDetectionsClosedMidwayChangeNothing) {
    place({mediaClip("a", track(), 0, 200, "/m/s.mov")});
    // Taken before either detection begins, so the comparison at the end covers previews, guides
    // and clips together.
    const auto before = timeline.state();
    auto split = std::make_unique<SceneSplitModel>(timeline, services, std::string("/m/s.mov"));
    auto splitting = split->detect();
    FilesFake files;
    MessagesFake messages;
    // With no transcript segments the chapters model starts on scenes, so generate() uses the same
    // scripted detector as the scene split.
    auto chapters = std::make_unique<ChaptersModel>(timeline, std::vector<be::TranscriptSegment>{}, services,
                                                    ChaptersPorts{files, messages});
    auto generating = chapters->generate();
    // Both requests must be open before the dialogs close, or the answers below would not test a
    // late arrival.
    ASSERT_EQ(scenes.calls.size(), 2u);
    split->close();
    chapters->close();
    split.reset();
    chapters.reset();
    // Both cuts lie inside the 200 s clip, so they would be usable results if the models were
    // still open.
    for (auto& call : scenes.calls) call.complete(std::vector<double>{60, 130});
    loop.runUntilIdle();
    EXPECT_TRUE(splitting.done());
    EXPECT_TRUE(generating.done());
    EXPECT_EQ(timeline.state(), before);
}

// ---- Transcribe ----

struct TranscribeTools : Tools {
    Script<std::optional<ai::TranscribeService::Result>> jobs;
    // The options of each call, in order. An empty list after a run shows that no transcription
    // was asked for.
    std::vector<std::tuple<std::string, bool, bool>> calls;  // language, diarize, best
    // The callbacks handed to the service are kept, so a test can report progress at a moment it
    // chooses, even after the dialog has closed.
    std::vector<ai::FractionFn> progress;
    std::optional<std::string> failure;

    void SetUp() override {
        // The base comes first: it sets up the loop pointers and the peaks and scenes scripts, and
        // this fixture then adds its own call.
        Tools::SetUp();
        jobs.loop = &loop;
        services.transcribe = [this](ai::TranscribeService& s, const std::string&, ai::FractionFn p,
                                     const std::string& language, bool diarize, bool best) {
            calls.emplace_back(language, diarize, best);
            progress.push_back(std::move(p));
            // Set before the task is answered, so the reason is already there when the model gets
            // an empty result and looks for it.
            s.lastFailure = failure;
            return jobs.next();
        };
    }
    std::unique_ptr<TranscribeModel> model(std::string path = "/m/talk.mov") {
        return std::make_unique<TranscribeModel>(TranscribeHolders{subtitles, timeline, transcript, stored}, services,
                                                 std::move(path));
    }
    // A result with one segment at 1 to 2 s of source time. The language can be chosen so that
    // tests can tell this answer from a stored transcript.
    static ai::TranscribeService::Result said(std::string language = "pl") {
        be::TranscriptSegment s;
        s.start = 1;
        s.end = 2;
        s.text = "Dzień dobry";
        return {std::move(language), {s}};
    }
    // Stores an earlier transcript for the file that model() opens by default. Its language is
    // "de", which no scripted answer uses, so the detected language shows which of the two was
    // taken.
    void store(std::optional<std::string> model) {
        be::MediaTranscript t;
        t.path = "/m/talk.mov";
        t.language = "de";
        t.segments = said().segments;
        t.model = std::move(model);
        stored.put(std::make_shared<const be::MediaTranscript>(std::move(t)));
    }
};

TEST_F(TranscribeTools, FillsCuesTranscriptAndStore) {
    place({mediaClip("a", track(), 10, 5, "/m/talk.mov")});
    auto m = model();
    auto running = m->run();
    EXPECT_EQ(m->phase, AiPhase::running);
    jobs.calls.back().complete(said("unknown"));
    loop.runUntilIdle();
    ASSERT_EQ(m->phase, AiPhase::done);
    ASSERT_EQ(subtitles.cues().size(), 1u);
    // Cues are in timeline time: the clip starts at 10 s and the words at 1 s of the file, so the
    // cue starts at 11.
    EXPECT_EQ(subtitles.cues()[0].start, 11);
    EXPECT_EQ(transcript.state()->size(), 1u);
    const auto& held = stored.state()->at("/m/talk.mov");
    // The model's name is stored with the transcript because a later run compares it with the
    // wanted one before reusing the text.
    EXPECT_EQ(held->model, "best");
    EXPECT_EQ(held->segments[0].start, 1);  // in source time
    EXPECT_EQ(m->cueCount, 1u);
    // The service said "unknown", which is no language worth showing, so there is no line for it.
    EXPECT_EQ(m->languageLine(), std::nullopt);
    // These are the options a fresh dialog runs with: automatic language, no speakers and the best
    // model.
    EXPECT_EQ(calls, (std::vector<std::tuple<std::string, bool, bool>>{{"auto", false, true}}));
}

TEST_F(TranscribeTools, StoredTranscriptReuse) {
    place({mediaClip("a", track(), 0, 5, "/m/talk.mov")});
    struct Case {
        const char* name;
        std::optional<std::string> storedModel;
        std::string language;
        bool diarize, best, reused;
    };
    // A stored transcript is reused when the language is automatic, speakers are off and the
    // stored model is known and equals the wanted one. Each row after the second breaks one of
    // these conditions.
    const Case cases[] = {
        {"same options", "best", "auto", false, true, true},
        {"standard model", "standard", "auto", false, false, true},
        {"language given", "best", "pl", false, true, false},
        {"speakers", "best", "auto", true, true, false},
        {"other model", "standard", "auto", false, true, false},
        {"no model stored", std::nullopt, "auto", false, true, false},
    };
    for (const auto& c : cases) {
        // Written again for each row, because a row that transcribes anew replaces the stored
        // entry.
        store(c.storedModel);
        calls.clear();
        auto m = model();
        m->language = c.language;
        m->diarize = c.diarize;
        m->best = c.best;
        auto running = m->run();
        // A reused transcript opens no job, so there is nothing to answer. In the first row the
        // list is still empty, and back() on it would be undefined.
        if (!c.reused) jobs.calls.back().complete(said("en"));
        loop.runUntilIdle();
        EXPECT_EQ(calls.empty(), c.reused) << c.name;
        EXPECT_EQ(m->phase, AiPhase::done) << c.name;
        EXPECT_EQ(m->detectedLanguage, c.reused ? "de" : "en") << c.name;
        // Whichever way the run went, the store ends with a transcript from the model that was
        // asked for.
        EXPECT_EQ(stored.state()->at("/m/talk.mov")->model, m->modelName()) << c.name;
    }
}

TEST_F(TranscribeTools, FailureKeysNameTheFile) {
    // Failure codes from the service and the message keys they must lead to. The upload codes use
    // keys with an "ai_" prefix, and "backend" gets the general key without a reason.
    const std::pair<const char*, const char*> codes[] = {
        {"no_audio", "transcribe_failed_no_audio"},   {"ffmpeg", "transcribe_failed_ffmpeg"},
        {"whisper_missing", "transcribe_failed_whisper_missing"}, {"upload_too_large", "ai_upload_too_large"},
        {"upload_offline", "ai_upload_offline"},      {"upload", "ai_upload_failed"},
        {"job_lost", "transcribe_failed_job_lost"},   {"unsupported", "transcribe_unsupported"},
        {"backend", "transcribe_failed"},
    };
    for (const auto& [code, key] : codes) {
        // Set before run(), because the scripted service copies it at the moment it is called.
        failure = code;
        auto m = model("/m/dir/my take.mov");
        auto running = m->run();
        jobs.calls.back().complete(std::nullopt);
        loop.runUntilIdle();
        EXPECT_EQ(m->phase, AiPhase::failed) << code;
        EXPECT_EQ(m->failureKey(), key) << code;
        EXPECT_EQ(fileNameOf(m->source), "my take.mov");
    }
    // After the whole series of failures nothing has been written: a failed run must leave both
    // the cues and the stored transcripts alone.
    EXPECT_TRUE(subtitles.cues().empty());
    EXPECT_TRUE(stored.state()->empty());
}

TEST_F(TranscribeTools, UnusedFileGivesNoCuesButIsStored) {
    // An old cue is put in first to show that the run replaces the cues even when the new set is
    // empty.
    subtitles.setCues({be::SubtitleCue{0, 1, "old"}});
    place({mediaClip("a", track(), 0, 5, "/m/other.mov")});
    auto m = model();
    auto running = m->run();
    jobs.calls.back().complete(said());
    loop.runUntilIdle();
    EXPECT_EQ(m->phase, AiPhase::done);
    EXPECT_EQ(m->cueCount, 0u);
    EXPECT_TRUE(subtitles.cues().empty());
    EXPECT_TRUE(transcript.state()->empty());
    // The transcript belongs to the file and not to the timeline, so it is kept although no clip
    // plays the file yet.
    EXPECT_EQ(stored.state()->count("/m/talk.mov"), 1u);
    EXPECT_EQ(m->languageLine(), "pl");
}

TEST_F(TranscribeTools, ProgressAndLateAnswers) {
    place({mediaClip("a", track(), 0, 5, "/m/talk.mov")});
    auto m = model();
    std::vector<std::optional<double>> shown;
    // Progress has its own callback, apart from onChange, so the values can be checked in order.
    m->onProgress = [&](std::optional<double> p) { shown.push_back(p); };
    watchChanges(*m);
    auto running = m->run();
    progress.back()(0.25);
    progress.back()(std::numeric_limits<double>::quiet_NaN());
    progress.back()(3);
    // 0.25 passes as it is, a value that is not a number becomes no value, and 3 is clamped to 1.
    EXPECT_EQ(shown, (std::vector<std::optional<double>>{0.25, std::nullopt, 1.0}));
    const int seen = changes;
    m->close();
    // The service may still report after the close. This report must be dropped, so the list of
    // shown values stays at three.
    progress.back()(0.5);
    jobs.calls.back().complete(said());
    loop.runUntilIdle();
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_EQ(changes, seen);
    // The job succeeded, but its answer came after the close, so the cues, the transcript and the
    // store all stay empty.
    EXPECT_TRUE(subtitles.cues().empty());
    EXPECT_TRUE(transcript.state()->empty());
    EXPECT_TRUE(stored.state()->empty());
}

// ---- Translate ----

struct TranslateTools : Tools {
    Script<std::optional<std::vector<be::SubtitleCue>>> answers;
    void SetUp() override {
        Tools::SetUp();
        answers.loop = &loop;
        // The cues, engine and languages passed in are not checked here; the tests decide the
        // answer and look at what the model does with it.
        services.translateCues = [this](ai::TranslateService&, std::vector<be::SubtitleCue>, ai::TranslateEngine,
                                        const std::string&, const std::string&, ai::FractionFn) {
            return answers.next();
        };
    }
};

TEST_F(TranslateTools, BlockedSameLanguageAndUndo) {
    {
        TranslateModel m(subtitles, services);
        EXPECT_TRUE(m.blocked());
        // With no cues there is nothing to translate, so start() must return without changing the
        // phase or calling the service.
        auto starting = m.start();
        EXPECT_EQ(m.phase, AiPhase::config);
        EXPECT_TRUE(answers.calls.empty());
    }
    subtitles.setCues({be::SubtitleCue{0, 1, "Hello"}});
    TranslateModel m(subtitles, services);
    EXPECT_FALSE(m.blocked());
    EXPECT_EQ(m.engine, ai::TranslateEngine::argos);
    // The source language keeps its default here. The target "en" must switch the run off, while
    // "pl" lets it start.
    m.to = "en";
    EXPECT_FALSE(m.canRun());
    m.to = "pl";
    auto starting = m.start();
    EXPECT_EQ(m.phase, AiPhase::running);
    answers.calls.back().complete(std::vector<be::SubtitleCue>{be::SubtitleCue{0, 1, "Cześć"}});
    loop.runUntilIdle();
    EXPECT_EQ(m.phase, AiPhase::done);
    EXPECT_EQ(m.translatedCount, 1u);
    EXPECT_EQ(subtitles.cues()[0].text, "Cześć");
    // The translation went in as one undoable step, so a single undo brings the original text
    // back.
    subtitles.undo();
    EXPECT_EQ(subtitles.cues()[0].text, "Hello");
}

TEST_F(TranslateTools, FailureAndCloseLeaveTheCues) {
    subtitles.setCues({be::SubtitleCue{0, 1, "Hello"}});
    {
        TranslateModel m(subtitles, services);
        auto starting = m.start();
        // No answer means failure here, and the check at the end of the test shows that the cues
        // keep their text.
        answers.calls.back().complete(std::nullopt);
        loop.runUntilIdle();
        EXPECT_EQ(m.phase, AiPhase::failed);
    }
    {
        TranslateModel m(subtitles, services);
        auto starting = m.start();
        m.close();
        answers.calls.back().complete(std::vector<be::SubtitleCue>{be::SubtitleCue{0, 1, "Cześć"}});
        loop.runUntilIdle();
        // The model is closed but still alive, so its phase can be read: the late answer was
        // ignored and the phase stays where the close found it.
        EXPECT_EQ(m.phase, AiPhase::running);
    }
    EXPECT_EQ(subtitles.cues()[0].text, "Hello");
}

// ---- Highlights ----

struct HighlightsTools : Tools {
    // The scripts stand in the order a visual detection uses them, after the peaks: scene scores,
    // frame extraction, frame analysis and disposal of the frames.
    Script<std::optional<std::vector<media::Score>>> scores;
    Script<std::vector<media::Frame>> frames;
    Script<std::optional<std::vector<ai::FrameMetrics>>> analyses;
    Script<void> disposals;
    void SetUp() override {
        Tools::SetUp();
        scores.loop = &loop;
        frames.loop = &loop;
        analyses.loop = &loop;
        disposals.loop = &loop;
        // Replaces the base fixture's guard, which would fail the test on a scores call.
        services.scores = [this](const std::string&) { return scores.next(); };
        services.extractFrames = [this](const std::string&, std::vector<double>) { return frames.next(); };
        services.analyzeFrames = [this](std::vector<media::Frame>) { return analyses.next(); };
        services.disposeFrames = [this](const std::vector<media::Frame>&) { return disposals.next(); };
    }
    // With visual off the detection ends after the peaks; with it on, scene scores and frames are
    // asked for as well. The two names are the words the signal line uses.
    std::unique_ptr<HighlightsModel> model(bool visual) {
        auto m = std::make_unique<HighlightsModel>(timeline, services, std::string("/m/h.mov"),
                                                   SignalNames{"motion", "faces"});
        m->visual = visual;
        return m;
    }
    static std::vector<media::Score> someScores() { return {{0.1, 0}, {0.9, 2}, {0.2, 4}, {0.8, 9}}; }
    // Builds an envelope at 50 values per second: a low floor with two loud seconds from each
    // given time. For 5 that is indices 250 to 349 of 1500. A start must lie at least 2 s before
    // the end, as the writes are not bounds-checked.
    static be::Envelope loudAt(std::initializer_list<double> seconds, double total = 30) {
        be::Envelope e(static_cast<std::size_t>(total * 50), 0.05);
        for (double s : seconds)
            for (int i = 0; i < 100; ++i) e[static_cast<std::size_t>(s * 50) + static_cast<std::size_t>(i)] = 0.9;
        return e;
    }
};

TEST_F(HighlightsTools, GapFollowsLength) {
    auto m = model(false);
    m->length = 4;
    // The least gap between highlights is one and a half times their length: 4 gives 6 and 10
    // gives 15.
    EXPECT_EQ(m->detectOptions().minGapSec, 6);
    m->length = 10;
    EXPECT_EQ(m->detectOptions().minGapSec, 15);
    m->count = 3.4;
    // The count may hold a fraction, as a slider can give one; 3.4 becomes 3.
    EXPECT_EQ(m->detectOptions().maxCount, 3);
}

TEST_F(HighlightsTools, SignalsByWhatAnswered) {
    place({mediaClip("a", track(), 0, 30, "/m/h.mov")});
    {
        // No scene scores: only the sound counts, no signal line.
        auto m = model(true);
        auto detecting = m->detect();
        peaks.calls.back().complete(loudAt({5}));
        // The loop must run after each answer, because the detection asks for its next step only
        // once it is resumed. Without this, back() below would miss the new request.
        loop.runUntilIdle();
        scores.calls.back().complete(std::nullopt);
        loop.runUntilIdle();
        EXPECT_EQ(m->phase, AiPhase::result);
        EXPECT_EQ(m->signalsLine(), std::nullopt);
    }
    {
        // Scores, but the frame analysis does not answer: the frames still go.
        auto m = model(true);
        auto detecting = m->detect();
        peaks.calls.back().complete(loudAt({5}));
        loop.runUntilIdle();
        scores.calls.back().complete(someScores());
        loop.runUntilIdle();
        frames.calls.back().complete(std::vector<media::Frame>{{"/tmp/f/1.jpg", 2}});
        loop.runUntilIdle();
        analyses.calls.back().complete(std::nullopt);
        loop.runUntilIdle();
        // The analysis gave nothing, yet the extracted frames must still be handed over for
        // disposal.
        ASSERT_EQ(disposals.calls.size(), 1u);
        disposals.calls.back().complete();
        loop.runUntilIdle();
        // The scene scores count as motion by themselves; faces are left out because they come
        // from the frame analysis.
        EXPECT_EQ(m->signalsLine(), "audio + motion");
    }
    {
        auto m = model(true);
        auto detecting = m->detect();
        peaks.calls.back().complete(loudAt({5}));
        loop.runUntilIdle();
        scores.calls.back().complete(someScores());
        loop.runUntilIdle();
        frames.calls.back().complete(std::vector<media::Frame>{{"/tmp/f/1.jpg", 2}});
        loop.runUntilIdle();
        // Two faces at 2 s, the time of the extracted frame, are enough to add the faces signal to
        // the line.
        analyses.calls.back().complete(std::vector<ai::FrameMetrics>{{.faces = 2, .time = 2}});
        loop.runUntilIdle();
        disposals.calls.back().complete();
        loop.runUntilIdle();
        EXPECT_EQ(m->signalsLine(), "audio + motion + faces");
    }
}

TEST_F(HighlightsTools, FramesAreDisposedAfterACloseOrAFailure) {
    place({mediaClip("a", track(), 0, 30, "/m/h.mov")});
    {
        auto m = model(true);
        auto detecting = m->detect();
        peaks.calls.back().complete(loudAt({5}));
        loop.runUntilIdle();
        scores.calls.back().complete(someScores());
        loop.runUntilIdle();
        frames.calls.back().complete(std::vector<media::Frame>{{"/tmp/f/1.jpg", 2}});
        loop.runUntilIdle();
        m->close();
        // The dialog is gone while the frames are being analysed. The disposal must therefore not
        // depend on the model, or the frame files would stay behind.
        m.reset();
        analyses.calls.back().complete(std::vector<ai::FrameMetrics>{{.faces = 1, .time = 2}});
        loop.runUntilIdle();
        ASSERT_EQ(disposals.calls.size(), 1u);
        disposals.calls.back().complete();
        loop.runUntilIdle();
        EXPECT_TRUE(detecting.done());
        // The scores and the analysis would have made a result, but after the close none may reach
        // the timeline.
        EXPECT_TRUE(preview().empty());
    }
    {
        auto m = model(true);
        auto detecting = m->detect();
        peaks.calls.back().complete(loudAt({5}));
        loop.runUntilIdle();
        scores.calls.back().complete(someScores());
        loop.runUntilIdle();
        frames.calls.back().complete(std::vector<media::Frame>{{"/tmp/f/1.jpg", 2}});
        loop.runUntilIdle();
        // Here the analysis ends in an exception and not in an empty answer, so the disposal has
        // to happen on the error path too.
        analyses.calls.back().fail(std::make_exception_ptr(std::runtime_error("dropped")));
        loop.runUntilIdle();
        // Two, because the list still holds the request from the block above.
        ASSERT_EQ(disposals.calls.size(), 2u);
        disposals.calls.back().complete();
        loop.runUntilIdle();
        // The error is passed on to the caller after the disposal and is not swallowed.
        EXPECT_TRUE(detecting.failed());
        (void)detecting.error();
    }
    {
        // Closed before the scores came: no frames are extracted at all.
        const auto extracted = frames.calls.size();
        auto m = model(true);
        auto detecting = m->detect();
        peaks.calls.back().complete(loudAt({5}));
        loop.runUntilIdle();
        m->close();
        scores.calls.back().complete(someScores());
        loop.runUntilIdle();
        EXPECT_EQ(frames.calls.size(), extracted);
        EXPECT_TRUE(detecting.done());
    }
}

TEST_F(HighlightsTools, MarkNumbersAndKeepOnlySpansFiles) {
    const std::string t = track();
    place({mediaClip("a", t, 0, 30, "/m/h.mov"), mediaClip("b", t, 30, 10, "/m/other.mov")});
    auto m = model(false);
    auto detecting = m->detect();
    // Two loud places, far enough apart to give two highlights.
    peaks.calls.back().complete(loudAt({5, 20}));
    loop.runUntilIdle();
    ASSERT_EQ(m->phase, AiPhase::result);
    ASSERT_EQ(m->highlights.size(), 2u);
    EXPECT_EQ(preview().size(), 2u);
    // Back keeps the preview.
    m->back();
    EXPECT_EQ(preview().size(), 2u);
    auto again = m->detect();
    peaks.calls.back().complete(loudAt({5, 20}));
    loop.runUntilIdle();
    // A second model takes over the same highlights, so keepOnly() can be tried after the first
    // model has used up its result on mark().
    auto keep = std::make_unique<HighlightsModel>(timeline, services, std::string("/m/h.mov"), SignalNames{});
    keep->highlights = m->highlights;
    // The phase is set by hand in place of a detection.
    keep->phase = AiPhase::result;
    // An older guide, 0.05 s after the first highlight's start. Marking must take it over and not
    // place a second one beside it, so two guides are expected and not three.
    timeline.addGuide(m->highlights[0].start + 0.05, "old");
    m->mark("Highlight");
    std::vector<std::string> labels;
    for (const auto& g : *timeline.current().guides) labels.push_back(g->label);
    EXPECT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0], "Highlight 1");  // the guide within 0.1 s was renamed
    EXPECT_EQ(labels[1], "Highlight 2");
    EXPECT_TRUE(preview().empty());
    keep->keepOnly();
    double kept = 0;
    for (const auto& h : keep->highlights) kept += h.end - h.start;
    // The rest is cut away and the gaps are closed, the clip of the other file included, so the
    // timeline ends at the sum of the highlights' lengths.
    EXPECT_NEAR(timelineEnd(*timeline.current().clips), kept, 1e-6);
}

// ---- Chapters ----

struct ChaptersTools : Tools {
    FilesFake files;
    MessagesFake messages;
    Script<bool> embeds;
    fs::path dir;
    void SetUp() override {
        Tools::SetUp();
        embeds.loop = &loop;
        services.embedChapters = [this](const std::string&, std::vector<be::Chapter>, double) { return embeds.next(); };
        // The process id keeps test runs that go on side by side out of each other's folders.
        dir = fs::temp_directory_path() / ("talvo-chapters-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    // Write access is needed on the folder that holds an entry, so restoring the mode of the top
    // folder is enough: the read-only one inside stays empty and can be removed as it is.
    void TearDown() override {
        ::chmod(dir.c_str(), 0755);
        fs::remove_all(dir);
    }
    std::unique_ptr<ChaptersModel> model(std::vector<be::TranscriptSegment> segments = {}) {
        return std::make_unique<ChaptersModel>(timeline, std::move(segments), services,
                                               ChaptersPorts{files, messages});
    }
    // For sources that need no service answer. A scene detection with a media clip would still be
    // waiting when this returns, so such tests hold the task themselves.
    void generate(ChaptersModel& m) {
        auto generating = m.generate();
        loop.runUntilIdle();
    }
    // Waits for the task itself and not for an idle loop. The export tests use it before they read
    // the written file or the messages.
    void waitFor(const Task<>& t) {
        loop.runUntil([&] { return t.done(); });
    }
};

TEST_F(ChaptersTools, EmptyTranscriptOpensOnScenes) {
    auto m = model();
    EXPECT_EQ(m->source, detail::ChSource::scenes);
    // Choosing the transcript is refused while it is empty, so the source stays on scenes.
    m->choose(detail::ChSource::transcript);
    EXPECT_EQ(m->source, detail::ChSource::scenes);
    be::TranscriptSegment s{0, 1, "Hi"};
    EXPECT_EQ(model({s})->source, detail::ChSource::transcript);
}

TEST_F(ChaptersTools, IntervalsOverTheTimeline) {
    // Intervals are 180 s long by default. 630 s gives starts at 0, 180, 360 and 540. At 600 s the
    // chapter from 540 would last just 60 s, which is too short, so three remain.
    for (auto [end, count] : {std::pair{630.0, 4u}, std::pair{600.0, 3u}}) {
        place({mediaClip("a", track(), 0, end, "/m/long.mov")});
        auto m = model();
        m->choose(detail::ChSource::intervals);
        generate(*m);
        ASSERT_EQ(m->phase, AiPhase::result);
        ASSERT_EQ(m->chapters.size(), count) << end;
        EXPECT_EQ(m->chapters[1].start, 180);
        // Titles start as the translated prefix and a number from 1, so the check goes through
        // tr() and holds in any language.
        EXPECT_EQ(m->titles[0], pyrane::platform::tr("chapters_prefix") + " 1");
    }
}

TEST_F(ChaptersTools, ScenesNeedAMediaClipAndFallBackToOneChapter) {
    {
        auto m = model();
        generate(*m);
        // With no clip on the timeline there is no file to scan: the dialog stays on its options
        // and the detector is not called.
        EXPECT_EQ(m->phase, AiPhase::config);
        EXPECT_TRUE(scenes.calls.empty());
    }
    place({mediaClip("a", track(), 0, 200, "/m/s.mov")});
    auto m = model();
    auto generating = m->generate();
    // While scenes are detected the chapters dialog keeps its config view and just marks itself
    // busy; it has no running phase here.
    EXPECT_TRUE(m->busy);
    EXPECT_EQ(m->phase, AiPhase::config);
    // No answer from the detector does not fail the tool. It yields one chapter from the start of
    // the timeline.
    scenes.calls.back().complete(std::nullopt);
    loop.runUntilIdle();
    EXPECT_FALSE(m->busy);
    ASSERT_EQ(m->phase, AiPhase::result);
    ASSERT_EQ(m->chapters.size(), 1u);
    EXPECT_EQ(m->chapters[0].start, 0);
}

TEST_F(ChaptersTools, EditedTitlesAreOneLineEach) {
    place({mediaClip("a", track(), 0, 630, "/m/long.mov")});
    auto m = model();
    m->choose(detail::ChSource::intervals);
    generate(*m);
    m->titles[0] = "   ";
    m->titles[1] = "Intro\nand\r\tmore\x7f";
    const auto edited = m->edited();
    EXPECT_EQ(edited[0].title, "");
    // The line feed, the carriage return and the tab each become a space, hence the two spaces
    // before "more", and the control character at the end is gone. A title made of blanks becomes
    // empty.
    EXPECT_EQ(edited[1].title, "Intro and  more");
    files.save = (dir / "list").string();
    auto exporting = m->exportList();
    waitFor(exporting);
    EXPECT_EQ(m->phase, AiPhase::done);
    // The chosen name had no extension, so the file is written under the name with ".txt" added,
    // and the test has to look there.
    const auto text = talvo::ui::editor::withTxtExtension(*files.save);
    std::ifstream in(text);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    // A line break left in a title would show up here as an extra line.
    EXPECT_EQ(lines.size(), m->chapters.size());
    // The second chapter starts at 180 s, written as minutes and seconds.
    EXPECT_EQ(lines[1], "3:00 Intro and  more");
    // The export moved the model to done; the phase is set back so that marking can be tried with
    // the same edited titles.
    m->phase = AiPhase::result;
    m->mark();
    EXPECT_EQ((*timeline.current().guides)[0]->label, "");
}

TEST_F(ChaptersTools, ExportNamesAndFailures) {
    // An existing ".TXT" is accepted in any case and left as typed. Another extension is kept and
    // ".txt" goes after it, so "list.md" becomes "list.md.txt".
    EXPECT_EQ(withTxtExtension("/a/list.TXT"), "/a/list.TXT");
    EXPECT_EQ(withTxtExtension("/a/list"), "/a/list.txt");
    EXPECT_EQ(withTxtExtension("/a/list.md"), "/a/list.md.txt");
    // No chapters: an empty file.
    {
        auto m = model();
        // Set by hand, as an export starts from a result; the chapter list stays empty.
        m->phase = AiPhase::result;
        files.save = (dir / "none.txt").string();
        auto exporting = m->exportList();
        waitFor(exporting);
        EXPECT_EQ(m->phase, AiPhase::done);
        EXPECT_TRUE(fs::exists(dir / "none.txt"));
        EXPECT_EQ(fs::file_size(dir / "none.txt"), 0u);
        ASSERT_EQ(files.saves.size(), 1u);
        EXPECT_EQ(files.saves[0].proposedName, "chapters.txt");
    }
    // A missing folder, then a read-only one: a message, and the chapters stay.
    fs::create_directories(dir / "ro");
    ::chmod((dir / "ro").c_str(), 0555);
    for (auto target : {dir / "missing" / "c.txt", dir / "ro" / "c.txt"}) {
        if (::geteuid() == 0 && target.parent_path() == dir / "ro") continue;  // root writes anyway
        auto m = model();
        m->phase = AiPhase::result;
        m->chapters = {{0, "A"}};
        m->titles = {"A"};
        // Emptied for each target, so the check below also proves that exactly one message was
        // shown.
        messages.shown.clear();
        files.save = target.string();
        auto exporting = m->exportList();
        waitFor(exporting);
        // The phase stays at result, so the user can pick another place without generating again.
        EXPECT_EQ(m->phase, AiPhase::result) << target;
        EXPECT_EQ(messages.shown, std::vector<std::string>{pyrane::platform::tr("chapters_export_failed")}) << target;
    }
}

TEST_F(ChaptersTools, EmbedReportsAndCloses) {
    place({mediaClip("a", track(), 0, 630, "/m/long.mov")});
    auto m = model();
    m->choose(detail::ChSource::intervals);
    generate(*m);
    files.open = std::string("/m/missing.mkv");
    auto failing = m->embed();
    // The picker's answer has to pass through the loop before the embedding is asked for; without
    // this the list of calls would still be empty.
    loop.runUntilIdle();
    embeds.calls.back().complete(false);
    loop.runUntilIdle();
    // A failed embedding keeps the result, which is why embed() can be called again right away on
    // the same chapters.
    EXPECT_EQ(m->phase, AiPhase::result);
    EXPECT_EQ(messages.shown.back(), pyrane::platform::tr("chapters_embed_failed"));
    // The picker still holds the same file, so this is a plain second try that succeeds.
    auto embedding = m->embed();
    loop.runUntilIdle();
    embeds.calls.back().complete(true);
    loop.runUntilIdle();
    EXPECT_EQ(m->phase, AiPhase::done);
    EXPECT_EQ(messages.shown.back(), pyrane::platform::tr("chapters_embed_done"));
}

}  // namespace
