// The AI job clients against the loopback fake: each job's body as the backend receives it, the
// payload readers, the transcription service's failure codes, and the transcript filters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pyrane/util/log.hpp"
#include "service/account/backend_config.hpp"
#include "service/ai/ai_job_apis.hpp"
#include "service/ai/media_upload_api.hpp"
#include "tests/support/backend_pump.hpp"
#include "tests/support/fake_backend.hpp"

using namespace pyrane;
using namespace std::chrono_literals;
using namespace talvo::service::ai;
using fake_backend::FakeBackend;
using fake_backend::Step;
using talvo::bloc::editor::ReviewCategory;
using talvo::bloc::editor::ReviewLine;
using talvo::bloc::editor::ReviewStrength;
using talvo::bloc::editor::SubtitleCue;
using talvo::bloc::editor::TranscriptWord;

namespace {

// The loop must outlive the scope that refers to it, which the member order ensures. The folder
// name carries the process id, so test processes running side by side do not share files.
struct ApiTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    FakeBackend backend;
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("apis_" + std::to_string(getpid()));

    ApiTest() {
        std::filesystem::create_directories(dir);
        setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
        // The upload cache is static and outlives a test. Without clearing it, a test could reuse
        // an earlier upload and never send the request it scripted.
        MediaUploadApi::clearCacheForTests();
    }
    ~ApiTest() override {
        unsetenv("TALVO_BACKEND_URL");
        std::filesystem::remove_all(dir);
    }
    // Pumps the virtual clock and the fake backend together, since a job alternates between
    // requests and waits. EXPECT is used because ASSERT cannot return from a function with a
    // result.
    template <class T>
    T await(core::Task<T> task) {
        EXPECT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return task.done(); }));
        return task.result();
    }
    // A job whose first poll completes with `payload` under `field`.
    void completeWith(const std::string& path, Json payload, const std::string& field = "data") {
        // Jobs set up here share the id "j", so a later call replaces the poll answer of the
        // earlier one. Finish one job before preparing the next.
        backend.script("POST", path, {Step{200, R"({"job_id":"j"})"}});
        backend.script("GET", "/ai/jobs/j", {Step{200, Json{{"status", "completed"}, {field, payload}}.dump()}});
    }
    // The last request to the exact target wins, so a path can be used repeatedly within one test.
    // A target that was never requested gives an empty string, which then fails the comparison.
    std::string lastBody(const std::string& target) {
        std::string body;
        for (const auto& r : backend.log())
            if (r.target == target) body = r.body;
        return body;
    }
    std::string makeFile(const std::string& name, const std::string& bytes) {
        auto path = (dir / name).string();
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

const Json kNoRanges = Json{{"ranges", Json::array()}};

// The bodies are compared as exact text, so the order of the members and the form of the numbers
// count too: a speed factor passed as 2 must arrive as 2.0.
TEST_F(ApiTest, JobBodiesAsTheBackendReceivesThem) {
    completeWith("/ai/transcribe", Json{{"segments", Json::array()}});
    TranscribeApi transcribe;
    // The two flags sit apart in the argument list and are easy to swap: the first becomes "best",
    // the second "diarize". They differ here so that a mix-up shows.
    ASSERT_TRUE(await(transcribe.run("v1", true, std::nullopt, false, "pl", {})).has_value());
    EXPECT_EQ(lastBody("/ai/transcribe"), R"({"video_id":"v1","language":"pl","diarize":false,"best":true})");

    completeWith("/ai/silence", kNoRanges);
    SilenceApi silence;
    ASSERT_TRUE(await(silence.run("v2", std::nullopt, std::nullopt, {}, std::nullopt, 2.5)).has_value());
    // Options that are not given are left out of the body entirely and not sent as null.
    EXPECT_EQ(lastBody("/ai/silence"), R"({"video_id":"v2","speed_factor":2.5})");
    ASSERT_TRUE(await(silence.run("v2", std::nullopt, SilenceAction::mute, {}, 0.25, 2)).has_value());
    EXPECT_EQ(lastBody("/ai/silence"), R"({"video_id":"v2","speed_factor":2.0,"force_action":"mute","threshold":0.25})");

    std::vector<TranscriptLine> lines = {{0, "Hi there.", 0.5, 1.25}};
    completeWith("/ai/highlights", Json{{"moments", Json::array()}});
    HighlightsApi highlights;
    // The three bytes "JPG" become exactly four base64 characters, SlBH, which keeps the expected
    // body below short and free of padding.
    auto frame = makeFile("f.jpg", "JPG");
    // With a frame session the frames go out as an empty list although one was passed in, since
    // the session id stands for them. The next call has no session, so the same frame is encoded
    // inline with its time.
    ASSERT_TRUE(await(highlights.run(lines, std::nullopt, "sess", {{frame, 1.5}}, {})).has_value());
    EXPECT_EQ(lastBody("/ai/highlights"),
              R"({"segments":[{"index":0,"text":"Hi there.","start":0.5,"end":1.25}],"frame_session_id":"sess","frames":[]})");
    ASSERT_TRUE(await(highlights.run(lines, std::nullopt, std::nullopt, {{frame, 1.5}}, {})).has_value());
    EXPECT_EQ(lastBody("/ai/highlights"),
              R"({"segments":[{"index":0,"text":"Hi there.","start":0.5,"end":1.25}],"frames":[{"time":1.5,"jpeg_b64":"SlBH"}]})");

    completeWith("/ai/cut-plan", Json{{"decisions", Json::array()}}, "result");
    MontageApi montage;
    // The payload sits under "result" here instead of "data", so this also checks that the job
    // client accepts either name. The expected body shows "moderate" although no such level is
    // passed.
    ASSERT_TRUE(await(montage.run(lines, std::nullopt, {{"c1", 0, 4}}, std::nullopt, {}, {})).has_value());
    EXPECT_EQ(lastBody("/ai/cut-plan"),
              R"({"segments":[{"index":0,"text":"Hi there.","start":0.5,"end":1.25}],"clips":[{"id":"c1","start":0.0,"end":4.0}],"aggressiveness":"moderate","frames":[]})");

    completeWith("/ai/transcript/review", Json{{"hits", Json::array()}});
    TranscriptReviewApi review;
    // Words carry their own numbers, here 3 and 4, separate from the index of the line. They are
    // sent as "i" and "t" and must not be renumbered from zero.
    std::vector<ReviewLine> reviewLines = {{0, 0.5, 1.25, "Hi there.", {{3, "Hi"}, {4, "there."}}}};
    auto hits = await(review.run(reviewLines, std::nullopt, {ReviewCategory::algoRisk, ReviewCategory::profanity}, {},
                                 ReviewStrength::aggressive));
    ASSERT_TRUE(hits.has_value());
    EXPECT_EQ(lastBody("/ai/transcript/review"),
              R"({"segments":[{"index":0,"text":"Hi there.","start":0.5,"end":1.25,"words":[{"i":3,"t":"Hi"},{"i":4,"t":"there."}]}],"categories":["algo_risk","profanity"],"strength":"aggressive"})");

    // No category or no line: nothing is sent.
    std::size_t before = backend.log().size();
    EXPECT_FALSE(await(review.run(reviewLines, std::nullopt, {}, {}, ReviewStrength::light)).has_value());
    EXPECT_FALSE(await(review.run({}, std::nullopt, {ReviewCategory::profanity}, {}, ReviewStrength::light)).has_value());
    EXPECT_EQ(backend.log().size(), before);
}

TEST_F(ApiTest, AFrameThatDoesNotOpenEndsTheJobBeforeItIsSent) {
    // The backend is prepared to answer successfully, so an empty result below can come only from
    // the client giving up before it sends.
    completeWith("/ai/highlights", Json{{"moments", Json::array()}});
    HighlightsApi highlights;
    EXPECT_FALSE(await(highlights.run({}, std::nullopt, std::nullopt, {{(dir / "gone.jpg").string(), 1}}, {})).has_value());
    EXPECT_EQ(backend.count("POST", "/ai/highlights"), 0u);
}

// The reader treats bad input in three ways. A payload without a segment list gives nothing, an
// entry that is not an object is skipped, and a member of the wrong type throws, so callers must
// be ready for both an empty result and an exception.
TEST(PayloadReaders, Transcription) {
    auto r = TranscribeApi::parseResult(Json::parse(
        R"({"segments":[{"start":0,"end":1,"text":"a","words":[]},7,{"start":1,"end":2,"text":"b"}],"model":"m"})"));
    ASSERT_TRUE(r);
    // The payload names no language, so the reader fills in "unknown" instead of failing.
    EXPECT_EQ(r->language, "unknown");
    EXPECT_EQ(r->model, "m");
    // Three entries give two segments: the bare 7 is skipped, and the one without "words" is still
    // valid.
    ASSERT_EQ(r->segments.size(), 2u);
    EXPECT_EQ(r->segments[1].text, "b");
    EXPECT_FALSE(TranscribeApi::parseResult(std::nullopt));
    EXPECT_FALSE(TranscribeApi::parseResult(Json::parse(R"({"segments":{}})")));
    EXPECT_THROW(TranscribeApi::parseResult(Json::parse(R"({"segments":[],"language":5})")), std::exception);
    EXPECT_THROW(TranscribeApi::parseResult(Json::parse(R"({"segments":[{"start":"0","end":1,"text":"a"}]})")),
                 std::exception);
}

TEST(PayloadReaders, SilenceHighlightsAndCutPlan) {
    auto ranges = SilenceApi::parseRanges(Json::parse(
        R"({"ranges":[{"start":1,"end":2,"action":"cut"},{"start":3,"end":4,"action":"skip"},{"start":5,"end":6,"action":"speed","speed":3},"x",{"start":7,"action":"mute"}]})"));
    ASSERT_TRUE(ranges);
    // Of five entries two remain. The unknown action "skip", the bare text and the range without
    // an end are dropped, while a start given as text, further down, throws.
    ASSERT_EQ(ranges->size(), 2u);
    // The values stand in the order action, end, speed, start. This range is 1 to 2 with the
    // default speed 1, and the next one is 5 to 6 at speed 3.
    EXPECT_EQ((*ranges)[0], (SilenceRange{SilenceAction::cut, 2, 1, 1}));
    EXPECT_EQ((*ranges)[1], (SilenceRange{SilenceAction::speed, 6, 3, 5}));
    EXPECT_FALSE(SilenceApi::parseRanges(Json::parse(R"({"data":[]})")));
    EXPECT_THROW(SilenceApi::parseRanges(Json::parse(R"({"ranges":[{"start":"1","end":2,"action":"cut"}]})")),
                 std::exception);

    auto moments = HighlightsApi::parseMoments(
        Json::parse(R"({"moments":[{"start":2,"end":2},{"start":1,"end":3,"reason":"laugh"},{"start":4,"end":5,"score":0.9}]})"));
    ASSERT_TRUE(moments);
    // The moment from 2 to 2 has no length and is dropped.
    ASSERT_EQ(moments->size(), 2u);
    // The order is end, reason, score, start. The payload gives no score for this moment, so 0.5
    // is filled in.
    EXPECT_EQ((*moments)[0], (HighlightMoment{3, "laugh", 0.5, 1}));
    EXPECT_EQ((*moments)[1].score, 0.9);
    EXPECT_THROW(HighlightsApi::parseMoments(Json::parse(R"({"moments":[{"start":1,"end":3,"score":"hi"}]})")),
                 std::exception);

    auto plan = MontageApi::parseOutcome(Json::parse(
        R"({"decisions":[{"index":2.7,"keep":true},{"index":3,"keep":1},{"keep":false},{"index":4,"keep":false}],"drop_clips":["a","",5,"b"]})"));
    ASSERT_TRUE(plan);
    // The index 2.7 is cut down to 2, not rounded. A keep of 1 is not a boolean and drops its
    // entry, as does a missing index, so two of four decisions remain.
    EXPECT_EQ(plan->decisions, (std::vector<CutDecision>{{2, true}, {4, false}}));
    // Empty names and values that are not text are skipped one by one without spoiling the rest of
    // the list.
    EXPECT_EQ(plan->dropClips, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(plan->clipOrder.empty());
    // A missing clip order was fine above and read as empty, but without a list of decisions there
    // is no plan at all.
    EXPECT_FALSE(MontageApi::parseOutcome(Json::parse(R"({"clip_order":["a"]})")));
    EXPECT_THROW(MontageApi::parseOutcome(Json::parse(R"({"decisions":[{"index":"2","keep":true}]})")), std::exception);

    auto policy = MontageApi::parsePolicy(
        Json::parse(R"({"max_frames":24.9,"probe_fps":2,"scene_threshold":0.3,"min_gap_s":1.5,"max_gap_s":8})"));
    ASSERT_TRUE(policy);
    // 24.9 is cut to 24, so the client never takes more frames than the limit allows.
    EXPECT_EQ(policy->maxFrames, 24);
    EXPECT_EQ(policy->maxGapS, 8);
    // Unlike the readers above, this one answers a wrong type with an empty result and does not
    // throw.
    EXPECT_FALSE(MontageApi::parsePolicy(Json::parse(R"({"max_frames":"24","probe_fps":2,"scene_threshold":0.3,"min_gap_s":1,"max_gap_s":8})")));
    // The times keep the order in which they came; the reader does not sort them.
    EXPECT_EQ(MontageApi::parsePlan(Json::parse(R"({"times":[3,1.5]})")), (std::vector<double>{3, 1.5}));
    // A single bad time voids the whole list instead of being skipped, so the caller never works
    // with part of a sampling plan.
    EXPECT_FALSE(MontageApi::parsePlan(Json::parse(R"({"times":[3,"1"]})")));
    EXPECT_FALSE(MontageApi::parsePlan(Json::parse(R"({"time":[]})")));
}

// These two requests are answered directly, with no job id and no polling, so plain scripts are
// enough.
TEST_F(ApiTest, SamplingRequests) {
    backend.script("GET", "/ai/frames/sample-policy",
                   {Step{200, R"({"max_frames":10,"probe_fps":1,"scene_threshold":0.4,"min_gap_s":1,"max_gap_s":6})"}});
    backend.script("POST", "/ai/frames/sample-plan", {Step{200, R"({"times":[0.5,2]})"}});
    auto policy = await(MontageApi::samplePolicy());
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->maxFrames, 10);
    EXPECT_EQ(await(MontageApi::samplePlan(12.5)), (std::vector<double>{0.5, 2}));
    EXPECT_EQ(lastBody("/ai/frames/sample-plan"), R"({"duration":12.5})");
}

TEST_F(ApiTest, TranscriptionFailureCodes) {
    auto media = makeFile("talk.wav", "RIFF....");
    std::vector<std::string> lines;
    // The sink belongs to the process and the callback refers to the local list, so the previous
    // sink has to be put back before this test returns.
    auto previous = util::setLogSink([&](const std::string& line) { lines.push_back(line); });
    struct Case {
        const char* name;
        Step upload;
        std::vector<Step> polls;
        // The code lastFailure must hold afterwards; none means success. A failed job passes on
        // its own error, and "backend" stands in when it names none.
        std::optional<std::string> failure;
    } cases[] = {
        {"too large", Step{413, "{}"}, {}, "upload_too_large"},
        {"failed job", Step{200, R"({"id":"v"})"}, {Step{200, R"({"status":"failed","error":"no_audio"})"}}, "no_audio"},
        {"failed without a code", Step{200, R"({"id":"v"})"}, {Step{200, R"({"status":"failed"})"}}, "backend"},
        {"done", Step{200, R"({"id":"v"})"},
         {Step{200, R"({"status":"running","progress":3})"},
          Step{200, R"({"status":"completed","data":{"segments":[{"start":0,"end":1,"text":"hi"}],"language":"en","model":"x"}})"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows upload the same file. With the cache left alone, a later row could reuse an
        // earlier upload and skip the answer scripted for it.
        MediaUploadApi::clearCacheForTests();
        backend.script("POST", "/video/upload", {c.upload});
        backend.script("POST", "/ai/transcribe", {Step{200, R"({"job_id":"t"})"}});
        // The "too large" row ends at the upload and has no polls. It gets a 500 here, so a client
        // that polled anyway would report a different failure.
        backend.script("GET", "/ai/jobs/t", c.polls.empty() ? std::vector<Step>{Step{500}} : c.polls);
        TranscribeService service;
        std::vector<double> progress;
        auto result = await(service.transcribe(media, [&](double p) { progress.push_back(p); }));
        EXPECT_EQ(service.lastFailure, c.failure);
        EXPECT_EQ(result.has_value(), !c.failure);
        if (result) {
            EXPECT_EQ(result->language, "en");
            EXPECT_EQ(progress.front(), 1.0);  // clamped
        } else {
            ASSERT_FALSE(lines.empty());
            // The last log line must match the detail kept for the caller, so the log and the
            // service tell the same story.
            EXPECT_EQ(lines.back(), "[transcribe] " + *service.lastDetail);
        }
    }
    // Needed before going offline: a cached upload would skip the connection, and the failure
    // would no longer be "upload_offline".
    MediaUploadApi::clearCacheForTests();
    setenv("TALVO_BACKEND_URL", ("http://127.0.0.1:" + std::to_string(fake_backend::closedPort())).c_str(), 1);
    TranscribeService offline;
    EXPECT_FALSE(await(offline.transcribe(media, {})));
    EXPECT_EQ(offline.lastFailure, "upload_offline");
    EXPECT_EQ(offline.lastDetail, "upload to backend failed for " + media + " (offline)");
    util::setLogSink(previous);
}

// Sets the four members the filters are tested with and leaves the others at their defaults.
talvo::bloc::editor::TranscriptSegment seg(std::string text, double start = 0, double end = 1,
                                           std::vector<TranscriptWord> words = {}) {
    talvo::bloc::editor::TranscriptSegment s;
    s.text = std::move(text);
    s.start = start;
    s.end = end;
    s.words = std::move(words);
    return s;
}

// Texts are compared without regard to case or outer blanks. Up to three copies may be real speech
// and stay; a fourth removes them all, the first included. Texts without any word characters go
// too, where "_" and the letters and digits of other scripts count as word characters.
TEST(TranscriptFilters, RemoveHallucinationLoops) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::vector<std::string> kept;
    } cases[] = {
        {"four copies all go", {"Thanks for watching", " thanks FOR watching ", "THANKS for watching", "thanks for watching", "ok"}, {"ok"}},
        {"three stay", {"Same", "same ", "SAME"}, {"Same", "same ", "SAME"}},
        {"punctuation only", {"...", "?!", "_", "a."}, {"_", "a."}},
        {"other scripts keep their words", {"Привіт, світе", "Γειά σου", "你好", "١٢٣"}, {"Привіт, світе", "Γειά σου", "你好", "١٢٣"}},
        {"blank", {"  ", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<talvo::bloc::editor::TranscriptSegment> in;
        for (const auto& t : c.texts) in.push_back(seg(t));
        std::vector<std::string> kept;
        for (const auto& s : TranscribeService::removeHallucinationLoops(in)) kept.push_back(s.text);
        // The kept texts are the originals: "same " still has its trailing blank, so the trimming
        // serves the comparison alone.
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(TranscriptFilters, TranscriptToCues) {
    // 100 characters over 5 s without words: two lines sharing the time by their lengths.
    std::string hundred;
    for (int i = 0; i < 20; ++i) hundred += (i ? " " : "") + std::string("word");  // 99 characters
    // Twenty words of four letters and nineteen spaces make 99 characters, and this letter brings
    // the text to 100.
    hundred += "s";
    ASSERT_EQ(hundred.size(), 100u);
    auto cues = transcriptToCues({seg(hundred, 10, 15)});
    ASSERT_EQ(cues.size(), 2u);
    std::size_t first = cues[0].text.size(), second = cues[1].text.size();
    EXPECT_LE(first, kCueMaxChars);
    // The space at the break belongs to neither line, so the two lengths and that one space add up
    // to the full text.
    EXPECT_EQ(first + 1 + second, 100u);
    EXPECT_DOUBLE_EQ(cues[0].start, 10);
    // Each line gets time in proportion to its length, not counting the dropped space. With lines
    // of 49 and 50 characters, for instance, the first would end at 10 + 5 * 49 / 99, about 12.47.
    EXPECT_NEAR(cues[0].end, 10 + 5.0 * double(first) / double(first + second), 1e-9);
    EXPECT_DOUBLE_EQ(cues[1].start, cues[0].end);
    EXPECT_DOUBLE_EQ(cues[1].end, 15);

    // 20 characters over 12 s: with words 1 s apart each cue spans at most 7 s; without, one cue.
    std::vector<TranscriptWord> words;
    std::string twenty = "a b c d e f g h i j.";
    // Word i runs from i to i + 0.9 seconds, so the letters a to j begin at 0 to 9.
    for (int i = 0; i < 10; ++i) words.push_back({double(i), double(i) + 0.9, std::string(1, char('a' + i))});
    auto byWords = transcriptToCues({seg(twenty, 0, 12, words)});
    ASSERT_EQ(byWords.size(), 2u);
    for (const auto& c : byWords) EXPECT_LE(c.end - c.start, kCueMaxSeconds);
    // The words a to g span 0 to 6.9 s. Adding h would reach 7.9 s and pass the limit of 7, so a
    // new cue starts there.
    EXPECT_EQ(byWords[0].text, "a b c d e f g");
    // The text is joined from the words and not cut from the segment, which is why the full stop
    // after j is missing.
    EXPECT_EQ(byWords[1].text, "h i j");
    auto one = transcriptToCues({seg(twenty, 0, 12)});
    // Without word times there is no point inside the segment to cut at, so the length limit in
    // seconds does not apply and the cue keeps the full 12 s.
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].end - one[0].start, 12);

    // A short segment is one cue with the trimmed text and the default look; blanks give none.
    auto plain = transcriptToCues({seg("  \xEF\xBB\xBFHello \n", 1, 2), seg(" \t ", 2, 3)});
    // The byte order mark in front of "Hello" is trimmed like a blank, and the segment of blanks
    // alone yields no cue.
    ASSERT_EQ(plain.size(), 1u);
    SubtitleCue expected;
    expected.start = 1;
    expected.end = 2;
    expected.text = "Hello";
    // The expected cue takes its look from the type's own defaults, so a changed default would go
    // unnoticed here. The two checks that follow pin the colour and the font by value.
    EXPECT_EQ(plain[0], expected);
    EXPECT_EQ(plain[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(plain[0].fontName, "Arial");
}

}  // namespace
