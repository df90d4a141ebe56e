// The transcript review holder against the loopback fake and the real timeline and transcript
// holders: runs, cancels and failures, per-category actions, and findings applied back to front.
#include <gtest/gtest.h>

#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_review_cubit.hpp"
#include "service/account/backend_config.hpp"
#include "tests/support/backend_pump.hpp"
#include "tests/support/fake_backend.hpp"

using namespace std::chrono_literals;
using namespace talvo::bloc::editor;
using fake_backend::FakeBackend;
using fake_backend::Step;
using talvo::json::Json;
namespace tl = talvo::bloc::editor::timeline;

namespace {

// A hundred one-second words "w0".."w99" from source 0.
MediaTranscriptPtr hundredWords(const std::string& path) {
    MediaTranscript t;
    t.path = path;
    TranscriptSegment s;
    s.start = 0;
    s.end = 100;
    for (int i = 0; i < 100; ++i) {
        // Word i runs from second i to i + 1, so an index is also a start time. The tests below
        // rely on this when they compare word numbers with seconds.
        s.words.push_back({double(i), double(i + 1), "w" + std::to_string(i)});
        s.text += (i ? " w" : "w") + std::to_string(i);
    }
    t.segments.push_back(std::move(s));
    // The transcript is shared as const; a test that wants different words copies it and puts a
    // new one.
    return std::make_shared<const MediaTranscript>(std::move(t));
}

// `to` is inclusive: a hit from 20 to 21 covers two words and so the seconds 20 to 22.
Json hit(int from, int to, const char* category, const char* action, const char* quote = "") {
    return Json{{"start_word", from}, {"end_word", to}, {"category", category}, {"action", action}, {"quote", quote}};
}

// Connects the review holder to a real timeline and real transcripts, with one 100-second clip
// whose path matches the transcript of a hundred words. The two holders behind pointers are built
// in the constructor body, after the environment names the fake. `review` refers to `edit` and
// both refer to `timeline`, so the declaration order also gives a valid order of destruction.
struct ReviewHolder : ::testing::Test {
    pyrane::core::VirtualEventLoop vloop;
    pyrane::core::ScopedLoop scoped{vloop};
    FakeBackend backend;
    TimelineCubit timeline{nullptr, vloop};
    MediaTranscriptsCubit transcripts{vloop};
    std::unique_ptr<TranscriptEditCubit> edit;
    std::unique_ptr<TranscriptReviewCubit> review;

    ReviewHolder() {
        setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
        edit = std::make_unique<TranscriptEditCubit>(timeline, transcripts, vloop);
        review = std::make_unique<TranscriptReviewCubit>(*edit, timeline);
        tl::TimelineClip clip;
        clip.id = "c1";
        clip.trackId = "v1";
        clip.path = "/a";
        clip.start = 0;
        clip.duration = 100;
        timeline.commit(tl::makeList(std::vector<tl::Ptr<tl::TimelineClip>>{tl::share(std::move(clip))}),
                        {.clearSelection = true});
        timeline.forgetSnapshots();
        transcripts.put(hundredWords("/a"));
        // Runs what the commit and the new transcript have scheduled, so that tests start from a
        // settled state.
        vloop.runUntilIdle();
    }
    ~ReviewHolder() override {
        // Closing goes from the dependent holder to the one it depends on: review, then edit, then
        // timeline.
        review->close();
        edit->close();
        timeline.close();
        unsetenv("TALVO_BACKEND_URL");
    }
    // Scripts a whole job: the start request returns the id "r", polls then get the steps in
    // `before` one by one, and the last poll gets the completed answer with the hits.
    void answers(std::vector<Json> hits, std::vector<Step> before = {}) {
        backend.script("POST", "/ai/transcript/review", {Step{200, R"({"job_id":"r"})"}});
        before.push_back(Step{200, Json{{"status", "completed"}, {"data", {{"hits", hits}}}}.dump()});
        backend.script("GET", "/ai/jobs/r", before);
    }
    // A failing ASSERT leaves only this helper, not the calling test, which then goes on with its
    // own checks.
    void runToEnd() {
        auto task = review->run();
        ASSERT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return task.done(); }));
        vloop.runUntilIdle();
    }
    const TranscriptReviewState& s() const { return review->state(); }
    std::size_t edits() const { return timeline.current().transcriptEdits->size(); }
};

TEST_F(ReviewHolder, AcceptAllAppliesBackToFront) {
    answers({hit(10, 12, "profanity", "cut"), hit(40, 41, "disfluency", "cut"), hit(70, 75, "profanity", "cut")},
            {Step{200, R"({"status":"running","progress":0.4,"stage":"reading"})"}});
    // Records every reported state, because the progress of the running job is gone from the final
    // one. It is declared before the subscription that writes to it.
    std::vector<TranscriptReviewState> seen;
    auto sub = review->listen([&](const TranscriptReviewState& st) { seen.push_back(st); });
    runToEnd();
    EXPECT_EQ(s().phase, ReviewPhase::results);
    EXPECT_EQ(s().progress, 1.0);
    ASSERT_EQ(s().hits.size(), 3u);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& st) { return st.stage == "reading" && st.progress == 0.4; }));
    // The first log entry is the request that started the job. The test changed no setting, so the
    // categories and strength checked here are the defaults.
    auto body = Json::parse(backend.log()[0].body);
    EXPECT_EQ(body["categories"], Json::parse(R"(["profanity","disfluency"])"));
    EXPECT_EQ(body["strength"], "moderate");
    EXPECT_EQ(body["segments"].size(), 3u);  // 40 + 40 + 20 words
    // The second line starts with word 40 and not 0: indices run on across lines, so a hit's word
    // numbers apply to the whole transcript.
    EXPECT_EQ(body["segments"][1]["words"][0], Json::parse(R"({"i":40,"t":"w40"})"));

    // Sets a focus so that the check further down can show that accepting clears it.
    review->focus(s().hits[0].id);
    review->acceptAllPending();
    vloop.runUntilIdle();
    EXPECT_EQ(edits(), 3u);
    // Taking the latest finding first means a cut does not move the earlier ones, which are still
    // to be applied.
    const auto& first = *timeline.current().transcriptEdits->front();
    EXPECT_EQ(first.srcStart, 70);  // the last finding went first
    EXPECT_TRUE(s().pending().empty());
    EXPECT_FALSE(s().focused);
    for (const auto& h : s().hits) EXPECT_EQ(h.status, ReviewStatus::accepted);
}

TEST_F(ReviewHolder, CategoryActionsMuteAndMark) {
    // The choice is made before the run, so it must override the "cut" that the answer carries for
    // profanity.
    review->setCategoryAction(ReviewCategory::profanity, ReviewAction::mute);
    answers({hit(10, 12, "profanity", "cut"), hit(20, 21, "disfluency", "cut", "um uh"),
             hit(30, 31, "disfluency", "cut")});
    runToEnd();
    ASSERT_EQ(s().hits.size(), 3u);
    EXPECT_EQ(s().hits[0].action, ReviewAction::mute);
    EXPECT_EQ(s().hits[1].action, ReviewAction::cut);

    // Rejected before the category changes, so that the change can be shown to reach pending
    // findings only.
    review->reject(s().hits[2].id);
    review->setCategoryAction(ReviewCategory::disfluency, ReviewAction::mark);
    EXPECT_EQ(s().hits[1].action, ReviewAction::mark);
    EXPECT_EQ(s().hits[2].action, ReviewAction::cut);  // no longer pending: unchanged

    // Muting part of a clip splits it, so the number of clips has to grow although no transcript
    // edit is added.
    auto clipsBefore = timeline.current().clips->size();
    review->accept(s().hits[0].id);
    vloop.runUntilIdle();
    EXPECT_EQ(edits(), 0u);  // a mute is no transcript edit
    EXPECT_GT(timeline.current().clips->size(), clipsBefore);
    EXPECT_EQ(s().hits[0].status, ReviewStatus::accepted);

    review->accept(s().hits[1].id);
    vloop.runUntilIdle();
    // The marker takes its label from the hit's quote, and words 20 and 21 become the range from
    // 20 to 22.
    const auto& markers = *timeline.current().rangeMarkers;
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers.front()->kind, "review");
    EXPECT_EQ(markers.front()->label, "um uh");
    EXPECT_EQ(markers.front()->start, 20);
    EXPECT_EQ(markers.front()->end, 22);
}

TEST_F(ReviewHolder, NothingToReviewSendsNothing) {
    review->toggleCategory(ReviewCategory::profanity);
    review->toggleCategory(ReviewCategory::disfluency);
    ASSERT_TRUE(s().categories.empty());
    // With no category chosen the task is done at once, without any pumping.
    auto task = review->run();
    EXPECT_TRUE(task.done());
    EXPECT_EQ(s().phase, ReviewPhase::setup);
    // Choosing a category again means that the next run can be stopped only by the blank words.
    review->toggleCategory(ReviewCategory::algoRisk);
    // A transcript whose words are all blank gives no line.
    MediaTranscript blank = *hundredWords("/a");
    for (auto& w : blank.segments[0].words) w.text = " ";
    transcripts.put(std::make_shared<const MediaTranscript>(std::move(blank)));
    vloop.runUntilIdle();
    auto none = review->run();
    EXPECT_TRUE(none.done());
    EXPECT_EQ(s().phase, ReviewPhase::setup);
    EXPECT_TRUE(backend.log().empty());
}

TEST_F(ReviewHolder, CancelAndFailure) {
    backend.script("POST", "/ai/transcript/review", {Step{200, R"({"job_id":"r"})"}});
    // The job reports "running" at every poll, so nothing but the cancel can end this run.
    backend.script("GET", "/ai/jobs/r", {Step{200, R"({"status":"running"})"}});
    backend.script("POST", "/ai/jobs/r/cancel", {Step{200, "{}"}});
    auto task = review->run();
    EXPECT_EQ(s().phase, ReviewPhase::running);
    // A poll shows that the job id has arrived, so the cancel has a job to name at the backend.
    ASSERT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return backend.count("GET", "/ai/jobs/r") >= 1; }));
    review->cancel();
    ASSERT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return task.done(); }));
    EXPECT_EQ(s().phase, ReviewPhase::setup);
    // A cancelled run returns to setup like a failed one, but without the failure flag.
    EXPECT_FALSE(s().failed);
    EXPECT_EQ(backend.count("POST", "/ai/jobs/r/cancel"), 1u);

    backend.script("GET", "/ai/jobs/r", {Step{200, R"({"status":"failed","error":"model"})"}});
    runToEnd();
    EXPECT_EQ(s().phase, ReviewPhase::setup);
    EXPECT_TRUE(s().failed);
    // An answer that does not read is a failure too.
    backend.script("GET", "/ai/jobs/r", {Step{200, R"({"status":"completed","data":{"hits":[{"start_word":"1"}]}})"}});
    runToEnd();
    EXPECT_TRUE(s().failed);
}

// The reset comes right after the start, while the job goes on at the fake. Its progress, stage
// and hits still arrive and must leave the state as the reset made it.
TEST_F(ReviewHolder, AResetRunsReportsAreIgnored) {
    answers({hit(1, 2, "profanity", "mark")}, {Step{200, R"({"status":"running","progress":0.7,"stage":"late"})"}});
    auto task = review->run();
    review->reset();
    // The old task is pumped to its end, so its late reports have had their chance before the
    // state is checked.
    ASSERT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return task.done(); }));
    vloop.runUntilIdle();
    EXPECT_EQ(s().phase, ReviewPhase::setup);
    EXPECT_EQ(s().progress, 0);
    EXPECT_EQ(s().stage, "");
    EXPECT_TRUE(s().hits.empty());
}

// The transcript ends at word 99, so a hit at 150 stays in the list but accepting it changes
// nothing, and it remains pending.
TEST_F(ReviewHolder, HitsOutOfRangeDoNothing) {
    answers({hit(150, 160, "profanity", "cut"), hit(5, 5, "profanity", "mark")});
    runToEnd();
    ASSERT_EQ(s().hits.size(), 2u);
    review->accept(s().hits[0].id);
    EXPECT_EQ(s().hits[0].status, ReviewStatus::pending);
    // A hit from 5 to 5 covers exactly one word, which confirms that both ends are inclusive.
    EXPECT_EQ(s().hitAt(5)->id, s().hits[1].id);
    EXPECT_FALSE(s().hitAt(7));
    // Rejecting needs no place on the timeline, so it also settles the hit that could not be
    // accepted.
    review->rejectAll();
    EXPECT_TRUE(s().pending().empty());
    EXPECT_EQ(edits(), 0u);
}

}  // namespace
