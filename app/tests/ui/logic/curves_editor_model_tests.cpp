// The colour-curves editor's rules: the unit square, the nearest point, taps, drags (also between
// neighbours too close to keep apart) and the result map.
#include <gtest/gtest.h>

#include "ui/widget/editor/dialogs/canvas/curves_editor_dialog_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using be_point = bloc::editor::CurvePoint;
using Points = std::vector<be_point>;

CurveMap mapOf(std::string key, Points points) {
    CurveMap m;
    m.set(std::move(key), std::move(points));
    return m;
}

TEST(CurvesUnit, PositionsAreFlippedAndClamped) {
    struct Case {
        double x, y, ux, uy;
    } cases[] = {{0, 0, 0, 1}, {320, 320, 1, 0}, {80, 240, 0.25, 0.25}, {-40, 400, 0, 0}, {500, -9, 1, 1}};
    for (const auto& c : cases) {
        const auto u = curveToUnit(c.x, c.y, 320, 320);
        EXPECT_DOUBLE_EQ(u.x, c.ux) << c.x;
        EXPECT_DOUBLE_EQ(u.y, c.uy) << c.y;
    }
    EXPECT_DOUBLE_EQ(curveToUnit(5, 5, 0, 0).x, 0);
}

TEST(CurvesUnit, ClampBetweenTakesTheMidpointOfCrossedBounds) {
    EXPECT_DOUBLE_EQ(clampBetween(0.7, 0.2, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(clampBetween(0.1, 0.2, 0.5), 0.2);
    EXPECT_DOUBLE_EQ(clampBetween(0.9, 0.51, 0.49), 0.5);
}

TEST(CurvesNearest, CountsOnlyCloseDistancesAndTiesGoLow) {
    detail::CurvesEditorDialogState s(mapOf("master", {{0, 0}, {0.5, 0.5}, {0.5625, 0.5}, {1, 1}}));
    EXPECT_EQ(s.nearest({0.5, 0.55}), 1u);
    EXPECT_EQ(s.nearest({0.53125, 0.5}), 1u);  // equally far from 1 and 2
    EXPECT_EQ(s.nearest({0.55, 0.5}), 2u);
    EXPECT_EQ(s.nearest({0.5, 0.4}), std::nullopt);
    EXPECT_EQ(s.nearest({0.04, 0.04}), 0u);
    EXPECT_EQ(s.nearest({0.045, 0.045}), std::nullopt);  // 0.0636 away
}

TEST(CurvesTap, RemovesInteriorKeepsEndsAndAddsInOrder) {
    detail::CurvesEditorDialogState s(mapOf("master", {{0, 0}, {0.5, 0.5}, {1, 1}}));
    s.tap({0.5, 0.55});
    EXPECT_EQ(s.points(), (Points{{0, 0}, {1, 1}}));
    s.tap({0.05, 0});
    s.tap({1, 0.95});
    EXPECT_EQ(s.points(), (Points{{0, 0}, {1, 1}}));
    s.tap({0.7, 0.4});
    s.tap({0.3, 0.8});
    EXPECT_EQ(s.points(), (Points{{0, 0}, {0.3, 0.8}, {0.7, 0.4}, {1, 1}}));
    // The same level again, far away in y: adding it would give two points at one x.
    s.tap({0.3, 0.1});
    s.tap({0.0, 0.9});
    EXPECT_EQ(s.points().size(), 4u);
}

TEST(CurvesDrag, EndsKeepTheirXAndInteriorPointsStopShort) {
    detail::CurvesEditorDialogState s(mapOf("master", {{0, 0}, {0.4, 0.5}, {0.6, 0.6}, {1, 1}}));
    s.panStart({0.02, 0.02});
    s.panUpdate({0.3, 0.2});
    s.panEnd();
    EXPECT_EQ(s.points()[0], (be_point{0, 0.2}));
    s.panStart({1, 1});
    s.panUpdate({0.1, 0.7});
    EXPECT_EQ(s.points()[3], (be_point{1, 0.7}));
    s.panEnd();
    s.panStart({0.4, 0.5});
    s.panUpdate({0.9, 0.3});
    EXPECT_NEAR(s.points()[1][0], 0.59, 1e-12);
    s.panUpdate({0.0, 0.3});
    EXPECT_NEAR(s.points()[1][0], 0.01, 1e-12);
    s.panEnd();
    // A drag that starts far from every point moves nothing.
    const auto before = s.points();
    s.panStart({0.3, 0.9});
    s.panUpdate({0.5, 0.5});
    EXPECT_EQ(s.points(), before);

    // Neighbours 0.01 apart: the point sits at their midpoint instead of an undefined clamp.
    detail::CurvesEditorDialogState tight(mapOf("master", {{0, 0}, {0.5, 0.5}, {0.505, 0.6}, {0.51, 0.7}, {1, 1}}));
    tight.panStart({0.505, 0.6});
    tight.panUpdate({0.9, 0.2});
    EXPECT_DOUBLE_EQ(tight.points()[2][0], 0.505);
    EXPECT_DOUBLE_EQ(tight.points()[2][1], 0.2);
}

TEST(CurvesResult, LeavesOutIdentityChannels) {
    detail::CurvesEditorDialogState empty{CurveMap{}};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(empty.points(i), (Points{{0, 0}, {1, 1}}));
    EXPECT_TRUE(empty.result().empty());

    const auto red = mapOf("r", {{0, 0}, {0.5, 0.7}, {1, 1}});
    EXPECT_EQ(detail::CurvesEditorDialogState(red).result(), red);

    // Lists from a project come back as they were, even unsorted.
    const auto odd = mapOf("g", {{1, 1}, {0.2, 0.9}, {0, 0}});
    EXPECT_EQ(detail::CurvesEditorDialogState(odd).result(), odd);

    detail::CurvesEditorDialogState s(red);
    s.setActive(2);
    s.panStart({0, 0});
    s.panUpdate({0, 0.2});
    s.panEnd();
    s.setActive(1);
    s.reset();
    // Red back to the identity is left out; green with its end moved stays, even with two points.
    EXPECT_EQ(s.result(), mapOf("g", {{0, 0.2}, {1, 1}}));
    s.setActive(2);
    EXPECT_EQ(s.points(), (Points{{0, 0.2}, {1, 1}}));
}

}  // namespace
}  // namespace talvo::testing
