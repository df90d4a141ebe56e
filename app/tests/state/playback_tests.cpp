#include <algorithm>

#include "bloc/editor/playback_cubit.hpp"
#include "fake_engine.hpp"
#include "pyrane/core/errors.hpp"
#include "state_fixture.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::testing;
using namespace std::chrono_literals;

namespace {

struct Playback : StateTest {
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeProject> project = std::make_shared<FakeProject>();
    std::unique_ptr<PlaybackCubit> cubit;

    void make(unsigned processors = 8) {
        cubit = std::make_unique<PlaybackCubit>(engine, std::make_shared<talvo::platform::AppPreferences>(), loop,
                                                processors);
    }
    // Attached, with the first picture of the programme shown.
    void attached() {
        make();
        auto t = cubit->attachEngine(project);
        loop.runUntilIdle();
        ASSERT_TRUE(t.done());
        ASSERT_TRUE(s().picture);
    }
    const PlaybackState& s() const { return cubit->state(); }
    FakeSession& current() { return *engine->sessions.back(); }
    void TearDown() override {
        if (cubit) cubit->close();
        // Pull loops waiting for their next round see the closed holder and end.
        loop.advance(std::chrono::seconds(10));
        cubit.reset();
        StateTest::TearDown();
    }
};

// A numbered picture that says which frame it shows.
talvo::service::engine::Picture showing(std::uint32_t n, std::int64_t frame) {
    auto p = std::const_pointer_cast<talvo::service::engine::PreviewPicture>(numberedPicture(n));
    p->frame = frame;
    return p;
}

TEST_F(Playback, AttachOpensTheProgrammeAndShowsItsFirstPicture) {
    attached();
    EXPECT_EQ(engine->lastOptions.dump(), R"({"max_side":1280})");
    EXPECT_EQ(s().frames, 250);
    EXPECT_EQ(s().rate, 25.0);
    EXPECT_EQ(s().size, (PictureSize{640, 360}));
    EXPECT_EQ(numberOf(s().picture), 1u);
    EXPECT_FALSE(s().loading);

    auto small = std::make_unique<PlaybackCubit>(engine, nullptr, loop, 3);
    EXPECT_EQ(small->previewMaxSide(), 640);
    (void)small->setPreviewMaxSide(-3);
    EXPECT_EQ(small->previewMaxSide(), 0);
}

TEST_F(Playback, SeeksAreHeldInsideTheProgramme) {
    attached();
    struct Row {
        std::int64_t frame, expect;
    };
    for (auto r : {Row{-5, 0}, Row{100000, 249}, Row{17, 17}}) {
        auto t = cubit->seek(r.frame);
        loop.advance(100ms);
        EXPECT_EQ(s().position, r.expect);
        EXPECT_EQ(current().commands.back(), "seek " + std::to_string(r.expect));
    }
    cubit->scrubFraction(0.5);  // 124.5, halves away from zero
    loop.advance(100ms);
    EXPECT_EQ(s().position, 125);
    engine->description.frames = 101;
    auto reopen = cubit->setPreviewMaxSide(854);
    loop.advance(100ms);
    EXPECT_EQ(engine->lastOptions.dump(), R"({"max_side":854})");
    cubit->scrubFraction(0.5);
    loop.advance(100ms);
    EXPECT_EQ(s().position, 50);

    engine->description.frames = 0;
    engine->picturesPerSession = 0;
    auto empty = cubit->setPreviewMaxSide(640);
    loop.advance(6s);
    cubit->scrubFraction(0.5);
    auto t = cubit->seek(30);
    loop.advance(100ms);
    EXPECT_EQ(s().position, 0);
}

TEST_F(Playback, APausedSeekKeepsPullingPastALatePictureOfAnEarlierSeek) {
    attached();
    current().pictures.clear();
    current().pictures.push_back(showing(50, 3));  // the picture of a seek made before
    current().pictures.push_back(showing(51, 17));
    auto t = cubit->seek(17);
    loop.advance(100ms);
    EXPECT_EQ(s().position, 17);
    EXPECT_EQ(numberOf(s().picture), 51u);
    // A picture that does not say which frame it is counts as the playhead's.
    current().pictures.push_back(numberedPicture(52));
    current().pictures.push_back(showing(53, 30));
    auto again = cubit->seek(30);
    loop.advance(100ms);
    EXPECT_EQ(numberOf(s().picture), 52u);
}

TEST_F(Playback, PlayAtTheEndStartsOverAndPlaybackStopsAtTheEndByItself) {
    attached();
    auto t = cubit->seek(249);
    loop.advance(50ms);
    auto p = cubit->play();
    EXPECT_EQ(s().position, 0);
    EXPECT_TRUE(s().isPlaying);
    const auto& c = current().commands;
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[c.size() - 2], "seek 0");
    EXPECT_EQ(c.back(), "play");

    // The engine runs on: pictures arrive and the playhead follows until the last frame.
    for (std::uint32_t i = 0; i < 3; ++i) current().pictures.push_back(numberedPicture(100 + i));
    current().position = 40;
    loop.advance(33ms);
    EXPECT_EQ(numberOf(s().picture), 100u);
    EXPECT_EQ(s().position, 40);
    current().position = 249;
    loop.advance(33ms);
    EXPECT_FALSE(s().isPlaying);
    EXPECT_EQ(s().position, 249);
    EXPECT_EQ(c.back(), "pause");  // the engine's transport runs on past the end unless paused
    const int pulls = current().pulls;
    loop.advance(1s);
    EXPECT_EQ(current().pulls, pulls);  // the poll ended

    // A tick that finds the engine past the end already stops the playhead and the engine on the
    // end frame, and the monitor pulls until that frame's picture is in.
    auto again = cubit->play();
    ASSERT_EQ(s().position, 0);
    current().position = 262;
    loop.advance(33ms);
    EXPECT_FALSE(s().isPlaying);
    EXPECT_EQ(s().position, 249);
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[c.size() - 2], "pause");
    EXPECT_EQ(c.back(), "seek 249");
    current().pictures.push_back(showing(119, 230));  // still on its way from before the stop
    current().pictures.push_back(showing(120, 249));
    loop.advance(100ms);
    EXPECT_EQ(numberOf(s().picture), 120u);
}

TEST_F(Playback, ThePlayheadFollowsAnEngineThatStartsItsPlayLateAndAPauseNeverTakesItBack) {
    attached();
    auto t = cubit->seek(11);
    loop.advance(50ms);
    // The engine waits for its first frames before its clock starts: its position stays put while
    // pictures keep coming, and so does the playhead, however many ticks pass.
    auto p = cubit->play();
    ASSERT_TRUE(s().isPlaying);
    for (std::uint32_t i = 0; i < 6; ++i) {
        current().pictures.push_back(numberedPicture(200 + i));
        loop.advance(33ms);
        EXPECT_EQ(s().position, 11) << i;
    }
    // Its clock starts: the playhead goes where the engine is, and a pause keeps what was shown.
    current().position = 19;
    current().pictures.push_back(numberedPicture(210));
    loop.advance(33ms);
    EXPECT_EQ(s().position, 19);
    auto k = cubit->pause();
    current().pictures.push_back(numberedPicture(211));
    loop.advance(1s);
    EXPECT_FALSE(s().isPlaying);
    EXPECT_EQ(s().position, 19);
    EXPECT_EQ(numberOf(s().picture), 211u);

    // A pause while the engine still waits leaves the playhead where the play was asked for.
    auto again = cubit->play();
    current().pictures.push_back(numberedPicture(212));
    loop.advance(33ms);
    auto stop = cubit->pause();
    loop.advance(1s);
    EXPECT_EQ(s().position, 19);
    const auto& c = current().commands;
    EXPECT_EQ(std::vector<std::string>(c.end() - 4, c.end()), (std::vector<std::string>{"play", "pause", "play", "pause"}));
}

TEST_F(Playback, ShuttleSpeedsUpReversesAndStopsAtFrameZero) {
    attached();
    std::vector<int> speeds;
    for (int i = 0; i < 4; ++i) {
        auto t = cubit->shuttleForward();
        speeds.push_back(s().shuttle);
    }
    auto back = cubit->shuttleBackward();
    speeds.push_back(s().shuttle);
    EXPECT_EQ(speeds, (std::vector<int>{1, 2, 4, 4, -1}));
    EXPECT_EQ(current().commands.back(), "shuttle -1");
    // From the pause the first shuttle starts the transport, just before setting its rate; later
    // ones only change the rate.
    const auto& sent = current().commands;
    const auto play = std::find(sent.begin(), sent.end(), "play");
    ASSERT_NE(play, sent.end());
    EXPECT_EQ(*std::next(play), "shuttle 1");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "play"), 1);
    EXPECT_TRUE(s().isPlaying);
    current().position = 3;
    loop.advance(33ms);
    EXPECT_TRUE(s().isPlaying);
    current().position = 0;
    loop.advance(33ms);
    EXPECT_FALSE(s().isPlaying);
    EXPECT_EQ(s().shuttle, 0);
    EXPECT_EQ(s().position, 0);
    auto k = cubit->pause();
    EXPECT_EQ(current().commands.back(), "pause");
    // A tick that finds the engine already past the first frame stops the playhead on it, and the
    // engine too.
    current().position = 3;
    auto again = cubit->shuttleBackward();
    ASSERT_TRUE(s().isPlaying);
    current().position = -2;
    loop.advance(33ms);
    EXPECT_FALSE(s().isPlaying);
    EXPECT_EQ(s().position, 0);
    EXPECT_EQ(current().position, 0);
    EXPECT_EQ(current().commands.back(), "seek 0");
}

TEST_F(Playback, ScrubbingDuringAWaitingSeekSeeksOnlyTheFirstAndTheNewestTarget) {
    attached();
    current().holdPulls = true;
    for (int i = 1; i <= 20; ++i) cubit->scrubTo(i * 5);
    EXPECT_EQ(s().position, 100);
    EXPECT_EQ(current().seeks(), 1u);
    current().answerHeld(nullptr);
    loop.advance(16ms);  // the pull's next round sees the newer target
    EXPECT_EQ(current().seeks(), 2u);
    EXPECT_EQ(current().commands.back(), "seek 100");
    current().answerHeld(numberedPicture(77));
    loop.runUntilIdle();
    EXPECT_EQ(numberOf(s().picture), 77u);
    loop.advance(3s);
    EXPECT_EQ(current().seeks(), 2u);
    cubit->scrubTo(3);
    EXPECT_EQ(current().seeks(), 3u);  // the pump is free again
    while (!current().held.empty()) current().answerHeld(nullptr);
    loop.runUntilIdle();
}

TEST_F(Playback, ALateSourceOpenIsClosedUnseenAndAFailedOpenIsReported) {
    attached();
    engine->holdOpens = true;
    auto first = cubit->previewFile("/m/a.mp4");
    EXPECT_TRUE(s().loading);
    EXPECT_EQ(s().videoPath, "/m/a.mp4");
    auto second = cubit->previewFile("/m/b.mp4");
    engine->answerOpen(1);
    loop.runUntilIdle();
    engine->answerOpen(0);
    loop.runUntilIdle();
    auto a = engine->heldOpens[0].second, b = engine->heldOpens[1].second;
    EXPECT_TRUE(a->closed);
    EXPECT_EQ(a->pulls, 0);
    EXPECT_FALSE(b->closed);
    EXPECT_FALSE(s().loading);
    EXPECT_EQ(s().videoPath, "/m/b.mp4");
    EXPECT_EQ(numberOf(s().picture), 3u);  // b's picture; a's (2) was never pulled

    engine->holdOpens = false;
    engine->failOpens = true;
    auto failed = cubit->showProgram();
    loop.runUntilIdle();
    EXPECT_EQ(s().error, "cannot open programme");
    EXPECT_FALSE(s().loading);
    EXPECT_TRUE(b->closed);
    engine->failOpens = false;
    auto again = cubit->showProgram();  // the programme is shown: a refresh without an open session
    loop.advance(200ms);
    EXPECT_EQ(s().error, std::nullopt);
    EXPECT_EQ(s().videoPath, std::nullopt);
}

TEST_F(Playback, ASoundOnlySourceShowsNoPictureAndNoSize) {
    attached();
    auto video = cubit->previewFile("/m/take.mp4");
    loop.runUntilIdle();
    ASSERT_TRUE(s().picture);
    ASSERT_EQ(s().size, (PictureSize{640, 360}));
    // A file with sound only: the engine gives it no size and no pictures.
    engine->description = {0, 0, 125, 25, 1};
    engine->picturesPerSession = 0;
    auto sound = cubit->previewFile("/m/tone.wav");
    EXPECT_FALSE(s().picture);  // not the video's while the file opens
    loop.runUntilIdle();
    EXPECT_EQ(s().videoPath, "/m/tone.wav");
    EXPECT_FALSE(s().loading);
    EXPECT_FALSE(s().picture);
    EXPECT_EQ(s().size, std::nullopt);
    EXPECT_EQ(s().frames, 125);
}

TEST_F(Playback, AChangeDuringAnOpenGivesOneMoreOpen180msLater) {
    make();
    engine->holdOpens = true;
    auto t = cubit->attachEngine(project);
    project->change();
    engine->answerOpen(0);
    loop.runUntilIdle();
    EXPECT_EQ(engine->sessions.size(), 1u);
    loop.advance(179ms);
    EXPECT_EQ(engine->sessions.size(), 1u);
    loop.advance(1ms);
    ASSERT_EQ(engine->sessions.size(), 2u);
    engine->answerOpen(1);
    loop.advance(1s);
    EXPECT_EQ(engine->sessions.size(), 2u);
    EXPECT_TRUE(engine->sessions[0]->closed);
    // Changes within 180 ms are coalesced; an unchanged revision re-opens nothing.
    project->change();
    loop.advance(100ms);
    project->change();
    loop.advance(179ms);
    EXPECT_EQ(engine->sessions.size(), 2u);
    loop.advance(1ms);
    EXPECT_EQ(engine->sessions.size(), 3u);
    engine->answerOpen(2);
    loop.runUntilIdle();
    cubit->refreshEngine();
    loop.advance(1s);
    EXPECT_EQ(engine->sessions.size(), 3u);
}

TEST_F(Playback, AReopenWhilePlayingPullsFromTheNewSessionAndTheSeekBackEndsPlayback) {
    attached();
    auto seeking = cubit->seek(40);
    loop.advance(10ms);
    auto p = cubit->play();
    engine->holdOpens = true;
    project->change();
    loop.advance(180ms);  // the re-open starts; the old session is gone
    ASSERT_EQ(engine->sessions.size(), 2u);
    EXPECT_TRUE(engine->sessions[0]->closed);
    loop.advance(100ms);
    EXPECT_TRUE(s().isPlaying);  // the poll ticks on without a session
    engine->answerOpen(0);
    loop.runUntilIdle();
    auto& fresh = *engine->sessions[1];
    EXPECT_EQ(std::count(fresh.commands.begin(), fresh.commands.end(), "play"), 0);
    EXPECT_EQ(fresh.commands.back(), "seek 40");
    EXPECT_FALSE(s().isPlaying);
    EXPECT_EQ(s().position, 40);
}

// From the start there is no seek back: the new session still starts paused, and so does the
// state, or L would shuttle a transport that does not play.
TEST_F(Playback, AReopenWhileShuttlingFromTheStartEndsPlaybackAndLPlaysTheNewSession) {
    attached();
    auto l = cubit->shuttleForward();
    EXPECT_TRUE(s().isPlaying);
    EXPECT_TRUE(cubit->showsTheProjectAsItIs());
    engine->holdOpens = true;
    project->change();
    EXPECT_FALSE(cubit->showsTheProjectAsItIs());
    loop.advance(180ms);
    ASSERT_EQ(engine->sessions.size(), 2u);
    engine->answerOpen(0);
    loop.runUntilIdle();
    EXPECT_TRUE(cubit->showsTheProjectAsItIs());
    EXPECT_FALSE(s().isPlaying);
    EXPECT_EQ(s().shuttle, 0);
    EXPECT_EQ(s().position, 0);
    auto again = cubit->shuttleForward();
    auto& fresh = *engine->sessions[1];
    EXPECT_EQ(fresh.commands, (std::vector<std::string>{"play", "shuttle 1"}));
    EXPECT_EQ(s().shuttle, 1);
}

TEST_F(Playback, WithoutTheEngineLibraryOnlyTheStateChanges) {
    engine->isAvailable = false;
    make();
    auto t = cubit->attachEngine(project);
    EXPECT_TRUE(engine->sessions.empty());
    auto p = cubit->play();
    auto f = cubit->shuttleForward();
    EXPECT_FALSE(s().isPlaying);
    auto sk = cubit->seek(30);
    EXPECT_EQ(s().position, 0);
    auto v = cubit->previewFile("/m/a.mp4");
    EXPECT_EQ(s().videoPath, "/m/a.mp4");
    EXPECT_EQ(s().position, 0);
    EXPECT_FALSE(s().loading);
    EXPECT_TRUE(engine->sessions.empty());

    cubit->setVolume(1.7);
    EXPECT_EQ(s().volume, 1.0);
    cubit->toggleMute();
    EXPECT_TRUE(s().muted);
    cubit->setVolume(0.5);
    EXPECT_FALSE(s().muted);
    cubit->setPreviewZoom(2.0);
    EXPECT_EQ(s().previewZoom, 2.0);
    cubit->setPreviewZoom(std::nullopt);
    EXPECT_EQ(s().previewZoom, std::nullopt);
    cubit->setExportResolution("720p");
    EXPECT_EQ(s().exportResolution, "720p");
}

TEST_F(Playback, PollTicksKeepTheirPeriodWhateverThePullTakes) {
    attached();
    auto p = cubit->play();
    current().holdPulls = true;
    const int before = current().pulls;
    loop.advance(33ms);
    ASSERT_EQ(current().pulls, before + 1);
    // The pull takes 10 ms; the next tick is still due 33 ms after this one began, and only once
    // the pull has ended.
    loop.advance(10ms);
    current().answerHeld(numberedPicture(7));
    loop.runUntilIdle();
    EXPECT_EQ(numberOf(s().picture), 7u);
    loop.advance(22ms);
    EXPECT_EQ(current().pulls, before + 1);
    loop.advance(1ms);
    EXPECT_EQ(current().pulls, before + 2);
    // A pull longer than the period: the next tick follows at once, never beside it.
    loop.advance(40ms);
    EXPECT_EQ(current().pulls, before + 2);
    current().answerHeld(nullptr);
    loop.runUntilIdle();
    EXPECT_EQ(current().pulls, before + 3);
    current().holdPulls = false;
    current().answerHeld(nullptr);
    auto k = cubit->pause();
}

TEST_F(Playback, APollTickFailureRearmsTheTimerThenReachesTheUncaughtErrorHook) {
    attached();
    std::vector<std::string> caught;
    auto saved = pyrane::core::errorHooks().onUncaughtError;
    pyrane::core::errorHooks().onUncaughtError = [&](std::exception_ptr e, const std::string&) {
        caught.push_back(pyrane::core::describe(e));
        return true;
    };
    auto p = cubit->play();
    current().failPulls = true;
    loop.advance(33ms);
    EXPECT_EQ(caught, std::vector<std::string>{"pull failed"});
    loop.advance(33ms);
    EXPECT_EQ(caught.size(), 2u);  // the poll went on
    current().failPulls = false;
    auto k = cubit->pause();
    loop.advance(1s);
    EXPECT_EQ(caught.size(), 2u);
    pyrane::core::errorHooks().onUncaughtError = saved;
}

TEST_F(Playback, CloseReleasesThePictureAndDropsLateWork) {
    attached();
    std::weak_ptr<const talvo::service::engine::PreviewPicture> shown = s().picture;
    engine->holdOpens = true;
    auto t = cubit->previewFile("/m/a.mp4");
    cubit->close();
    loop.runUntilIdle();
    EXPECT_TRUE(shown.expired());
    EXPECT_TRUE(engine->sessions[0]->closed);
    engine->answerOpen(0);
    loop.runUntilIdle();
    EXPECT_TRUE(engine->sessions[1]->closed);
}

}  // namespace
