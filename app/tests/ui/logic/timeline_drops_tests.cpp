// Media dragged from the bin onto the tracks canvas: where a drop lands, the hover rectangle
// before and after the probe, and drops placed through the real timeline holder without an engine.
#include <gtest/gtest.h>

#include <cmath>

#include "shell_fixture.hpp"
#include "ui/widget/editor/timeline/timeline_drops_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using namespace ui::editor::timeline;
using pyrane::core::Completer;
using service::engine::MediaProbe;

TEST(TimelineDrops, DropsLandOnTheNearestFrameOfTheRowUnderThePointer) {
    const struct {
        double x, pps, fps, seconds;
    } times[] = {
        {103, 10, 25, 258 / 25.0},   // 10.32 s
        {103.1, 10, 25, 258 / 25.0}, // 10.31 s is frame 257.75
        {-40, 10, 25, 0},
        {101, 10, 0, 10.1},          // no rate: the time as it is
        {NAN, 10, 25, 0},
        {1, 10, 25, 0.12},           // 0.1 s is frame 2.5: away from zero
    };
    for (const auto& c : times) EXPECT_DOUBLE_EQ(dropTime(c.x, c.pps, c.fps), c.seconds) << c.x << " " << c.fps;

    const auto tracks = bloc::editor::timeline::TimelineState{}.tracks;  // V2, V1, A1, A2
    const auto v1 = binDropSpot(103, 66 + 10, tracks, 10, 66, 25);
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->trackId, "v1");
    EXPECT_EQ(std::lround(v1->at * 25), 258);
    EXPECT_EQ(binDropSpot(103, 3 * 66 + 65.9, tracks, 10, 66, 25)->trackId, tracks->back()->id);
    for (double y : {4 * 66.0, 4 * 66.0 + 30, -0.5}) EXPECT_FALSE(binDropSpot(103, y, tracks, 10, 66, 25)) << y;
    EXPECT_FALSE(binHoverRect(103, 4 * 66.0 + 1, 4, 10, 66, 25, 5));  // the subtitle lane below the tracks
    EXPECT_EQ(binHoverRect(103, 10, 4, 10, 66, 25, 5), (Rect{103.2, 0, 50, 66}));
}

TEST(TimelineDrops, TheHoverShowsFiveSecondsUntilTheProbeAnswers) {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    std::vector<Completer<std::optional<MediaProbe>>> probes;
    auto drag = BinDrag::make("/m/take.mp4", "take", [&](std::string) {
        probes.emplace_back(loop);
        return probes.back().task();
    });
    int redraws = 0;
    BinDrops drops([&] { ++redraws; });
    drops.hover(103, 10, drag);
    drops.hover(120, 10, drag);  // the same payload: no second probe
    loop.runUntilIdle();
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(drops.hoverRect(4, 10, 66, 25)->w, 50);
    const int before = redraws;
    probes[0].complete(MediaProbe{4.0, true});
    loop.runUntilIdle();
    EXPECT_GT(redraws, before);
    EXPECT_EQ(drops.hoverRect(4, 10, 66, 25)->w, 40);
    drops.leave();
    EXPECT_FALSE(drops.hoverRect(4, 10, 66, 25));
    EXPECT_FALSE(drops.hoverDrag());
}

class TimelineDropsOnHolder : public ShellTest {
protected:
    std::vector<bloc::editor::TimelineClip> clips() {
        std::vector<bloc::editor::TimelineClip> out;
        for (const auto& c : *timeline().state()->clips) out.push_back(*c);
        return out;
    }
    const bloc::editor::timeline::List<bloc::editor::TimelineTrack>& tracks() { return timeline().state()->tracks; }
};

TEST_F(TimelineDropsOnHolder, AnUnprobedDropShowsItsGhostAndPlacesFiveSecondsWithSound) {
    int redraws = 0;
    BinDrops drops([&] { ++redraws; });
    // The probe answers late, and with nothing, as it does without an engine project.
    Completer<std::optional<MediaProbe>> probe(loop);
    auto drag = BinDrag::make("/m/take one.MP4", "take one", [&](std::string) { return probe.task(); });
    drops.hover(103, 70, drag);
    auto placing = drops.accept(timeline(), 103.1, 70, drag, tracks(), 10, 66, 25);
    // The ghost shows at once, on the drop's frame, and the hover is gone.
    ASSERT_EQ(drops.pending().size(), 1u);
    const auto ghosts = drops.ghosts(tracks(), 10, 66);
    ASSERT_EQ(ghosts.size(), 1u);
    EXPECT_EQ(ghosts[0].label, "take one");
    EXPECT_DOUBLE_EQ(ghosts[0].rect.x, 103.2);
    EXPECT_DOUBLE_EQ(ghosts[0].rect.y, 66);
    EXPECT_FALSE(drops.hoverPoint());
    settle();
    EXPECT_EQ(drops.pending().size(), 1u);
    probe.complete(std::nullopt);
    await(placing);
    settle();
    EXPECT_TRUE(drops.pending().empty());
    const auto placed = clips();
    // Without an engine the file's sound is unknown: it keeps its linked audio clip.
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].trackId, "v1");
    EXPECT_EQ(std::lround(placed[0].start * 25), 258);
    EXPECT_DOUBLE_EQ(placed[0].duration, 5.0);
    EXPECT_EQ(placed[0].path, "/m/take one.MP4");
    EXPECT_NE(placed[1].trackId, "v1");
}

TEST_F(TimelineDropsOnHolder, DropsBelowTheTracksOrWithABrokenProbePlaceNothing) {
    BinDrops drops([] {});
    auto drag = BinDrag::make("/m/a.mp4", "a", mediaProbeOf(timeline()));
    auto below = drops.accept(timeline(), 103, 4 * 66 + 5, drag, tracks(), 10, 66, 25);
    EXPECT_TRUE(below.done());
    EXPECT_TRUE(drops.pending().empty());

    auto broken = BinDrag::make("/m/b.mp4", "b", [](std::string) -> pyrane::core::Task<std::optional<MediaProbe>> {
        return pyrane::core::Task<std::optional<MediaProbe>>::fromError(
            std::make_exception_ptr(std::runtime_error("engine worker gone")));
    });
    auto placing = drops.accept(timeline(), 10, 10, broken, tracks(), 10, 66, 25);
    await(placing);
    settle();
    EXPECT_TRUE(drops.pending().empty());
    EXPECT_TRUE(clips().empty());

    // A drop whose canvas has gone is still carried out.
    auto lone = std::make_unique<BinDrops>([] {});
    auto later = lone->accept(timeline(), 10, 10, drag, tracks(), 10, 66, 25);
    lone.reset();
    await(later);
    settle();
    EXPECT_EQ(clips().size(), 2u);
}

TEST_F(TimelineDropsOnHolder, TransitionFamiliesGoOnTheClipUnderThePointer) {
    using bloc::editor::timeline::ClipTransitionType;
    using bloc::editor::timeline::TransitionFamily;
    // V2 from 2 s over V1 from 0 s: the upper clip overlaps the lower one.
    for (auto [track, at] : {std::pair{"v1", 0.0}, std::pair{"v2", 2.0}}) {
        auto placed = timeline().dropFromBin(false, "c", "/m/c.mp4", track, at, 6);
        await(placed);
    }
    settle();
    const auto upper = [&] {
        for (const auto& c : clips())
            if (c.trackId == "v2") return c;
        return bloc::editor::TimelineClip{};
    }();
    ASSERT_FALSE(upper.id.empty());
    const auto& state = timeline().current();
    // Rows at 66 px, 10 px/s: V2 is the first row.
    EXPECT_EQ(transitionDropClip(state, 30, 10, 10, 66), upper.id);
    EXPECT_EQ(transitionHoverRect(state, upper.id, 10, 66), (Rect{20, 0, 60, 66}));
    EXPECT_FALSE(transitionHoverRect(state, "gone", 10, 66));

    // Empty canvas: nothing happens and nothing is said.
    const auto before = timeline().current().compositions;
    EXPECT_EQ(acceptTransitionDrop(timeline(), 500, 10, TransitionFamily::wipe, 10, 66, 25), TransitionDrop::nothing);
    EXPECT_EQ(acceptTransitionDrop(timeline(), 30, 4 * 66 + 5, TransitionFamily::wipe, 10, 66, 25),
              TransitionDrop::nothing);
    EXPECT_EQ(timeline().current().compositions, before);

    // On the upper clip the family's first type goes on; the same family again changes nothing.
    EXPECT_EQ(acceptTransitionDrop(timeline(), 30, 10, TransitionFamily::wipe, 10, 66, 0), TransitionDrop::applied);
    settle();
    const auto applied = timeline().current().compositions;
    ASSERT_EQ(applied->size(), 1u);
    EXPECT_EQ((*applied)[0]->type, ClipTransitionType::wipe);
    EXPECT_EQ(acceptTransitionDrop(timeline(), 30, 10, TransitionFamily::wipe, 10, 66, 25), TransitionDrop::applied);
    settle();
    EXPECT_EQ(*timeline().current().compositions, *applied);

    // A locked track refuses.
    timeline().toggleLock("v2");
    settle();
    EXPECT_EQ(acceptTransitionDrop(timeline(), 30, 10, TransitionFamily::iris, 10, 66, 25), TransitionDrop::refused);
    EXPECT_EQ((*timeline().current().compositions)[0]->type, ClipTransitionType::wipe);
}

}  // namespace
}  // namespace talvo::testing
