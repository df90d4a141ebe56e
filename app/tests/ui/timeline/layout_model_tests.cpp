// The tracks area's layout, the clip index against the plain clipIdAt, and the per-clip view state.
#include <cmath>
#include <limits>
#include <random>

#include "tests/ui/timeline/canvas_fixture.hpp"
#include "ui/widget/editor/timeline/timeline_root_model.hpp"

using namespace canvas_test;

TEST_F(EditFixture, LayoutOfEmptyAndLongTimelines) {
    PlaybackState pb;
    cubit->setZoom(10);
    Layout l = layoutOf(s(), pb, 1150);
    EXPECT_EQ(l.contentSeconds, 90);
    EXPECT_EQ(l.viewport, 1000);
    EXPECT_EQ(l.canvasWidth, 1024);  // 900 px of content in the smallest multiple of 256 holding 1000
    EXPECT_FALSE(l.hScrollbar);
    EXPECT_TRUE(l.subtitleLane);
    EXPECT_EQ(l.canvasHeight, l.rowsHeight + 38);
    // Playback frames lengthen it like clips do: 200 s of frames give 200 + 60 s.
    pb.frames = 5000;
    pb.rate = 25;
    l = layoutOf(s(), pb, 1150);
    EXPECT_EQ(l.contentSeconds, 260);
    EXPECT_TRUE(l.hScrollbar);
    // 400 s of clips give a quarter more.
    place({clipOf("a", "v1", 100, 300)});
    l = layoutOf(s(), pb, 1150);
    EXPECT_EQ(l.contentSeconds, 500);
    EXPECT_EQ(l.canvasWidth, 5000);
    // A narrow area has no viewport, and a subtitle track takes the standalone lane away.
    cubit->addTrack(TrackKind::subtitle);
    l = layoutOf(s(), pb, 100);
    EXPECT_EQ(l.viewport, 0);
    EXPECT_FALSE(l.subtitleLane);
    EXPECT_EQ(l.canvasHeight, l.rowsHeight);
}

TEST_F(EditFixture, NumbersAStateShouldNeverHoldStillLayOut) {
    PlaybackState pb;
    pb.rate = std::numeric_limits<double>::quiet_NaN();
    TimelineState bad = s().copyWith({});
    bad.pixelsPerSecond = 0;
    bad.trackHeight = std::numeric_limits<double>::quiet_NaN();
    Layout l = layoutOf(bad, pb, 1150);
    // No zoom: the least there is, which fits any project.
    EXPECT_EQ(l.pps, talvo::bloc::editor::kLeastZoom);
    EXPECT_EQ(l.rowHeight, 66);
    EXPECT_EQ(l.fps, 25);
    bad.pixelsPerSecond = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(layoutOf(bad, pb, 1150).pps, 10);
    EXPECT_EQ(fpsOf(0), 25);
    EXPECT_EQ(fpsOf(-3), 25);
    EXPECT_EQ(frameAt(std::numeric_limits<double>::quiet_NaN(), 25), 0);
    EXPECT_EQ(frameAt(0.02, 25), 1);  // 0.5 rounds away from zero
    EXPECT_EQ(frameAt(-0.02, 25), -1);
}

TEST(ClipRect, ShortZeroAndBrokenClips) {
    TimelineClip c = clipOf("a", "v1", 2, 0.2);
    EXPECT_EQ(clipRect(c, 1, 10, 66), (Rect{20, 69, 8, 60}));
    c.duration = 0;
    EXPECT_EQ(clipRect(c, 0, 10, 66).w, 8);
    c.duration = -5;
    EXPECT_EQ(clipRect(c, 0, 10, 66).w, 8);
    c.duration = 4;
    EXPECT_EQ(clipRect(c, 0, 10, 66).w, 40);
    c.start = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(placeable(c));
}

TEST_F(EditFixture, ClipIdAtRowsAndEnds) {
    place({clipOf("a", "v2", 0, 2), clipOf("b", "v1", 0, 2), clipOf("c", "v1", 2, 2)});
    const auto& clips = *s().clips;
    const auto& tracks = *s().tracks;
    struct Case {
        double x, y;
        std::optional<std::string> id;
    } cases[] = {
        {10, 10, "a"},       {10, 66, "b"},  // a row boundary picks the lower row
        {199.9, 70, "b"},    {200, 70, "c"},  // a clip's end is outside it
        {-1, 10, {}},        {10, -1, {}},  {10, 66 * 4, {}}, {500, 10, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(clipIdAt(clips, tracks, c.x, c.y, 100, 66), c.id) << c.x << "," << c.y;
    EXPECT_EQ(clipIdAt(clips, tracks, 10, 500, 100, 0), "a");  // no row height: row 0
    EXPECT_EQ(clipIdAt(clips, tracks, 10, 10, 0, 66), std::nullopt);
}

// The index answers as the plain function on random timelines, including overlaps, clips of no
// length and clips on missing tracks; and it visits exactly the clips of a window.
TEST_F(EditFixture, IndexAgreesWithClipIdAtOnRandomTimelines) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        std::vector<TimelineClip> clips;
        std::uniform_real_distribution<double> start(0, 200), length(0, 15);
        const char* tracks[] = {"v2", "v1", "a1", "a2", "gone"};
        for (int i = 0; i < 300; ++i) {
            auto c = clipOf("c" + std::to_string(i), tracks[rng() % 5], std::round(start(rng) * 4) / 4,
                            std::round(length(rng) * 4) / 4);
            if (i % 50 == 7) c.start = std::numeric_limits<double>::quiet_NaN();
            clips.push_back(std::move(c));
        }
        std::vector<Ptr<TimelineClip>> list;
        for (auto& c : clips) list.push_back(share(c));
        auto shared = makeList(std::move(list));
        ClipIndex index;
        index.update(shared, s().tracks);
        for (int q = 0; q < 400; ++q) {
            const double x = std::round(std::uniform_real_distribution<double>(-10, 2200)(rng) * 2) / 2;
            const double y = std::uniform_real_distribution<double>(0, 66 * 4.5)(rng);
            const auto want = clipIdAt(*shared, *s().tracks, x, y, 10, 66);
            const auto row = static_cast<std::size_t>(y / 66);
            const TimelineClip* got = x >= 0 ? index.at(row, x / 10) : nullptr;
            ASSERT_EQ(got ? std::optional<std::string>(got->id) : std::nullopt, want) << x << "," << y;
        }
        for (std::size_t row = 0; row < 4; ++row) {
            const double from = std::uniform_real_distribution<double>(-20, 200)(rng);
            const double to = from + 30;
            std::set<std::string> want, got;
            for (const auto& c : *shared)
                if (c->trackId == (*s().tracks)[row]->id && placeable(*c) && c->start + c->duration >= from &&
                    c->start <= to)
                    want.insert(c->id);
            index.visit(row, from, to, [&](const TimelineClip& c) { got.insert(c.id); });
            ASSERT_EQ(got, want);
        }
    }
}

TEST_F(EditFixture, IndexRebuildsOnlyForANewList) {
    place({clipOf("a", "v1", 0, 2)});
    ClipIndex index;
    index.update(s().clips, s().tracks);
    const auto* first = index.at(1, 1);
    ASSERT_NE(first, nullptr);
    index.update(s().clips, s().tracks);
    EXPECT_EQ(index.at(1, 1), first);
    cubit->moveClip("a", "v1", 5);
    index.update(s().clips, s().tracks);
    EXPECT_EQ(index.at(1, 1), nullptr);
    EXPECT_NE(index.at(1, 6), nullptr);
    // A short clip is found over its drawn width when asked to.
    place({clipOf("s", "v1", 10, 0.2)});
    index.update(s().clips, s().tracks);
    EXPECT_EQ(index.at(1, 10.5), nullptr);
    EXPECT_NE(index.at(1, 10.5, 0.8), nullptr);
}

TEST(ClipViewStates, KeptInTheirRowDroppedOutsideIt) {
    ClipViewStates states;
    TimelineClip a = clipOf("a", "a1", 0, 4);
    states.enter(a).lane = AutoLane::pan;
    EXPECT_EQ(states.enter(a).lane, AutoLane::pan);
    // A new media path drops the peaks but keeps the choices.
    states.enter(a).peaks = std::vector<double>{0.5};
    states.enter(a).peaksAsked = true;
    a.path = "/m/other.wav";
    auto& moved = states.enter(a);
    EXPECT_FALSE(moved.peaks);
    EXPECT_FALSE(moved.peaksAsked);
    EXPECT_EQ(moved.lane, AutoLane::pan);
    // Another row starts afresh.
    a.trackId = "a2";
    EXPECT_EQ(states.enter(a).lane, AutoLane::volume);
    states.enter(a).lane = AutoLane::eqMid;
    states.retain({{"a", "a2"}});
    EXPECT_EQ(states.size(), 1u);
    states.retain({{"a", "a1"}});
    EXPECT_EQ(states.size(), 0u);
    // Past the cap the map starts again rather than growing.
    for (int i = 0; i <= 4001; ++i) states.enter(clipOf("c" + std::to_string(i), "a1", i, 1));
    EXPECT_LE(states.size(), 4001u);
}
