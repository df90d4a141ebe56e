// The transcript lists' rules and the clip transcript's state over the real timeline and
// transcript holders, with the transcription scripted so a test answers it when it likes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "media_clip_fixture.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/dialogs/transcript/clip_transcript_dialog_model.hpp"
#include "ui/widget/editor/dialogs/editor_dialog_model.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_dialog_model.hpp"

namespace {

using namespace talvo::ui::editor;
namespace be = talvo::bloc::editor;
namespace tl = talvo::bloc::editor::timeline;
namespace ai = talvo::service::ai;
using pyrane::core::Completer;
using talvo::testing::mediaClip;

// Used as input only. NaN does not compare equal to itself, so the expected results are written as
// nullopt or as ordinary values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TranscriptRows, StartTextAndSeekFrame) {
    struct Case {
        double start, rate;
        const char* shown;
        std::optional<std::int64_t> frame;
    };
    // The text and the frame are rounded separately from the same start. 61.6 s shows as 01:02
    // because the seconds round to 62, while the frame is 61.6 * 25 = 1540, not 62 * 25. A start
    // that is not finite still shows 00:00 but has no frame to seek to, whereas -3 s is an
    // ordinary number and is held at frame 0.
    const Case cases[] = {
        {61.6, 25, "01:02", 1540},
        {61.6, 0, "01:02", 1540},     // no rate yet: as 25
        {61.6, -30, "01:02", 1540},
        {61.6, kNaN, "01:02", 1540},
        {2, 29.97, "00:02", 60},      // 59.94 rounds up
        {0.02, 25, "00:00", 1},       // half a frame rounds away from zero
        {kNaN, 25, "00:00", std::nullopt},
        {kInf, 25, "00:00", std::nullopt},
        {-kInf, 25, "00:00", std::nullopt},
        {-3, 25, "00:00", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatTimecode(c.start), c.shown) << c.start;
        EXPECT_EQ(segmentSeekFrame(c.start, c.rate), c.frame) << c.start << " at " << c.rate;
    }
}

TEST(TranscriptRows, SpeakerIsANumberOnlyWhenTheWholeTextIsOne) {
    // A text that parses whole as an integer is a zero-based index and is shown one higher, with
    // blanks around it ignored for the parse. Other text comes back unchanged, blanks included.
    // The largest 64-bit value is left as it is because adding one would overflow, and a leading
    // plus sign does not count as a number.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "1"},
        {" 2\t", "3"},
        {"-1", "0"},
        {"Anna", "Anna"},
        {"99999999999999999999", "99999999999999999999"},
        {"9223372036854775807", "9223372036854775807"},  // one more would not be a number
        {"1.5", "1.5"},
        {"12a", "12a"},
        {"+3", "+3"},
        {"", ""},
        {"   ", "   "},
        {"SPEAKER_01", "SPEAKER_01"},
    };
    for (const auto& [speaker, shown] : cases) EXPECT_EQ(speakerArgument(speaker), shown) << '"' << speaker << '"';
}

TEST(TranscriptRows, ListGeometry) {
    TranscriptListGeometry g{.count = 10000, .width = 480, .deletable = true};
    EXPECT_EQ(g.contentHeight(), 10000 * kTranscriptRowHeight);
    EXPECT_EQ(g.rowAt(0, 0), 0u);
    EXPECT_EQ(g.rowAt(kTranscriptRowHeight - 0.5, 0), 0u);
    // rowAt takes the pointer's y within the list's view and then the scroll offset, and divides
    // their sum by the row height. One pixel below an offset of 9998 rows is still row 9998, while
    // two rows below it is row 10000, which equals the count and so is no row.
    EXPECT_EQ(g.rowAt(1, kTranscriptRowHeight * 9998), 9998u);
    EXPECT_EQ(g.rowAt(kTranscriptRowHeight * 2, kTranscriptRowHeight * 9998), std::nullopt);  // past the last row
    EXPECT_EQ(g.rowAt(-1, 0), std::nullopt);
    EXPECT_EQ(g.rowAt(kNaN, 0), std::nullopt);
    EXPECT_EQ(TranscriptListGeometry::firstVisible(kTranscriptRowHeight * 3.5), 3u);
    // A negative offset is held at row 0 so that the result can serve as an index.
    EXPECT_EQ(TranscriptListGeometry::firstVisible(-10), 0u);
    EXPECT_EQ(g.maxOffset(440), 10000 * kTranscriptRowHeight - 440);
    // Two rows are shorter than the 440 view, so the difference would be negative and the largest
    // offset is held at 0.
    EXPECT_EQ((TranscriptListGeometry{.count = 2}).maxOffset(440), 0);
    // The delete glyph sits at the row's end, centred in its height; the text beside it is a click.
    const double middle = kTranscriptRowHeight * 1.5;
    // This is the centre of the glyph: in from the row's right edge by the padding and half the
    // glyph's size. Paired with the middle of row 1 it must hit whatever the constants are.
    const double glyph = 480 - kTranscriptRowPad - kTranscriptDeleteSize / 2;
    EXPECT_TRUE(g.onDelete(glyph, middle, 0));
    EXPECT_FALSE(g.onDelete(200, middle, 0));
    EXPECT_FALSE(g.onDelete(glyph, kTranscriptRowHeight * 2 + 1, 0));  // the row's top edge, above the glyph
    // The position is the one that hit above; only deletable is left at its default, so without
    // that flag a row has no delete area.
    EXPECT_FALSE((TranscriptListGeometry{.count = 3, .width = 480}).onDelete(glyph, middle, 0));
}

be::TranscriptSegment segment(double start, double end, std::string text, std::optional<std::string> speaker = {}) {
    be::TranscriptSegment s;
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    s.speaker = std::move(speaker);
    return s;
}

// The loop and its scope are declared before the holders because members are built in this order
// and destroyed in reverse, so the holders go while the loop they were given still exists.
struct Holders : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    be::TimelineCubit timeline{nullptr, loop};
    be::SubtitlesCubit subtitles{loop};
    be::TranscriptCubit transcript{loop};
    be::MediaTranscriptsCubit stored{loop};

    // The id of the first track of a new timeline, so the clips the tests place belong to a track
    // that exists.
    std::string track() const { return (*timeline.current().tracks)[0]->id; }
    // Puts the given clips on the timeline as the starting state. The commit may itself leave an
    // undo step, so the snapshots are dropped and undoDepth() afterwards counts only what the test
    // does.
    void place(std::vector<tl::TimelineClip> clips) {
        std::vector<tl::Ptr<tl::TimelineClip>> out;
        for (auto& c : clips) out.push_back(tl::share(std::move(c)));
        timeline.commit(tl::makeList(std::move(out)), {.clearSelection = true});
        timeline.forgetSnapshots();
    }
    // The latest end among the clips, or 0 for an empty timeline. When media is cut and the rest
    // ripples, this falls by the length of the cut.
    double end() const {
        double e = 0;
        for (const auto& c : *timeline.current().clips) e = std::max(e, c->start + c->duration);
        return e;
    }
    // Needs a transcript to have been set, since the state is dereferenced without a check.
    std::vector<double> starts() const {
        std::vector<double> out;
        for (const auto& s : *transcript.state()) out.push_back(s.start);
        return out;
    }
};

using TranscriptDelete = Holders;

TEST_F(TranscriptDelete, TheFirstOfThreeRipplesTheOthersEarlier) {
    place({mediaClip("a", track(), 0, 9, "/m/talk.mov")});
    transcript.setSegments({segment(0, 2, "one"), segment(3, 5, "two"), segment(6, 8, "three")});
    const auto shown = *transcript.state();
    // Deleting 0 to 2 s removes two seconds of media, so the end moves from 9 to 7 and the other
    // segments move from 3 and 6 to 1 and 4. The cut and the ripple together make one undo step.
    EXPECT_TRUE(deleteShownSegment(timeline, transcript, 0, shown[0]));
    EXPECT_NEAR(end(), 7, 1e-9);
    EXPECT_EQ(starts(), (std::vector<double>{1, 4}));
    EXPECT_EQ(timeline.undoDepth(), 1u);
    // Undo brings the media back; the transcript stays as the delete left it.
    timeline.undo();
    EXPECT_NEAR(end(), 9, 1e-9);
    EXPECT_EQ(starts(), (std::vector<double>{1, 4}));
}

TEST_F(TranscriptDelete, OnlyTheSegmentTheRowShowed) {
    place({mediaClip("a", track(), 0, 9, "/m/talk.mov")});
    transcript.setSegments({segment(0, 2, "one"), segment(3, 5, "two"), segment(6, 8, "three")});
    const auto drawn = *transcript.state();
    // The list changed after the rows were drawn: row 0 no longer holds "one", and row 2 is gone.
    transcript.removeAt(0);
    EXPECT_FALSE(deleteShownSegment(timeline, transcript, 0, drawn[0]));
    EXPECT_FALSE(deleteShownSegment(timeline, transcript, 2, drawn[2]));
    // The segment "two" is still in the list, but row 99 is not. Index and content both have to
    // match; the delete does not go looking for the segment elsewhere.
    EXPECT_FALSE(deleteShownSegment(timeline, transcript, 99, drawn[1]));
    EXPECT_EQ(transcript.state()->size(), 2u);
    // A refused delete must leave no undo step, or the next undo would appear to do nothing.
    EXPECT_EQ(timeline.undoDepth(), 0u);
    EXPECT_NEAR(end(), 9, 1e-9);
}

TEST_F(TranscriptDelete, LockedMediaStaysAndTheSegmentGoes) {
    place({mediaClip("a", track(), 0, 9, "/m/talk.mov")});
    timeline.toggleLock(track());
    // Locking may leave an undo step too, so the history is cleared again before the delete.
    timeline.forgetSnapshots();
    const auto before = timeline.current().clips;
    transcript.setSegments({segment(0, 2, "one"), segment(3, 5, "two")});
    EXPECT_TRUE(deleteShownSegment(timeline, transcript, 0, (*transcript.state())[0]));
    EXPECT_EQ(timeline.current().clips, before);
    // The transcript closes up even though the media did not move: the segment that started at 3 s
    // now starts at 3 - 2 = 1 s.
    EXPECT_EQ(starts(), (std::vector<double>{1}));
}

TEST_F(TranscriptDelete, ASegmentWithoutProperTimesLeavesTheTimeline) {
    place({mediaClip("a", track(), 0, 9, "/m/talk.mov")});
    // A start that is not a number still names its row: the segment goes, the media stays.
    transcript.setSegments({segment(kNaN, 2, "lost"), segment(3, 5, "two")});
    const auto drawn = *transcript.state();
    // A plain comparison of the starts would refuse this row, since NaN is not equal to itself, so
    // the match between the row and the list has to allow for it.
    EXPECT_TRUE(deleteShownSegment(timeline, transcript, 0, drawn[0]));
    EXPECT_NEAR(end(), 9, 1e-9);
    // The segment's length cannot be worked out, so there is no range to cut, and the timeline
    // gets neither an edit nor an undo step.
    EXPECT_EQ(timeline.undoDepth(), 0u);
    ASSERT_EQ(transcript.state()->size(), 1u);
    EXPECT_EQ((*transcript.state())[0].text, "two");
}

TEST(ClipTranscriptOpens, OnlyOnAClipThatPlaysAFile) {
    tl::TimelineClip title;
    title.id = "t";
    title.trackId = "v";
    title.label = "Title";
    title.title = tl::TitleSpec{};
    // Copied from the title and then stripped of it, this clip has neither a title nor a path. It
    // shows that not being a title is not enough; there must be a file.
    tl::TimelineClip generated = title;
    generated.id = "g";
    generated.title.reset();
    auto clips = std::vector<tl::Ptr<tl::TimelineClip>>{tl::share(tl::TimelineClip(title)), tl::share(tl::TimelineClip(generated)),
                                                        tl::share(mediaClip("a", "v", 0, 4, "/m/a.mov"))};
    EXPECT_FALSE(clipForTranscript(clips, "t"));
    EXPECT_FALSE(clipForTranscript(clips, "g"));
    EXPECT_FALSE(clipForTranscript(clips, "nope"));
    EXPECT_FALSE(clipForTranscript({}, "a"));
    // An assertion rather than an expectation, because the next line dereferences the result.
    ASSERT_TRUE(clipForTranscript(clips, "a"));
    EXPECT_EQ(clipForTranscript(clips, "a")->path, "/m/a.mov");
}

// Replaces the transcription service with one that records each request and leaves it pending.
// calls, progress and jobs grow together, so one index names the same request in the three of
// them, and a test answers it by completing its job and running the loop.
struct ClipTranscript : Holders {
    talvo::ui::support::AnalysisServices services;
    std::vector<Completer<std::optional<ai::TranscribeService::Result>>> jobs;
    std::vector<std::tuple<std::string, bool, bool>> calls;
    std::vector<ai::FractionFn> progress;
    // Handed to the service when a request is made, not when it is answered, so a test has to set
    // it before calling generate().
    std::optional<std::string> failure;

    void SetUp() override {
        services.transcribe = [this](ai::TranscribeService& s, const std::string&, ai::FractionFn p,
                                     const std::string& language, bool diarize, bool best) {
            calls.emplace_back(language, diarize, best);
            progress.push_back(std::move(p));
            s.lastFailure = failure;
            jobs.emplace_back(loop);
            return jobs.back().task();
        };
    }
    // Each call builds a new model. Two models have in common only the stored transcripts and the
    // services, so what one stores the other finds by the clip's file.
    std::shared_ptr<ClipTranscriptModel> model(const tl::TimelineClip& clip) {
        return std::make_shared<ClipTranscriptModel>(stored, services, clip);
    }
    // Files the segments under the path that this fixture's clips use; a clip with another path
    // would not find them.
    void store(std::vector<be::TranscriptSegment> segments) {
        be::MediaTranscript t;
        t.path = "/m/talk.mov";
        t.language = "pl";
        t.segments = std::move(segments);
        stored.put(std::make_shared<const be::MediaTranscript>(std::move(t)));
    }
};

TEST_F(ClipTranscript, TwoClipsOfOneFileSliceApart) {
    // The file says one thing at 1-3 s and another at 11-13 s; each clip plays one of them.
    store({segment(1, 3, "first", "0"), segment(11, 13, "second", "Anna")});
    const auto early = mediaClip("a", track(), 20, 5, "/m/talk.mov", 0);
    const auto late = mediaClip("b", track(), 40, 5, "/m/talk.mov", 10);
    // The last argument of mediaClip is where in the file the clip begins. The first clip plays 0
    // to 5 s from timeline second 20, so file second 1 lands at 21. The other plays 10 to 15 s
    // from second 40, so file second 11 lands at 40 + (11 - 10) = 41.
    auto a = model(early)->slice();
    auto b = model(late)->slice();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].text, "first");
    EXPECT_DOUBLE_EQ(a[0].start, 21);
    EXPECT_EQ(b[0].text, "second");
    EXPECT_DOUBLE_EQ(b[0].start, 41);
    EXPECT_EQ(b[0].speaker, "Anna");
    // A clip over a part where nobody speaks has a transcript but an empty slice.
    const auto quiet = mediaClip("c", track(), 60, 4, "/m/talk.mov", 5);
    EXPECT_TRUE(model(quiet)->stored());
    EXPECT_TRUE(model(quiet)->slice().empty());
}

TEST_F(ClipTranscript, GenerateStoresOnlyTheFilesTranscript) {
    const auto clip = mediaClip("a", track(), 0, 5, "/m/talk.mov");
    place({clip});
    auto m = model(clip);
    EXPECT_FALSE(m->stored());
    m->language = "de";
    m->best = false;
    auto running = m->generate();
    // The loop has not run yet: generate() changes the phase and reaches the service during the
    // call itself, which is why calls[0] can be read at once.
    EXPECT_EQ(m->phase, AiPhase::running);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_tuple(std::string("de"), false, false));
    progress[0](0.25);
    EXPECT_EQ(m->progress, 0.25);
    progress[0](kNaN);
    // A fraction that is not a number clears the progress instead of keeping the last 0.25, so the
    // bar has no value to draw.
    EXPECT_EQ(m->progress, std::nullopt);
    jobs[0].complete(ai::TranscribeService::Result{"de", {segment(1, 2, "Guten Tag")}});
    // Completing the job only makes the answer available; the model takes it up when the loop
    // runs.
    loop.runUntilIdle();
    EXPECT_EQ(m->phase, AiPhase::config);
    ASSERT_TRUE(m->stored());
    EXPECT_EQ(m->stored()->language, "de");
    // The name stored with the transcript follows from best having been turned off above.
    EXPECT_EQ(m->stored()->model, "standard");
    EXPECT_EQ(m->slice().size(), 1u);
    EXPECT_TRUE(subtitles.cues().empty());
    // The result belongs to the file alone, so neither the subtitles nor the timeline's own
    // transcript may change. That transcript may be unset or empty here, and both count as
    // untouched.
    EXPECT_TRUE(!transcript.state() || transcript.state()->empty());
}

TEST_F(ClipTranscript, AFailureKeepsTheOptionsForRetry) {
    const auto clip = mediaClip("a", track(), 0, 5, "/m/talk.mov");
    auto m = model(clip);
    m->language = "pl";
    m->diarize = true;
    failure = "no_audio";
    auto running = m->generate();
    // An empty result is how the service reports a failure; the reason was left in lastFailure
    // when the request was made.
    jobs[0].complete(std::nullopt);
    loop.runUntilIdle();
    EXPECT_EQ(m->phase, AiPhase::failed);
    // The text key is built from the reason, here transcribe_failed_ followed by no_audio.
    EXPECT_EQ(m->failureKey(), "transcribe_failed_no_audio");
    m->retry();
    EXPECT_EQ(m->phase, AiPhase::config);
    EXPECT_EQ(m->language, "pl");
    EXPECT_TRUE(m->diarize);
    // The test did not set best, so this also pins down that it starts out true.
    EXPECT_TRUE(m->best);
    // A second generate asks with the same options.
    failure.reset();
    auto again = m->generate();
    ASSERT_EQ(calls.size(), 2u);
    // Compares language, diarize and best in one go: both requests must be pl, true, true.
    EXPECT_EQ(calls[1], calls[0]);
}

TEST_F(ClipTranscript, AnAnswerAfterTheCloseIsDropped) {
    const auto clip = mediaClip("a", track(), 0, 5, "/m/talk.mov");
    auto m = model(clip);
    int changes = 0;
    m->onChange = [&] { ++changes; };
    auto running = m->generate();
    // Taken after generate(), because starting the job may itself report a change; only calls
    // after the close are of interest.
    const int before = changes;
    m->close();
    // The service may still hold this callback after the close, so calling it has to be harmless
    // and must not reach onChange.
    progress[0](0.5);
    jobs[0].complete(ai::TranscribeService::Result{"en", {segment(1, 2, "late")}});
    loop.runUntilIdle();
    EXPECT_EQ(changes, before);
    EXPECT_FALSE(m->stored());
    // The phase stays where the close found it, because a closed model takes up neither progress
    // nor the answer.
    EXPECT_EQ(m->phase, AiPhase::running);
}

}  // namespace
