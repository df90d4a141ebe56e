// The plan runner's steps over the loopback backend: transcription reuse, silences by the backend
// and locally, highlights, chapters, and the cut plan with its guards.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "bloc/editor/auto_chapters.hpp"
#include "pyrane/core/errors.hpp"

#include "ai_plan_fixture.hpp"

namespace ai_plan_test {
namespace {

// A run closes with exactly one ending on either early exit, whether there is nothing to work on
// or the token is already cancelled.
TEST_F(RunnerTest, EndsOnceWithoutVideoAndAfterAnEarlyCancel) {
    run(AiPlan{{AiTask::transcribe}});
    EXPECT_EQ(keys(), std::vector<std::string>{"ai_no_video"});
    EXPECT_EQ(endings(), 1);

    // The fixture collects lines and progress across runs, so both are emptied before the second
    // run is counted.
    lines.clear();
    progress.clear();
    setClips({clipOf("c1", makeFile("a.wav"), 0, 5)});
    token.cancel();
    run(AiPlan{{AiTask::transcribe, AiTask::chapters}});
    EXPECT_EQ(keys(), std::vector<std::string>{"ai_cancelled"});
    EXPECT_FALSE(lines[0].ok);
    EXPECT_EQ(endings(), 1);
    // The cancel is seen before the first step, so not even an upload goes out.
    EXPECT_EQ(backend.log().size(), 0u);
}

TEST_F(RunnerTest, StepsStartAtTheirShareAndOneFileIsTranscribedOnce) {
    const auto file = makeFile("talk.wav");
    // Two clips of one file: the first plays source 0..4 at 0 s, the second source 10..14 at 4 s.
    // One transcription of the file has to serve both.
    setClips({clipOf("c1", file, 0, 4, 0), clipOf("c2", file, 4, 4, 10)});
    uploads();
    job("/ai/transcribe", "t",
        Json{{"segments", Json::array({Json{{"start", 1}, {"end", 2}, {"text", "hello there"}},
                                       Json{{"start", 11}, {"end", 12}, {"text", "second part"}}})},
             {"language", "en"}, {"model", "x"}});
    job("/ai/highlights", "h", Json{{"moments", Json::array({Json{{"start", 1}, {"end", 2}, {"reason", "fun"}}})}});
    holders.timeline->setRangeMarkers({});
    run(AiPlan{{AiTask::transcribe, AiTask::highlights, AiTask::chapters}});

    std::vector<std::pair<double, std::string>> starts;
    // Steps also report progress of their own, so only the entries that carry a goal label are
    // picked out; these mark where a step starts.
    for (const auto& p : progress)
        if (p.second.starts_with("ai_goal_")) starts.push_back(p);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].first, 0.0);
    EXPECT_EQ(starts[0].second, "ai_goal_transcribe");
    // With three tasks a step owns a third of the bar, and step i starts at i / 3.
    EXPECT_DOUBLE_EQ(starts[1].first, 1.0 / 3);
    EXPECT_EQ(starts[1].second, "ai_goal_highlights");
    EXPECT_DOUBLE_EQ(starts[2].first, 2.0 / 3);
    EXPECT_EQ(starts[2].second, "ai_goal_chapters");
    EXPECT_EQ(endings(), 1);
    EXPECT_EQ(progress.back().first, 1.0);
    // The closing report is a full bar with an empty label.
    EXPECT_EQ(progress.back().second, "");

    EXPECT_EQ(backend.count("POST", "/ai/transcribe"), 1u);
    EXPECT_EQ(backend.count("POST", "/video/upload"), 1u);
    // The highlights step finds the file's transcript held and says "cached"; the chapters step
    // works from the timeline's transcript and adds no transcription line at all.
    EXPECT_EQ(keys(), (std::vector<std::string>{"ai_step_transcribe_running", "ai_step_transcribe_done",
                                                "ai_step_transcribe_cached", "ai_step_highlights_done",
                                                "ai_step_chapters_done"}));
    // Both clips' parts of the file, in programme time.
    const auto& segments = *holders.transcript->state();
    ASSERT_EQ(segments.size(), 2u);
    // The segment at source 1 stays at 1 s in the first clip. The one at source 11 is 1 s into the
    // second clip, so it lands at 4 + 1 = 5 s.
    EXPECT_DOUBLE_EQ(segments[0].start, 1);
    EXPECT_DOUBLE_EQ(segments[1].start, 5);
    ASSERT_EQ(holders.timeline->current().rangeMarkers->size(), 1u);
    // The marker's label is the reason the backend gave for the moment.
    EXPECT_EQ(holders.timeline->current().rangeMarkers->at(0)->label, "fun");
    EXPECT_FALSE(holders.timeline->current().guides->empty());
    // The highlight request names the frames it has: none here.
    EXPECT_NE(lastBody("/ai/highlights").find("\"frames\":[]"), std::string::npos);
    // Undo per step: one cue step for the transcription, none for highlights and chapters' markers.
    EXPECT_TRUE(holders.subtitles->canUndo());
    // After this single undo nothing may be left, which shows that the later steps pushed no cue
    // step.
    holders.subtitles->undo();
    EXPECT_FALSE(holders.subtitles->canUndo());
    EXPECT_EQ(leftFrameFolders(), 0u);

    // The silence step sends the file the transcription already uploaded.
    lines.clear();
    // A second run over the same holders: the upload count stays at 1 across both runs, and the
    // silence request carries the id from the first upload.
    job("/ai/silence", "s", Json{{"ranges", Json::array()}});
    run(AiPlan{{AiTask::silence}});
    EXPECT_EQ(keys(), std::vector<std::string>{"ai_step_silence_none"});
    EXPECT_EQ(backend.count("POST", "/video/upload"), 1u);
    EXPECT_EQ(Json::parse(lastBody("/ai/silence")).at("video_id"), "v1");
}

TEST_F(RunnerTest, ChaptersReuseTheTimelineTranscriptWithoutAJob) {
    setClips({clipOf("c1", makeFile("a.wav"), 0, 60)});
    // Set on the timeline's transcript alone, with no transcript held for the file itself. That is
    // enough for chapters, so the backend log stays empty.
    holders.transcript->setSegments({seg(0, 5, "Intro words here"), seg(30, 35, "Later words")});
    run(AiPlan{{AiTask::chapters}});
    EXPECT_EQ(backend.log().size(), 0u);
    EXPECT_EQ(keys(), std::vector<std::string>{"ai_step_chapters_done"});
    ASSERT_FALSE(holders.timeline->current().guides->empty());
    EXPECT_DOUBLE_EQ(holders.timeline->current().guides->at(0)->position, 0);
    EXPECT_FALSE(holders.subtitles->canUndo());
}

TEST_F(RunnerTest, ChaptersWithoutATranscriptLeaveTheCuesAlone) {
    const auto file = makeFile("a.wav");
    setClips({clipOf("c1", file, 0, 600)});
    uploads();
    Json segments = Json::array();
    // The last segment runs from 585 s to 595 s, inside the clip of 600 s, so all 40 survive the
    // mapping to the timeline.
    for (int i = 0; i < 40; ++i)
        segments.push_back(Json{{"start", i * 15}, {"end", i * 15 + 10}, {"text", "words number " + std::to_string(i)}});
    job("/ai/transcribe", "t", Json{{"segments", segments}, {"language", "en"}});
    // A cue the user already has. The transcription made for chapters fills the transcript but
    // must not replace the cues, unlike a transcription the plan asks for.
    const SubtitleCue mine{.start = 1, .end = 2, .text = "mine"};
    holders.subtitles->setCues({mine});
    run(AiPlan{{AiTask::chapters}});
    EXPECT_EQ(keys(), (std::vector<std::string>{"ai_step_transcribe_running", "ai_step_transcribe_done",
                                                "ai_step_chapters_done"}));
    ASSERT_EQ(holders.subtitles->cues().size(), 1u);
    EXPECT_EQ(holders.subtitles->cues()[0].text, "mine");
    holders.subtitles->undo();  // only the test's own step
    EXPECT_FALSE(holders.subtitles->canUndo());
    ASSERT_EQ(holders.transcript->state()->size(), 40u);
    std::vector<double> starts, guides;
    // The expected positions come from running the chapter builder on the transcript the run left
    // behind, so this test does not depend on where the builder puts its breaks.
    for (const auto& c : buildChapters(*holders.transcript->state())) starts.push_back(c.start);
    for (const auto& g : *holders.timeline->current().guides) guides.push_back(g->position);
    // Without this check two empty lists would compare equal and the test would prove nothing.
    EXPECT_FALSE(starts.empty());
    EXPECT_EQ(guides, starts);
}

TEST_F(RunnerTest, AdaptiveSilenceLeavesTheChoiceToTheBackend) {
    const auto file = makeFile("a.wav");
    setClips({clipOf("c1", file, 0, 20)});
    uploads();
    job("/ai/silence", "s",
        Json{{"ranges", Json::array({Json{{"start", 5}, {"end", 7}, {"action", "cut"}, {"speed", 1}}})}});
    // Depths are compared with the one before the run, so steps from the setup don't count.
    const auto depth = holders.timeline->undoDepth();
    // Adaptive with neither an action nor a threshold set: the request must leave both fields out,
    // since sending a default would override the backend's choice per range.
    run(AiPlan{.tasks = {AiTask::silence}, .adaptive = true, .speedFactor = 3});
    EXPECT_EQ(keys(), std::vector<std::string>{"ai_step_silence_done"});
    const auto body = lastBody("/ai/silence");
    EXPECT_EQ(body.find("force_action"), std::string::npos) << body;
    EXPECT_EQ(body.find("threshold"), std::string::npos) << body;
    // However many cuts or speed changes the ranges ask for, the user takes them back with one
    // undo.
    EXPECT_EQ(holders.timeline->undoDepth(), depth + 1);
}

TEST_F(RunnerTest, RefusedBackendFallsBackToLocalSilenceDetection) {
    // 6 s of tone with a 1.5 s silent gap at 2 s.
    const auto file = makeMedia("gap.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=6",
                                            "-af", "volume=enable=between(t\\,2\\,3.5):volume=0"});
    setClips({clipOf("c1", file, 0, 6)});
    // The upload is refused, so no video id exists and the silence job can't be asked for; the
    // runner has to read the file itself.
    backend.script("POST", "/video/upload", {Step{500, "{}"}});
    const auto depth = holders.timeline->undoDepth();
    // The local detector uses the plan's own action and threshold, even though the plan is
    // adaptive.
    run(AiPlan{.tasks = {AiTask::silence}, .adaptive = true, .action = SilenceAction::cut, .threshold = 0.05});
    EXPECT_EQ(keys(), (std::vector<std::string>{"ai_upload_failed", "ai_step_silence_done"}));
    EXPECT_EQ(lines[0].args, std::vector<std::string>{"gap.wav"});
    EXPECT_EQ(holders.timeline->undoDepth(), depth + 1);
    // Adds up the pieces left after the cut. Of the gap of 1.5 s, 0.1 s stays at each end, so 1.3
    // s go and 4.7 s remain; the tolerance allows for the detector's resolution.
    double total = 0;
    for (const auto& c : *holders.timeline->current().clips) total += c->duration;
    EXPECT_NEAR(total, 6 - 1.3, 0.05);  // the gap less 0.1 s of padding at each end
}

TEST_F(RunnerTest, CancelDuringTheSilenceJobSkipsTheFallback) {
    setClips({clipOf("c1", makeFile("a.wav"), 0, 20)});
    uploads();
    backend.script("POST", "/ai/silence", {Step{200, R"({"job_id":"s"})"}});
    backend.script("GET", "/ai/jobs/s", {Step{200, R"({"status":"running","progress":0.1})"}});
    backend.script("POST", "/ai/jobs/s/cancel", {Step{200, "{}"}});
    auto task = start(AiPlan{{AiTask::silence}});
    // Waits for the first poll so that the cancel lands while the job is running, not during the
    // upload before it.
    ASSERT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return backend.count("GET", "/ai/jobs/s") >= 1; }));
    token.cancel();
    ASSERT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return task.done(); }));
    // One line and nothing more: a local detection started after the cancel would have added a
    // result of its own.
    EXPECT_EQ(keys(), std::vector<std::string>{"ai_cancelled"});
    EXPECT_EQ(endings(), 1);
}

TEST_F(RunnerTest, EveryTaskWithTheBackendUnreachable) {
    // The backend's address is replaced by a local port that nothing is expected to listen on, so
    // connections fail at once instead of answering with an error status.
    setenv("TALVO_BACKEND_URL", "http://127.0.0.1:1", 1);
    setClips({clipOf("c1", makeFile("a.wav"), 0, 10)});
    // The tasks are listed out of order on purpose. The expected lines show that the runner uses
    // its own order: transcribe, silence, highlights, chapters, montage.
    run(AiPlan{{AiTask::montage, AiTask::silence, AiTask::transcribe, AiTask::highlights, AiTask::chapters}});
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& l : lines) got.emplace_back(l.key, l.ok);
    const std::string failed = talvo::service::ai::transcribeFailureKey("upload_offline");
    // A failed transcription is not remembered, so each of the four steps that need one tries
    // again and reports again. Chapters adds no failure line of its own, while the montage ends
    // with a line that is not marked as an error.
    const std::vector<std::pair<std::string, bool>> expected{
        {"ai_step_transcribe_running", true}, {failed, false},                       // transcribe
        {"ai_upload_offline", false},         {"ai_step_silence_failed", false},     // silence
        {"ai_step_transcribe_running", true}, {failed, false},                       // highlights
        {"ai_step_highlights_failed", false},
        {"ai_step_transcribe_running", true}, {failed, false},                       // chapters
        {"ai_step_transcribe_running", true}, {failed, false},                       // montage
        {"ai_montage_nothing", true}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(endings(), 1);
    // With all steps failed, neither the timeline nor the cues may have gained an undo step.
    EXPECT_EQ(holders.timeline->undoDepth(), 0u);
    EXPECT_FALSE(holders.subtitles->canUndo());
    EXPECT_EQ(leftFrameFolders(), 0u);
}

TEST_F(RunnerTest, AFaultInOneStepIsReportedAndTheRunGoesOn) {
    setClips({clipOf("c1", makeFile("a.wav"), 0, 60)});
    // The chapters step finds its transcript here and needs no backend, so it can succeed after
    // the silence step breaks.
    holders.transcript->setSegments({seg(0, 5, "Intro words here")});
    backend.script("POST", "/video/upload", {Step{500, "{}"}});
    // A plain lambda and not a coroutine, so the exception leaves the call itself instead of being
    // stored in a task. The runner has to catch that form too. It is reached because the refused
    // upload sends the silence step to local detection.
    services.peaks = [](const std::string&) -> core::Task<talvo::media::Envelope> {
        throw std::runtime_error("envelope reader broke");
    };
    std::vector<std::string> faults;
    // The hook is shared by the whole process and the replacement refers to the local `faults`, so
    // the previous one must be back in place before this test ends.
    auto previous = core::errorHooks().onUncaughtError;
    core::errorHooks().onUncaughtError = [&](std::exception_ptr e, const std::string&) {
        faults.push_back(core::describe(e));
        return true;
    };
    run(AiPlan{{AiTask::silence, AiTask::chapters}});
    core::errorHooks().onUncaughtError = previous;
    EXPECT_EQ(faults, std::vector<std::string>{"envelope reader broke"});
    // The fault reaches the hook and not the user's lines: after the upload failure the silence
    // step adds nothing, and chapters follows.
    EXPECT_EQ(keys(), (std::vector<std::string>{"ai_upload_failed", "ai_step_chapters_done"}));
    EXPECT_EQ(endings(), 1);
}

TEST_F(RunnerTest, HighlightsNameTheFrameSessionAndKeepOtherMarkers) {
    const auto file = makeMedia("v.avi", {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=5:duration=4", "-c:v", "mjpeg"});
    setClips({clipOf("c1", file, 0, 4)});
    // Holding the transcript keeps the transcription job out, so none has to be scripted.
    hold(file, {seg(0.5, 2, "look at this")});
    // A marker of another kind, which the run must carry over while it puts in its highlights.
    holders.timeline->setRangeMarkers({timeline::RangeMarker{3, 3.5, "check", "review"}});
    // No policy sends the sampler to the sample plan, whose two times inside the clip of 4 s give
    // two frames.
    services.samplePolicy = [] {
        return core::Task<std::optional<talvo::service::ai::FrameSamplingPolicy>>::fromValue(std::nullopt);
    };
    services.samplePlan = [](double) {
        return core::Task<std::optional<std::vector<double>>>::fromValue(std::vector<double>{1, 3});
    };
    std::size_t streamed = 0;
    // Stands in for the frame upload: it counts what it is handed and answers with the session id
    // that the highlight request must then name.
    services.streamFrames = [&](std::vector<talvo::media::Frame> frames, AiCancelToken, std::function<void(double)>) {
        streamed = frames.size();
        return core::Task<std::optional<std::string>>::fromValue(std::string("fs-9"));
    };
    job("/ai/highlights", "h", Json{{"moments", Json::array({Json{{"start", 1}, {"end", 2}, {"reason", "wow"}}})}});
    run(AiPlan{{AiTask::highlights}});
    EXPECT_EQ(streamed, 2u);
    const auto body = Json::parse(lastBody("/ai/highlights"));
    EXPECT_EQ(body.at("frame_session_id"), "fs-9");
    // The pictures went out through the session, so the request's own list stays empty.
    EXPECT_EQ(body.at("frames"), Json::array());
    std::vector<std::string> kinds;
    for (const auto& m : *holders.timeline->current().rangeMarkers) kinds.push_back(m->kind + ":" + m->label);
    // Sorted because the order of the markers in the list is not part of what is tested.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"highlight:wow", "review:check"}));
    EXPECT_EQ(leftFrameFolders(), 0u);
}

TEST_F(RunnerTest, ATranscriptionFailureLineIsOneLineWithoutSecrets) {
    setClips({clipOf("c1", makeFile("a.wav"), 0, 10)});
    uploads();
    backend.script("POST", "/ai/transcribe", {Step{200, R"({"job_id":"t"})"}});
    // In this raw string the \n is a JSON escape, so parsing the answer yields an error text with
    // a real line break in it.
    backend.script("GET", "/ai/jobs/t", {Step{200, R"({"status":"failed","error":"bad\ncode Bearer abc123"})"}});
    ::testing::internal::CaptureStdout();
    run(AiPlan{{AiTask::transcribe}});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines.at(1).args, std::vector<std::string>{"a.wav"});
    EXPECT_FALSE(lines.at(1).ok);
    const auto at = out.find("[ai] transcript failed for ");
    ASSERT_NE(at, std::string::npos) << out;
    // Cuts from the prefix to the first real line break. Had the break in the error been printed
    // as it is, the piece would end before "code" and the next check would fail.
    const auto line = out.substr(at, out.find('\n', at) - at);
    EXPECT_NE(line.find("bad\\x0Acode"), std::string::npos) << line;
    EXPECT_EQ(line.find("abc123"), std::string::npos) << line;
}

// The montage over held transcripts: one clip per file, so the cut plan is the only job.
struct MontageTest : RunnerTest {
    std::string a, b;
    MontageTest() {
        a = makeFile("a.wav");
        b = makeFile("b.wav");
    }
    // Together the clips hold five segments, and decisions refer to them by their index in
    // timeline order: "one", "two" and "three" are 0 to 2, then "four" at 52 s and "five" at 80 s
    // are 3 and 4. The timeline is 100 s long.
    void twoClips() {
        setClips({clipOf("ca", a, 0, 50), clipOf("cb", b, 50, 50)});
        hold(a, {seg(1, 5, "one"), seg(10, 14, "two"), seg(20, 24, "three")});
        hold(b, {seg(2, 6, "four"), seg(30, 34, "five")});
    }
    void plan(Json result) { job("/ai/cut-plan", "m", std::move(result), "result"); }
};

TEST_F(MontageTest, DecisionsOutOfRangeAreIgnored) {
    twoClips();
    // Valid indexes run from 0 to 4, so -1 and 5 lie just outside at both ends and only the
    // decision on "two" counts.
    plan(Json{{"decisions", Json::array({Json{{"index", -1}, {"keep", false}}, Json{{"index", 5}, {"keep", false}},
                                         Json{{"index", 1}, {"keep", false}}})}});
    const auto depth = holders.timeline->undoDepth();
    run(AiPlan{{AiTask::montage}});
    EXPECT_EQ(keys(), (std::vector<std::string>{"ai_step_transcribe_cached", "ai_step_transcribe_cached",
                                                "ai_step_montage_backend", "ai_montage_applied"}));
    // The arguments are segments removed, seconds removed and segments kept: "two" takes 14 - 10 =
    // 4 s with it and leaves four.
    EXPECT_EQ(lines.back().args, (std::vector<std::string>{"1", "4", "4"}));
    EXPECT_EQ(holders.timeline->undoDepth(), depth + 1);
    const auto& kept = *holders.transcript->state();
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_DOUBLE_EQ(kept[1].start, 16);  // "three" moved back by the 4 s of "two"
    EXPECT_EQ(leftFrameFolders(), 0u);
}

TEST_F(MontageTest, ADroppedClipDropsItsSegmentsAndKeptOnesMoveByRemovedTime) {
    twoClips();
    // Dropping a clip takes its whole length, speech or not: 50 s go with three segments, and two
    // are kept.
    plan(Json{{"decisions", Json::array()}, {"drop_clips", Json::array({"ca"})}});
    run(AiPlan{{AiTask::montage}});
    ASSERT_EQ(keys().back(), "ai_montage_applied");
    EXPECT_EQ(lines.back().args, (std::vector<std::string>{"3", "50", "2"}));
    // The oracle: the kept file's transcript mapped through the edited clips.
    std::vector<TranscriptSegment> bSegments{seg(2, 6, "four"), seg(30, 34, "five")};
    // "four" and "five" should fall back from 52 s and 80 s to 2 s and 30 s. Mapping the file
    // through the clips the run left checks that the transcript and the cut agree.
    const auto expected = mapSegmentsToTimeline(bSegments, *holders.timeline->current().clips, b);
    const auto& kept = *holders.transcript->state();
    ASSERT_EQ(kept.size(), expected.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_NEAR(kept[i].start, expected[i].start, 1e-9);
        EXPECT_NEAR(kept[i].end, expected[i].end, 1e-9);
    }
}

TEST_F(MontageTest, TooMuchFailedAndCancelledPlansChangeNothing) {
    twoClips();
    // Dropping both clips would leave an empty timeline, so the plan is refused as a whole and not
    // applied in part.
    plan(Json{{"decisions", Json::array()}, {"drop_clips", Json::array({"ca", "cb"})}});
    const auto before = holders.timeline->current().clips;
    run(AiPlan{{AiTask::montage}});
    EXPECT_EQ(keys().back(), "ai_montage_too_much");
    EXPECT_FALSE(lines.back().ok);
    EXPECT_EQ(holders.timeline->current().clips, before);
    // Only the transcription's own result: all five segments, untouched by the refused plan.
    EXPECT_EQ(holders.transcript->state()->size(), 5u);

    lines.clear();
    // The transcripts are still held from the first run, so this failing request is the one thing
    // that can stop the montage.
    backend.script("POST", "/ai/cut-plan", {Step{500, "{}"}});
    run(AiPlan{{AiTask::montage}});
    EXPECT_EQ(keys().back(), "ai_montage_offline");
    EXPECT_EQ(holders.timeline->current().clips, before);

    // A cancel while the plan is made is no failure of the backend.
    lines.clear();
    // The progress of the two runs above goes as well, because the endings are counted for this
    // run alone.
    progress.clear();
    backend.script("POST", "/ai/cut-plan", {Step{200, R"({"job_id":"m2"})"}});
    backend.script("GET", "/ai/jobs/m2", {Step{200, R"({"status":"running"})"}});
    backend.script("POST", "/ai/jobs/m2/cancel", {Step{200, "{}"}});
    auto task = start(AiPlan{{AiTask::montage}});
    ASSERT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return backend.count("GET", "/ai/jobs/m2") >= 1; }));
    token.cancel();
    ASSERT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return task.done(); }));
    const auto got = keys();
    EXPECT_EQ(got.back(), "ai_cancelled");
    // The runner has to tell a cancelled request from a failed one, as neither brings a plan.
    EXPECT_EQ(std::count(got.begin(), got.end(), "ai_montage_offline"), 0);
    EXPECT_EQ(holders.timeline->current().clips, before);
    EXPECT_EQ(endings(), 1);
}

// One plan per row over fresh holders: what is applied, and the undo steps on the timeline and
// on the cues (which hold one step of the test's own before the run).
TEST_F(MontageTest, PlansAndTheirUndoSteps) {
    // `args` are those of the last line; the two step counts are what the run adds to the undo
    // history of the timeline and of the cues.
    struct Row {
        const char* name;
        Json plan;
        std::string key;
        std::vector<std::string> args;
        std::size_t timelineSteps, cueSteps;
        std::vector<TranscriptSegment> aSegments = {};  // none: the fixture's
        bool lockTrack = false;
    };
    // Builds decisions that drop the given segments. Indexes that are not listed stay out of the
    // plan and so are kept.
    auto decide = [](std::initializer_list<int> dropped) {
        Json d = Json::array();
        for (int i : dropped) d.push_back(Json{{"index", i}, {"keep", false}});
        return d;
    };
    // Cuts are one undo step and moving a lead clip is a second, on the timeline and on the cues
    // alike. In the row with 95 s, segment 0 takes 45 s and clip "cb" 50 s, which leaves 5 s of
    // 100 s and is refused. Dropping "cb" alone takes 50 s and is still accepted. Ids that match
    // no clip are skipped without spoiling the rest of the plan.
    const std::vector<Row> rows{
        {"only entries that name nothing",
         Json{{"decisions", decide({7, -3})}, {"drop_clips", {"nope"}}, {"clip_order", {"nope"}}},
         "ai_montage_nothing", {}, 0, 0},
        {"one decision: one step each", Json{{"decisions", decide({1})}}, "ai_montage_applied", {"1", "4", "4"}, 1, 1},
        {"a lead clip: two steps each", Json{{"decisions", decide({0})}, {"clip_order", {"cb", "ca"}}},
         "ai_montage_applied", {"1", "4", "4"}, 2, 2},
        {"unknown drop and lead ids beside a known one",
         Json{{"decisions", Json::array()}, {"drop_clips", {"nope", "cb"}}, {"clip_order", {"nope"}}},
         "ai_montage_applied", {"2", "50", "3"}, 1, 1},
        {"95 s of 100 s", Json{{"decisions", decide({0})}, {"drop_clips", {"cb"}}}, "ai_montage_too_much", {}, 0, 0,
         {seg(0, 45, "long"), seg(46, 48, "short")}},
        {"a locked track refuses the cuts", Json{{"decisions", decide({1})}}, "ai_montage_offline", {}, 0, 0, {}, true},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // New holders per row, since undo history, held transcripts and the lock would otherwise
        // carry over into the next row.
        holders = {std::make_shared<TimelineCubit>(nullptr, vloop), std::make_shared<SubtitlesCubit>(vloop),
                   std::make_shared<TranscriptCubit>(vloop), std::make_shared<MediaTranscriptsCubit>(vloop)};
        twoClips();
        // Replaces the transcript that twoClips() holds for the first file.
        if (!row.aSegments.empty()) hold(a, row.aSegments);
        // The lock is set before the undo depth is read, so it can't be mistaken for a step of the
        // run.
        if (row.lockTrack) holders.timeline->toggleLock("v1");
        holders.subtitles->setCues({SubtitleCue{.start = 0, .end = 1, .text = "mine"}});
        // A job id of its own per row keeps a poll from meeting the answers scripted for an
        // earlier row.
        const auto id = "m" + std::to_string(n++);
        job("/ai/cut-plan", id, row.plan, "result");
        lines.clear();
        const auto clipsBefore = holders.timeline->current().clips;
        const auto depth = holders.timeline->undoDepth();
        run(AiPlan{{AiTask::montage}});
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().key, row.key);
        EXPECT_EQ(lines.back().args, row.args);
        EXPECT_EQ(holders.timeline->undoDepth(), depth + row.timelineSteps);
        std::size_t cueSteps = 0;
        // Counts the steps by undoing them; the limit of 10 keeps a history that never runs out
        // from hanging the test.
        for (; holders.subtitles->canUndo() && cueSteps < 10; ++cueSteps) holders.subtitles->undo();
        // The extra one is the setCues() call above. A refused plan must leave just that, so the
        // transcription inside the montage adds no cue step.
        EXPECT_EQ(cueSteps, row.cueSteps + 1);
        if (row.timelineSteps == 0) {
            EXPECT_EQ(holders.timeline->current().clips, clipsBefore);
            // The transcript is the transcription's own, untouched by the plan.
            std::size_t segments = 0;
            // The expected size is summed from the held transcripts because one row swaps in a
            // shorter one.
            for (const auto& path : {a, b}) segments += holders.mediaTranscripts->state()->at(path)->segments.size();
            EXPECT_EQ(holders.transcript->state()->size(), segments);
        }
        EXPECT_EQ(leftFrameFolders(), 0u);
    }
}

TEST_F(MontageTest, APlanForAnEditedTimelineIsNotApplied) {
    twoClips();
    // The first poll answers "running" and the next one brings the plan, which opens a window for
    // an edit in between.
    backend.script("POST", "/ai/cut-plan", {Step{200, R"({"job_id":"m"})"}});
    backend.script("GET", "/ai/jobs/m",
                   {Step{200, R"({"status":"running"})"},
                    Step{200, Json{{"status", "completed"},
                                   {"result", Json{{"decisions", Json::array({Json{{"index", 0}, {"keep", false}}})}}}}
                                  .dump()}});
    auto task = start(AiPlan{{AiTask::montage}});
    ASSERT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return backend.count("GET", "/ai/jobs/m") >= 1; }));
    // The second from 60 to 61 lies between "four" (52..56) and "five" (80..84), so the edit
    // touches no segment; the plan is stale merely because the clips changed.
    holders.timeline->removeRanges({{60, 61}}, true);  // the user edits while the plan is made
    const auto edited = holders.timeline->current().clips;
    ASSERT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return task.done(); }));
    EXPECT_EQ(keys().back(), "ai_montage_offline");
    EXPECT_EQ(holders.timeline->current().clips, edited);
    // Four segments would mean that the plan's cut reached the transcript although the clips were
    // left alone.
    EXPECT_TRUE(holders.transcript->state()->empty() || holders.transcript->state()->size() == 5u);
}

TEST_F(MontageTest, ALeadClipMovesToTheFrontWithTheTranscript) {
    twoClips();
    // Drops "one" and names just one of the two clips as lead; the other keeps its place behind
    // it.
    plan(Json{{"decisions", Json::array({Json{{"index", 0}, {"keep", false}}})}, {"clip_order", Json::array({"cb"})}});
    holders.subtitles->setCues({});
    const auto depth = holders.timeline->undoDepth();
    run(AiPlan{{AiTask::montage}});
    ASSERT_EQ(keys().back(), "ai_montage_applied");
    // One step for the cuts and one for the move, so the user can take back the new order and keep
    // the cuts.
    EXPECT_EQ(holders.timeline->undoDepth(), depth + 2);
    const auto& kept = *holders.transcript->state();
    ASSERT_EQ(kept.size(), 4u);
    // "four" (b at 2 s) now plays near the start.
    double four = -1;
    for (const auto& s : kept)
        if (s.text == "four") four = s.start;
    // In front, the clip puts "four" about 2 s from the start. With the cut but without the move
    // it would be at 52 - 4 = 48 s, well beyond this limit.
    EXPECT_LT(four, 10);
}

}  // namespace
}  // namespace ai_plan_test
