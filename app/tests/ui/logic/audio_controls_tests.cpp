// The clip sound controls: the gain bar's read-out, fill and pointer law, the pan slider's label,
// detent and knob, the EQ and DYN lights, and the value bar's gesture brackets.
#include <gtest/gtest.h>

#include "bloc/editor/timeline/timeline_clip.hpp"
#include "ui/widget/editor/inspector/audio_controls_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;

TEST(GainBar, ReadoutFillAndPointer) {
    struct Case {
        double gain;
        const char* readout;
        double fill;
    } cases[] = {
        {1, "100%", 0.5}, {0, "0%", 0.0001}, {3, "300%", 1}, {2, "200%", 1}, {0.005, "1%", 0.0025}, {4, "400%", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gainReadout(c.gain), c.readout);
        EXPECT_DOUBLE_EQ(gainBarFill(c.gain), c.fill) << c.readout;
    }
    EXPECT_DOUBLE_EQ(gainAt(160, 160), 2);  // the right end sets 2, whatever the gain was
    EXPECT_DOUBLE_EQ(gainAt(80, 160), 1);
    EXPECT_DOUBLE_EQ(gainAt(-20, 160), 0);
    EXPECT_DOUBLE_EQ(gainAt(400, 160), 2);
    EXPECT_DOUBLE_EQ(gainAt(10, 0), 0);
}

TEST(PanSlider, LabelDetentAndKnob) {
    const std::pair<double, const char*> labels[] = {
        {0.5, "R50"}, {-0.25, "L25"}, {0.015, "C"}, {0, "C"}, {-0.019, "C"}, {0.02, "R2"}, {1, "R100"}, {-1, "L100"},
        {0.125, "R13"},
    };
    for (const auto& [pan, text] : labels) EXPECT_EQ(panLabel(pan), text) << pan;
    const double w = 100;
    const std::pair<double, double> at[] = {
        {50, 0}, {52.9, 0}, {47.1, 0}, {53, 0.06}, {100, 1}, {130, 1}, {-10, -1}, {0, -1}, {25, -0.5},
    };
    for (const auto& [x, pan] : at) EXPECT_NEAR(panAt(x, w), pan, 1e-9) << x;
    EXPECT_DOUBLE_EQ(panKnobCentre(0, w), 50);
    EXPECT_DOUBLE_EQ(panKnobCentre(-1, w), 0);
    EXPECT_DOUBLE_EQ(panKnobCentre(3, w), 100);
    // Grey only at exactly 0: a value that reads "C" still lights the knob.
    EXPECT_FALSE(panKnobLit(0));
    EXPECT_FALSE(panKnobLit(-0.0));
    EXPECT_TRUE(panKnobLit(0.015));
}

TEST(ClipAudioButtons, Lights) {
    bloc::editor::timeline::TimelineClip c;
    EXPECT_FALSE(eqLit(c));
    EXPECT_FALSE(dynamicsLit(c));  // ratio exactly 1, reverb 0
    c.eqHigh = -3;
    EXPECT_TRUE(eqLit(c));
    c.compRatio = 1.5;
    EXPECT_TRUE(dynamicsLit(c));
    c.compRatio = 1;
    c.reverb = 10;
    EXPECT_TRUE(dynamicsLit(c));
}

// Every call a bar makes, as text.
struct Recorder {
    std::vector<std::string> calls;
    BarCalls bar() {
        return {[this] { calls.push_back("start"); }, [this](double x) { calls.push_back(std::to_string(int(x))); },
                [this] { calls.push_back("end"); }};
    }
};

TEST(BarGesture, TapsDragsAndCancels) {
    using V = std::vector<std::string>;
    {
        Recorder r;
        BarGesture g(r.bar());
        g.press(40);
        g.release(41);  // within the slop: a tap at the release
        EXPECT_EQ(r.calls, (V{"start", "41", "end"}));
    }
    {
        Recorder r;
        BarGesture g(r.bar());
        g.press(0);
        g.motion(80);
        g.motion(0);
        g.release(0);
        EXPECT_EQ(r.calls, (V{"start", "80", "0", "end"}));
    }
    {
        // A lost grab ends the drag once; the release after it does nothing more.
        Recorder r;
        BarGesture g(r.bar());
        g.press(0);
        g.motion(50);
        g.cancel();
        g.motion(70);
        g.release(70);
        g.cancel();
        EXPECT_EQ(r.calls, (V{"start", "50", "end"}));
    }
}

TEST(BarGesture, DoubleTapCentresInOneBracket) {
    using V = std::vector<std::string>;
    Recorder r;
    int waits = 0;
    BarGesture g(r.bar(), true);
    g.startTapWait = [&] { ++waits; };
    // The toolkit's double click: press, release, press, double press, release.
    g.press(10);
    g.release(10);
    EXPECT_TRUE(g.tapPending());
    EXPECT_TRUE(r.calls.empty());
    g.press(10);
    g.press(10, 2, 50);
    g.release(10);
    EXPECT_EQ(r.calls, (V{"start", "50", "end"}));
    EXPECT_FALSE(g.tapPending());
    g.tapTimeout();
    EXPECT_EQ(r.calls.size(), 3u);
    // A single tap goes through when its wait ends.
    r.calls.clear();
    g.press(90);
    g.release(90);
    g.tapTimeout();
    EXPECT_EQ(r.calls, (V{"start", "90", "end"}));
    EXPECT_EQ(waits, 2);
}

}  // namespace
}  // namespace talvo::testing
