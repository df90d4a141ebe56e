#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pyrane/bloc/cubits.hpp"
#include "pyrane/core/cubit.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/util/text.hpp"

using namespace pyrane;
using namespace std::chrono_literals;

namespace {

struct LoopTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
};

core::Task<int> delayedValue(int v, core::Duration d) {
    co_await core::delay(d);
    co_return v;
}

core::Task<int> failing() {
    co_await core::delay(1ms);
    throw std::runtime_error("boom");
}

TEST_F(LoopTest, TimersRunInDueOrderOnVirtualTime) {
    std::vector<int> order;
    vloop.postDelayed(800ms, [&] { order.push_back(800); });
    vloop.postDelayed(33ms, [&] { order.push_back(33); });
    auto cancelled = vloop.postDelayed(40ms, [&] { order.push_back(40); });
    vloop.post([&] { order.push_back(0); });
    cancelled.cancel();
    vloop.advance(100ms);
    EXPECT_EQ(order, (std::vector<int>{0, 33}));
    vloop.advance(700ms);
    EXPECT_EQ(order, (std::vector<int>{0, 33, 800}));
    EXPECT_EQ(vloop.now(), core::Duration(800ms));
}

TEST_F(LoopTest, TaskResumesAfterDelayAndSharesResult) {
    auto t = delayedValue(7, 2s);
    EXPECT_FALSE(t.done());
    int seen = 0;
    auto waiter = [](core::Task<int> t, int& seen) -> core::Task<void> { seen = co_await t + co_await t; }(t, seen);
    vloop.advance(1999ms);
    EXPECT_FALSE(t.done());
    vloop.advance(1ms);
    ASSERT_TRUE(waiter.done());
    EXPECT_EQ(seen, 14);
}

TEST_F(LoopTest, FailurePropagatesToAwaiterAndUnobservedGoesToHook) {
    std::vector<std::string> uncaught;
    core::errorHooks().onUncaughtError = [&](std::exception_ptr e, const std::string&) {
        uncaught.push_back(core::describe(e));
        return true;
    };
    std::string caught;
    auto observer = [](std::string& caught) -> core::Task<void> {
        try {
            co_await failing();
        } catch (const std::exception& e) {
            caught = e.what();
        }
    }(caught);
    failing();  // nobody awaits this one
    vloop.post([] { throw std::runtime_error("posted"); });
    vloop.advance(5ms);
    EXPECT_EQ(caught, "boom");
    EXPECT_EQ(uncaught, (std::vector<std::string>{"posted", "boom"}));
    core::errorHooks().onUncaughtError = nullptr;
}

TEST_F(LoopTest, BackgroundWorkAnswersOnTheLoop) {
    auto loopThread = std::this_thread::get_id();
    std::thread::id resumedOn;
    auto t = [](std::thread::id& resumedOn) -> core::Task<int> {
        int v = co_await core::runInBackground([] { return 6 * 7; });
        resumedOn = std::this_thread::get_id();
        co_return v;
    }(resumedOn);
    ASSERT_TRUE(vloop.runUntil([&] { return t.done(); }));
    EXPECT_EQ(t.result(), 42);
    EXPECT_EQ(resumedOn, loopThread);
}

// A loop about to go waits for the count to reach zero, so it must not drop before the loop has
// run the answer, nor stay up after a failure.
TEST_F(LoopTest, BackgroundWorkersCountUntilTheLoopHasRunTheirAnswers) {
    ASSERT_EQ(core::backgroundWorkersRunning(), 0);
    std::atomic<bool> release{false}, finished{false};
    auto held = core::runInBackground([&] {
        while (!release) std::this_thread::sleep_for(1ms);
        finished = true;
        return 1;
    });
    auto failed = core::runInBackground([]() -> int { throw std::runtime_error("refused"); });
    EXPECT_EQ(core::backgroundWorkersRunning(), 2);
    release = true;
    while (!finished) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);  // both answers posted, none run
    EXPECT_FALSE(held.done());
    EXPECT_EQ(core::backgroundWorkersRunning(), 2);
    ASSERT_TRUE(vloop.runUntil([] { return core::backgroundWorkersRunning() == 0; }));
    EXPECT_TRUE(held.done());
    EXPECT_TRUE(failed.failed());
    EXPECT_THROW(failed.result(), std::runtime_error);
}

TEST_F(LoopTest, CubitNotifiesAfterTheOperationAndNeverAfterClose) {
    bloc::BooleanCubit cubit(false);
    std::vector<bool> heard;
    auto sub = cubit.listen([&](const bool& v) { heard.push_back(v); });
    cubit.toggle();
    EXPECT_TRUE(cubit.state());  // replaced at once
    EXPECT_TRUE(heard.empty());  // told later, not inside toggle()
    cubit.emit(true);            // equal to the current state: not emitted again
    vloop.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<bool>{true}));
    cubit.toggle();
    cubit.close();
    EXPECT_FALSE(cubit.emit(true));
    vloop.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<bool>{true}));
}

TEST_F(LoopTest, ParametersCubitReachesListenersOnlyOnFirstPut) {
    bloc::ParametersCubit cubit;
    int heard = 0;
    auto sub = cubit.listen([&](const auto&) { ++heard; });
    cubit.put("a", "1");
    cubit.put("b", "2");
    vloop.runUntilIdle();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(cubit.state()->at("b"), "2");
}

TEST(Text, Helpers) {
    struct Case {
        std::string in, capitalized;
    };
    for (const Case& c : std::vector<Case>{{"hELLO", "Hello"}, {"żółw", "Żółw"}, {"ŁÓDŹ", "Łódź"},
                                           {"STRASSE", "Strasse"}, {"", ""}, {"äBC", "Äbc"}})
        EXPECT_EQ(util::capitalize(c.in), c.capitalized) << c.in;
    EXPECT_EQ(util::toLower("ZAŻÓŁĆ GĘŚLĄ JAŹŃ"), "zażółć gęślą jaźń");
    EXPECT_EQ(util::toLower("ÄÖÜ"), "äöü");
    EXPECT_TRUE(util::isBlank("  \t"));
    EXPECT_TRUE(util::isBlank(""));
    EXPECT_FALSE(util::isBlank(" \r "));
    EXPECT_EQ(util::camelCaseToNormal("fooBarBaz"), "foo Bar Baz");
    EXPECT_EQ(util::withSeparator<std::string>({"a", "b", "c"}, "x"), (std::vector<std::string>{"a", "x", "b", "x", "c"}));
    EXPECT_EQ(util::withSeparator<std::string>({"a"}, "x"), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(util::withSeparator<std::string>({}, "x").empty());
}

}  // namespace
