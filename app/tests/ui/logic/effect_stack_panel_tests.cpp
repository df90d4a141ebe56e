// The effect stack's cards and add menu over a local-mode timeline holder: order, sizes, the
// chevrons, the feet and their enabled states, missing definitions, and the card actions.
#include <gtest/gtest.h>

#include "effect_fixture.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;

// Starts from one clip with an empty effect stack. Clips are shared const objects, so a write puts
// new ones in the list, and the tests ask for clip() and its cards again after a change.
class StackModel : public ::testing::Test {
protected:
    void SetUp() override {
        installTestEffects();
        placeClips(timeline, {testClip("c", 2, 4)});
    }
    void TearDown() override { be::installEngineEffects({}); }
    const be::TimelineClip& clip() { return *timeline.clip("c"); }
    // Reads the order back from the cards, so it checks the card builder as well as the holder's
    // own list.
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& c : effectCards(clip(), true)) out.push_back(c.defId);
        return out;
    }
    pyrane::core::VirtualEventLoop loop;
    be::TimelineCubit timeline{nullptr, loop};
};

TEST_F(StackModel, CardsFollowTheStackWithTheirSizesFeetAndChevrons) {
    EXPECT_TRUE(effectCards(clip(), true).empty());
    for (const char* id : {"talvo.colour.grade", "talvo.colour.curves", "talvo.geometry.stabilise", "talvo.colour.greyscale"})
        timeline.addEffect("c", testDef(id));
    // The width follows the parameters: 180 with some, 150 for a card that has none to show.
    const struct {
        const char* id;
        int width;
        CardFoot foot;
        bool options;
    } expected[] = {{"talvo.colour.grade", 180, CardFoot::options, true},
                    {"talvo.colour.curves", 180, CardFoot::curves, true},
                    {"talvo.geometry.stabilise", 180, CardFoot::stabilise, true},
                    {"talvo.colour.greyscale", 150, CardFoot::noParameters, false}};
    auto cards = effectCards(clip(), true);
    ASSERT_EQ(cards.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(cards[i].defId, expected[i].id);
        EXPECT_EQ(cards[i].index, std::optional<std::int64_t>(i));
        EXPECT_EQ(cards[i].width, expected[i].width);
        EXPECT_EQ(cards[i].foot, expected[i].foot);
        EXPECT_EQ(cards[i].hasOptions, expected[i].options);
        EXPECT_EQ(cards[i].first, i == 0);
        EXPECT_EQ(cards[i].last, i == 3);
        EXPECT_TRUE(cards[i].footEnabled);
    }
    EXPECT_EQ(cards[0].label, "Grade");
    // One effect: both chevrons off.
    placeClips(timeline, {testClip("c", 2, 4)});
    // placeClips put in a fresh clip, so the blur is alone in the stack and is first and last at
    // once.
    timeline.addEffect("c", testDef("talvo.spatial.blur"));
    auto one = effectCards(clip(), true);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].first && one[0].last);
}

TEST_F(StackModel, CurvesAndStabiliseFeetNeedThePlayheadOnTheClipAndTheEffectOn) {
    timeline.addEffect("c", testDef("talvo.colour.curves"));
    timeline.addEffect("c", testDef("talvo.geometry.stabilise"));
    timeline.addEffect("c", testDef("talvo.colour.grade"));
    // The clip runs from 2 s to 6 s: frames 50 .. 149 at 25 fps.
    const struct {
        std::int64_t position;
        double rate;
        bool inside;
    } playheads[] = {{49, 25, false}, {50, 25, true}, {149, 25, true}, {150, 25, false}, {100, 0, true}, {12, 5, true}, {30, 5, false}};
    // The end is exclusive: 4 s at 25 fps is 100 frames from 50, so 149 is inside and 150 is not.
    // At 5 fps the clip covers 10 .. 29, which takes in 12 and leaves out 30. A rate of 0 must
    // still give an answer.
    for (const auto& p : playheads) {
        be::PlaybackState playback;
        playback.position = p.position;
        playback.rate = p.rate;
        // clipPlayhead decides, and effectCards just takes the answer as its flag, so both are
        // checked against the same row.
        const bool inside = clipPlayhead(clip(), playback).inside;
        EXPECT_EQ(inside, p.inside) << p.position << " at " << p.rate;
        auto cards = effectCards(clip(), inside);
        EXPECT_EQ(cards[0].footEnabled, p.inside);
        EXPECT_EQ(cards[1].footEnabled, p.inside);
        EXPECT_TRUE(cards[2].footEnabled) << "the options foot stays enabled";
    }
    timeline.toggleEffectEnabled("c", 0);
    // The playhead is given as inside, so the switch alone turns this foot off; the stabilise card
    // beside it keeps its own.
    auto off = effectCards(clip(), true);
    EXPECT_FALSE(off[0].on);
    EXPECT_FALSE(off[0].footEnabled);
    EXPECT_TRUE(off[1].footEnabled);
}

TEST_F(StackModel, AnimatedMarkNeedsTwoKeys) {
    timeline.addEffect("c", testDef("talvo.colour.grade"));
    EXPECT_FALSE(effectCards(clip(), true)[0].animated);
    timeline.setEffectParam("c", 0, "amount", 0.7);
    EXPECT_FALSE(effectCards(clip(), true)[0].animated) << "one key is no animation";
    // The second key holds the same 0.7, so it is the number of keys that counts and not a change
    // of value.
    timeline.addKeyframe("c", 0, "amount", 30, 0.7);
    EXPECT_TRUE(effectCards(clip(), true)[0].animated);
}

TEST_F(StackModel, UnknownDefinitionsShowAsPlainCardsAtTheirPlaces) {
    timeline.addEffect("c", testDef("talvo.colour.grade"));
    timeline.addEffect("c", testDef("talvo.spatial.blur"));
    // The holder's clip is const, so the stack is altered on a copy and laid out again.
    be::TimelineClip c = clip();
    // The number is the place in the whole stack: 1 goes between grade and blur, and 5 lies past
    // the end of the five cards (0 .. 4), so that one comes last.
    c.opaqueEffects = {{1, json::Json{{"def", "talvo.future.glow"}, {"on", false}}},
                       {5, json::Json{{"def", "talvo.future.late"}}}};
    // An instance whose definition left the registry after it was read.
    auto gone = c.effects[1];
    gone.defId = "talvo.spatial.gone";
    c.effects.push_back(gone);
    placeClips(timeline, {c});
    auto cards = effectCards(clip(), true);
    ASSERT_EQ(cards.size(), 5u);
    // The index counts the effect instances alone, so blur keeps 1 although it is the third card.
    // First and last are also judged among the instances: gone is last though an opaque card
    // follows it. An opaque card has both set, which turns its chevrons off.
    const struct {
        std::string id;
        std::optional<std::int64_t> index;
        int width;
        bool actionable, first, last;
    } expected[] = {{"talvo.colour.grade", 0, 180, true, true, false},
                    {"talvo.future.glow", std::nullopt, 150, false, true, true},
                    {"talvo.spatial.blur", 1, 180, true, false, false},
                    {"talvo.spatial.gone", 2, 150, true, false, true},
                    {"talvo.future.late", std::nullopt, 150, false, true, true}};
    for (std::size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(cards[i].defId, expected[i].id);
        // Without a definition there is no name to show, so the id stands in; grade and blur are
        // skipped because they have one.
        if (i != 0 && i != 2) EXPECT_EQ(cards[i].label, expected[i].id);
        EXPECT_EQ(cards[i].index, expected[i].index);
        EXPECT_EQ(cards[i].width, expected[i].width);
        EXPECT_EQ(cards[i].actionable, expected[i].actionable);
        EXPECT_EQ(cards[i].first, expected[i].first);
        EXPECT_EQ(cards[i].last, expected[i].last);
        // Unlike the index, the position counts opaque cards too.
        EXPECT_EQ(cards[i].position, i);
    }
    EXPECT_EQ(cards[3].foot, CardFoot::noParameters);
    EXPECT_FALSE(cards[3].hasOptions);
    EXPECT_FALSE(cards[1].on);
    // No action reaches an opaque card.
    const auto before = timeline.current().clips;
    for (auto a : {CardAction::bypass, CardAction::remove, CardAction::moveLeft, CardAction::moveRight})
        runCardAction(timeline, "c", cards[1], a);
    EXPECT_EQ(timeline.current().clips, before);
}

TEST_F(StackModel, CardActionsUseTheIndexTheCardWasDrawnWith) {
    for (const char* id : {"talvo.colour.grade", "talvo.spatial.blur", "talvo.colour.greyscale"}) timeline.addEffect("c", testDef(id));
    timeline.forgetSnapshots();
    runCardAction(timeline, "c", effectCards(clip(), true)[0], CardAction::moveRight);
    EXPECT_EQ(ids(), (std::vector<std::string>{"talvo.spatial.blur", "talvo.colour.grade", "talvo.colour.greyscale"}));
    EXPECT_EQ(timeline.undoDepth(), 1u);
    // One set of cards serves three actions: the first two change nothing, so its indices still
    // hold for the third.
    auto cards = effectCards(clip(), true);
    runCardAction(timeline, "c", cards[0], CardAction::moveLeft);  // the first: nothing
    runCardAction(timeline, "c", cards[2], CardAction::moveRight);  // the last: nothing
    EXPECT_EQ(timeline.undoDepth(), 1u);
    runCardAction(timeline, "c", cards[2], CardAction::moveLeft);
    EXPECT_EQ(ids(), (std::vector<std::string>{"talvo.spatial.blur", "talvo.colour.greyscale", "talvo.colour.grade"}));
    runCardAction(timeline, "c", effectCards(clip(), true)[1], CardAction::bypass);
    EXPECT_FALSE(clip().effects[1].enabled);
    runCardAction(timeline, "c", effectCards(clip(), true)[0], CardAction::remove);
    EXPECT_EQ(ids(), (std::vector<std::string>{"talvo.colour.greyscale", "talvo.colour.grade"}));
    // Two moves, the bypass and the removal; the two refused moves left no step.
    EXPECT_EQ(timeline.undoDepth(), 4u);
}

TEST_F(StackModel, AddMenuListsEveryDefinitionByCategoryWithDividers) {
    auto entries = addMenuEntries(be::installedEffects());
    std::vector<std::string> shown;
    // def is read just on entries that are not dividers. Five groups give four dividers, none at
    // either end, and greyscale falls in a group of its own although its id begins like the colour
    // ones.
    for (const auto& e : entries) shown.push_back(e.divider() ? "--" : e.def->id);
    // Colour (catalogue order), blur, stylize, transform, audio.
    EXPECT_EQ(shown, (std::vector<std::string>{"talvo.colour.grade", "talvo.colour.curves", "--", "talvo.spatial.blur", "--",
                                               "talvo.colour.greyscale", "--", "talvo.geometry.stabilise", "--",
                                               "talvo.audio.gain"}));
    EXPECT_EQ(entries[0].label, "Grade");
    EXPECT_TRUE(addMenuEntries({}).empty());
}

}  // namespace
}  // namespace talvo::testing
