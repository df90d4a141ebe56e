/*
 * Turns lists of camera switches into program runs and pieces and checks the results against
 * worked tables. The first test calls multicamSegments directly, while the others drive one
 * MulticamCubit through its public calls and read its state back. Those calls build on each other
 * within a test, so an expected count often includes what earlier steps left. multicamProgram then
 * joins cuts, offsets, lengths and the sound choice into pieces of source files, and the last
 * checks take that state through JSON.
 */
#include <gtest/gtest.h>

#include "bloc/editor/multicam_cubit.hpp"
#include "pyrane/core/event_loop.hpp"

using namespace talvo::bloc::editor;
namespace json = talvo::json;

namespace {

// Members are built from top to bottom: the scope needs the loop, and the cubit is made with both
// in place and destroyed before them.
struct Multicam : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    MulticamCubit cubit;
    void threeAngles() {
        for (const char* p : {"/a.mp4", "/b.mp4", "/c.mp4"}) cubit.addAngle({p, p, 30, true});
    }
};

// A run begins where the angle changes, except the first, which begins at 0 whatever time its cut
// carries. Cuts {5, 1} and {10, 2} over 30 seconds give angle 1 from 0 to 10 and angle 2 from 10
// to 30.
TEST(MulticamSegments, CutsBecomeRuns) {
    struct Row {
        const char* name;
        // A cut is written as {time, angle}, but a run as {angle, start, end}.
        std::vector<MulticamCut> cuts;
        double total;
        std::vector<MulticamRun> runs;
    };
    const Row rows[] = {
        {"no cuts", {}, 30, {{0, 0, 30}}},
        {"no program", {{1, 1}}, 0, {}},
        {"first cut's time unused", {{5, 1}, {10, 2}}, 30, {{1, 0, 10}, {2, 10, 30}}},
        {"same angle merges", {{0, 0}, {5, 0}, {9, 1}}, 20, {{0, 0, 9}, {1, 9, 20}}},
        {"cut past the end", {{0, 0}, {40, 1}}, 30, {{0, 0, 30}}},
        {"unsorted", {{10, 2}, {5, 1}}, 30, {{1, 0, 10}, {2, 10, 30}}},
        {"cut at the start only changes the angle", {{0, 0}, {0, 2}, {8, 1}}, 10, {{2, 0, 8}, {1, 8, 10}}},
    };
    for (const auto& r : rows) EXPECT_EQ(multicamSegments(r.cuts, r.total), r.runs) << r.name;
}

TEST_F(Multicam, CutsMergeWithinFortyMillisecondsAndAnglesRenumber) {
    threeAngles();
    cubit.addAngle({"/a.mp4", "again", 9, false});  // same path: ignored
    EXPECT_EQ(cubit.state().angles.size(), 3u);
    cubit.switchTo(0, 10.0);
    // Only 30 ms after the cut before it, so it replaces that cut and brings its own time and
    // angle.
    cubit.switchTo(1, 10.03);
    EXPECT_EQ(cubit.state().cuts, (std::vector<MulticamCut>{{10.03, 1}}));
    // This is 50 ms after 10.03, so a second cut is stored although the angle is the same. Joining
    // equal neighbours is left to multicamSegments.
    cubit.switchTo(1, 10.08);
    EXPECT_EQ(cubit.state().cuts.size(), 2u);
    // A time before the start becomes 0, and the new cut goes to the front because the list is
    // kept in time order.
    cubit.switchTo(2, -2);
    EXPECT_EQ(cubit.state().cuts.front(), (MulticamCut{0, 2}));
    EXPECT_EQ(cubit.state().activeAngle, 2);
    cubit.switchTo(7, 1);  // no such angle
    EXPECT_EQ(cubit.state().cuts.size(), 3u);

    struct Row {
        const char* name;
        std::int32_t live, audio;
        std::size_t remove;
        std::int32_t expectLive, expectAudio;
    };
    // The live number is only held inside the shorter list: 1 stays 1 and 2 becomes 1. The sound
    // instead follows its angle, so 2 becomes 1 when angle 0 goes, and falls to 0 when its own
    // angle goes.
    const Row rows[] = {
        {"live stays, audio lowered", 1, 2, 0, 1, 1},
        {"live past the end", 2, 2, 0, 1, 1},
        {"audio removed becomes 0", 0, 1, 1, 0, 0},
        {"no sound stays none", 0, -1, 2, 0, -1},
    };
    for (const auto& r : rows) {
        cubit.reset();
        threeAngles();
        cubit.switchTo(0, 1);
        cubit.switchTo(1, 2);
        cubit.switchTo(2, 3);
        cubit.switchTo(static_cast<std::size_t>(r.live), 4);
        cubit.setAudioAngle(r.audio);
        cubit.removeAngle(r.remove);
        EXPECT_EQ(cubit.state().activeAngle, r.expectLive) << r.name;
        EXPECT_EQ(cubit.state().audioAngle, r.expectAudio) << r.name;
        // In the first row the cuts go to angles 0, 1, 2 and 1. Removing angle 0 drops one of them
        // and renumbers the others to 0, 1 and 0, so three remain, all below 2.
        for (const auto& c : cubit.state().cuts) EXPECT_LT(c.angle, 2) << r.name;
        EXPECT_EQ(cubit.state().cuts.size(), r.live == static_cast<std::int32_t>(r.remove) ? 2u : 3u) << r.name;
    }
    cubit.reset();
    cubit.addAngle({"/only.mp4", "only", 5, true});
    cubit.removeAngle(0);
    EXPECT_EQ(cubit.state().audioAngle, kNoAudioAngle);
    // The live angle reads 0 even with no angles left, so it is no proof that an angle exists.
    EXPECT_EQ(cubit.state().activeAngle, 0);

    threeAngles();
    // Two offsets for three angles are refused as a whole. With the right count, a negative one
    // becomes 0 and the others are taken.
    cubit.setOffsets({1, 2});
    EXPECT_EQ(cubit.state().angles[0].offset, 0);
    cubit.setOffsets({1, -2, 3});
    EXPECT_EQ(cubit.state().angles[1].offset, 0);
    EXPECT_EQ(cubit.state().angles[2].offset, 3);
    cubit.setAudioAngle(0);
    // Neither 3 nor -2 names an angle or the "no sound" value, so the earlier choice stays.
    cubit.setAudioAngle(3);
    cubit.setAudioAngle(-2);
    EXPECT_EQ(cubit.state().audioAngle, 0);
}

TEST_F(Multicam, ProgramPiecesFollowTheOffsets) {
    cubit.addAngle({"/a.mp4", "A", 40, false});
    cubit.addAngle({"/b.mp4", "B", 23, true});
    cubit.setOffset(1, 3);
    cubit.switchTo(0, 0);
    cubit.switchTo(1, 10);
    cubit.switchTo(0, 20);
    cubit.setAudioAngle(1);
    auto p = multicamProgram(cubit.state());
    ASSERT_EQ(p.pieces.size(), 3u);
    EXPECT_EQ(p.pieces[1].path, "/b.mp4");
    // Source time is program time plus the angle's offset: the cut at 10 with offset 3 starts at
    // 13.
    EXPECT_EQ(p.pieces[1].sourceStart, 13);
    EXPECT_EQ(p.pieces[1].duration, 10);
    EXPECT_EQ(p.pieces[2].duration, 20);  // the program is the longest angle, 40 s
    ASSERT_TRUE(p.audio);
    EXPECT_EQ(p.audio->sourceStart, 3);
    // The sound runs for the whole program of 40 s, although its own file is 23 s long.
    EXPECT_EQ(p.audio->duration, 40);
    cubit.setAudioAngle(0);  // no sound in angle 0
    EXPECT_FALSE(multicamProgram(cubit.state()).audio);

    cubit.clearCuts();
    auto whole = multicamProgram(cubit.state());
    ASSERT_EQ(whole.pieces.size(), 1u);
    EXPECT_EQ(whole.pieces[0].path, "/a.mp4");
    EXPECT_TRUE(multicamProgram(MulticamState{}).pieces.empty());
    // The offsets use up both files, 40 of 40 s and 30 of 23 s, so the program has no length.
    cubit.setOffsets({40, 30});
    EXPECT_TRUE(multicamProgram(cubit.state()).pieces.empty());

    // JSON: the offset only when set; a missing label fails the read.
    auto s = cubit.state();
    EXPECT_EQ(MulticamState::fromJson(s.toJson()), s);
    EXPECT_EQ((MulticamAngle{"/x", "X"}.toJson().dump()), R"({"path":"/x","label":"X","total":0.0,"hasAudio":false})");
    EXPECT_THROW(MulticamAngle::fromJson(json::parse(R"({"path":"/x"})")), json::DecodeError);
    // A fractional angle loses its fraction: 2.7 is read as 2.
    EXPECT_EQ(MulticamCut::fromJson(json::parse(R"({"at":1,"angle":2.7})")), (MulticamCut{1, 2}));
}

}  // namespace
