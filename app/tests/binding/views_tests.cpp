// Engine times as the views read them: no wrap, no division by a rate of zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "service/engine/engine_binding.hpp"
#include "service/engine/model.hpp"

namespace eng = talvo::service::engine;
using talvo::json::Json;

TEST(EngineTimes, NumbersSaturateAndRatePartsAreNeverBelowOne) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* json;
        eng::RationalTime want;
    };
    const Case cases[] = {
        {R"({"ticks": 1e300, "rate": "25"})", {kMax, 25, 1}},
        {R"({"ticks": -1e300, "rate": "25"})", {kMin, 25, 1}},
        {R"({"ticks": 18446744073709551615, "rate": "25"})", {kMax, 25, 1}},
        {R"({"ticks": -2.9, "rate": "30000/1001"})", {-2, 30000, 1001}},
        {R"({"ticks": 5, "rate": "0/0"})", {5, 1, 1}},
        {R"({"ticks": 5, "rate": "-25/-1"})", {5, 1, 1}},
        {R"({"ticks": 5, "rate": -3})", {5, 1, 1}},
        {R"({"ticks": 5, "rate": 0.5})", {5, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(eng::timeOf(Json::parse(c.json)), c.want);
    }
    EXPECT_EQ(eng::floorSaturated(std::numeric_limits<double>::quiet_NaN()), 0);
    for (const char* rate : {"0", "-5", "25/-1"}) {
        SCOPED_TRACE(rate);
        const auto grid = eng::TimeGrid::fromProfile(Json{{"frame_rate", rate}});
        EXPECT_GT(grid.num, 0);
        EXPECT_GT(grid.den, 0);
    }
}

TEST(EngineTimes, TheEnginesTimeAndTheApplicationsMeetInOnePair) {
    const eng::RationalTime t{50, 30000, 1001};
    const TeTime te = eng::teTimeOf(t);
    EXPECT_EQ(te.value, 50);
    EXPECT_EQ(te.num, 1001);
    EXPECT_EQ(te.den, 30000);
    EXPECT_EQ(eng::rationalTimeOf(te), t);
}
