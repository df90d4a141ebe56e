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
        EXPECT_EQ(l.side, c.below ? fs::BubbleSide::below : fs::BubbleSide::above) << c.controlY;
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

// A control inside a menu's pop-up: the bubble beside the pop-up, never over it while one side has
// room, its beak at the control's height; the outline kept inside the pop-up's drawn part.
TEST(SpotlightLayout, BesideAPopupTheBubbleAvoidsIt) {
    constexpr double kBox = 70;  // the box's height as drawn
    struct Case {
        const char* what;
        fs::Rect control, popup;
        double windowW, windowH;
        fs::BubbleSide side;
        double edge, top, beakY;
        bool clear;  // the bubble misses the pop-up
    };
    const fs::Rect menu{0, 30, 240, 400};
    for (auto c : {
             Case{"a menu on the left: right of it", {12, 100, 200, 36}, menu, 1280, 800, fs::BubbleSide::right, 254, 98, 20, true},
             Case{"no room on the right: left of it", {1012, 100, 200, 36}, {1000, 30, 240, 400}, 1280, 800,
                  fs::BubbleSide::left, 986, 98, 20, true},
             Case{"room on neither side: the roomier, inside the window", {112, 100, 200, 36}, {100, 30, 240, 400}, 500,
                  800, fs::BubbleSide::right, 225, 98, 20, false},
             Case{"more room on the left", {262, 100, 200, 36}, {250, 30, 240, 400}, 500, 800, fs::BubbleSide::left, 275,
                  98, 20, false},
             Case{"near the window's bottom: the beak moves down", {12, 762, 200, 36}, {0, 400, 240, 400}, 1280, 800,
                  fs::BubbleSide::right, 254, 722, 54, true},
             Case{"near the window's top: the beak moves up", {12, -8, 200, 36}, {0, -20, 240, 400}, 1280, 800,
                  fs::BubbleSide::right, 254, 8, 16, true},
         })
    {
        SCOPED_TRACE(c.what);
        auto l = fs::spotlightLayoutBeside(c.control, c.popup, c.popup, c.windowW, c.windowH, kBox);
        EXPECT_EQ(l.side, c.side);
        EXPECT_EQ(l.bubbleEdge, c.edge);
        EXPECT_EQ(l.bubbleTop, c.top);
        EXPECT_EQ(l.beakY, c.beakY);
        const bool right = l.side == fs::BubbleSide::right;
        const double boxLeft = right ? l.bubbleEdge + 7 : l.bubbleEdge - 7 - 260;
        const fs::Rect bubble{right ? l.bubbleEdge : boxLeft, l.bubbleTop, 267, kBox};
        EXPECT_GE(bubble.x, 8);
        EXPECT_LE(bubble.right(), c.windowW - 8);
        EXPECT_GE(bubble.y, 8);
        EXPECT_LE(bubble.bottom(), c.windowH - 8);
        const bool overlaps = bubble.x < c.popup.right() && c.popup.x < bubble.right() && bubble.y < c.popup.bottom() &&
                              c.popup.y < bubble.bottom();
        EXPECT_EQ(!overlaps, c.clear);
    }
}

TEST(SpotlightLayout, BesideAPopupTheOutlineStaysInsideItsDrawnPart) {
    const fs::Rect popup{0, 30, 240, 400}, inside{1, 35, 238, 390};
    // Well inside: grown by 6 as ever.
    EXPECT_EQ(fs::spotlightLayoutBeside({12, 100, 200, 36}, popup, inside, 1280, 800, 70).target,
              (fs::Rect{6, 94, 212, 48}));
    // The first item: its top pulled down to a pixel inside; a full-width control: its sides too.
    EXPECT_EQ(fs::spotlightLayoutBeside({12, 35, 200, 36}, popup, inside, 1280, 800, 70).target,
              (fs::Rect{6, 36, 212, 41}));
    EXPECT_EQ(fs::spotlightLayoutBeside({1, 200, 238, 36}, popup, inside, 1280, 800, 70).target,
              (fs::Rect{2, 194, 236, 48}));
    // Wholly outside the drawn part (a scrolled-away item): left as it is.
    EXPECT_EQ(fs::spotlightLayoutBeside({12, 900, 200, 36}, popup, inside, 1280, 1000, 70).target,
              (fs::Rect{6, 894, 212, 48}));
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
