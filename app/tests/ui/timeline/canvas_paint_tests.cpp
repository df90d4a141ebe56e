// The timeline's painters on an image surface, probed pixel by pixel: clip borders and bars, the
// waveform, the playhead, zone, guides and bands, and long or broken timelines.
#include <gtest/gtest.h>

#include <cairomm/surface.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tests/timeline/edit_fixture.hpp"
#include "ui/widget/editor/timeline/clip_view_paint.hpp"
#include "ui/widget/editor/timeline/ruler_paint.hpp"
#include "ui/widget/editor/timeline/scrollbars_paint.hpp"
#include "ui/widget/editor/timeline/tracks_area_paint.hpp"

using namespace talvo::ui::editor::timeline;
using namespace talvo::bloc::editor::timeline;

namespace {

struct Rgb {
    int r, g, b;
};

// A canvas with an opaque background, so stored premultiplied channels equal the plain colour and
// `at` can drop the alpha. Each pixel is read as one native-endian 32-bit word, which makes the
// shifts independent of byte order. `at` checks no bounds: a probe has to lie inside the surface.
struct Surface {
    Cairo::RefPtr<Cairo::ImageSurface> image;
    Cr cr;
    Surface(int w, int h, std::uint32_t background = 0xFF000000) {
        image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
        cr = Cairo::Context::create(image);
        fillRect(cr, 0, 0, w, h, background);
    }
    Rgb at(int x, int y) {
        image->flush();
        const auto* row = image->get_data() + y * image->get_stride();
        const auto px = reinterpret_cast<const std::uint32_t*>(row)[x];
        return {static_cast<int>((px >> 16) & 0xFF), static_cast<int>((px >> 8) & 0xFF), static_cast<int>(px & 0xFF)};
    }
};

// The colour of `argb` at `alpha` over an opaque `under`.
Rgb over(std::uint32_t argb, double alpha, Rgb under) {
    const auto mix = [&](int shift, int u) {
        return static_cast<int>(std::lround(((argb >> shift) & 0xFF) * alpha + u * (1 - alpha)));
    };
    return {mix(16, under.r), mix(8, under.g), mix(0, under.b)};
}
// At alpha 1 nothing of the black shows through, so this merely splits the colour into its
// channels.
Rgb rgb(std::uint32_t argb) { return over(argb, 1, {0, 0, 0}); }

// Compares channel by channel. The default tolerance of 3 takes up the rounding of stacked 8-bit
// blends; probes on antialiased lines pass a wider one.
void expectNear(Rgb got, Rgb want, const char* what, int tolerance = 3) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

// The look keeps the address of `c`, so the clip has to outlive the returned paint; don't pass a
// temporary. The visible span of 0 to 400 matches the 400-px surfaces these tests paint on.
ClipPaint paintOf(const TimelineClip& c, Rect box, bool selected, bool audio = false) {
    ClipPaint p;
    p.look = {&c, audio ? kAudioColour : kSelectionBlue, audio, false, selected, false, box};
    p.visibleFrom = 0;
    p.visibleTo = 400;
    return p;
}

}  // namespace

TEST(ClipPaint, BorderLabelBarAndDisabledBody) {
    const TimelineClip c = edit_test::clipOf("a", "v1", 0, 4);
    const Rect box{20, 10, 200, 60};
    const Rgb black{0, 0, 0};
    // Expected colours are built up in painting order: the body over black first, then the bar or
    // handle over that fill.
    const Rgb fill = over(kSelectionBlue, 0.16, black);
    {
        Surface s(400, 100);
        paintClip(s.cr, paintOf(c, box, true));
        // The box starts at y = 10, so a 2-px border fills rows 10 and 11 and the bar begins at
        // row 12.
        expectNear(s.at(100, 10), rgb(kAccent), "selected: 2-px accent border");
        expectNear(s.at(100, 11), rgb(kAccent), "selected border is 2 px");
        expectNear(s.at(100, 9), black, "inside the box");
        expectNear(s.at(100, 12), over(kSelectionBlue, 0.95, fill), "the bar inside the border");
        expectNear(s.at(100, 16), over(kSelectionBlue, 0.95, fill), "selected label bar at 95 %");
        expectNear(s.at(100, 50), fill, "body at 16 %");
    }
    {
        Surface s(400, 100);
        paintClip(s.cr, paintOf(c, box, false));
        expectNear(s.at(100, 10), rgb(kSelectionBlue), "unselected: a 1-px line in the track colour");
        // As strong as a chosen clip's: the near-black name reads on it (4.7:1 on the audio blue).
        expectNear(s.at(100, 11), over(kSelectionBlue, 0.95, fill), "then the bar");
        expectNear(s.at(100, 16), over(kSelectionBlue, 0.95, fill), "unselected label bar at 95 %");
        // The box's left line is the column x = 20, so x = 21 is the first column of the handle
        // bar.
        expectNear(s.at(21, 40), over(kSelectionBlue, 0.6, fill), "the handle bar at 60 %");
    }
    {
        TimelineClip off = c;
        off.enabled = false;
        Surface s(400, 100);
        paintClip(s.cr, paintOf(off, box, false));
        // Disabling scales the body's own alpha: 0.16 * 0.45 = 0.072 over black.
        expectNear(s.at(100, 50), over(kSelectionBlue, 0.16 * 0.45, black), "disabled body at 45 %");
    }
}

TEST(ClipPaint, TinyClipsHaveTheirLabelColourBorder) {
    // 0.2 s in a box of 23 px. The left edge is compared with the inside of the same clip, so the
    // test needs no exact border colour.
    TimelineClip c = edit_test::clipOf("a", "v1", 0, 0.2);
    c.colorLabel = 0xFF66BB6A;
    Surface s(400, 100);
    paintClip(s.cr, paintOf(c, {20, 10, 23, 60}, false));
    EXPECT_GT(s.at(20, 50).g, s.at(30, 50).g + 30) << "the colour label's border";
}

TEST(ClipPaint, WaveformLinesAtTheirPlaces) {
    // Model: 4 s consumed from 10 s in 200 px: 100 lines from peaks 501 … 699.
    std::vector<double> peaks(1000, 0.0);
    // Peaks come 50 to the second, so 10 s is index 500. The 4 s span 200 peaks over 200 px, and a
    // line every 2 px at x = 1, 3, … 199 reads index 500 + x. Only those odd indices are filled; a
    // line reading a neighbour would find 0.
    for (int i = 501; i <= 699; i += 2) peaks[i] = (i == 501) ? 1.0 : 0.5;
    const auto lines = waveformLines(peaks, 10, 4, 200, 50);
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines.front().x, 1);
    EXPECT_EQ(lines.back().x, 199);
    // A full peak covers 90 % of the height around the middle: 45 of 50 px, from 2.5 to 47.5.
    EXPECT_DOUBLE_EQ(lines.front().y0, 2.5);
    EXPECT_DOUBLE_EQ(lines.front().y1, 47.5);
    // Short peaks leave the rest empty, empty or broken ones draw nothing.
    EXPECT_EQ(waveformLines(std::vector<double>(600, 0.5), 10, 4, 200, 50).size(), 50u);
    // No peaks, a consumed length of zero and a peak that is not a number each have to give an
    // empty list.
    EXPECT_TRUE(waveformLines({}, 10, 4, 200, 50).empty());
    EXPECT_TRUE(waveformLines(peaks, 10, 0, 200, 50).empty());
    EXPECT_TRUE(waveformLines({std::numeric_limits<double>::quiet_NaN()}, 0, 4, 200, 50).empty());
    // Painted: a line of the track colour at 55 % in the body below the label bar.
    TimelineClip c = edit_test::clipOf("a", "a1", 0, 4);
    // Moves the clip's source to the 10 s where the filled peaks begin; from 0 it would show only
    // silence.
    c.sourceStart = 10;
    ClipPaint p = paintOf(c, {0, 0, 200, 64}, false, true);
    p.peaks = &peaks;
    Surface s(400, 100);
    paintClip(s.cr, p);
    const Rgb under = over(kAudioColour, 0.16, {0, 0, 0});
    // The first line carries the one full peak, which makes x = 1 the strongest column to probe.
    const Rgb line = s.at(1, 39);
    EXPECT_GT(line.b, under.b + 40) << "a line at x = 1";
    expectNear(s.at(6, 60), under, "nothing between lines below the peaks");
}

TEST(CrossFade, DiagonalsAndOutlineBySelection) {
    // Two surfaces of the same size, one for the selected look and one for the other, so the same
    // points can be compared.
    Surface a(100, 50), b(100, 50);
    paintCrossFade(a.cr, 0, 0, 100, 50, true);
    paintCrossFade(b.cr, 0, 0, 100, 50, false);
    // Lines are antialiased and may cover a probed pixel only in part, hence the tolerance of 30
    // here and on the outlines.
    expectNear(a.at(50, 25), over(kAccent, 0.9, over(kAccent, 0.34, {0, 0, 0})), "diagonals cross in the middle", 30);
    expectNear(a.at(0, 25), rgb(palette::lightGrey), "selected: light grey outline", 30);
    expectNear(b.at(0, 25), over(kAccent, 0.6, over(kAccent, 0.18, {0, 0, 0})), "otherwise the accent at 60 %", 30);
    // At x = 50 both diagonals are at y = 25, so y = 10 shows plain fill and the tight default
    // tolerance holds.
    expectNear(b.at(50, 10), over(kAccent, 0.18, {0, 0, 0}), "fill at 18 %");
}

namespace {

// A canvas scene over a state, as the tracks area lays it out.
struct Scene {
    TimelineState state;
    ClipIndex index;
    ClipViewStates views;
    CanvasScene scene;
    // The canvas scene points at this object's own state, index and views, so a Scene must not be
    // copied or moved. Guides, ranges or a selection set on `state` afterwards are seen when
    // painting, but the layout and the clip index are worked out here: clips and zoom have to come
    // in as arguments.
    Scene(std::vector<TimelineClip> clips, double pps, double hOffset = 0, std::int64_t frame = 0) {
        std::vector<Ptr<TimelineClip>> list;
        for (auto& c : clips) list.push_back(share(std::move(c)));
        state.clips = makeList(std::move(list));
        state.pixelsPerSecond = pps;
        talvo::bloc::editor::PlaybackState pb;
        // With 25 frames a second a playhead frame of 50 stands at 2 s.
        pb.rate = 25;
        scene.layout = layoutOf(state, pb, 1150);
        index.update(state.clips, state.tracks);
        scene.state = &state;
        scene.index = &index;
        scene.views = &views;
        scene.hOffset = hOffset;
        scene.width = 1000;
        scene.height = 300;
        scene.playheadFrame = frame;
    }
};

}  // namespace

TEST(CanvasPaint, PlayheadGuidesBandsAndMarquee) {
    Scene sc({}, 100, 0, 50);  // 2 s: x = 200
    sc.state.guides = makeList<Guide>({share(Guide{5, ""})});
    // At 100 px/s this marker is 0.1 px long, from x = 700 to 700.1, so without a least width the
    // probe at 701 would find nothing.
    sc.state.rangeMarkers = makeList<RangeMarker>({share(RangeMarker{7, 7.001, "", ""})});
    sc.state.previewRanges = makeList<PreviewRange>({share(PreviewRange{8, 9})});
    sc.scene.marquee = Rect{600, 100, 50, 30};
    Surface s(1000, 300);
    paintCanvas(s.cr, sc.scene);
    EXPECT_GT(s.at(200, 150).r, 150) << "the playhead line at x";
    EXPECT_LT(s.at(202, 150).r, 40) << "1.5 px wide";
    expectNear(s.at(200, 1), rgb(kAccent), "the head over it");
    // A head 12 px wide around x = 200 reaches from 194 to 206, so 197 is inside it near the top;
    // by row 6 the sloping side has passed that column.
    expectNear(s.at(197, 1), rgb(kAccent), "the head is 12 px wide");
    expectNear(s.at(200, 5), rgb(kAccent), "narrowing to its apex");
    EXPECT_LT(s.at(197, 6).r, 60) << "the head is a triangle";
    expectNear(s.at(500, 150), rgb(kGuideColour), "a guide line");
    // A very short range marker is still 2 px wide on the canvas.
    EXPECT_GT(s.at(701, 150).g, s.at(710, 150).g) << "range band";
    // The preview range of 8 to 9 s covers x = 800 to 900; 950 is the bare canvas beside it.
    EXPECT_GT(s.at(850, 150).r, s.at(950, 150).r) << "preview band";
    EXPECT_GT(s.at(620, 110).b, s.at(620, 90).b) << "marquee fill";
}

TEST(CanvasPaint, ADayLongTimelineScrolledToItsEnd) {
    // 24 h at 300 px/s is 25.9 M px: the last clip must land where it belongs on the viewport.
    const double last = 24 * 3600 - 10;
    Scene sc({edit_test::clipOf("first", "v1", 0, 5), edit_test::clipOf("end", "v1", last, 10)}, 300);
    // The last clip starts at 86390 * 300 = 25,917,000 px, and this offset puts that point at x =
    // 400. Cairo keeps path coordinates in 24.8 fixed point, which ends near 8.4 million, so the
    // offset has to be taken off before drawing.
    sc.scene.hOffset = last * 300 - 400;
    Surface s(1000, 300);
    paintCanvas(s.cr, sc.scene);
    // Track v1 is the second row, below v2; 66 + 40 is a point in its clip's body, under the label
    // bar.
    const Rgb row = s.at(300, 66 + 40);
    const Rgb body = s.at(500, 66 + 40);
    EXPECT_GT(body.b, row.b + 20) << "the clip starts at x = 400";
    expectNear(s.at(397, 66 + 40), row, "nothing before it", 8);
}

// At 1 px/s clips of 0.4 s are drawn together, one square box for each run of touching clips; a
// selected one among them keeps its own look.
TEST(CanvasPaint, TouchingTinyClipsAreOneBoxAtTheWidestZooms) {
    std::vector<TimelineClip> clips;
    // The first run goes from 100 to 120 s, its last clip starting at 119.6; at 1 px/s those are
    // also its x positions. The second run does the same from 400.
    for (int i = 0; i < 50; ++i) clips.push_back(edit_test::clipOf("a" + std::to_string(i), "v1", 100 + 0.4 * i, 0.4));
    for (int i = 0; i < 50; ++i) clips.push_back(edit_test::clipOf("b" + std::to_string(i), "v1", 400 + 0.4 * i, 0.4));
    Scene sc(clips, 1);
    sc.state.selectedIds = makeSelection(IdSet({"b49"}));
    Surface s(1000, 300);
    paintCanvas(s.cr, sc.scene);
    const int body = 66 + 40;
    const Rgb inside = s.at(110, body);
    // Tolerance 0: a border or handle drawn for any single clip in the run would change one of
    // these pixels.
    for (int x : {102, 105, 113, 118, 121, 125})
        expectNear(s.at(x, body), inside, ("no edges inside the run at x = " + std::to_string(x)).c_str(), 0);
    EXPECT_GT(inside.b, s.at(140, body).b + 20) << "the body, and nothing past the run's end";
    expectNear(s.at(100, body), rgb(kSelectionBlue), "its border in the track colour", 8);
    // The last clip starts at x = 119.6, so a box 8 px past it ends at 127.6 and its right border
    // falls on column 127.
    expectNear(s.at(127, body), rgb(kSelectionBlue), "ending 8 px past the last clip's start", 8);
    expectNear(s.at(104, 66 + 3 + 8), rgb(kSelectionBlue), "the label bar along its top", 12);
    // The selected clip starts at 400 + 0.4 * 49 = 419.6, so column 420 lies on its left border.
    expectNear(s.at(420, body), rgb(kAccent), "the selected last clip drawn on its own", 30);
    expectNear(s.at(405, body), inside, "the run before it", 0);
}

TEST(CanvasPaint, BrokenNumbersAndHostileLabelsDraw) {
    // A start that is not a number has no place to probe; painting the scene to its end is what is
    // tested for it.
    TimelineClip nan = edit_test::clipOf("nan", "v1", std::numeric_limits<double>::quiet_NaN(), 5);
    TimelineClip huge = edit_test::clipOf("huge", "v1", 1e9, 5);
    TimelineClip zero = edit_test::clipOf("zero", "v2", 1, 0);
    TimelineClip label = edit_test::clipOf("label", "v2", 3, 4);
    label.label = "<b>&_" + std::string(10000, 'x');
    Scene sc({nan, huge, zero, label}, 10);
    Surface s(1000, 300);
    paintCanvas(s.cr, sc.scene);
    // The clip starts at 1 s, x = 10, and as 8 px wide covers 10 to 18: 13 is on it and 5 before
    // it.
    EXPECT_GT(s.at(13, 40).b, s.at(5, 40).b) << "a clip of no length is drawn 8 px wide";
    // 1e9 s at 10 px/s is 1e10 px, so this offset brings the clip to x = 100, and its 5 s end at
    // 150. Column 125 is on it, 50 before it.
    sc.scene.hOffset = 1e10 - 100;
    Surface far(1000, 300);
    paintCanvas(far.cr, sc.scene);
    EXPECT_GT(far.at(125, 66 + 40).b, far.at(50, 66 + 40).b + 20) << "the clip at 10^9 s";
}

TEST(RulerPaint, ZoneAlphaTicksAndGuideFlag) {
    TimelineState st;
    st.pixelsPerSecond = 10;
    st.zoneIn = 10;
    st.zoneOut = 20;
    st.guides = makeList<Guide>({share(Guide{40, "g"})});
    talvo::bloc::editor::PlaybackState pb;
    RulerScene r{&st, layoutOf(st, pb, 1150), 0, 1000, 0};
    Surface s(1000, 22);
    paintRuler(s.cr, r);
    // At 10 px/s the zone of 10 to 20 s covers x = 100 to 200, so 150 is its middle and 199 the
    // column of its closing line.
    expectNear(s.at(150, 5), over(kAccent, 0.28, rgb(palette::nearBlack)), "zone band at 28 %");
    expectNear(s.at(199, 5), rgb(kAccent), "zone side line");
    expectNear(s.at(400, 15), rgb(kGuideColour), "guide line");
    expectNear(s.at(40, 20), rgb(palette::darkGrey), "minor tick at 4 s");
    // x = 50 is 5 s, where the ruler's plain background has to show.
    expectNear(s.at(50, 19), rgb(palette::nearBlack), "no tick at a labelled or unmarked time");
}

TEST(ScrollbarPaint, ThumbAndTrough) {
    Surface s(200, 16);
    // The thumb lies at the start of a 200-px bar: x = 10 falls on it, while x = 100 is well past
    // its end.
    const Thumb t = thumbOf({0, 1000, 100}, 200);
    paintScrollbar(s.cr, true, 200, t, true);
    expectNear(s.at(10, 8), rgb(palette::midGrey), "lit thumb");
    expectNear(s.at(100, 8), rgb(palette::nearBlack), "trough");
    expectNear(s.at(100, 0), rgb(palette::darkGrey), "top border");
}
