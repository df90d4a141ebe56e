// Input an edit cannot mean anything by: NaN and infinite numbers, unknown ids, locked targets.
// Each case leaves the same state instance and records no step.
#include <functional>
#include <limits>

#include "edit_fixture.hpp"

using namespace edit_test;

namespace {

// Hands tables of named edits, each wrapped in a closure, to the fixture's `expectNoChange`
// together with its label. Each test builds its document and selection once and runs the whole
// table against them, so an entry relies on the ones before it having changed nothing. The last
// test is of another kind: it makes a valid cut and checks which source second each remaining
// piece starts from, at double speed and in reverse.
struct BadInput : EditFixture {};

// NaN compares false with every number, so a guard such as `t < 0` lets it through; infinity does
// compare, and passes any check that has a lower bound alone.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_F(BadInput, NonFiniteNumbersChangeNothing) {
    // "top" spans 3 to 7 on v2, over both "a" and "b", which gives `addComposition` clips beneath
    // it to work with.
    place({clipOf("a", "v1", 0, 4, "g"), clipOf("la", "a1", 0, 4, "g"), clipOf("b", "v1", 4, 4), clipOf("top", "v2", 3, 4)});
    ASSERT_TRUE(cubit->addComposition("top"));
    const std::string comp = s().compositions->back()->id;
    // `resizeEndToCursor` and `copySelected` take no clip id, so they need a selection to act on.
    cubit->select("b");
    cubit->forgetSnapshots();
    // The closures capture by reference and use `comp`, so they must run while this test's locals
    // are alive. `applyAutoDuck` is listed twice, with one bad argument at a time, so that each is
    // checked alone.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"moveClip", [&] { cubit->moveClip("b", "v1", kNaN); }},
        {"trimStart", [&] { cubit->trimStart("b", -kInf); }},
        {"trimEnd", [&] { cubit->trimEnd("b", kNaN); }},
        {"resizeEndToCursor", [&] { cubit->resizeEndToCursor(kNaN); }},
        {"addClipMarker", [&] { cubit->addClipMarker("b", MarkerCategory::general, "", kNaN); }},
        {"setClipSpeed", [&] { cubit->setClipSpeed("b", kInf, true); }},
        {"toggleClipFreeze", [&] { cubit->toggleClipFreeze("b", kNaN); }},
        {"applySpeedRamp", [&] { cubit->applySpeedRamp("b", false, 4, kNaN, 1, 1); }},
        {"setClipGain", [&] { cubit->setClipGain("b", kNaN); }},
        {"setClipEq", [&] { cubit->setClipEq("b", kInf, std::nullopt, std::nullopt); }},
        {"addGainPoint", [&] { cubit->addGainPoint("b", kNaN, 1); }},
        {"setGainEnv", [&] { cubit->setGainEnv("b", {{0, kNaN}}); }},
        {"setTrackPan", [&] { cubit->setTrackPan("a1", kNaN); }},
        {"addTrackVolPoint", [&] { cubit->addTrackVolPoint("a1", 0, kInf); }},
        {"removeSpace", [&] { cubit->removeSpace("v1", kNaN); }},
        {"removeRanges", [&] { cubit->removeRanges({{kNaN, 3}, {1, kInf}}); }},
        {"applySilenceRanges", [&] { cubit->applySilenceRanges({{kNaN, 3}}, SilenceAction::mute); }},
        {"splitAt", [&] { cubit->splitAt("b", kInf); }},
        {"setCompositionDuration", [&] { cubit->setCompositionDuration(comp, kNaN); }},
        {"moveComposition", [&] { cubit->moveComposition(comp, kNaN); }},
        {"mixClips fps", [&] { cubit->mixClips("b", ClipTransitionType::dissolve, kNaN); }},
        {"applyAudioCrossfade fps", [&] { cubit->applyAudioCrossfade("b", kInf); }},
        {"applyAutoDuck fps", [&] { cubit->applyAutoDuck(std::nullopt, "a1", std::nullopt, {"v1"}, 0.5, kNaN, 0.1); }},
        {"applyAutoDuck gain", [&] { cubit->applyAutoDuck(std::nullopt, "a1", std::nullopt, {"v1"}, kNaN, 25, 0.1); }},
        {"restoreTranscriptEdit", [&] { cubit->restoreTranscriptEdit("none", kNaN); }},
        {"placeSource", [&] { auto t = cubit->placeSource(false, true, "x", "/x", kNaN, 2, 0); }},
        {"dropFromBin", [&] { auto t = cubit->dropFromBin(false, "x", "/x", "v1", 1, kInf); }},
        {"pasteAt", [&] {
             // Without a filled clipboard the paste could do nothing for that reason instead of
             // for its NaN time. The copy runs inside the checked closure too, so it must not
             // alter the state either.
             cubit->copySelected();
             auto t = cubit->pasteAt(kNaN);
         }},
    };
    for (const auto& [what, op] : cases) expectNoChange(op, what);
}

TEST_F(BadInput, UnknownIdsAndLockedTargetsChangeNothing) {
    // "a" stays unlocked and covers 0 to 4, so the inverted range 3 to 1 would have something to
    // cut if its ends were swapped.
    place({clipOf("a", "v1", 0, 4), clipOf("s", "v2", 0, 4)});
    lock("v2");
    // Selecting works on a locked clip; `removeSelected` gets its target from here. The split and
    // trim at 2 and the freeze at 1 lie inside "s", which leaves the lock as the reason to refuse
    // them.
    cubit->select("s");
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"splitAt on a locked track", [&] { cubit->splitAt("s", 2); }},
        {"removeSelected of a locked clip", [&] { cubit->removeSelected(); }},
        {"trimEnd on a locked track", [&] { cubit->trimEnd("s", 2); }},
        {"toggleClipFreeze on a locked track", [&] { cubit->toggleClipFreeze("s", 1); }},
        {"removeSpace on a locked track", [&] { cubit->removeSpace("v2", 5); }},
        {"setClipSpeed of nobody", [&] { cubit->setClipSpeed("nobody", 2); }},
        {"moveEffect of nobody", [&] { cubit->moveEffect("nobody", 0, 1); }},
        {"leadClipToFront of nobody", [&] { cubit->leadClipToFront("nobody"); }},
        {"removeComposition of nobody", [&] { cubit->removeComposition("nobody"); }},
        {"applyAudioCrossfade of nobody", [&] { cubit->applyAudioCrossfade("nobody", 25); }},
        {"addTrackPanPoint on no track", [&] { cubit->addTrackPanPoint("nobody", 0, 0); }},
        {"dropFromBin on no track", [&] { auto t = cubit->dropFromBin(false, "x", "/x", "nobody", 0, 2); }},
        {"inverted range", [&] { cubit->removeRange(3, 1); }},
    };
    for (const auto& [what, op] : cases) expectNoChange(op, what);
}

TEST_F(BadInput, CutsFollowTheSourceTheClipPlays) {
    // A clip at double speed consumes two source seconds per timeline second, so a cut 1 s in
    // starts its right piece 2 s further into the source; a reversed clip's left piece moves instead.
    auto fast = clipOf("fast", "v1", 0, 4);
    // Four timeline seconds at speed 2 play source 10 to 18.
    fast.speed = 2;
    fast.sourceStart = 10;
    auto back = clipOf("back", "v2", 0, 4);
    // Played backwards, the clip runs from source 14 down to 10; `sourceStart` holds the lower
    // end.
    back.speed = -1;
    back.sourceStart = 10;
    place({fast, back});
    // With `false` the gap stays open: the right pieces start at 2 instead of closing up to 1.
    cubit->removeRanges({{1, 2}}, false);
    EXPECT_EQ(spans(s().clips), (std::vector<Span>{{"fast", "v1", 0, 1}, {"zx_0", "v1", 2, 2}, {"back", "v2", 0, 1},
                                                   {"zx_1", "v2", 2, 2}}));
    // The right piece starts 2 s into the clip: 10 + 2 * 2 = 14.
    EXPECT_EQ(at("zx_0")->sourceStart, 14);
    EXPECT_EQ(at("fast")->sourceStart, 10);
    // The left piece plays source 14 down to 13, so its lower end rises to 13; the right one plays
    // 12 down to 10 and keeps 10.
    EXPECT_EQ(at("back")->sourceStart, 13);
    EXPECT_EQ(at("zx_1")->sourceStart, 10);
}

}  // namespace
