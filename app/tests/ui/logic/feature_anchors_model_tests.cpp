// The anchor registry: one binding per id, removal only by the binding's own key, and the
// spotlight's placement of its bubble.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "ui/widget/editor/feature_search/feature_anchors_model.hpp"
#include "ui/widget/editor/feature_search/spotlight_model.hpp"

namespace {

namespace fs = talvo::ui::widget::editor::feature_search;

std::shared_ptr<fs::FeatureAnchorKey> keyAt(fs::Rect r) {
    return std::make_shared<fs::FeatureAnchorKey>([r] { return std::optional<fs::Rect>(r); });
}

TEST(FeatureAnchors, LaterBindingWinsAndSurvivesTheEarlierOnesUnbind) {
    fs::FeatureAnchors anchors;
    auto older = keyAt({1, 1, 10, 10});
    auto newer = keyAt({50, 50, 10, 10});
    int olderRevealed = 0, newerRevealed = 0;
    anchors.bind("edit.scopes", older, [&] { ++olderRevealed; });
    anchors.bind("edit.scopes", newer, [&] { ++newerRevealed; });
    anchors.unbind("edit.scopes", *older);
    ASSERT_TRUE(anchors.rectOf("edit.scopes"));
    EXPECT_EQ(anchors.rectOf("edit.scopes")->x, 50);
    anchors.reveal("edit.scopes");
    EXPECT_EQ(olderRevealed, 0);
    EXPECT_EQ(newerRevealed, 1);
    anchors.unbind("edit.scopes", *newer);
    EXPECT_FALSE(anchors.isBound("edit.scopes"));
}

// A key freed and its memory taken by a new key at the same address must still not remove the new
// key's binding: removal compares tokens, never addresses.
TEST(FeatureAnchors, StaleKeyRemovesNothingEvenAtAReusedAddress) {
    fs::FeatureAnchors anchors;
    alignas(fs::FeatureAnchorKey) unsigned char storage[sizeof(fs::FeatureAnchorKey)];
    auto* first = new (storage) fs::FeatureAnchorKey([] { return std::optional<fs::Rect>(fs::Rect{1, 2, 3, 4}); });
    auto staleToken = first->token();
    first->~FeatureAnchorKey();

    auto* second = new (storage) fs::FeatureAnchorKey([] { return std::optional<fs::Rect>(fs::Rect{5, 6, 7, 8}); });
    // No-op deleter: the key lives in `storage`.
    std::shared_ptr<fs::FeatureAnchorKey> held(second, [](fs::FeatureAnchorKey*) {});
    anchors.bind("menu.file", held);
    EXPECT_NE(second->token(), staleToken);

    // The older view's late unbind, made through a key object that again sits at that address.
    second->~FeatureAnchorKey();
    auto* stale = new (storage) fs::FeatureAnchorKey({});
    anchors.unbind("menu.file", *stale);
    EXPECT_TRUE(anchors.isBound("menu.file"));
    stale->~FeatureAnchorKey();
}

TEST(FeatureAnchors, UnboundIdsGiveNothingAndRevealNothing) {
    fs::FeatureAnchors anchors;
    EXPECT_FALSE(anchors.rectOf("never.bound"));
    anchors.reveal("never.bound");
    auto key = keyAt({0, 0, 1, 1});
    anchors.bind("no.reveal", key);
    anchors.reveal("no.reveal");  // bound without an action: nothing to run
    // A key that is gone leaves its id without a rectangle.
    key.reset();
    EXPECT_FALSE(anchors.rectOf("no.reveal"));
}

TEST(FeatureAnchors, RevealMayUnbindItsOwnId) {
    fs::FeatureAnchors anchors;
    auto key = keyAt({0, 0, 1, 1});
    int runs = 0;
    anchors.bind("menu.edit", key, [&] {
        ++runs;
        anchors.unbind("menu.edit", *key);
    });
    anchors.reveal("menu.edit");
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(anchors.isBound("menu.edit"));
}

TEST(SpotlightLayout, BubbleBelowUnlessWithin110OfTheBottom) {
    struct Case {
        double controlY, controlH, windowH;
        bool below;
        double edge;
    };
    // Grown target bottom = y + h + 6; below when bottom + 14 + 96 < H, so 110 px of room is too little.
    for (auto c : {Case{100, 20, 800, true, 140}, Case{663, 20, 800, true, 703},
                   Case{664, 20, 800, false, 644}, Case{700, 20, 800, false, 680}})
    {
        auto l = fs::spotlightLayout({400, c.controlY, 40, c.controlH}, 1000, c.windowH);
        EXPECT_EQ(l.below, c.below) << c.controlY;
        EXPECT_EQ(l.bubbleEdge, c.edge) << c.controlY;
        EXPECT_EQ(l.target, (fs::Rect{394, c.controlY - 6, 52, c.controlH + 12}));
    }
}

TEST(SpotlightLayout, BubbleKeeps8InsideAndTheBeak16FromItsEnds) {
    struct Case {
        double controlX, controlW, windowW;
        double left, beak;
    };
    for (auto c : {
             Case{400, 40, 1000, 290, 130},    // centred under the target
             Case{980, 20, 1000, 732, 244},    // right edge: bubble 8 inside, beak at its right limit
             Case{940, 20, 1000, 732, 218},    // beak moves right of centre
             Case{0, 10, 1000, 8, 16},         // left edge: beak at its left limit
             Case{100, 40, 200, 8, 112},       // window narrower than the bubble: left edge wins
             Case{-500, 40, 1000, 8, 16},      // wholly outside on the left
             Case{5000, 40, 1000, 732, 244},   // wholly outside on the right
             Case{-100, 3000, 1000, 732, 244}, // larger than the window
         })
    {
        auto l = fs::spotlightLayout({c.controlX, 100, c.controlW, 20}, c.windowW, 800);
        EXPECT_EQ(l.bubbleLeft, c.left) << c.controlX;
        EXPECT_EQ(l.beakX, c.beak) << c.controlX;
    }
    // Zero size: a point target, grown to 12 x 12.
    auto dot = fs::spotlightLayout({500, 300, 0, 0}, 1000, 800);
    EXPECT_EQ(dot.target, (fs::Rect{494, 294, 12, 12}));
    EXPECT_EQ(dot.beakX, 130);
}

TEST(SpotlightLayout, PulseRingGrowsAndFades) {
    auto start = fs::pulseRing(0);
    EXPECT_DOUBLE_EQ(start.grow, 3);
    EXPECT_DOUBLE_EQ(start.radius, 9);
    EXPECT_DOUBLE_EQ(start.alpha, 0.7);
    auto half = fs::pulseRing(0.5);
    EXPECT_DOUBLE_EQ(half.grow, 9);
    EXPECT_DOUBLE_EQ(half.radius, 15);
    EXPECT_DOUBLE_EQ(half.alpha, 0.35);
    EXPECT_DOUBLE_EQ(fs::pulseRing(1).alpha, 0);
}

}  // namespace
