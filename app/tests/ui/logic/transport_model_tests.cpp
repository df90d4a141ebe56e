// The transport strip's texts and mappings and the frame-rate badge's measurement, fed playback
// states on a clock of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "bloc/editor/playback_cubit.hpp"
#include "ui/widget/editor/monitor/transport_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using namespace std::chrono_literals;
using pyrane::core::Duration;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Transport, Timecodes) {
    struct Case {
        std::int64_t frame;
        double rate;
        const char* text;
    };
    const Case cases[] = {
        {1234, 25, "00:00:49:09"},
        {1234, 29.97, "00:00:41:04"},
        {90000, 25, "01:00:00:00"},
        {0, 60, "00:00:00:00"},
        {24, 24, "00:00:01:00"},
        {23, 23.976, "00:00:00:23"},
        {25LL * 3600 * 100 + 3, 25, "100:00:00:03"},  // hours keep all their digits
        // No rate, or no usable one, reads at 25.
        {1234, 0, "00:00:49:09"},
        {1234, -30, "00:00:49:09"},
        {1234, kNaN, "00:00:49:09"},
        {1234, std::numeric_limits<double>::infinity(), "00:00:49:09"},
        // A rate that rounds to no frames per second still counts whole seconds, never divides by 0.
        {3, 0.3, "00:00:03:00"},
        {-5, 25, "00:00:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(timecodeText(c.frame, c.rate), c.text) << c.frame << " at " << c.rate;
}

TEST(Transport, NominalRateAndShuttleTexts) {
    EXPECT_EQ(nominalRateText(25), "25 fps");
    EXPECT_EQ(nominalRateText(30000.0 / 1001), "29.97 fps");
    EXPECT_EQ(nominalRateText(24000.0 / 1001), "23.98 fps");
    EXPECT_EQ(nominalRateText(29.996), "30 fps");
    EXPECT_EQ(nominalRateText(0), "25 fps");
    EXPECT_EQ(nominalRateText(kNaN), "25 fps");
    EXPECT_EQ(shuttleText(0), "");
    EXPECT_EQ(shuttleText(-4), "4\u00d7");
    EXPECT_EQ(shuttleText(2), "2\u00d7");
    EXPECT_EQ(shuttleText(-1), "1\u00d7");
}

TEST(Transport, VolumeBar) {
    // Muted at 0.75: the speaker is off and the bar empty but for its sliver.
    EXPECT_TRUE(speakerOff(0.75, true));
    EXPECT_DOUBLE_EQ(volumeFill(0.75, true), 0.0001);
    EXPECT_FALSE(speakerOff(0.75, false));
    EXPECT_DOUBLE_EQ(volumeFill(0.75, false), 0.75);
    EXPECT_TRUE(speakerOff(0, false));
    EXPECT_DOUBLE_EQ(volumeFill(0, false), 0.0001);
    EXPECT_DOUBLE_EQ(volumeAt(32, 64), 0.5);
    EXPECT_DOUBLE_EQ(volumeAt(-20, 64), 0);
    EXPECT_DOUBLE_EQ(volumeAt(900, 64), 1);
    EXPECT_DOUBLE_EQ(volumeAt(10, 0), 0);
    EXPECT_DOUBLE_EQ(volumeAt(kNaN, 64), 0);
    EXPECT_FALSE(hasVolumeControl(399));
    EXPECT_TRUE(hasVolumeControl(400));
}

// Plays `frames` frames, one every `step`, from `frame` at `clock`; answers how many redraws.
struct Player {
    FrameRateMeter meter;
    Duration clock{5s};
    std::int64_t frame = 100;
    double rate = 25;
    int play(int frames, Duration step) {
        int redraws = 0;
        for (int i = 0; i < frames; ++i) {
            clock += step;
            frame += 1;
            redraws += meter.onState(true, frame, rate, clock);
        }
        return redraws;
    }
};

TEST(FrameRateBadge, SlowPlaybackTurnsRedAndNearRatesStayGrey) {
    Player p;
    EXPECT_EQ(p.meter.text(25), "25 fps");
    p.play(30, 50ms);  // 20 frames a second for 1.5 s
    EXPECT_EQ(p.meter.text(25), "20.0 fps");
    EXPECT_TRUE(p.meter.slow(25));

    Player near;
    // 47 frames in 2 s: 23.5 a second, within 2 of 25.
    for (int i = 0; i < 47; ++i) {
        near.frame += 1;
        near.meter.onState(true, near.frame, 25, near.clock + Duration(i * 2000000LL / 47));
    }
    ASSERT_TRUE(near.meter.shown());
    EXPECT_NEAR(*near.meter.shown(), 23.5, 0.05);
    EXPECT_FALSE(near.meter.slow(25));
}

TEST(FrameRateBadge, ShowsANewRateOnlyWhenItMovesByFiveHundredths) {
    FrameRateMeter m;
    const Duration t0 = 1s;
    EXPECT_FALSE(m.onState(true, 0, 25, t0));
    EXPECT_FALSE(m.onState(true, 4, 25, t0 + 150ms));  // under 200 ms: no rate yet
    EXPECT_TRUE(m.onState(true, 24, 25, t0 + 961ms));   // 24.97
    EXPECT_EQ(m.text(25), "25.0 fps");
    EXPECT_FALSE(m.onState(true, 25, 25, t0 + 1000ms));  // 25.0: too close to redraw
    EXPECT_NEAR(*m.shown(), 24.97, 0.01);
    // The same frame again changes nothing.
    EXPECT_FALSE(m.onState(true, 25, 25, t0 + 1100ms));
}

TEST(FrameRateBadge, ASeekRestartsTheSamplesAndKeepsTheShownRate) {
    Player p;
    p.play(30, 50ms);
    ASSERT_EQ(p.meter.text(25), "20.0 fps");
    // 30 frames in one state at 25 fps is a jump: the old samples go, the rate stays shown.
    p.frame += 30;
    p.clock += 40ms;
    EXPECT_FALSE(p.meter.onState(true, p.frame, 25, p.clock));
    EXPECT_EQ(p.meter.text(25), "20.0 fps");
    // Normal playback again: nothing new until the new samples span 200 ms.
    EXPECT_EQ(p.play(4, 40ms), 0);
    EXPECT_EQ(p.meter.text(25), "20.0 fps");
    EXPECT_EQ(p.play(1, 40ms), 1);
    EXPECT_EQ(p.meter.text(25), "25.0 fps");
    EXPECT_FALSE(p.meter.slow(25));
}

TEST(FrameRateBadge, PauseReturnsToTheNominalText) {
    Player p;
    p.rate = 30000.0 / 1001;
    p.play(30, 50ms);
    ASSERT_TRUE(p.meter.shown());
    EXPECT_TRUE(p.meter.slow(p.rate));
    EXPECT_TRUE(p.meter.onState(false, p.frame, p.rate, p.clock));
    EXPECT_EQ(p.meter.text(p.rate), "29.97 fps");
    EXPECT_FALSE(p.meter.slow(p.rate));
    EXPECT_FALSE(p.meter.onState(false, p.frame, p.rate, p.clock + 1s));
    // Playing again measures from scratch: one state is no rate.
    EXPECT_FALSE(p.meter.onState(true, p.frame + 1, p.rate, p.clock + 2s));
    EXPECT_EQ(p.meter.text(0), "25 fps");
}

}  // namespace
}  // namespace talvo::testing

namespace talvo::testing {
namespace {

using namespace ui::editor;

TEST(TransportButtons, LayoutHitsAndActions) {
    const TransportButtons wide = transportButtons(600, 40);
    EXPECT_EQ(wide.scale, 1);
    EXPECT_EQ(transportButtonAt(wide, wide.play.x + 16, 20), TransportButton::playPause);
    EXPECT_EQ(transportButtonAt(wide, wide.toStart.x + 2, 20), TransportButton::toStart);
    EXPECT_EQ(transportButtonAt(wide, wide.shuttle.x + 5, 20), std::nullopt);
    // Too narrow: the whole group shrinks, nothing wraps or clips.
    const TransportButtons narrow = transportButtons(88, 40);
    EXPECT_NEAR(narrow.scale, 0.5, 1e-9);
    EXPECT_NEAR(narrow.shuttle.x + narrow.shuttle.width, 88, 1e-9);
    EXPECT_NEAR(narrow.toStart.x, 0, 1e-9);

    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped(loop);
    bloc::editor::PlaybackCubit playback(nullptr, nullptr, loop);
    playback.emit(playback.state().copyWith({.position = 5}));
    // To the end with no frames is frame 0.
    pressTransportButton(playback, TransportButton::toEnd);
    loop.runUntilIdle();
    EXPECT_EQ(playback.state().position, 0);
    playback.emit(playback.state().copyWith({.frames = 100}));
    pressTransportButton(playback, TransportButton::toEnd);
    loop.runUntilIdle();
    EXPECT_EQ(playback.state().position, 99);
    pressTransportButton(playback, TransportButton::back);
    loop.runUntilIdle();
    EXPECT_EQ(playback.state().position, 89);
    pressTransportButton(playback, TransportButton::toStart);
    loop.runUntilIdle();
    EXPECT_EQ(playback.state().position, 0);
    playback.close();
}

}  // namespace
}  // namespace talvo::testing
