// The stabilise button's states over a scripted tap on virtual time: the first read, a request and
// its 300 ms poll to one commit, refusals, a source without pictures, no engine, and a button that
// goes away while the analysis runs.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/inspector/stabilize_button_model.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
using namespace ui::editor;

// Answers each state query from the script (the last answer repeats); a "throw" entry throws.
class ScriptedStabiliseTap final : public StabiliseTap {
public:
    // The front entry is the next answer. With {"absent", "ready"} the first query gets absent and
    // all later ones get ready.
    std::deque<std::string> states;
    // A refused call is recorded before it throws, so the counts below are of attempts, not
    // successes.
    bool refuseRequest = false, refuseCommit = false;
    std::vector<std::string> calls;

    void requestStabilise(const std::string& source) override {
        calls.push_back("request " + source);
        if (refuseRequest) throw std::runtime_error("source.video");
    }
    std::string stabiliseState(const std::string& source) override {
        calls.push_back("state " + source);
        std::string s = states.empty() ? "absent" : states.front();
        // The last entry stays in the queue, so a poll that runs on keeps getting an answer
        // instead of falling back to "absent".
        if (states.size() > 1) states.pop_front();
        if (s == "throw") throw std::runtime_error("source.video");
        return s;
    }
    void commitStabilise(const std::string& source) override {
        calls.push_back("commit " + source);
        if (refuseCommit) throw std::runtime_error("commit");
    }
    // The model is handed its source by its deps.
    std::optional<std::string> sourceOf(const std::string&) override { return std::nullopt; }
};

class Stabilise : public ::testing::Test {
protected:
    // The callbacks read the fixture's members when they are called, so a test sets the tap, the
    // source and the script before making the model. The model points into the fixture and must go
    // before it, which holds as the tests keep it in a local.
    std::unique_ptr<StabiliseModel> make() {
        StabiliseDeps deps;
        deps.tap = [this]() -> std::shared_ptr<StabiliseTap> { return withTap ? tap : nullptr; };
        deps.source = [this] { return source; };
        deps.timers = &loop;
        deps.changed = [this] { ++changes; };
        return std::make_unique<StabiliseModel>(std::move(deps));
    }
    // Counts on the tap in place now; swapping in a new one starts again from zero.
    std::size_t count(const std::string& prefix) const {
        return std::count_if(tap->calls.begin(), tap->calls.end(), [&](const auto& c) { return c.starts_with(prefix); });
    }
    pyrane::core::VirtualEventLoop loop;
    std::shared_ptr<ScriptedStabiliseTap> tap = std::make_shared<ScriptedStabiliseTap>();
    bool withTap = true;
    std::optional<std::string> source = "src_1";
    int changes = 0;
};

TEST_F(Stabilise, AbsentThenBuildingThenReadyWithOneCommit) {
    // Absent answers the first read, then the polls at 300, 600 and 900 ms get building, building
    // and ready.
    tap->states = {"absent", "building", "building", "ready"};
    auto m = make();
    EXPECT_EQ(m->state(), "absent");
    EXPECT_EQ(std::string(m->labelKey()), "stab_analyze");
    EXPECT_FALSE(m->clickable(false));
    m->click();
    EXPECT_EQ(m->state(), "building");
    EXPECT_EQ(m->look(), StabiliseLook::analyzing);
    EXPECT_FALSE(m->clickable(true)) << "no click while it runs";
    loop.advance(299ms);
    // The one query is the first read: the click shows building by itself, without asking the tap.
    EXPECT_EQ(count("state"), 1u);
    loop.advance(1ms);
    EXPECT_EQ(count("state"), 2u);
    EXPECT_EQ(m->state(), "building");
    loop.advance(600ms);
    EXPECT_EQ(m->state(), "ready");
    EXPECT_EQ(std::string(m->labelKey()), "stab_analyzed");
    EXPECT_EQ(count("commit"), 1u);
    // Three seconds would fit ten more polls, so unchanged counts show that ready ended them.
    loop.advance(3s);
    EXPECT_EQ(count("commit"), 1u);
    EXPECT_EQ(count("state"), 4u) << "the poll stopped";
    EXPECT_TRUE(m->clickable(true)) << "ready runs the analysis again";
}

TEST_F(Stabilise, StatesAfterTheFirstReadAndFailures) {
    const struct {
        const char* what;
        std::deque<std::string> states;
        bool refuseRequest, refuseCommit;
        std::string first, afterClick, settled;
        // Polls leaves out the first read; commits includes a refused one.
        std::size_t polls, commits;
    } cases[] = {
        {"already analysed", {"ready"}, false, false, "ready", "building", "ready", 1, 1},
        {"a refused request", {"absent"}, true, false, "absent", "failed", "failed", 0, 0},
        {"an audio-only source", {"throw"}, true, false, "failed", "failed", "failed", 0, 0},
        {"the analysis fails", {"absent", "building", "failed"}, false, false, "absent", "building", "failed", 2, 0},
        {"the commit fails", {"absent", "ready"}, false, true, "absent", "building", "failed", 1, 1},
        {"the state can no longer be read", {"absent", "throw"}, false, false, "absent", "building", "failed", 1, 0},
        {"an unknown state", {"absent", "queued"}, false, false, "absent", "building", "queued", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tap per case, put in place before the model is made, keeps calls and flags from
        // leaking into the next case.
        tap = std::make_shared<ScriptedStabiliseTap>();
        tap->states = c.states;
        tap->refuseRequest = c.refuseRequest;
        tap->refuseCommit = c.refuseCommit;
        auto m = make();
        EXPECT_EQ(m->state(), c.first);
        m->click();
        EXPECT_EQ(m->state(), c.afterClick);
        // Long enough for 16 polls, so the small counts expected below also prove that polling
        // ended, even on the unknown "queued".
        loop.advance(5s);
        EXPECT_EQ(m->state(), c.settled);
        EXPECT_EQ(count("state") - 1, c.polls);
        EXPECT_EQ(count("commit"), c.commits);
        if (c.settled != "ready") EXPECT_EQ(m->look(), StabiliseLook::analyze);
    }
}

TEST_F(Stabilise, WithoutAnEngineOrASourceAClickDoesNothing) {
    withTap = false;
    auto none = make();
    none->click();
    EXPECT_EQ(none->state(), "absent");
    withTap = true;
    source.reset();
    auto title = make();
    title->click();
    EXPECT_EQ(title->state(), "absent");
    // Without a source not even the first state read reaches the tap.
    EXPECT_TRUE(tap->calls.empty());
}

TEST_F(Stabilise, AButtonThatGoesAwayCallsNothingMore) {
    tap->states = {"absent", "building", "ready"};
    auto m = make();
    m->click();
    loop.advance(300ms);
    // Taken before the reset, so a call or change notice made by the destructor would fail the
    // test too. The next poll, at 600 ms, would have read ready and committed.
    const auto calls = tap->calls.size();
    const int seen = changes;
    m.reset();
    loop.advance(5s);
    EXPECT_EQ(tap->calls.size(), calls);
    EXPECT_EQ(changes, seen);
    // Stopped while still shown (its card removed first): the same.
    auto again = make();
    // The script is down to "ready", so without the stop the poll 300 ms after this click would
    // commit.
    again->click();
    again->stop();
    loop.advance(5s);
    EXPECT_EQ(count("commit"), 0u);
}

}  // namespace
}  // namespace talvo::testing
