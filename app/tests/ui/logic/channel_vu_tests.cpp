// The track meter's estimate: the envelope look-up, the rise and fall, the colours, and one
// meter's run over playback states (paused, muted, gains, titles, a new file, bad numbers).
#include <gtest/gtest.h>

#include <glib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "inspector_fixture.hpp"
#include "pyrane/testing/glib_pump.hpp"
#include "service/media/waveform_service.hpp"
#include "ui/widget/editor/audio/channel_vu_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;

TEST(VuLevel, EnvelopeLookUp) {
    std::vector<double> env(700, 0.1);
    env[600] = 0.6;
    env[300] = 1.7;
    env[6] = std::nan("");
    struct Case {
        double t, clipStart, sourceStart, speed, level;
    } cases[] = {
        {6, 5, 10, 2, 0.6},       // speed 2 from 10 s: 6 s on the timeline reads 12 s, index 600
        {6, 5, 10, 0, 0},         // speed 0 measures nothing
        {6, 5, 10, -2, 0},        // a magnitude is expected; a sign never reaches here
        {1, 5, 0, 1, 0},          // before the media's start
        {5 + 14, 5, 0, 1, 0},     // past the envelope's end (index 700)
        {5 + 6, 5, 0, 1, 1},      // clamped to 1
        {5.125, 5, 0, 1, 0},      // a bad point (index 6) measures 0
        {5.019, 5, 0, 1, 0.1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(vuLevelAt(env, c.t, c.clipStart, c.sourceStart, c.speed), c.level) << c.t << " " << c.speed;
    EXPECT_DOUBLE_EQ(vuLevelAt({}, 1, 0, 0, 1), 0);
    EXPECT_DOUBLE_EQ(vuLevelAt(env, std::nan(""), 0, 0, 1), 0);
}

TEST(VuLevel, RiseFallAndColours) {
    double level = vuPush(0, 0.9);
    EXPECT_DOUBLE_EQ(level, 0.9);
    const double expected[] = {0.738, 0.60516, 0.4962312};
    for (double e : expected) {
        level = vuPush(level, 0);
        EXPECT_NEAR(level, e, 1e-9);
    }
    // A target between 0.82 × level and the level still falls by the factor.
    EXPECT_NEAR(vuPush(0.5, 0.45), 0.41, 1e-12);
    int steps = 0;
    while (level > 0 && steps < 100) {
        const double before = level;
        level = vuPush(level, 0);
        ++steps;
        if (level > 0) EXPECT_GE(level, 0.001);
        else EXPECT_LT(before * 0.82, 0.001);
    }
    EXPECT_EQ(level, 0);
    EXPECT_LT(steps, 100);

    struct Colour {
        double level;
        std::uint32_t argb;
    } colours[] = {{0.3, kVuBlue}, {0.7, kVuBlue}, {0.71, kVuAmber}, {0.8, kVuAmber}, {0.92, kVuAmber}, {0.93, kVuRed}, {1.0, kVuRed}};
    for (const auto& c : colours) EXPECT_EQ(vuColour(c.level), c.argb) << c.level;
}

class VuRun : public ::testing::Test {
protected:
    bt::List<bt::TimelineClip> clips(std::vector<bt::TimelineClip> cs) {
        std::vector<bt::Ptr<bt::TimelineClip>> out;
        for (auto& c : cs) out.push_back(bt::share(std::move(c)));
        return bt::makeList(std::move(out));
    }
    // Frame of second s at 25 fps.
    static std::int64_t at(double s) { return static_cast<std::int64_t>(std::llround(s * 25)); }
    VuMeter meter = [] {
        VuMeter m;
        m.trackId = "a1";
        return m;
    }();
    std::vector<double> half = std::vector<double>(1000, 0.5);
};

TEST_F(VuRun, GainsMuteAndPause) {
    auto list = clips({inspectorClip("c", "a1", 0, 10)});
    EXPECT_EQ(meter.tick(true, at(1), 25, list), std::optional<std::string>("/m/c.mov"));
    EXPECT_DOUBLE_EQ(meter.level(), 0);  // until the envelope is there
    meter.envelopeArrived("/m/c.mov", half);
    meter.gain = 1.6;
    EXPECT_FALSE(meter.tick(true, at(1.04), 25, list));  // the same file is asked for once
    EXPECT_DOUBLE_EQ(meter.level(), 0.8);
    EXPECT_EQ(vuColour(meter.level()), kVuAmber);
    meter.gain = 2;
    meter.tick(true, at(1.08), 25, list);
    EXPECT_DOUBLE_EQ(meter.level(), 1.0);
    EXPECT_EQ(vuColour(meter.level()), kVuRed);
    // Muted while playing: empty at once, no fall-off, and it stays empty.
    meter.silenced = true;
    meter.tick(true, at(1.12), 25, list);
    EXPECT_DOUBLE_EQ(meter.level(), 0);
    meter.tick(true, at(1.16), 25, list);
    EXPECT_DOUBLE_EQ(meter.level(), 0);
    meter.silenced = false;
    meter.tick(true, at(1.2), 25, list);
    EXPECT_DOUBLE_EQ(meter.level(), 1.0);
    // Paused: empty at once.
    meter.tick(false, at(1.2), 25, list);
    EXPECT_DOUBLE_EQ(meter.level(), 0);
    // A rate of 0 counts as 25 frames a second.
    meter.tick(true, at(1.2), 0, list);
    EXPECT_DOUBLE_EQ(meter.level(), 1.0);
}

TEST_F(VuRun, TitlesDisabledOtherTracksAndBadNumbersMeasureNothing) {
    auto title = inspectorClip("t", "a1", 0, 2);
    title.title = titleWith("x");
    auto off = inspectorClip("off", "a1", 2, 2);
    off.enabled = false;
    auto elsewhere = inspectorClip("v", "v1", 4, 2);
    auto nan = inspectorClip("n", "a1", 6, 2);
    nan.gain = std::nan("");
    auto stopped = inspectorClip("s", "a1", 8, 2);
    stopped.speed = 0;
    auto list = clips({title, off, elsewhere, nan, stopped});
    for (double t : {1.0, 3.0, 5.0, 7.0, 9.0}) {
        if (auto path = meter.tick(true, at(t), 25, list)) meter.envelopeArrived(*path, half);
        EXPECT_DOUBLE_EQ(meter.level(), 0) << t;
    }
    // An envelope with a bad point, or none at all, measures 0 too.
    auto plain = clips({inspectorClip("p", "a1", 0, 10)});
    ASSERT_TRUE(meter.tick(true, at(0), 25, plain));
    meter.envelopeArrived("/m/p.mov", {std::nan(""), std::nan("")});
    meter.tick(true, at(0.01), 25, plain);
    EXPECT_DOUBLE_EQ(meter.level(), 0);
}

TEST_F(VuRun, ANewFileLoadsAndTheLevelFallsMeanwhile) {
    auto list = clips({inspectorClip("c", "a1", 0, 4), inspectorClip("d", "a1", 4, 4)});
    meter.tick(true, at(1), 25, list);
    meter.envelopeArrived("/m/c.mov", std::vector<double>(1000, 0.9));
    meter.tick(true, at(1.04), 25, list);
    EXPECT_DOUBLE_EQ(meter.level(), 0.9);
    EXPECT_EQ(meter.tick(true, at(4.5), 25, list), std::optional<std::string>("/m/d.mov"));
    EXPECT_NEAR(meter.level(), 0.738, 1e-12);
    // A late answer for the file left behind is dropped.
    meter.envelopeArrived("/m/c.mov", std::vector<double>(1000, 0.2));
    meter.tick(true, at(4.54), 25, list);
    EXPECT_NEAR(meter.level(), 0.60516, 1e-12);
    meter.envelopeArrived("/m/d.mov", half);
    meter.tick(true, at(4.58), 25, list);
    EXPECT_NEAR(meter.level(), 0.4962312, 1e-12);  // 0.5 is below the level: it still falls
    meter.tick(true, at(4.6), 25, list);
    EXPECT_DOUBLE_EQ(meter.level(), 0.5);
    // A replaced clip list is scanned again: the moved clip is found where it is now.
    auto moved = clips({inspectorClip("d", "a1", 20, 4)});
    meter.tick(true, at(4.64), 25, moved);
    EXPECT_NEAR(meter.level(), 0.41, 1e-12);
}

// A generated tone of known level, through the real envelope service: each playback state's
// level is the 20-ms RMS that ffmpeg's own statistics give for that window, times the clip's and
// the strip's gains. A fresh meter per state, so the fall between states does not enter.
TEST(VuMeterOnATone, LevelsFollowFfmpegStatisticsTimesTheGains) {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "talvo_vu_XXXXXX").string();
    const std::string dir = g_mkdtemp(tmpl.data());
    const std::string tone = dir + "/tone.wav", stats = dir + "/stats.txt";
    pyrane::core::VirtualEventLoop vloop;
    pyrane::core::ScopedLoop scoped{vloop};
    media::WaveformService::resetForTests();
    media::WaveformService::cacheRoot = [dir] { return dir + "/cache"; };
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t):s=48000:d=1' -c:a pcm_s16le " +
                           tone)
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("ffmpeg -v error -i " + tone +
                           " -af asetnsamples=n=960:p=0,astats=metadata=1:reset=1,ametadata=print:file=" + stats +
                           " -f null -")
                              .c_str()),
              0);
    std::vector<double> oracle;
    std::ifstream in(stats);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("lavfi.astats.Overall.RMS_level=")) oracle.push_back(std::pow(10, std::stod(line.substr(31)) / 20));
    ASSERT_EQ(oracle.size(), 50u);

    auto asked = media::WaveformService::rms(tone);
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return asked.done(); }, std::chrono::seconds(120)));
    const media::Envelope rms = asked.result();
    ASSERT_EQ(rms.size(), 50u);

    bloc::editor::timeline::TimelineClip clip;
    clip.id = "tone";
    clip.trackId = "a1";
    clip.duration = 1;
    clip.path = tone;
    clip.gain = 0.8;
    const auto clips = bloc::editor::timeline::makeList<bloc::editor::timeline::TimelineClip>({share(clip)});
    for (std::int64_t frame = 1; frame < 25; ++frame) {
        VuMeter meter;
        meter.trackId = "a1";
        meter.gain = 0.9;
        const auto load = meter.tick(true, frame, 25, clips);
        ASSERT_EQ(load, tone);
        meter.envelopeArrived(*load, rms);
        meter.tick(true, frame, 25, clips);
        const std::size_t window = static_cast<std::size_t>(frame * 2);  // 40 ms a frame
        EXPECT_NEAR(meter.level(), oracle[window] * 0.8 * 0.9, 0.02) << "frame " << frame;
        EXPECT_NEAR(oracle[window], 0.5 / std::sqrt(2.0), 0.01) << "the tone's level";
    }
    media::WaveformService::resetForTests();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace talvo::testing
