// Track operations, compositions over joins, mixes, crossfades and splits through the local-mode holder.
#include "edit_fixture.hpp"

using namespace edit_test;

namespace {

// Both fixtures in this file drive the cubit the base fixture holds and read the result back
// through s(), so a test can swap in a new cubit midway and the same helpers follow it.
// expectOneStep and expectNoChange wrap a call to check what it leaves behind, while undoDepth
// tells committed edits from live ones. This one adds labels(), which lists the tracks in stored
// order so that one comparison covers both naming and placement.
struct TrackEdits : EditFixture {
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& t : *s().tracks) out.push_back(t->label);
        return out;
    }
};
struct CompositionEdits : EditFixture {};

// New video and subtitle tracks go to the front of the list and new audio tracks to the back,
// which keeps the video rows above the audio rows.
TEST_F(TrackEdits, AddedTracksAreLabelledByKindAndPlacedByKind) {
    cubit->addTrack(TrackKind::video);
    cubit->addTrack(TrackKind::audio);
    EXPECT_EQ(labels(), (std::vector<std::string>{"V3", "V2", "V1", "A1", "A2", "A3"}));
    EXPECT_EQ(s().tracks->front()->id, "trk_0");
    cubit->removeTrack("v1");
    cubit->addTrack(TrackKind::video);
    // A label is the number of tracks of that kind plus one, so it can repeat: with V3 and V2 left
    // after the removal, the next video track is V3 again. Only the id identifies a track.
    EXPECT_EQ(labels(), (std::vector<std::string>{"V3", "V3", "V2", "A1", "A2", "A3"}));
    cubit->addTrack(TrackKind::subtitle);
    EXPECT_EQ(s().tracks->front()->label, "S1");
    // Two adds, one removal, one more video track and the subtitle track: each is its own undo
    // step.
    EXPECT_EQ(cubit->undoDepth(), 5u);
    expectNoChange([&] { cubit->addTrack(TrackKind::subtitle); }, "a second subtitle track");
}

TEST_F(TrackEdits, RemovingATrackTakesItsClipsAndCompositions) {
    place({clipOf("top", "v2", 0, 4), clipOf("low", "v1", 0, 6)});
    ASSERT_TRUE(cubit->addComposition("top"));
    cubit->select("top");
    // The clip, its composition and the selection all go in the same step as the track, so a
    // single undo has to bring them back together.
    expectOneStep([&] { cubit->removeTrack("v2"); }, "remove");
    EXPECT_EQ(spans(s().clips), (std::vector<Span>{{"low", "v1", 0, 6}}));
    EXPECT_TRUE(s().compositions->empty());
    EXPECT_FALSE(s().selectedId);
    // The starting tracks are two video and two audio, and v2 is already gone. Removing a1 and a2
    // leaves v1 alone, so the loop's last call is itself refused and the size stays at 1.
    for (const char* id : {"a1", "a2", "v1"}) cubit->removeTrack(id);
    ASSERT_EQ(s().tracks->size(), 1u);
    expectNoChange([&] { cubit->removeTrack((*s().tracks)[0]->id); }, "the last track");
}

// Mixer setters and point drags change the state without an undo step, while adding an envelope
// point commits one. Both limit their values to the same ranges.
TEST_F(TrackEdits, MixerValuesClampLiveAndEnvelopesCommit) {
    cubit->setTrackVolume("a1", 3);
    cubit->setTrackPan("a1", -4);
    // A nullopt leaves its band as it was: the mid gain stays 0 here, and the mid frequency stays
    // 1000 in the next call.
    cubit->setTrackEq("a1", -30, std::nullopt, 5);
    cubit->setTrackEqShape("a1", 10, std::nullopt, 0.1, 20000);
    cubit->toggleSolo("a1");
    auto t = s().trackById("a1");
    EXPECT_EQ(t->volume, 2);
    EXPECT_EQ(t->pan, -1);
    EXPECT_EQ(t->eqLow, -24);
    EXPECT_EQ(t->eqMid, 0);
    EXPECT_EQ(t->eqHigh, 5);
    EXPECT_EQ(t->eqLowFreq, 20);
    EXPECT_EQ(t->eqMidFreq, 1000);
    EXPECT_EQ(t->eqMidQ, 0.3);
    EXPECT_EQ(t->eqHighFreq, 16000);
    EXPECT_TRUE(t->soloed);
    EXPECT_EQ(cubit->undoDepth(), 0u);
    // NaN has to be refused outright, because it compares false with both limits and could slip
    // through a clamp.
    expectNoChange([&] { cubit->setTrackVolume("a1", NAN); }, "NaN volume");

    cubit->addTrackPanPoint("a1", 0, 0);
    cubit->addTrackPanPoint("a1", 20, 5);
    // Added last but with a time between the other two, so the add has to insert in time order.
    // The 5 given just before is held to a pan of 1.
    cubit->addTrackPanPoint("a1", 10, -0.5);
    EXPECT_EQ(s().trackById("a1")->panEnv, (Points{{0, 0}, {10, -0.5}, {20, 1}}));
    EXPECT_EQ(cubit->undoDepth(), 3u);
    // A drag addresses its point by index and does not reorder, so the point stays at index 0 even
    // at time 30, past its neighbours. This keeps the index valid for the rest of the drag;
    // sortTrackPanEnv restores the time order afterwards.
    cubit->dragTrackPanPoint("a1", 0, 30, 0.2);
    EXPECT_EQ(s().trackById("a1")->panEnv.front(), (Point{30, 0.2}));
    cubit->dragTrackPanPoint("a1", 0, -4, 0.2);
    EXPECT_EQ(s().trackById("a1")->panEnv.front(), (Point{0, 0.2}));
    cubit->dragTrackPanPoint("a1", 0, 30, 0.2);
    cubit->sortTrackPanEnv("a1");
    EXPECT_EQ(s().trackById("a1")->panEnv.back(), (Point{30, 0.2}));
    EXPECT_EQ(cubit->undoDepth(), 3u);
    // The envelope has three points, so 3 is the first index out of range.
    expectNoChange([&] { cubit->removeTrackPanPoint("a1", 3); }, "index equal to the length");

    cubit->addTrackEqPoint("a1", EqBand::mid, 4, -30);
    EXPECT_EQ(s().trackById("a1")->eqEnvFor("mid"), (Points{{4, -24}}));
    cubit->clearTrackEqEnv("a1", EqBand::mid);
    // Clearing drops the band's key from the map instead of leaving an empty list, and so a second
    // clear finds nothing to change.
    EXPECT_FALSE(s().trackById("a1")->eqEnv.contains("mid"));
    expectNoChange([&] { cubit->clearTrackEqEnv("a1", EqBand::mid); }, "clearing an empty band");
    cubit->addTrackVolPoint("a1", 0, 9);
    EXPECT_EQ(s().trackById("a1")->volEnv, (Points{{0, 2}}));
    cubit->clearTrackVolEnv("a1");
    EXPECT_TRUE(s().trackById("a1")->volEnv.empty());
    expectNoChange([&] { cubit->addTrackVolPoint("nope", 0, 1); }, "unknown track");
}

// A window is the part of the upper clip that an enabled clip below covers at one of its ends. The
// added composition takes up to 1 s of it: all of a 0.4 s window, but only 1 s of a 3 s one. An
// overlap of 0.05 s is too short to give a window.
TEST_F(CompositionEdits, WindowsAndAddedLengths) {
    struct Case {
        const char* what;
        double lowStart, lowLength;
        std::optional<CompositionWindow> window;
        double added;  // 0: refused
    };
    // The upper clip lies on v2 from 10 to 14.
    const Case cases[] = {
        {"below covers the last 0.05 s only", 13.95, 5, std::nullopt, 0},
        {"below covers the last 0.4 s", 13.6, 5, CompositionWindow{13.6, 14, true}, 0.4},
        {"below covers 3 s from the start", 7, 6, CompositionWindow{10, 13, false}, 1.0},
    };
    for (const auto& c : cases) {
        // A new cubit for each case drops the compositions and history of the last one.
        cubit = std::make_unique<TimelineCubit>(nullptr, loop);
        place({clipOf("top", "v2", 10, 4), clipOf("low", "v1", c.lowStart, c.lowLength)});
        auto w = cubit->compositionWindow("top");
        ASSERT_EQ(w.has_value(), c.window.has_value()) << c.what;
        if (w) {
            EXPECT_NEAR(w->start, c.window->start, 1e-9) << c.what;
            EXPECT_NEAR(w->end, c.window->end, 1e-9) << c.what;
            EXPECT_EQ(w->atEnd, c.window->atEnd) << c.what;
        }
        EXPECT_EQ(cubit->addComposition("top", ClipTransitionType::wipe), c.added > 0) << c.what;
        if (c.added > 0) {
            const auto& comp = *s().compositions->back();
            EXPECT_NEAR(comp.duration, c.added, 1e-9) << c.what;
            EXPECT_EQ(comp.reverse, c.window->atEnd) << c.what;
            // At the clip's end the composition is anchored by its end, so it runs up to 14
            // whatever its length.
            if (comp.reverse) EXPECT_NEAR(comp.end(), 14, 1e-9) << c.what;
            EXPECT_FALSE(cubit->addComposition("top")) << "a second one over the same window";
        }
    }
}

// The holder finds the clip below through an index of its clips: its windows are those of a walk over
// every clip, on a crowded track with overlaps, gaps, disabled clips and shared ends, and they follow
// edits of the clips below.
TEST_F(CompositionEdits, WindowsThroughTheIndexMatchTheScanAndFollowEdits) {
    std::vector<TimelineClip> clips;
    for (int i = 0; i < 40; ++i) {
        clips.push_back(clipOf("top" + std::to_string(i), "v2", i * 2.5, 2 + (i % 3) * 0.7));
        // The start times do not rise with i: low3 starts at 9 but low4 at 8.5. The lengths cycle
        // separately, from 1 to 4.6 s, so the order of starts is not the order of ends either.
        auto low = clipOf("low" + std::to_string(i), "v1", i * 2.5 + (i % 4) - 1.5, 1 + (i % 5) * 0.9);
        low.enabled = i % 7 != 3;
        clips.push_back(std::move(low));
    }
    clips.push_back(clipOf("long", "v1", 30, 40));  // under many, starting before later short ones
    place(clips);
    const auto& now = s();
    for (int i = 0; i < 40; ++i) {
        const std::string id = "top" + std::to_string(i);
        // The comparison is exact, with no tolerance, so the index has to pick the same clip and
        // compute the same bounds as the full walk.
        EXPECT_EQ(cubit->compositionWindow(id), compositionWindowOf(*cubit->clip(id), *now.clips, *now.tracks)) << id;
    }
    cubit = std::make_unique<TimelineCubit>(nullptr, loop);
    place({clipOf("top", "v2", 10, 4), clipOf("low", "v1", 7, 6)});
    EXPECT_EQ(cubit->compositionWindow("top"), (CompositionWindow{10, 13, false}));
    // The clip below now spans 13.6 to 19.6, so the window jumps from the start of the upper clip
    // to its end. An index not refreshed by the move, or by the disabling that follows, would
    // still give the old window.
    cubit->moveClip("low", "v1", 13.6);
    EXPECT_EQ(cubit->compositionWindow("top"), (CompositionWindow{13.6, 14, true}));
    cubit->toggleClipEnabled("low");
    EXPECT_EQ(cubit->compositionWindow("top"), std::nullopt);
}

TEST_F(CompositionEdits, EditsClampToTheCeilingAndLocksRefuseOnlySome) {
    // This clip lies under the whole upper clip. If disabled clips counted, the ceiling below
    // would be 4 s instead of 2.
    auto lowDisabled = clipOf("off", "v1", 0, 20);
    lowDisabled.enabled = false;
    place({clipOf("top", "v2", 10, 4), clipOf("low", "v1", 12, 6), lowDisabled});
    ASSERT_TRUE(cubit->addComposition("top"));  // at the end: [12, 14) below, 1 s
    const std::string id = s().compositions->back()->id;
    EXPECT_NEAR(cubit->compositionCeiling(id), 2, 1e-9);
    // Durations are held between 0.1 s and the ceiling, so 0.05 becomes 0.1 and 9 becomes 2.
    cubit->setCompositionDuration(id, 0.05);
    EXPECT_NEAR(s().compositions->back()->duration, 0.1, 1e-9);
    cubit->setCompositionDuration(id, 9);
    EXPECT_NEAR(s().compositions->back()->duration, 2, 1e-9);
    EXPECT_NEAR(s().compositions->back()->end(), 14, 1e-9);  // at the end: the end stays
    lock("v2");
    EXPECT_FALSE(cubit->addComposition("top"));
    // Softness, held to at most 1, can still be changed while the track is locked, but the
    // direction cannot.
    cubit->setCompositionSoftness(id, 3);
    EXPECT_EQ(s().compositions->back()->softness, 1);
    cubit->setCompositionType(id, ClipTransitionType::wipe);
    expectNoChange([&] { cubit->flipCompositionDirection(id); }, "locked track");
    expectNoChange([&] { cubit->setCompositionType("nope", ClipTransitionType::iris); }, "unknown id");
    // The helper toggles: this second call unlocks the track, which is why the flip now works.
    lock("v2");
    cubit->flipCompositionDirection(id);
    EXPECT_TRUE(s().compositions->back()->inverted);
    // The clip already carries a composition, so applying a family changes its type rather than
    // adding another.
    EXPECT_TRUE(cubit->applyTransitionFamily("top", TransitionFamily::iris, 25));
    EXPECT_EQ(s().compositions->back()->type, ClipTransitionType::iris);
}

// The second clip moves up to v2 and starts earlier by the overlap, which is at most 1 s and no
// longer than the clips allow. Clips after it on the old track close up by the same amount. With
// lengths 4 and 3 the join is at 6: the second clip lands on 5 to 8 and the one after it moves
// from 9 to 8.
TEST_F(CompositionEdits, MixLiftsTheLaterClipWithAnOverlap) {
    struct Case {
        double firstLength, secondLength;
        bool mixed;
        double overlap;
    };
    const Case cases[] = {{0.5, 4, true, 0.5}, {4, 3, true, 1.0}, {0.05, 0.08, false, 0}};
    for (const auto& c : cases) {
        cubit = std::make_unique<TimelineCubit>(nullptr, loop);
        const double f = 2 + c.firstLength;
        place({clipOf("first", "v1", 2, c.firstLength), clipOf("second", "v1", f, c.secondLength),
               clipOf("after", "v1", f + c.secondLength, 1), clipOf("upper", "v2", 30, 1)});
        // This holds even for the pair too short to mix, so a true answer says nothing about
        // length and the result of mixClips still has to be checked.
        EXPECT_EQ(cubit->canMixClips("second"), true);
        ASSERT_EQ(cubit->mixClips("second", ClipTransitionType::dissolve, 25), c.mixed);
        if (!c.mixed) continue;
        EXPECT_EQ(spans(s().clips), (std::vector<Span>{{"first", "v1", 2, c.firstLength},
                                                       {"second", "v2", f - c.overlap, c.secondLength},
                                                       {"after", "v1", f + c.secondLength - c.overlap, 1},
                                                       {"upper", "v2", 30, 1}}));
        const auto& comp = *s().compositions->back();
        EXPECT_EQ(comp.trackId, "v2");
        EXPECT_NEAR(comp.start, f - c.overlap, 1e-9);
        EXPECT_NEAR(comp.duration, c.overlap, 1e-9);
        EXPECT_EQ(s().selectedId, "second");
    }
    // The linked sound mirrors onto a locked track: refused.
    cubit = std::make_unique<TimelineCubit>(nullptr, loop);
    place({clipOf("first", "v1", 0, 2), clipOf("second", "v1", 2, 2, "g"), clipOf("sound", "a1", 2, 2, "g")});
    // The sound would have to leave a1 for a2. The whole mix is refused, so the picture is not
    // lifted without its sound.
    lock("a2");
    expectNoChange([&] { EXPECT_FALSE(cubit->mixClips("second", ClipTransitionType::dissolve, 25)); }, "locked mirror");
}

TEST_F(CompositionEdits, CrossfadesAreEqualPowerAndCollapseRoundedFrames) {
    // 4 s at 25 fps is 100 frames; the overlap of 0.48 s is 12 frames.
    place({clipOf("out", "a1", 0, 4), clipOf("in", "a2", 3.52, 4), clipOf("inside", "v1", 1, 1)});
    auto w = cubit->audioCrossfadeWindow("in");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->fadingOutId, "out");
    EXPECT_EQ(w->fadingInId, "in");
    ASSERT_TRUE(cubit->applyAudioCrossfade("in", 25));
    std::vector<double> frames;
    for (const auto& p : at("out")->gainEnv) frames.push_back(p[0]);
    // The fade covers the last 12 frames of the clip in six equal steps of 2, which gives seven
    // points from 88 to 100.
    EXPECT_EQ(frames, (std::vector<double>{88, 90, 92, 94, 96, 98, 100}));
    EXPECT_NEAR(at("in")->gainEnv.front()[1], 0, 1e-12);
    EXPECT_EQ(cubit->undoDepth(), 1u);
    // Six steps over only 2 frames round onto the same frames several times. One point is kept for
    // each frame, which leaves three.
    EXPECT_EQ(equalPowerFade(100, 2, true).size(), 3u);
    // 0.8660 is the sine of 60 degrees, not the 0.7071 of an exact midpoint: the kept gain belongs
    // to one of the steps rounded onto the frame, not to the frame's own position.
    EXPECT_NEAR(equalPowerFade(100, 2, true)[1][1], 0.8660, 1e-4);
    expectNoChange([&] { EXPECT_FALSE(cubit->applyAudioCrossfade("inside", 25)); }, "a contained clip");
    expectNoChange([&] { EXPECT_FALSE(cubit->applyAudioCrossfade("in", 0)); }, "fps 0");
}

TEST_F(CompositionEdits, SplitsTakeTheFirstClipUnderATimeWithItsGroup) {
    place({clipOf("a", "v1", 0, 10, "g"), clipOf("b", "a1", 0, 10, "g"), clipOf("c", "v2", 0, 10)});
    // The times are given out of order yet cut from the earliest, as the ids show, and all cuts
    // share one undo step. Clip c also lies under both times but stays whole, because a comes
    // first in the list; b is cut only as a member of a's group.
    cubit->splitAtPositions({6, 2});
    EXPECT_EQ(cubit->undoDepth(), 1u);
    EXPECT_EQ(spans(s().clips), (std::vector<Span>{{"a", "v1", 0, 2}, {"split_1", "v1", 2, 4}, {"split_4", "v1", 6, 4},
                                                   {"b", "a1", 0, 2}, {"split_2", "a1", 2, 4}, {"split_5", "a1", 6, 4},
                                                   {"c", "v2", 0, 10}}));
    // The selection ends on the last piece made. Numbers 0 and 3 are used up by the two cuts of
    // the group without naming a clip, while the cut of the ungrouped c takes 6 straight away.
    EXPECT_EQ(s().selectedId, "split_5");
    cubit->splitAt("c", 5);
    EXPECT_EQ(s().selectedId, "split_6");
    expectNoChange([&] { cubit->splitAt("c", NAN); }, "NaN time");
    expectNoChange([&] { cubit->splitAtPositions({100}); }, "no clip under the time");
}

// A time is rounded down to its frame, 0.04 s long at 25 fps, and a cut on the clip's first frame
// or its end does nothing. For example 1.05 is 26.25 frames, so the cut falls on frame 26, at
// 1.04, and leaves 0.04 s on the left; 2.99 is 74.75 frames and cuts at 2.96.
TEST_F(CompositionEdits, TheRazorCutsOnTheFrameItsTimeLiesIn) {
    ASSERT_EQ(cubit->grid(), (talvo::service::engine::TimeGrid{25, 1}));
    // The clip lies on frames 25 to 75; the one above starts a hair after frame 25.
    const struct {
        const char* what;
        double at;
        std::optional<double> cut;  // the left piece's length
    } cases[] = {
        {"less than a frame in", 1.02, std::nullopt},
        {"on the first frame", 1.0, std::nullopt},
        {"a frame and a bit in", 1.05, 0.04},
        {"on a frame, as seconds from frames come back", 26.0 / 25, 0.04},
        {"in the last frame", 2.99, 1.96},
        {"on the end", 3.0, std::nullopt},
    };
    for (const auto& c : cases) {
        place({clipOf("a", "v1", 1, 2), clipOf("b", "v2", 1.019, 2)});
        cubit->splitAt("a", c.at);
        if (!c.cut) {
            // Two clips left means that neither was cut, including b, which lies under most of
            // these times.
            EXPECT_EQ(s().clips->size(), 2u) << c.what;
            continue;
        }
        ASSERT_EQ(s().clips->size(), 3u) << c.what;
        EXPECT_NEAR(at("a")->duration, *c.cut, 1e-12) << c.what;
    }
    // The clip starting off the grid counts from the frame it is placed on: 1.039 is still frame 25.
    place({clipOf("b", "v2", 1.019, 2)});
    cubit->splitAtPositions({1.039});
    EXPECT_EQ(s().clips->size(), 1u);
    cubit->splitAtPositions({1.041});
    ASSERT_EQ(s().clips->size(), 2u);
    // 1.041 is 26.025 frames, so the cut is at 1.04. The left piece keeps its off-grid start and
    // is only 0.021 s long.
    EXPECT_NEAR(at("b")->end(), 1.04, 1e-12);
}

TEST_F(CompositionEdits, StretchAndMoveAreLiveAndKeepToTheCeiling) {
    // The carrier lies on v2 from 10 to 14 over a clip below from 8 to 20: 4 s of room at either end.
    place({clipOf("top", "v2", 10, 4), clipOf("low", "v1", 8, 12)});
    ASSERT_TRUE(cubit->addComposition("top"));
    const std::string id = s().compositions->back()->id;
    // Opens the single undo step that the live stretches and moves below fall into; they add none
    // themselves.
    cubit->beginEdit();
    cubit->beginGesture();
    const struct {
        double time, snap;
        double start, length;
    } stretches[] = {{12, 0, 10, 2}, {13.9, 0.2, 10, 4}, {30, 0, 10, 4}, {10.01, 0, 10, 0.1}};
    for (const auto& c : stretches) {
        cubit->stretchComposition(id, c.time, c.snap);
        EXPECT_NEAR(s().compositions->back()->start, c.start, 1e-9) << c.time;
        EXPECT_NEAR(s().compositions->back()->duration, c.length, 1e-9) << c.time;
    }
    cubit->stretchComposition(id, 11, 0);  // 1 s at the start
    // Its middle past the carrier's middle: it goes to the carrier's end, where a clip lies below too.
    cubit->moveComposition(id, 11.6);
    EXPECT_TRUE(s().compositions->back()->reverse);
    EXPECT_NEAR(s().compositions->back()->end(), 14, 1e-9);
    cubit->endGesture();
    EXPECT_EQ(cubit->undoDepth(), 2u);  // the add and the edit the drag opened
    cubit->undo();
    // One undo takes back the whole drag and leaves the added composition in place at the start.
    EXPECT_FALSE(s().compositions->back()->reverse);

    // Without a clip below at the other end the composition stays.
    cubit = std::make_unique<TimelineCubit>(nullptr, loop);
    place({clipOf("top", "v2", 10, 4), clipOf("low", "v1", 8, 3)});
    ASSERT_TRUE(cubit->addComposition("top"));
    const std::string other = s().compositions->back()->id;
    EXPECT_FALSE(cubit->canSwapCompositionEnd(other));
    // The middle would be at 13.5, well past 12, but the clip below ends at 11 and so the far end
    // has nothing to blend with.
    expectNoChange([&] { cubit->moveComposition(other, 13); }, "no clip below at the end");
    // A family without a composition and without a window falls back to a mix, which needs a neighbour.
    place({clipOf("alone", "v1", 0, 2)});
    EXPECT_FALSE(cubit->applyTransitionFamily("alone", TransitionFamily::wipe, 25));
}

}  // namespace
