// The timeline holder on a project of the engine and host of the build's bin/lib, over media ffmpeg
// makes at test time: every edit operation once with each of its applications accepted and the
// state equal to the engine's document afterwards; copied and razored titles; a ripple speed change
// at non-frame times; restores keeping the clips of locked tracks; the undo floor; closing while a
// restore is pending.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../timeline/edit_fixture.hpp"
#include "bloc/editor/engine_effects.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "service/engine/engine.hpp"
#include "service/engine/engine_worker.hpp"
#include "service/engine/project_session.hpp"
#include "service/engine/timeline_engine.hpp"
#include "bloc/editor/timeline/media_placement.hpp"
#include "linked_timeline.hpp"
#include "media_folder.hpp"

using namespace talvo::testing::linked;

namespace {

// The scene each operation starts from: two abutting takes with their sound, a title above them.
struct Scene {
    // Ids of the clips scene() places: a and b are the takes on V1 at 0 and 2, aa and bb their
    // sound on A1 at the same times, t the title on V2 at 1. They are read before the operation
    // runs, so a check can tell whether a clip kept its identity or was replaced by a new one.
    std::string a, b, aa, bb, t;
};

// Builds the starting timeline through the cubit's own calls, then looks each clip up by track
// label and start. The table's expected numbers all follow from this layout: V1 and A1 each hold
// two 2 s clips, 0 to 2 and 2 to 4, with nothing after 4.
Scene scene(Linked& l) {
    Scene sc;
    l.settle(l.cubit->addMediaClip("take", take(), true, 2));
    l.settle(l.cubit->addMediaClip("take", take(), true, 2));
    // A title goes to the active track, so V2 has to be active before it is added; on V1 it would
    // meet the takes.
    l.cubit->setActiveTrack(l.track("V2"));
    TitleSpec title;
    title.text = "Hello";
    l.cubit->addTitleClip(title, 1);
    sc.a = l.clipAt("V1", 0);
    sc.b = l.clipAt("V1", 2);
    sc.aa = l.clipAt("A1", 0);
    sc.bb = l.clipAt("A1", 2);
    sc.t = l.clipAt("V2", 1);
    // V1 is made active again because later rows count on it: "add a title" names no track and
    // expects its clip on V1. The selection is cleared as well, so each row acts only on what it
    // selects itself.
    l.cubit->setActiveTrack(l.track("V1"));
    l.cubit->select(std::nullopt);
    return sc;
}

// The first registered effect a predicate takes.
std::shared_ptr<const EffectDef> effectWhere(const std::function<bool(const EffectDef&)>& wanted) {
    // Audio effects are passed over whatever the predicate says. The pick follows the order of the
    // catalogue, and null comes back when nothing fits, so a caller has to test the result before
    // using it.
    for (const auto& d : installedEffects())
        if (d->category != EffectCategory::audio && wanted(*d)) return d;
    return nullptr;
}
// True when at least one parameter of the effect fits; an effect without parameters never does.
bool hasParam(const EffectDef& d, const std::function<bool(const EffectParam&)>& wanted) {
    return std::any_of(d.params.begin(), d.params.end(), wanted);
}
// A plain number that can carry keyframes. The range must not be empty, so that the midpoint used
// by the rows lies strictly between the limits.
bool scalar(const EffectParam& p) { return p.animatable && !p.isColor && !p.isAsset && !p.isChoice() && p.max > p.min; }

// Effects with a curve editor are left out even if they have a number too. Each call searches
// anew, and the helpers below count on getting the same effect every time.
std::shared_ptr<const EffectDef> scalarEffect() {
    return effectWhere([](const EffectDef& d) { return !d.hasCurveEditor && hasParam(d, scalar); });
}
// Dereferences the search result directly, so the effect must have a scalar parameter. Those from
// scalarEffect() do, since it selects by the same predicate.
const EffectParam& firstScalar(const EffectDef& d) { return *std::find_if(d.params.begin(), d.params.end(), scalar); }

// One row of the table: an edit, what it must leave behind, and whether it is expected to reach
// the engine. The rows are run by EveryOperationIsAcceptedAndLeavesTheDocumentsState, each on a
// project of its own.
struct Op {
    // Names the row in the trace and in the failure messages of the comparison with the document.
    const char* what;
    // Performs the edit. Some rows assert halfway as well, where a later step would hide the
    // intermediate state.
    std::function<void(Linked&, const Scene&)> run;
    // What the operation did, as the state shows it.
    std::function<void(Linked&, const Scene&)> check;
    // Kept beside the document (groups, pins, the enabled flag, label colours): nothing is sent.
    bool beside = false;
};

// The scalar effect on a clip, with its parameter.
void withEffect(Linked& l, const std::string& clip) {
    // The effect lands at index 0 of a clip that has none yet, which is why the rows address it as
    // effect 0. A failed assertion here leaves only this helper, and the row that called it goes
    // on.
    auto d = scalarEffect();
    ASSERT_TRUE(d) << "the catalogue has no effect with a number parameter";
    l.cubit->addEffect(clip, *d);
}
// Copies the id out, so the string stays valid after the effect pointer is gone. The catalogue
// must hold a scalar effect; withEffect() is where its absence gets reported.
std::string scalarId() { return firstScalar(*scalarEffect()).id; }
// Halfway between the parameter's limits, so a limit on the range cannot alter the value and the
// checks can ask for it back.
double midScalar() {
    const auto& p = firstScalar(*scalarEffect());
    return (p.min + p.max) / 2;
}
// The keyframes of the scalar parameter on one effect of a clip. Null when the clip is gone or has
// too few effects, so callers assert on it first. The pointer leads into the clip without keeping
// it alive: read it before the next edit replaces the state.
const Keyframes* keysOf(Linked& l, const std::string& clip, std::size_t index = 0) {
    auto c = l.at(clip);
    if (!c || c->effects.size() <= index) return nullptr;
    return c->effects[index].params.find(scalarId());
}
// Shared by the row that sets the parameter at once and the one that drags it: both ways must end
// at the same value on effect 0 of the first take.
void atMidScalar(Linked& l, const Scene& sc) {
    const auto* k = keysOf(l, sc.a);
    ASSERT_TRUE(k);
    EXPECT_NEAR(k->valueAt(0), midScalar(), 1e-6);
}
// Adds the first effect with a parameter the predicate takes; that parameter's id.
std::string addEffectWith(Linked& l, const std::string& clip, bool (*wanted)(const EffectParam&)) {
    // The predicate is a plain function pointer, so the rows can pass only lambdas without
    // captures. The same predicate picks the effect here and the parameter at the end, which is
    // why that second search cannot come back empty.
    auto d = effectWhere([&](const EffectDef& d) { return hasParam(d, wanted); });
    if (!d) {
        // An ASSERT macro returns without a value and so cannot stand in a function that returns a
        // string. The failure is recorded by hand, and the empty id goes back to the row.
        ADD_FAILURE() << "the catalogue has no such effect";
        return {};
    }
    l.cubit->addEffect(clip, *d);
    // The effect sits at index 0 only if the clip had none before, which holds for the rows that
    // use this helper on a fresh scene.
    return std::find_if(d->params.begin(), d->params.end(), wanted)->id;
}

// A drag of a clip along V1 in an edit mode, settled as the mode settles it.
void dragIn(Linked& l, EditMode mode, const std::string& clip, double to) {
    // The mode is set before the gesture starts. finalizeMove() is called inside it, after the
    // move, so what the mode does to the neighbours belongs to the same drag.
    l.cubit->setEditMode(mode);
    l.gesture([&] {
        l.cubit->moveClip(clip, l.track("V1"), to);
        l.cubit->finalizeMove(clip);
    });
}

std::vector<Op> operations() {
    return {
        // --- Clips ---
        {"add a media clip", [](Linked& l, const Scene&) { l.settle(l.cubit->addMediaClip("other", other(), true, 1)); },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.clipsOn("V1"), 3u); EXPECT_EQ(l.clipsOn("A1"), 3u); }},
        {"add a sound-only file", [](Linked& l, const Scene&) { l.settle(talvo::bloc::editor::timeline::addSoundClip(*l.cubit, "music", music(), 3)); },
         [](Linked& l, const Scene&) {
             // A file without pictures must leave the picture track as it was, with its two takes.
             EXPECT_EQ(l.clipsOn("V1"), 2u);
             ASSERT_EQ(l.clipsOn("A1"), 3u);
             // Sound is appended after the last clip of A1: two takes of 2 s end at 4, and the new
             // clip starts there.
             EXPECT_EQ(l.at(l.clipAt("A1", 4))->duration, 3);
         }},
        {"drop a sound-only file on a picture track",
         [](Linked& l, const Scene&) { l.settle(talvo::bloc::editor::timeline::dropSoundClip(*l.cubit, "music", music(), l.track("V1"), 6, 3)); },
         [](Linked& l, const Scene&) {
             // V1 was the target of the drop, but it gains nothing: the clip is found on A1 at the
             // very time it was dropped, 6.
             EXPECT_EQ(l.clipsOn("V1"), 2u);
             ASSERT_EQ(l.clipsOn("A1"), 3u);
             EXPECT_EQ(l.at(l.clipAt("A1", 6))->gain, 1);
         }},
        {"add a still and trim it longer",
         [](Linked& l, const Scene&) {
             // The still is appended after the takes, so it runs from 4 to 9.
             l.settle(l.cubit->addMediaClip("logo", logo(), false, 5));
             const std::string still = l.clipAt("V1", 4);
             // Dragging the end from 9 to 12 gives a length of 12 - 4 = 8 s. A still can grow past
             // the length it was added with, where a clip of a video is held by the end of its
             // file.
             l.gesture([&] { l.cubit->trimEnd(still, 12); });
         },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.at(l.clipAt("V1", 4))->duration, 8); }},
        {"add a title", [](Linked& l, const Scene&) { l.cubit->addTitleClip({.text = "Two"}, 6); },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.clipsOn("V1"), 3u); }},
        {"update a title", [](Linked& l, const Scene& sc) { l.cubit->updateTitle(sc.t, {.text = "Changed"}); },
         [](Linked& l, const Scene& sc) { ASSERT_TRUE(l.at(sc.t)); EXPECT_EQ(l.at(sc.t)->title->text, "Changed"); }},
        {"move by a drag", [](Linked& l, const Scene& sc) { l.gesture([&] { l.cubit->moveClip(sc.b, l.track("V1"), 5); }); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.b)->start, 5); EXPECT_EQ(l.at(sc.bb)->start, 5); }},
        {"move to another track", [](Linked& l, const Scene& sc) { l.gesture([&] { l.cubit->moveClip(sc.t, l.track("V1"), 6); }); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.t)->trackId, l.track("V1")); }},
        {"move in insert mode",
         [](Linked& l, const Scene& sc) { dragIn(l, EditMode::insert, sc.b, 1); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.b)->start, 1); }},
        {"move in overwrite mode",
         [](Linked& l, const Scene& sc) { dragIn(l, EditMode::overwrite, sc.b, 1); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.b)->start, 1); EXPECT_EQ(l.at(sc.a)->duration, 1); }},
        {"group and ungroup",
         [](Linked& l, const Scene& sc) {
             // The first take and the title lie on different tracks and were not linked before, so
             // an equal group id can only come from the grouping.
             l.cubit->selectMany(IdSet{sc.a, sc.t});
             l.cubit->groupSelected();
             EXPECT_EQ(l.at(sc.a)->groupId, l.at(sc.t)->groupId);
             // The second take is linked to its own sound from the start. Undoing that group must
             // leave the one just made alone, which is why the check looks at both clips.
             l.cubit->select(sc.b);
             l.cubit->ungroupSelected();
         },
         [](Linked& l, const Scene& sc) { EXPECT_TRUE(l.at(sc.t)->groupId); EXPECT_FALSE(l.at(sc.b)->groupId); }, true},
        {"clip markers",
         [](Linked& l, const Scene& sc) {
             // Markers are addressed by index. After the two additions index 0 is the one at 0.5
             // and index 1 the one at 1.5, so relabelling 0 and removing 1 leaves a single marker
             // named "moved".
             l.cubit->addClipMarker(sc.a, MarkerCategory::todo, "here", 0.5);
             l.cubit->addClipMarker(sc.a, MarkerCategory::cut, "there", 1.5);
             l.cubit->updateClipMarkerAt(sc.a, 0, MarkerCategory::scene, "moved");
             l.cubit->removeClipMarkerAt(sc.a, 1);
         },
         [](Linked& l, const Scene& sc) { ASSERT_EQ(l.at(sc.a)->markers.size(), 1u); EXPECT_EQ(l.at(sc.a)->markers[0].label, "moved"); }, true},

        // --- Clipboard ---
        {"copy and paste",
         [](Linked& l, const Scene& sc) {
             // Pasting at 6 lands behind the takes, which end at 4, so the copy meets nothing and
             // V1 goes from two clips to three.
             l.cubit->select(sc.b);
             l.cubit->copySelected();
             l.settle(l.cubit->pasteAt(6));
         },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.clipsOn("V1"), 3u); }},
        {"cut and paste",
         [](Linked& l, const Scene& sc) {
             // Cutting takes the clip away and pasting makes a new one. The old id is therefore
             // gone afterwards, although V1 still counts two clips.
             l.cubit->select(sc.b);
             l.cubit->cutSelected();
             l.settle(l.cubit->pasteAt(7));
         },
         [](Linked& l, const Scene& sc) { EXPECT_FALSE(l.at(sc.b)); EXPECT_EQ(l.clipsOn("V1"), 2u); }},
        {"duplicate", [](Linked& l, const Scene& sc) { l.cubit->select(sc.b); l.cubit->duplicateSelected(); },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.clipsOn("V1"), 3u); }},
        {"remove", [](Linked& l, const Scene& sc) { l.cubit->select(sc.a); l.cubit->removeSelected(); },
         [](Linked& l, const Scene& sc) { EXPECT_FALSE(l.at(sc.a)); EXPECT_EQ(l.at(sc.b)->start, 2); }},
        {"ripple delete", [](Linked& l, const Scene& sc) { l.cubit->select(sc.a); l.cubit->rippleDeleteSelected(); },
         [](Linked& l, const Scene& sc) { EXPECT_FALSE(l.at(sc.a)); EXPECT_EQ(l.at(sc.b)->start, 0); }},
        {"copy and paste effects",
         [](Linked& l, const Scene& sc) {
             // Only the first take gets the effect by hand; the second starts without any, so the
             // one found on it at the end must come from the paste.
             withEffect(l, sc.a);
             l.cubit->select(sc.a);
             l.cubit->copyEffects();
             l.cubit->select(sc.b);
             l.cubit->pasteEffects();
         },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.b)->effects.size(), 1u); }},

        // --- Sources, trims and spaces ---
        {"place a source, inserting", [](Linked& l, const Scene&) { l.settle(l.cubit->placeSource(true, true, "other", other(), 1, 1, 0.5)); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.clipsOn("V1"), 4u); EXPECT_EQ(l.at(sc.b)->start, 3); }},
        {"place a source, overwriting", [](Linked& l, const Scene&) { l.settle(l.cubit->placeSource(true, false, "other", other(), 1, 2, 0)); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.a)->duration, 1); EXPECT_EQ(l.at(sc.b)->start, 3); }},
        {"drop from the bin", [](Linked& l, const Scene&) { l.settle(l.cubit->dropFromBin(false, "other", other(), l.track("A2"), 0.5, 1)); },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.clipsOn("A2"), 1u); }},
        {"place a multicam program",
         [](Linked& l, const Scene&) {
             // One sound lies under two pictures from different files. V1 therefore gains two
             // clips and A1 only one, all of them after the scene's last clip.
             l.settle(l.cubit->placeMulticam(MulticamAudio{2, "take", take(), 0},
                                             {{1, "take", take(), 0, 0}, {1, "other", other(), 1, 1}}, 6));
         },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.clipsOn("V1"), 4u); EXPECT_EQ(l.clipsOn("A1"), 3u); }},
        {"trim the start", [](Linked& l, const Scene& sc) { l.gesture([&] { l.cubit->trimStart(sc.b, 2.52); }); },
         [](Linked& l, const Scene& sc) { EXPECT_NEAR(l.at(sc.b)->start, 2.52, 1e-9); }},
        {"trim the end", [](Linked& l, const Scene& sc) { l.gesture([&] { l.cubit->trimEnd(sc.a, 1.48); }); },
         [](Linked& l, const Scene& sc) { EXPECT_NEAR(l.at(sc.a)->duration, 1.48, 1e-9); }},
        {"resize the start to the cursor", [](Linked& l, const Scene& sc) { l.cubit->select(sc.b); l.cubit->resizeStartToCursor(3); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.b)->start, 3); }},
        {"resize the end to the cursor", [](Linked& l, const Scene& sc) { l.cubit->select(sc.a); l.cubit->resizeEndToCursor(1); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.a)->duration, 1); }},
        {"remove a space", [](Linked& l, const Scene&) { l.cubit->removeSpace(l.track("V2"), 0.5); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.t)->start, 0); }},
        {"remove a space on every track",
         [](Linked& l, const Scene& sc) {
             // A space on every track needs a time at which no track has a clip. The title covers
             // 1 on V2, and the first take covers it on V1 and A1, so both go first. Then 0 to 2
             // is empty everywhere, and the second take moves from 2 to 0 with its sound.
             l.cubit->select(sc.t);
             l.cubit->removeSelected();
             l.cubit->select(sc.a);
             l.cubit->removeSelected();
             l.cubit->removeSpaceAllTracks(1);
         },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.b)->start, 0); EXPECT_EQ(l.at(sc.bb)->start, 0); }},
        {"remove every space after", [](Linked& l, const Scene&) { l.cubit->removeAllSpacesAfter(l.track("V2"), 0); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.t)->start, 0); }},

        // --- Speed and clip flags ---
        {"speed", [](Linked& l, const Scene& sc) { l.cubit->setClipSpeed(sc.b, 2); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.b)->speed, 2); EXPECT_EQ(l.at(sc.b)->duration, 1); }},
        {"ripple speed", [](Linked& l, const Scene& sc) { l.cubit->setClipSpeed(sc.a, 0.5, true); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.a)->duration, 4); EXPECT_EQ(l.at(sc.b)->start, 4); }},
        {"reverse", [](Linked& l, const Scene& sc) { l.cubit->toggleClipReverse(sc.a); },
         [](Linked& l, const Scene& sc) { EXPECT_LT(l.at(sc.a)->speed, 0); }},
        {"reverse a clip of its whole file, and back",
         [](Linked& l, const Scene&) {
             // Appended at 4 without its sound. Since the clip uses the file from end to end, the
             // reversed range has no spare media on either side, and a range off by one frame
             // would run out of the file.
             l.settle(l.cubit->addMediaClip("other", other(), false, 4));
             const std::string whole = l.clipAt("V1", 4);
             l.cubit->toggleClipReverse(whole);
             EXPECT_LT(l.at(whole)->speed, 0);
             // Compared here as well, because toggling back restores the forward range and would
             // hide a reversed state that differs from the document's.
             l.expectAcceptedAndEqual("reversed");
             l.cubit->toggleClipReverse(whole);
         },
         [](Linked& l, const Scene&) { EXPECT_GT(l.at(l.clipAt("V1", 4))->speed, 0); }},
        {"a reversed clip copied",
         [](Linked& l, const Scene& sc) {
             // The clip is reversed before it is copied, so the copy has to take over the
             // direction and the source range together.
             l.cubit->toggleClipReverse(sc.b);
             l.cubit->select(sc.b);
             l.cubit->copySelected();
             l.settle(l.cubit->pasteAt(6));
         },
         [](Linked& l, const Scene&) {
             ASSERT_EQ(l.clipsOn("V1"), 3u);
             EXPECT_LT(l.at(l.clipAt("V1", 6))->speed, 0);
             // The second take plays its file from 0, and turning it round does not change which
             // part it plays. The copy must name the same start.
             EXPECT_EQ(l.at(l.clipAt("V1", 6))->sourceStart, 0);
         }},
        {"freeze", [](Linked& l, const Scene& sc) { l.cubit->toggleClipFreeze(sc.a, 1); },
         [](Linked& l, const Scene& sc) { EXPECT_TRUE(l.at(sc.a)->freezeAt); }},
        {"speed ramp", [](Linked& l, const Scene& sc) { l.cubit->setClipSpeedRamp(sc.a, {{0, 1}, {1, 2}}, true); },
         [](Linked& l, const Scene& sc) { EXPECT_FALSE(l.at(sc.a)->speedRamp.empty()); }},
        {"speed ramp cleared",
         [](Linked& l, const Scene& sc) {
             // The ramp is set first so that clearing it has something to remove; the check then
             // expects no points at all.
             l.cubit->setClipSpeedRamp(sc.a, {{0, 1}, {1, 2}});
             l.cubit->clearClipSpeedRamp(sc.a);
         },
         [](Linked& l, const Scene& sc) { EXPECT_TRUE(l.at(sc.a)->speedRamp.empty()); }},
        {"speed ramp in pieces", [](Linked& l, const Scene& sc) { l.cubit->applySpeedRamp(sc.b, true, 3, 1, 2, 1.5); },
         [](Linked& l, const Scene&) { EXPECT_GE(l.clipsOn("V1"), 3u); }},
        {"enable flag", [](Linked& l, const Scene& sc) { l.cubit->toggleClipEnabled(sc.a); },
         [](Linked& l, const Scene& sc) { EXPECT_FALSE(l.at(sc.a)->enabled); }, true},
        {"preserve pitch", [](Linked& l, const Scene& sc) { l.cubit->setClipPreservePitch(sc.aa, true); },
         [](Linked& l, const Scene& sc) { EXPECT_TRUE(l.at(sc.aa)->preservePitch); }},
        {"colour label", [](Linked& l, const Scene& sc) { l.cubit->select(sc.a); l.cubit->setClipColorLabel(kLabelColours[3].argb); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.a)->colorLabel, kLabelColours[3].argb); }, true},

        // --- Zones, ranges, silences, transcript cuts ---
        {"lift the zone",
         [](Linked& l, const Scene&) {
             // The zone lies inside the first take. Lifting it leaves 0 to 0.5 and 1.5 to 2 with a
             // gap between, and with the second take that makes three clips on V1.
             l.cubit->setZoneIn(0.5);
             l.cubit->setZoneOut(1.5);
             l.cubit->liftZone();
         },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.clipsOn("V1"), 3u); }},
        {"extract the zone",
         [](Linked& l, const Scene&) {
             // The same zone as in the row above, but here the gap closes: one second goes, and
             // the second take moves from 2 to 1.
             l.cubit->setZoneIn(0.5);
             l.cubit->setZoneOut(1.5);
             l.cubit->extractZone();
         },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.b)->start, 1); }},
        {"remove a range", [](Linked& l, const Scene&) { l.cubit->removeRange(0.4, 1); },
         [](Linked& l, const Scene& sc) { EXPECT_NEAR(l.at(sc.b)->start, 1.4, 1e-9); }},
        {"remove ranges in place", [](Linked& l, const Scene&) { l.cubit->removeRanges({{0.4, 1}, {2.4, 3.2}}, false); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.b)->start, 2); EXPECT_EQ(l.clipsOn("V1"), 4u); }},
        {"silences muted", [](Linked& l, const Scene&) { l.cubit->applySilenceRanges({{0.4, 0.8}}, SilenceAction::mute); },
         [](Linked& l, const Scene&) {
             // The silence from 0.4 to 0.8 cuts the first sound clip into three pieces, and the
             // second stays whole: four in all.
             EXPECT_EQ(l.clipsOn("A1"), 4u);
             // Only the piece that begins with the silence is turned down. It keeps its place, so
             // nothing after it moves.
             EXPECT_EQ(l.at(l.clipAt("A1", 0.4))->gain, 0);
         }},
        {"silences sped up", [](Linked& l, const Scene&) { l.cubit->applySilenceRanges({{0.2, 0.8}}, SilenceAction::speed, 2); },
         [](Linked& l, const Scene& sc) { EXPECT_NEAR(l.at(sc.b)->start, 1.72, 1e-9); }},
        {"silences cut", [](Linked& l, const Scene&) { l.cubit->applySilenceRanges({{0.2, 0.8}}, SilenceAction::cut); },
         [](Linked& l, const Scene& sc) { EXPECT_NEAR(l.at(sc.b)->start, 1.4, 1e-9); }},
        {"adaptive silences",
         [](Linked& l, const Scene&) {
             // Each range carries its own action. The first take is split around 0.5 to 1, where
             // it is sped up, and the second loses 2.5 to 3. The check asks for a lower bound on
             // the number of pieces, not for the exact count.
             l.cubit->applyAdaptiveSilence({{0.5, 1, SilenceAction::speed, 2}, {2.5, 3, SilenceAction::cut, 1}});
         },
         [](Linked& l, const Scene&) { EXPECT_GE(l.clipsOn("V1"), 4u); }},
        {"transcript cut and its restore",
         [](Linked& l, const Scene&) {
             // The range is given twice, once in the file and once on the timeline. The two agree
             // here, as the first take starts at 0 and plays its file from 0.
             l.cubit->cutTranscriptRange({{take(), 0.4, 1, "word", 0.4, 1}});
             ASSERT_EQ(l.s().transcriptEdits->size(), 1u);
             // Both takes play the same file, yet only the first is cut: its two pieces and the
             // untouched second take make three.
             EXPECT_EQ(l.clipsOn("V1"), 3u);
             // The word is put back at 0.4, the seam its removal left. The 0.6 s return, so the
             // second take is at 2 again, and the entry leaves the list of edits.
             l.cubit->restoreTranscriptEdit((*l.s().transcriptEdits)[0]->id, 0.4);
         },
         [](Linked& l, const Scene& sc) { EXPECT_TRUE(l.s().transcriptEdits->empty()); EXPECT_EQ(l.at(sc.b)->start, 2); }},
        {"lead to the front", [](Linked& l, const Scene& sc) { EXPECT_TRUE(l.cubit->leadClipToFront(sc.b)); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.b)->start, 0); }},

        // --- Compositions, mixes, crossfades and cuts ---
        {"add a composition", [](Linked& l, const Scene& sc) { EXPECT_TRUE(l.cubit->addComposition(sc.t)); },
         [](Linked& l, const Scene& sc) {
             // The composition is an entry of its own, and the title is flagged as well; the row
             // that removes a composition checks that both go again.
             ASSERT_EQ(l.s().compositions->size(), 1u);
             EXPECT_TRUE(l.at(sc.t)->transitionUnderneath);
         }},
        {"composition type, softness, length and side",
         [](Linked& l, const Scene& sc) {
             // Every later step needs a composition, so the row stops here if none was made. The
             // assertion leaves only this lambda, and the row's check still runs.
             ASSERT_TRUE(l.cubit->addComposition(sc.t));
             // Looked up again before each call, so the row does not rely on the id staying the
             // same through an edit.
             auto id = [&] { return (*l.s().compositions)[0]->id; };
             l.cubit->setCompositionType(id(), ClipTransitionType::wipeLeft);
             l.cubit->setCompositionSoftness(id(), 0.5);
             l.cubit->setCompositionDuration(id(), 0.6);
             l.cubit->flipCompositionDirection(id());
         },
         [](Linked& l, const Scene&) {
             ASSERT_EQ(l.s().compositions->size(), 1u);
             const auto& c = *(*l.s().compositions)[0];
             EXPECT_EQ(c.type, ClipTransitionType::wipeLeft);
             // 0.6 s is exactly 15 frames of 0.04 s, so the length that was asked for can be held
             // without rounding.
             EXPECT_NEAR(c.duration, 0.6, 1e-9);
         }},
        {"composition stretched and moved",
         [](Linked& l, const Scene& sc) {
             ASSERT_TRUE(l.cubit->addComposition(sc.t));
             auto id = [&] { return (*l.s().compositions)[0]->id; };
             // Stretching and moving are two drags, each with a gesture of its own. The id is read
             // inside, when the call is made.
             l.gesture([&] { l.cubit->stretchComposition(id(), 1.5, 0); });
             l.gesture([&] { l.cubit->moveComposition(id(), 4); });
         },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.s().compositions->size(), 1u); }},
        {"composition removed",
         [](Linked& l, const Scene& sc) {
             // Adding first makes this a full round trip: afterwards the list must be empty and
             // the title's flag must be off again.
             ASSERT_TRUE(l.cubit->addComposition(sc.t));
             l.cubit->removeComposition((*l.s().compositions)[0]->id);
         },
         [](Linked& l, const Scene& sc) { EXPECT_TRUE(l.s().compositions->empty()); EXPECT_FALSE(l.at(sc.t)->transitionUnderneath); }},
        {"transition family", [](Linked& l, const Scene& sc) { EXPECT_TRUE(l.cubit->applyTransitionFamily(sc.t, TransitionFamily::iris, 25)); },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.s().compositions->size(), 1u); }},
        {"mix two clips",
         [](Linked& l, const Scene& sc) {
             // The title is removed so that V2 is empty. The one clip the check finds there can
             // then only have been put there by the mix.
             l.cubit->select(sc.t);
             l.cubit->removeSelected();
             EXPECT_TRUE(l.cubit->mixClips(sc.b, ClipTransitionType::dissolve, 25));
         },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.s().compositions->size(), 1u); EXPECT_EQ(l.clipsOn("V2"), 1u); }},
        {"sound crossfade",
         [](Linked& l, const Scene& sc) {
             // The new sound runs from 3 to 5 on A2 and the second take's sound from 2 to 4 on A1,
             // so they overlap from 3 to 4. A crossfade needs that overlap.
             l.settle(l.cubit->dropFromBin(false, "other", other(), l.track("A2"), 3, 2));
             EXPECT_TRUE(l.cubit->applyAudioCrossfade(sc.bb, 25));
         },
         [](Linked& l, const Scene& sc) {
             // A crossfade shapes both sides, so each of the two clips must have received gain
             // points.
             EXPECT_FALSE(l.at(sc.bb)->gainEnv.empty());
             EXPECT_FALSE(l.at(l.clipAt("A2", 3))->gainEnv.empty());
         }},
        {"split", [](Linked& l, const Scene& sc) { l.cubit->splitAt(sc.a, 1); },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.clipsOn("V1"), 3u); EXPECT_EQ(l.clipsOn("A1"), 3u); }},
        // The first clip under each time is cut: the takes with their sound at 1, the title at 3.
        {"razor at two times", [](Linked& l, const Scene&) { l.cubit->splitAtPositions({1, 3}); },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.clipsOn("V1"), 3u); EXPECT_EQ(l.clipsOn("A1"), 3u); EXPECT_EQ(l.clipsOn("V2"), 2u); }},

        // --- Effects and clip sound ---
        {"add an effect", [](Linked& l, const Scene& sc) { withEffect(l, sc.a); },
         [](Linked& l, const Scene& sc) { ASSERT_EQ(l.at(sc.a)->effects.size(), 1u); EXPECT_TRUE(l.at(sc.a)->effects[0].id); }},
        {"remove an effect", [](Linked& l, const Scene& sc) { withEffect(l, sc.a); l.cubit->removeEffect(sc.a, 0); },
         [](Linked& l, const Scene& sc) { EXPECT_TRUE(l.at(sc.a)->effects.empty()); }},
        {"reorder effects",
         [](Linked& l, const Scene& sc) {
             // The scalar effect goes in first, at index 0, and the other one behind it at index
             // 1. Moving 1 to 0 swaps them, and the check looks for the scalar effect at index 1.
             withEffect(l, sc.a);
             // It has to be a different effect: two of the same kind could not be told apart by
             // their definition after the move.
             auto second = effectWhere([](const EffectDef& d) { return d.id != scalarEffect()->id && !d.hasCurveEditor; });
             ASSERT_TRUE(second);
             l.cubit->addEffect(sc.a, *second);
             l.cubit->moveEffect(sc.a, 1, 0);
         },
         [](Linked& l, const Scene& sc) { ASSERT_EQ(l.at(sc.a)->effects.size(), 2u); EXPECT_EQ(l.at(sc.a)->effects[1].defId, scalarEffect()->id); }},
        {"effect switched off", [](Linked& l, const Scene& sc) { withEffect(l, sc.a); l.cubit->toggleEffectEnabled(sc.a, 0); },
         [](Linked& l, const Scene& sc) { EXPECT_FALSE(l.at(sc.a)->effects.at(0).enabled); }},
        {"effect chain",
         [](Linked& l, const Scene& sc) {
             // The same effect twice in one chain: two instances must result, not one that
             // replaces the other.
             l.cubit->applyEffectChain(sc.b, {ClipEffectInstance::fromDef(*scalarEffect()), ClipEffectInstance::fromDef(*scalarEffect())});
         },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.b)->effects.size(), 2u); }},
        {"effect parameter", [](Linked& l, const Scene& sc) { withEffect(l, sc.a); l.cubit->setEffectParam(sc.a, 0, scalarId(), midScalar()); },
         atMidScalar},
        {"effect parameter dragged",
         [](Linked& l, const Scene& sc) {
             // The effect is added before the gesture opens, so the drag holds nothing but the
             // change of the value.
             withEffect(l, sc.a);
             l.gesture([&] { l.cubit->setEffectParamLive(sc.a, 0, scalarId(), 0, midScalar()); });
         },
         atMidScalar},
        {"effect colour",
         [](Linked& l, const Scene& sc) {
             // The helper picks both the effect and the parameter; the returned id is needed
             // because the catalogue decides which ones they are.
             const auto param = addEffectWith(l, sc.a, [](const EffectParam& p) { return p.isColor; });
             l.cubit->setEffectColor(sc.a, 0, param, 0xFF204060);
         },
         [](Linked& l, const Scene& sc) {
             // The next line reads effect 0, so the row stops here if adding the effect failed.
             ASSERT_EQ(l.at(sc.a)->effects.size(), 1u);
             const auto& colors = l.at(sc.a)->effects[0].colors;
             // The effect may have more than one colour, so the search is for the value under
             // whichever parameter was found.
             EXPECT_TRUE(std::any_of(colors.begin(), colors.end(), [](const auto& kv) { return kv.second == 0xFF204060; }));
         }},
        {"effect file",
         [](Linked& l, const Scene& sc) {
             // Found by the parameter's kind, like the colour above, so the row is not tied to one
             // effect of the catalogue.
             const auto param = addEffectWith(l, sc.a, [](const EffectParam& p) { return p.isAsset; });
             l.cubit->setEffectFile(sc.a, 0, param, (media() / "red.cube").string());
         },
         [](Linked& l, const Scene& sc) {
             ASSERT_EQ(l.at(sc.a)->effects.size(), 1u);
             EXPECT_FALSE(l.at(sc.a)->effects[0].files.empty());
         }},
        {"vector and text parameters",
         [](Linked& l, const Scene& sc) {
             // The order of the names fixes the indices used below: the transform is effect 0, the
             // channel mixer 1 and the colour space conversion 2.
             for (const char* kind : {"talvo.geometry.transform", "talvo.colour.channel_mixer", "talvo.colour.ocio"}) {
                 auto d = effectDefById(kind);
                 ASSERT_TRUE(d) << kind;
                 l.cubit->addEffect(sc.a, *d);
             }
             // The cubit takes one number while the engine holds a pair. The single 1.5 has to
             // come out as [1.5, 1.5] in the document.
             l.cubit->setEffectParam(sc.a, 0, "scale", 1.5);
             // Two keys make the position move, so it must reach the engine as a curve and not as
             // one static value.
             l.cubit->addKeyframe(sc.a, 0, "position", 0, 0);
             l.cubit->addKeyframe(sc.a, 0, "position", 10, 0.25);
             // The number replaces the first component of the green row and nothing else. A row of
             // 0, 1, 0 becomes 0.5, 1, 0, as the check against the engine's own values shows.
             l.cubit->setEffectParam(sc.a, 1, "green", 0.5);
             // The file comes first, then the two colour space names that refer to it.
             l.cubit->setEffectFile(sc.a, 2, "config", (media() / "one.ocio").string());
             // Plain text takes the same path as a file: it is set with setEffectFile() and read
             // back from the effect's files, while the engine receives it as a text value.
             l.cubit->setEffectFile(sc.a, 2, "from", "lin");
             l.cubit->setEffectFile(sc.a, 2, "to", "lin");
         },
         [](Linked& l, const Scene& sc) {
             const auto c = l.at(sc.a);
             ASSERT_EQ(c->effects.size(), 3u);
             // First the cubit's side, where vectors appear as single numbers: the scale is 1.5
             // and a row of the mixer is one value.
             EXPECT_EQ(*c->effects[0].params.find("scale"), Keyframes::constant(1.5));
             EXPECT_EQ(c->effects[0].params.find("position")->keys().size(), 2u);
             EXPECT_EQ(*c->effects[1].params.find("green"), Keyframes::constant(0.5));
             // The red row was never set, so it must still show its starting value of 1 after the
             // green one was changed.
             EXPECT_EQ(*c->effects[1].params.find("red"), Keyframes::constant(1));
             EXPECT_EQ(*c->effects[2].files.find("to"), "lin");
             // What the engine holds: the mixer's rows keep their other components.
             const auto clip = l.live->mirror().find(sc.a);
             ASSERT_TRUE(clip);
             // The parameters of all three effects go into one map by name, and a name used twice
             // would keep the later value. The five names looked up below have to be unique among
             // the three effects.
             std::map<std::string, Json> values;
             for (const auto& e : clip->json.at("effects"))
                 for (const auto& p : e.at("params")) values[p.at("name")] = p.at("value");
             EXPECT_EQ(values["scale"], Json::parse(R"({"static":{"vec2":[1.5,1.5]}})"));
             EXPECT_EQ(values["green"], Json::parse(R"({"static":{"vec3":[0.5,1.0,0.0]}})"));
             // The untouched row in full: writing to green must not have altered red on the
             // engine's side either.
             EXPECT_EQ(values["red"], Json::parse(R"({"static":{"vec3":[1.0,0.0,0.0]}})"));
             EXPECT_EQ(values["from"], Json::parse(R"({"static":{"text":"lin"}})"));
             // Only the form is tested here; the number of keys was checked on the cubit's side.
             EXPECT_TRUE(values["position"].contains("curve"));
         }},
        {"curves",
         [](Linked& l, const Scene& sc) {
             // The one place that wants an effect with a curve editor; scalarEffect() leaves those
             // out.
             auto d = effectWhere([](const EffectDef& d) { return d.hasCurveEditor; });
             ASSERT_TRUE(d) << "no curves effect";
             l.cubit->addEffect(sc.a, *d);
             OrderedMap<std::vector<CurvePoint>> curves;
             // The middle point lies off the diagonal, 0.5 to 0.7, so the curve is not the neutral
             // one and cannot be dropped as having no effect.
             curves.set("master", {{0, 0}, {0.5, 0.7}, {1, 1}});
             l.cubit->setCurves(sc.a, 0, std::move(curves));
         },
         [](Linked& l, const Scene& sc) {
             ASSERT_EQ(l.at(sc.a)->effects.size(), 1u);
             const auto* master = l.at(sc.a)->effects[0].curves.find("master");
             ASSERT_TRUE(master);
             EXPECT_EQ(master->size(), 3u);
         }},
        {"keyframes added, moved, shaped and removed",
         [](Linked& l, const Scene& sc) {
             withEffect(l, sc.a);
             const auto id = scalarId();
             // Keys are addressed by their frame. Those at 0, 10 and 20 are added, 10 is dragged
             // to 12 and 0 is removed at the end, which leaves 12 and 20.
             l.cubit->addKeyframe(sc.a, 0, id, 0, midScalar());
             l.cubit->addKeyframe(sc.a, 0, id, 10, midScalar());
             l.cubit->addKeyframe(sc.a, 0, id, 20, midScalar());
             l.gesture([&] { l.cubit->dragKeyframe(sc.a, 0, id, 10, 12, midScalar()); });
             // From here on the dragged key answers to 12; its old frame 10 no longer names a key.
             l.cubit->setKeyframeInterp(sc.a, 0, id, 12, KeyInterp::hold);
             l.cubit->cycleKeyframeInterp(sc.a, 0, id, 0);
             // The key is made a bezier one before its handles are set in the next call.
             l.cubit->setKeyframeInterp(sc.a, 0, id, 20, KeyInterp::bezier);
             l.cubit->setKeyframeHandle(sc.a, 0, id, 20, -2, 0, 2, 0);
             // Removed last, after its interpolation was changed, so a key that has been edited
             // can be taken out too.
             l.cubit->removeKeyframe(sc.a, 0, id, 0);
         },
         [](Linked& l, const Scene& sc) {
             const auto* k = keysOf(l, sc.a);
             ASSERT_TRUE(k);
             EXPECT_EQ(k->keys().size(), 2u);
         }},
        {"keyframes copied and pasted",
         [](Linked& l, const Scene& sc) {
             // Both clips need the effect: copying reads the keys of one, and pasting needs an
             // effect 0 with the same parameter on the other.
             withEffect(l, sc.a);
             withEffect(l, sc.b);
             l.cubit->addKeyframe(sc.a, 0, scalarId(), 0, midScalar());
             l.cubit->addKeyframe(sc.a, 0, scalarId(), 10, midScalar());
             // The target has no keys of its own before the paste, so the two found there are the
             // copied ones.
             l.cubit->copyKeyframes(sc.a, 0, scalarId());
             l.cubit->pasteKeyframes(sc.b, 0, scalarId());
         },
         [](Linked& l, const Scene& sc) {
             const auto* k = keysOf(l, sc.b);
             ASSERT_TRUE(k);
             EXPECT_EQ(k->keys().size(), 2u);
         }},
        {"clip gain", [](Linked& l, const Scene& sc) { l.cubit->setClipGain(sc.aa, 0.5); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.aa)->gain, 0.5); }},
        {"clip gain by a drag on the bar",
         [](Linked& l, const Scene& sc) {
             // Two values within one drag, as a moving pointer gives them. The last one, 0.41, has
             // to hold, and the 0.8 on the way must leave no trace.
             l.gesture([&] {
                 l.cubit->setClipGain(sc.aa, 0.8, true);
                 l.cubit->setClipGain(sc.aa, 0.41, true);
             });
         },
         [](Linked& l, const Scene& sc) { EXPECT_NEAR(l.at(sc.aa)->gain, 0.41, 1e-9); }},
        {"clip pan", [](Linked& l, const Scene& sc) { l.gesture([&] { l.cubit->setClipPan(sc.aa, -0.5); }); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.aa)->pan, -0.5); }},
        {"clip equaliser", [](Linked& l, const Scene& sc) { l.cubit->setClipEq(sc.aa, 3, -2, 1); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.aa)->eqLow, 3); EXPECT_EQ(l.at(sc.aa)->eqMid, -2); }},
        {"clip equaliser shape",
         [](Linked& l, const Scene& sc) {
             // A band is raised first, so the frequencies are set on an equaliser that does
             // something. The row after this one sets the shape while every band is flat.
             l.cubit->setClipEq(sc.aa, 3, 0, 0);
             l.cubit->setClipEqShape(sc.aa, 200, 1500, 6000, 2);
         },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.aa)->eqLowFreq, 200); EXPECT_EQ(l.at(sc.aa)->eqMidQ, 2); }},
        {"flat clip equaliser shape", [](Linked& l, const Scene& sc) { l.cubit->setClipEqShape(sc.aa, 250, 1200, 7000, 3); },
         [](Linked& l, const Scene& sc) {
             // The bands stay at 0 and the shape must survive all the same: an equaliser without
             // any gain still has frequencies and a width to remember.
             EXPECT_EQ(l.at(sc.aa)->eqLow, 0);
             EXPECT_EQ(l.at(sc.aa)->eqMidFreq, 1200);
             EXPECT_EQ(l.at(sc.aa)->eqHighFreq, 7000);
             EXPECT_EQ(l.at(sc.aa)->eqMidQ, 3);
         }},
        {"clip dynamics", [](Linked& l, const Scene& sc) { l.cubit->setClipDynamics(sc.aa, -12, 4, 0.3); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.aa)->compRatio, 4); EXPECT_NEAR(l.at(sc.aa)->reverb, 0.3, 1e-9); }},

        // --- Clip envelopes and ducking ---
        {"gain envelope points",
         [](Linked& l, const Scene& sc) {
             // Points are addressed by index in the list. Point 1, at 25, is dragged to 30, still
             // before the one at 40, and then index 2 is removed. The points at 0 and 30 remain.
             l.cubit->addGainPoint(sc.aa, 0, 1);
             l.cubit->addGainPoint(sc.aa, 25, 0.5);
             l.cubit->addGainPoint(sc.aa, 40, 0.8);
             l.gesture([&] { l.cubit->dragGainPoint(sc.aa, 1, 30, 0.25); });
             // A drag can carry a point past its neighbour, so the list is sorted before an index
             // is used again.
             l.cubit->sortGainEnv(sc.aa);
             l.cubit->removeGainPoint(sc.aa, 2);
         },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.aa)->gainEnv.size(), 2u); }},
        {"gain envelope set", [](Linked& l, const Scene& sc) { l.cubit->setGainEnv(sc.aa, {{0, 0}, {25, 1}}); },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.aa)->gainEnv.size(), 2u); }},
        {"pan envelope points",
         [](Linked& l, const Scene& sc) {
             // As with the gain, but the third point is added only after the sort. It lies at 40
             // and gets index 2, so removing 2 takes away exactly that one.
             l.cubit->addPanPoint(sc.aa, 0, -1);
             l.cubit->addPanPoint(sc.aa, 25, 1);
             l.gesture([&] { l.cubit->dragPanPoint(sc.aa, 1, 30, 0.5); });
             l.cubit->sortPanEnv(sc.aa);
             l.cubit->addPanPoint(sc.aa, 40, 0);
             l.cubit->removePanPoint(sc.aa, 2);
         },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.aa)->panEnv.size(), 2u); }},
        {"equaliser envelope points",
         [](Linked& l, const Scene& sc) {
             // Each band has its own list. The low one keeps its two points, one of them dragged,
             // while a point is added to and removed from the high one; the removal must not touch
             // the low band.
             l.cubit->addEqPoint(sc.aa, EqBand::low, 0, 3);
             l.cubit->addEqPoint(sc.aa, EqBand::low, 25, -3);
             l.gesture([&] { l.cubit->dragEqPoint(sc.aa, EqBand::low, 1, 30, -6); });
             l.cubit->sortEqEnv(sc.aa, EqBand::low);
             l.cubit->addEqPoint(sc.aa, EqBand::high, 10, 2);
             l.cubit->removeEqPoint(sc.aa, EqBand::high, 0);
         },
         [](Linked& l, const Scene& sc) { EXPECT_EQ(l.at(sc.aa)->eqEnvFor("low").size(), 2u); }},
        {"ducking",
         [](Linked& l, const Scene&) {
             // The scene has nothing on A2, so a clip is dropped there to be turned down. The
             // second range of seconds, 1 to 2, lies well inside it.
             l.settle(l.cubit->dropFromBin(false, "other", other(), l.track("A2"), 0, 3));
             l.cubit->applyAutoDuck(std::nullopt, l.track("A2"), std::vector<std::vector<double>>{{1, 2}}, {l.track("A1")}, 0.3, 25, 0.2);
         },
         [](Linked& l, const Scene&) {
             const std::string a2 = l.track("A2");
             // The track's id is looked up once and every clip on it has to carry gain points.
             // Clips on other tracks are not examined.
             for (const auto& c : *l.s().clips)
                 if (c->trackId == a2) {
                     EXPECT_FALSE(c->gainEnv.empty());
                 }
         }},

        // --- Tracks ---
        {"tracks added and removed",
         [](Linked& l, const Scene&) {
             l.cubit->addTrack(TrackKind::video);
             l.cubit->addTrack(TrackKind::audio);
             l.cubit->addTrack(TrackKind::subtitle);
             // The label is looked up after the additions, so the row removes whichever track is
             // called V2 at this moment. The takes on V1 must not be affected.
             l.cubit->removeTrack(l.track("V2"));
         },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.s().tracks->size(), 5u); EXPECT_EQ(l.clipsOn("V1"), 2u); }},
        {"mute, hide, solo and lock",
         [](Linked& l, const Scene&) {
             // Each flag goes to a different track, so a flag that landed on the wrong one would
             // show in the check.
             l.cubit->toggleMute(l.track("A1"));
             l.cubit->toggleHidden(l.track("V2"));
             l.cubit->toggleSolo(l.track("A2"));
             l.cubit->toggleLock(l.track("V1"));
         },
         [](Linked& l, const Scene&) {
             EXPECT_TRUE(l.s().trackById(l.track("A1"))->muted);
             EXPECT_TRUE(l.s().trackById(l.track("V2"))->hidden);
             EXPECT_TRUE(l.s().trackById(l.track("A2"))->soloed);
             EXPECT_TRUE(l.s().isLocked(l.track("V1")));
         }},
        {"blend", [](Linked& l, const Scene&) { l.cubit->setTrackBlendMode(l.track("V2"), BlendMode::softLight); },
         [](Linked& l, const Scene&) { EXPECT_EQ(l.s().trackById(l.track("V2"))->compositeMode, BlendMode::softLight); }},
        {"track mixer",
         [](Linked& l, const Scene&) {
             // The id is taken once and used for the whole row; none of the calls below adds or
             // removes a track.
             const auto a1 = l.track("A1");
             l.cubit->setTrackVolume(a1, 1.5);
             l.cubit->setTrackPan(a1, -0.25);
             l.cubit->setTrackEq(a1, 2, 0, -2);
             l.cubit->setTrackEqShape(a1, 150, 900, 1.5, 5000);
             l.cubit->addTrackVolPoint(a1, 0, 1);
             l.cubit->addTrackPanPoint(a1, 0, 0);
             // Points at 0 and 25: the second is dragged to 30 and the first removed, which leaves
             // the single point the check expects.
             l.cubit->addTrackPanPoint(a1, 25, 1);
             l.cubit->dragTrackPanPoint(a1, 1, 30, 0.5);
             l.cubit->sortTrackPanEnv(a1);
             l.cubit->removeTrackPanPoint(a1, 0);
             // A point is added first so that the clearing has something to clear; the volume
             // envelope is treated the same way.
             l.cubit->addTrackEqPoint(a1, EqBand::mid, 0, 1);
             l.cubit->clearTrackEqEnv(a1, EqBand::mid);
             l.cubit->clearTrackVolEnv(a1);
             // An ordinary edit at the end: the mixer's settings have to come through a new state
             // of the timeline, not merely hold until the next one.
             l.settle(l.cubit->addMediaClip("other", other(), true, 1));
         },
         [](Linked& l, const Scene&) {
             const auto t = l.s().trackById(l.track("A1"));
             EXPECT_EQ(t->volume, 1.5);
             EXPECT_EQ(t->eqMidQ, 1.5);
             EXPECT_EQ(t->panEnv.size(), 1u);
             EXPECT_TRUE(t->volEnv.empty());
         }},

        // --- History and the project ---
        {"undo and redo",
         [](Linked& l, const Scene& sc) {
             // The undo must bring the clip back under its old id, since it is looked up by that
             // id. The redo then removes it again, and there is still something to undo.
             l.cubit->select(sc.b);
             l.cubit->removeSelected();
             l.cubit->undo();
             ASSERT_TRUE(l.at(sc.b));
             l.cubit->redo();
         },
         [](Linked& l, const Scene& sc) { EXPECT_FALSE(l.at(sc.b)); EXPECT_TRUE(l.s().canUndo); }},
        {"frame size", [](Linked& l, const Scene&) { l.cubit->setProjectSize(320, 180); },
         [](Linked& l, const Scene&) {
             // Read from the engine's own overview of the project, so a size that was noted only
             // on the cubit's side would not pass.
             const Json& size = l.live->overview().at("profile").at("size");
             EXPECT_EQ(size.at("width"), 320);
             EXPECT_EQ(size.at("height"), 180);
         }},
        {"guides and range markers",
         [](Linked& l, const Scene&) {
             // The guide at 3 appears by toggling a time that has none, and is then renamed.
             // Removing the one at 1.5 leaves exactly one guide, named "there".
             l.cubit->addGuide(1.5, "here");
             l.cubit->toggleGuide(3);
             l.cubit->renameGuide("there", 3);
             l.cubit->removeGuide(1.5);
             l.cubit->addRangeMarker({.start = 0.5, .end = 1.5});
             // The clip is added last so that the guide and the range marker have to outlast an
             // edit of the timeline.
             l.settle(l.cubit->addMediaClip("other", other(), true, 1));
         },
         [](Linked& l, const Scene&) {
             ASSERT_EQ(l.s().guides->size(), 1u);
             EXPECT_EQ((*l.s().guides)[0]->label, "there");
             EXPECT_EQ(l.s().rangeMarkers->size(), 1u);
         }},
    };
}

}  // namespace

// For each row: a fresh project, the scene, the edit, the comparison with the document and then
// the row's own check. An assertion that fails inside a row's lambda returns from that lambda
// only, so the remaining rows still run.
TEST(TimelineOnTheEngine, EveryOperationIsAcceptedAndLeavesTheDocumentsState) {
    for (const auto& op : operations()) {
        SCOPED_TRACE(op.what);
        // A new project for every row, so history, selection and clipboard never carry over from
        // one to the next.
        Linked l;
        const Scene sc = scene(l);
        // The scene is compared with the document before the edit, so trouble in the setup is not
        // blamed on the operation.
        l.expectAcceptedAndEqual("the scene");
        // Taken after the scene, whose own edits have already raised the counter. Any rise beyond
        // this value comes from the row.
        const auto applied = l.project->applied;
        op.run(l, sc);
        if (!op.beside) {
            EXPECT_GT(l.project->applied, applied) << "nothing reached the engine";
        }
        // Rows kept beside the document are compared too: sending nothing must not make the two
        // sides differ.
        l.expectAcceptedAndEqual(op.what);
        op.check(l, sc);
    }
}

TEST(TimelineOnTheEngine, CopiesAndPiecesOfATitleGetGeneratorsOfTheirOwn) {
    struct Case {
        const char* what;
        std::function<void(Linked&, const std::string&)> run;
        // Clips expected afterwards, the original included: one paste gives 2, two pastes give 3,
        // and a razor at two times gives 3 pieces.
        std::size_t titles;
    } cases[] = {
        {"copy and paste",
         [](Linked& l, const std::string& t) {
             l.cubit->select(t);
             l.cubit->copySelected();
             l.settle(l.cubit->pasteAt(6));
         },
         2},
        {"paste twice",
         [](Linked& l, const std::string& t) {
             l.cubit->select(t);
             l.cubit->copySelected();
             l.settle(l.cubit->pasteAt(6));
             l.settle(l.cubit->pasteAt(11));
         },
         3},
        {"duplicate", [](Linked& l, const std::string& t) { l.cubit->select(t); l.cubit->duplicateSelected(); }, 2},
        {"razor", [](Linked& l, const std::string& t) { l.cubit->splitAtPositions({1.5, 2.5}); (void)t; }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linked l;
        // The title is the only clip of the project, so every clip counted below stems from it.
        l.cubit->setActiveTrack(l.track("V2"));
        l.cubit->addTitleClip({.text = "Hello"}, 1);
        ASSERT_EQ(l.s().clips->size(), 1u);
        c.run(l, (*l.s().clips)[0]->id);
        l.expectAcceptedAndEqual(c.what);
        ASSERT_EQ(l.s().clips->size(), c.titles);
        // A set drops duplicates. Its size equals the number of clips only if no two of them share
        // a generator.
        std::set<std::string> generators;
        for (const auto& clip : *l.s().clips) {
            ASSERT_TRUE(clip->title);
            EXPECT_EQ(clip->title->text, "Hello");
            ASSERT_TRUE(clip->generatorId);
            generators.insert(*clip->generatorId);
        }
        EXPECT_EQ(generators.size(), c.titles);
        // Each is a title of its own: changing one leaves the others.
        const std::string first = (*l.s().clips)[0]->id;
        // A shared generator would show up here as well: the new text would appear on more than
        // the one clip.
        l.cubit->updateTitle(first, {.text = "Changed"});
        l.expectAcceptedAndEqual("a title changed");
        for (const auto& clip : *l.s().clips) EXPECT_EQ(clip->title->text, clip->id == first ? "Changed" : "Hello");
    }
}

TEST(TimelineOnTheEngine, ARippleSpeedChangeKeepsAbuttingClipsApartAtAnyTime) {
    // Lengths and speeds whose products fall between frames; the clips behind must move without
    // ever overlapping the changed one.
    struct Case {
        // A clip of 2 s at speed 0.7 would last 2.857 s, which is 71.4 frames of 0.04 s. The
        // length has to settle on a whole frame, and the clips behind have to follow that length
        // and not the exact quotient.
        double first, speed;
    } cases[] = {{2, 0.7}, {2, 1.3}, {1.5, 0.33}, {1.96, 3}, {2, 0.45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        Linked l;
        l.settle(l.cubit->addMediaClip("take", take(), true, c.first));
        // Two more clips of different lengths lie behind the changed one, so a shift that is
        // rounded per clip would open a gap or an overlap between them.
        l.settle(l.cubit->addMediaClip("take", take(), true, 1.24));
        l.settle(l.cubit->addMediaClip("other", other(), true, 1));
        const std::string a = l.clipAt("V1", 0);
        l.cubit->setClipSpeed(a, c.speed, true);
        l.expectAcceptedAndEqual("the ripple");
        ASSERT_EQ(l.clipsOn("V1"), 3u);
        // Rounding the length must not bend the speed: the clip keeps the number it was given.
        EXPECT_DOUBLE_EQ(l.at(a)->speed, c.speed);
        // Still end to end on both tracks, in whole frames.
        for (const char* trackLabel : {"V1", "A1"}) {
            // The clips are collected and sorted by start, because the comparison below goes from
            // each clip to the one before it and so needs them in the order of time.
            std::vector<Ptr<TimelineClip>> on;
            for (const auto& x : *l.s().clips)
                if (x->trackId == l.track(trackLabel)) on.push_back(x);
            std::sort(on.begin(), on.end(), [](const auto& x, const auto& y) { return x->start < y->start; });
            for (std::size_t i = 1; i < on.size(); ++i) EXPECT_NEAR(on[i]->start, on[i - 1]->end(), 1e-9) << trackLabel << " " << i;
        }
        // Trimmed at its new speed, the clip asks for no more media than it plays.
        l.gesture([&] { l.cubit->trimEnd(a, l.at(a)->end() - 0.2); });
        l.expectAcceptedAndEqual("the trim");
        // Back and forth again, with the clips sped up and slowed down in turn.
        l.cubit->setClipSpeed(a, 1 / c.speed, true);
        l.expectAcceptedAndEqual("the ripple back");
    }
}

// The end of a reversed clip on the timeline is the beginning of its stretch of the file, so a
// trim there must change how far back it plays and leave its first picture alone.
TEST(TimelineOnTheEngine, EndTrimsOfAReversedClipKeepItsFirstPictures) {
    for (double speed : {-1.0, -0.5, -2.0}) {
        SCOPED_TRACE(speed);
        Linked l;
        // Long enough that each speed gives whole frames.
        l.settle(l.cubit->addMediaClip("take", take(), false, 3.2));
        const std::string a = l.clipAt("V1", 0);
        // A negative speed reverses the clip and changes its length in one call: 3.2 s become 6.4
        // s at -0.5 and 1.6 s at -2.
        l.cubit->setClipSpeed(a, speed, true);
        l.expectAcceptedAndEqual("the reverse");
        // A reversed clip's source range starts at the frame it shows first.
        auto first = [&] {
            const auto* o = l.live->mirror().find(a);
            // -1 stands for a clip the mirror does not hold, so a lost clip fails the comparison
            // instead of being dereferenced.
            return o ? o->json.at("source_range").at("start").at("ticks").get<std::int64_t>() : -1;
        };
        // Noted once, before any trim. All four trims are compared with this same frame, so small
        // shifts cannot add up unseen.
        const std::int64_t shown = first();
        // The end at full length. The clip was cut from the start of the file, so when reversed it
        // has no more pictures beyond this point.
        const double whole = l.at(a)->end();
        // Shorter between frames, longer again, shorter, and longer than the file has before.
        for (double end : {whole - 0.41, whole - 0.13, whole - 0.3, whole + 1}) {
            l.gesture([&] { l.cubit->trimEnd(a, end); });
            l.expectAcceptedAndEqual("the trim");
            // The trim to whole + 1 has to stop at whole, hence the smaller of the two. The others
            // may land up to one frame, 0.04 s, from the time asked for.
            EXPECT_NEAR(l.at(a)->end(), std::min(end, whole), 1.0 / 25 + 1e-9) << end;
            EXPECT_EQ(first(), shown) << end;
        }
    }
}

TEST(TimelineOnTheEngine, PiecesOfAReversedSlowClipTrimAtAnyTime) {
    // Trims between frames, on both ends of both pieces: each end of a reversed range comes from
    // frames by one rule, so no piece asks for media before the file's start.
    const struct {
        // Which edge is dragged: true for the start, false for the end.
        bool start;
        // Which piece of the cut is trimmed: true for the right one, false for the left one.
        bool right;
        // How far the edge moves, in seconds. Apart from the 0.3 values these are not whole or
        // half frames; 0.012 is less than a third of one.
        double by;
    } trims[] = {{true, true, 0.056}, {true, true, 0.012}, {true, true, 0.3}, {false, true, -0.3},
                 {false, true, -0.012}, {true, false, 0.012}, {false, false, -0.3}, {false, false, -0.03}};
    for (const auto& t : trims) {
        SCOPED_TRACE(std::to_string(t.start) + " " + std::to_string(t.right) + " " + std::to_string(t.by));
        Linked l;
        // 1.5 s at half speed last 3 s on the timeline, so one frame shown takes only half a frame
        // of the file. Range ends then easily fall between frames.
        l.settle(l.cubit->addMediaClip("take", take(), false, 1.5));
        const std::string a = l.clipAt("V1", 0);
        l.cubit->setClipSpeed(a, -0.5, true);
        l.cubit->splitAt(a, 1.3);
        l.expectAcceptedAndEqual("the cut");
        ASSERT_EQ(l.clipsOn("V1"), 2u);
        // The cut asked for at 1.3 falls in the middle of a frame, at 32.5 frames, and is made at
        // frame 32, which is 1.28. The left piece keeps the id of the whole clip.
        const std::string piece = t.right ? l.clipAt("V1", 1.28) : a;
        // The piece as it was before the drag; the target time is worked out from its edges, not
        // from ones that move during the gesture.
        const auto c = l.at(piece);
        l.gesture([&] {
            if (t.start) l.cubit->trimStart(piece, c->start + t.by);
            else l.cubit->trimEnd(piece, c->end() + t.by);
        });
        l.expectAcceptedAndEqual("the trim");
        // A negative source start would ask for pictures from before the beginning of the file.
        EXPECT_GE(l.at(piece)->sourceStart, 0);
    }
}

TEST(TimelineOnTheEngine, TheRazorCutsOnTheFrameItsTimeLiesInAsWithoutTheEngine) {
    // With frames of 0.04 s, 0.02 and 0.039 both lie in the very first frame, 1.0 is on a frame,
    // 1.05 lies in the one that starts at 1.04, 1.99 lies in the last one, and 2.0 is the clip's
    // end.
    const double times[] = {0.02, 0.039, 1.0, 1.05, 1.99, 2.0};
    for (double t : times) {
        SCOPED_TRACE(t);
        Linked l;
        l.settle(l.cubit->addMediaClip("take", take(), false, 2));
        const std::string a = l.clipAt("V1", 0);
        // A second cubit with no engine behind it, whose result is the measure for the attached
        // one.
        TimelineCubit local(nullptr, l.loop);
        // It receives the same clips, ids included, and has to do so before the cut is made on the
        // attached side.
        local.commit(l.s().clips, {});
        l.cubit->splitAt(a, t);
        local.splitAt(a, t);
        l.expectAcceptedAndEqual("the cut");
        // For times at the clip's edges this also compares whether a cut was made at all.
        ASSERT_EQ(l.s().clips->size(), local.current().clips->size());
        // The left piece keeps the clip's id on both sides, so its length tells on which frame
        // each of them cut.
        EXPECT_NEAR(l.at(a)->duration, byId(*local.current().clips, a)->duration, 1e-9);
    }
}

TEST(TimelineOnTheEngine, EachCutKeepsPictureAndSoundCutTogetherAndLinked) {
    // Two times in one call, and one razor after another on the right piece the first made.
    const std::function<void(Linked&, const std::string&)> ways[] = {
        [](Linked& l, const std::string&) { l.cubit->splitAtPositions({3, 1}); },
        [](Linked& l, const std::string& a) {
            // The first cut leaves a right piece that starts at 1 under an id of its own. The
            // second razor therefore has to look it up before cutting at 3.
            l.cubit->splitAt(a, 1);
            l.cubit->splitAt(l.clipAt("V1", 1), 3);
        },
    };
    // The index is also a count: way 0 makes one razor call and way 1 makes two. Together with the
    // drag that gives way + 2 steps to undo further down.
    for (std::size_t way = 0; way < std::size(ways); ++way) {
        SCOPED_TRACE(way);
        Linked l;
        l.settle(l.cubit->addMediaClip("take", take(), true, 4));
        const std::string a = l.clipAt("V1", 0);
        // Picture and sound must be linked to begin with, or the checks on the pieces would prove
        // nothing.
        ASSERT_TRUE(l.at(a)->groupId);
        // At 2.5 the marker lies in the piece from 1 to 3, so after the cuts it belongs to the
        // middle one, 1.5 s from its start.
        l.cubit->addClipMarker(a, MarkerCategory::general, "late", 2.5);
        ways[way](l, a);
        l.expectAcceptedAndEqual("the cuts");
        ASSERT_EQ(l.clipsOn("V1"), 3u);
        ASSERT_EQ(l.clipsOn("A1"), 3u);
        std::set<std::string> groups;
        for (double start : {0.0, 1.0, 3.0}) {
            // The clip starts at 0 and plays its file from 0, so each piece's place in the file
            // equals its start on the timeline, for the picture and for the sound.
            const auto picture = l.at(l.clipAt("V1", start)), sound = l.at(l.clipAt("A1", start));
            EXPECT_NEAR(picture->sourceStart, start, 1e-9);
            EXPECT_NEAR(sound->sourceStart, start, 1e-9);
            EXPECT_NEAR(picture->duration, sound->duration, 1e-9) << start;
            ASSERT_TRUE(picture->groupId) << start;
            EXPECT_EQ(picture->groupId, sound->groupId) << start;
            groups.insert(*picture->groupId);
        }
        EXPECT_EQ(groups.size(), 3u) << "each pair a group of its own";
        const auto middle = l.at(l.clipAt("V1", 1));
        ASSERT_EQ(middle->markers.size(), 1u) << "the marker goes with the piece it lies in";
        EXPECT_NEAR(middle->markers[0].position, 1.5, 1e-9);
        // The left piece keeps the original id, and it must not keep a marker that lies outside
        // it.
        EXPECT_TRUE(l.at(a)->markers.empty());

        // Only the picture is moved, by 4 s to a free stretch. Its sound has to follow through the
        // new group, while the other pieces stay.
        l.gesture([&] { l.cubit->moveClip(middle->id, l.track("V1"), 5); });
        l.expectAcceptedAndEqual("the drag");
        EXPECT_NEAR(l.at(l.clipAt("A1", 5))->sourceStart, 1, 1e-9) << "its sound moved alike";

        // The drag, then each call's cuts, one step apiece.
        for (std::size_t step = 0; step < way + 2; ++step) l.cubit->undo();
        l.expectAcceptedAndEqual("the undo");
        EXPECT_EQ(l.clipsOn("V1"), 1u);
        EXPECT_EQ(l.clipsOn("A1"), 1u);
        // Groups and markers are kept beside the document, so undoing the cuts in the engine alone
        // would not bring them back. Both have to be restored with the clip.
        EXPECT_EQ(l.at(a)->groupId, l.at(l.clipAt("A1", 0))->groupId);
        EXPECT_EQ(l.at(a)->markers.size(), 1u);
    }
}

namespace {

// The four tracks of a saved project under ids of its own. The tests look tracks up by label after
// a restore and so do not depend on these ids being kept.
List<TimelineTrack> savedTracks(bool lockPictures) {
    std::vector<Ptr<TimelineTrack>> out;
    for (auto [id, label, kind] : std::initializer_list<std::tuple<const char*, const char*, TrackKind>>{
             {"v2", "V2", TrackKind::video}, {"v1", "V1", TrackKind::video}, {"a1", "A1", TrackKind::audio}, {"a2", "A2", TrackKind::audio}}) {
        TimelineTrack t;
        t.id = id;
        t.label = label;
        t.kind = kind;
        // Only the lower picture track is ever locked, the one that holds two of the saved clips.
        t.locked = lockPictures && std::string_view(id) == "v1";
        // A volume other than the usual one, so a test can see that the mixer's settings come back
        // with the tracks.
        if (std::string_view(id) == "a1") t.volume = 1.25;
        out.push_back(share(std::move(t)));
    }
    return makeList(std::move(out));
}

// A clip with a path plays that file; one without a path becomes a title. The label is the same
// for all and plays no part in the checks.
Ptr<TimelineClip> savedClip(std::string id, std::string track, double start, double length, std::optional<std::string> path) {
    TimelineClip c;
    c.id = std::move(id);
    c.trackId = std::move(track);
    c.label = "take";
    c.start = start;
    c.duration = length;
    c.path = std::move(path);
    if (!c.path) c.title = TitleSpec{.text = "Saved"};
    return share(std::move(c));
}

// A saved project: takes on the picture track (locked or not), their sound, a title above.
List<TimelineClip> savedClips() {
    // c1 and c2 abut at 2 on v1, c3 is the sound under c1, and c4 is the title. That makes two
    // clips on V1, one on A1 and one on V2, the counts the restore tests expect.
    return makeList<TimelineClip>({savedClip("c1", "v1", 0, 2, take()), savedClip("c2", "v1", 2, 1.5, other()),
                                   savedClip("c3", "a1", 0, 2, take()), savedClip("c4", "v2", 0.5, 2, std::nullopt)});
}

// Besides tracks and clips it brings back one guide; compositions and range markers are empty. It
// returns only once the restore has settled.
void restoreSaved(Linked& l, bool lockPictures) {
    l.settle(l.cubit->restore(savedTracks(lockPictures), savedClips(), makeList<Guide>({share(Guide{1.5, "here"})}),
                              emptyList<TimelineComposition>(), emptyList<RangeMarker>()));
}

}  // namespace

// More clips than one application carries, read once after all of them: every clip is where the
// document has it, and one the engine refuses among them stays offline alone.
TEST(TimelineOnTheEngine, ARestoreOfManyApplicationsHoldsEveryClipTheEngineTakes) {
    Linked l;
    std::vector<Ptr<TimelineClip>> clips;
    // 9,000 clips of 0.4 s fill an hour of one track without a gap, and every start has to survive
    // exactly for the comparison below.
    constexpr int kClips = 9000;
    for (int i = 0; i < kClips; ++i) {
        TimelineClip c = *savedClip("c" + std::to_string(i + 1), "v1", i * 0.4, 0.4, take());
        // The source starts go round 0, 0.4, 0.8 and 1.2, so no clip needs more than the first 1.6
        // s of the file and neighbours differ in what they play.
        c.sourceStart = (i % 4) * 0.4;
        clips.push_back(share(std::move(c)));
    }
    // On top of the 5,000th clip.
    clips.push_back(savedClip("odd", "v1", 4999 * 0.4, 0.4, take()));
    l.settle(l.cubit->restore(savedTracks(false), makeList(std::move(clips)), emptyList<Guide>(),
                              emptyList<TimelineComposition>(), emptyList<RangeMarker>()));
    EXPECT_FALSE(l.s().settling);
    // The extra clip is not counted: its place was taken, so it is among the offline ones and all
    // the others are in.
    EXPECT_EQ(l.s().clips->size(), static_cast<std::size_t>(kClips));
    ASSERT_EQ(l.s().offlineClips->size(), 1u);
    EXPECT_EQ((*l.s().offlineClips)[0]->id, "odd");
    // Compared directly here, because one refusal is part of this test and the usual helper also
    // asks that everything was accepted.
    EXPECT_EQ(l.state(), l.document());
    // Holds on to the list as the restore left it, to set it against the one built anew by the
    // next call.
    const auto before = l.s().clips;
    l.cubit->reproject();
    ASSERT_EQ(l.s().clips->size(), before->size());
    // Same clips in the same order, field by field: what was assembled during the restore must not
    // differ from what a full rebuild gives.
    for (std::size_t i = 0; i < before->size(); ++i) EXPECT_EQ(*(*l.s().clips)[i], *(*before)[i]) << "clip " << i;
}

TEST(TimelineOnTheEngine, AProjectAtAnotherRateTakesTheTimelineAsItWas) {
    // Made at 25/1: a linked pair with a marker, a switched-off clip above it, a cut through words.
    Linked from;
    from.settle(from.cubit->addMediaClip("take", take(), true, 4));
    from.cubit->addClipMarker(from.clipAt("V1", 0), MarkerCategory::general, "mark", 1);
    // Dropped on V2 without sound, so this clip belongs to no group. It covers the case of a clip
    // that must stay unlinked.
    from.settle(from.cubit->dropFromBin(false, "other", other(), from.track("V2"), 0.7, 1.3));
    // The clip's id is not handed back by the drop, so it is found by its file, which no other
    // clip here uses.
    std::string switchedOff;
    for (const auto& c : *from.s().clips)
        if (c->path == other()) switchedOff = c->id;
    ASSERT_FALSE(switchedOff.empty());
    from.cubit->toggleClipEnabled(switchedOff);
    // Takes 2.2 to 2.6 out of the linked pair. The pieces on both sides stay in one group, which
    // the count of groups at the end relies on.
    from.cubit->cutTranscriptRange({{take(), 2.2, 2.6, "word", 2.2, 2.6}});
    from.expectAcceptedAndEqual("the edits");
    ASSERT_EQ(from.s().transcriptEdits->size(), 1u);
    // A copy of the whole state, taken after the last edit; each of the three restores starts from
    // it.
    const TimelineState held = from.s();
    // Matches clips between the two projects by track label and start in tenths of a second. A
    // start that moves by half a frame at most, about 0.017 s at 30, still gives the same key,
    // whereas ids may differ.
    auto where = [](const Linked& l, const TimelineClip& c) {
        return l.s().trackById(c.trackId)->label + "@" + std::to_string(std::lround(c.start * 10));
    };
    // A whole rate, a fractional one, and the rate the timeline was made at, which must work just
    // as well.
    for (const eng::TimeGrid rate : {eng::TimeGrid{30, 1}, eng::TimeGrid{30000, 1001}, eng::TimeGrid{25, 1}}) {
        SCOPED_TRACE(rate.num);
        Linked to(rate);
        EXPECT_EQ(to.live->grid(), rate) << "the engine's profile";
        EXPECT_EQ(to.cubit->grid(), rate);
        to.settle(to.cubit->restore(held.tracks, held.savedClips(), held.guides, held.compositions, held.rangeMarkers,
                                    held.transcriptEdits));
        to.expectAcceptedAndEqual("the timeline placed again");
        ASSERT_EQ(to.s().clips->size(), held.clips->size());
        // The nearest frame is never further away than half a frame: at 30/1 that is 0.5 / 30,
        // about 0.0167 s. The small extra absorbs floating point error.
        const double half = 0.5 * static_cast<double>(rate.den) / static_cast<double>(rate.num) + 1e-9;
        std::map<std::string, Ptr<TimelineClip>> placed;
        for (const auto& c : *to.s().clips) placed[where(to, *c)] = c;
        std::map<std::string, std::string> groups;  // a group of before to its group now
        for (const auto& c : *held.clips) {
            SCOPED_TRACE(where(from, *c));
            // Tested before the lookup, since indexing a map with an unknown key would insert a
            // null pointer that is then dereferenced.
            ASSERT_TRUE(placed.contains(where(from, *c)));
            const auto& n = *placed[where(from, *c)];
            EXPECT_NEAR(n.start, c->start, half);
            EXPECT_NEAR(n.duration, c->duration, half);
            EXPECT_NEAR(n.sourceStart, c->sourceStart, half);
            EXPECT_EQ(n.enabled, c->enabled);
            EXPECT_EQ(n.markers.size(), c->markers.size());
            // Both must have a group or neither. The assertion stops the test before an absent
            // group is read.
            ASSERT_EQ(n.groupId.has_value(), c->groupId.has_value());
            if (c->groupId) {
                // The first clip of an old group records which new group it went to, and each
                // later clip of that old group has to name the same one. The ids may change, but
                // the links may not.
                auto [at, fresh] = groups.try_emplace(*c->groupId, *n.groupId);
                EXPECT_EQ(at->second, *n.groupId) << "still linked to the same clips";
            }
        }
        // Everything that is linked comes from the one pair, so there is a single group to carry
        // over.
        EXPECT_EQ(groups.size(), 1u);
        ASSERT_EQ(to.s().transcriptEdits->size(), 1u);
        const auto &now = *(*to.s().transcriptEdits)[0], &was = *(*held.transcriptEdits)[0];
        // The times of a transcript edit are compared exactly, not within half a frame: they are
        // seconds of the file and the timeline and must not be rounded to the new rate.
        EXPECT_EQ(std::tie(now.id, now.srcStart, now.srcEnd, now.atSeconds), std::tie(was.id, was.srcStart, was.srcEnd, was.atSeconds));
    }
}

TEST(TimelineOnTheEngine, RestoringAProjectWithALockedTrackKeepsAllItsClips) {
    struct Case {
        const char* what;
        bool lockedBefore;  // the engine's document already has a locked track
    } cases[] = {{"onto the fresh project", false}, {"over a project with a locked track", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linked l;
        // Here the engine's own V1 is locked with clips on it before the restore starts, so the
        // old content has to be replaced in spite of the lock.
        if (c.lockedBefore) {
            l.settle(l.cubit->addMediaClip("take", take(), true, 2));
            l.cubit->toggleLock(l.track("V1"));
            ASSERT_TRUE(l.s().isLocked(l.track("V1")));
        }
        restoreSaved(l, true);
        l.expectAcceptedAndEqual(c.what);
        EXPECT_FALSE(l.s().settling);
        // A clip that the locked track turned away would be listed here, so the list has to be
        // empty.
        EXPECT_TRUE(l.s().offlineClips->empty());
        ASSERT_EQ(l.s().clips->size(), 4u);
        EXPECT_EQ(l.clipsOn("V1"), 2u);
        EXPECT_EQ(l.clipsOn("A1"), 1u);
        EXPECT_EQ(l.clipsOn("V2"), 1u);
        EXPECT_TRUE(l.s().isLocked(l.track("V1")));
        // Only the track that was saved as locked may be locked; the lock must not spread to the
        // one above it.
        EXPECT_FALSE(l.s().isLocked(l.track("V2")));
        EXPECT_EQ(l.s().trackById(l.track("A1"))->volume, 1.25);
        ASSERT_EQ(l.s().guides->size(), 1u);
        // The lock is the engine's too: a move on the locked track does nothing there.
        const std::string onLocked = l.clipAt("V1", 2);
        // The clip at 2 stays where it is, and the attempt must not count as a refused application
        // either, as the comparison after it shows.
        l.gesture([&] { l.cubit->moveClip(onLocked, l.track("V1"), 5); });
        EXPECT_EQ(l.at(onLocked)->start, 2);
        l.expectAcceptedAndEqual("a move on the locked track");
        // Restored again over itself, nothing is lost either.
        restoreSaved(l, true);
        // This time V1 carries the lock that the first restore set, so both cases end with a
        // restore over a locked track.
        l.expectAcceptedAndEqual("the second restore");
        EXPECT_EQ(l.s().clips->size(), 4u);
    }
}

// The floor is the depth of the engine's history once a project is ready. The steps that set it up
// lie below it and must never be undone by the user.
TEST(TimelineOnTheEngine, UndoStopsAtTheFloorAfterBeginAndAfterRestore) {
    struct Case {
        const char* what;
        bool restore;
        std::size_t clips;  // what the floor holds
    } cases[] = {{"after begin", false, 0}, {"after restore", true, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linked l;
        if (c.restore) restoreSaved(l, true);
        // Measured on the engine after the setup; the cubit has to have noted the same depth.
        const auto floor = l.live->undoDepth();
        EXPECT_EQ(l.cubit->historyFloor(), floor);
        EXPECT_FALSE(l.s().canUndo);
        // An undo with nothing above the floor. The engine's depth must not change, and neither
        // the tracks nor the restored clips may go.
        l.cubit->undo();
        EXPECT_EQ(l.live->undoDepth(), floor);
        EXPECT_EQ(l.s().tracks->size(), 4u);
        EXPECT_EQ(l.s().clips->size(), c.clips);
        // One edit above the floor goes back, and then no further.
        l.settle(l.cubit->dropFromBin(true, "other", other(), l.track("V2"), 6, 1));
        EXPECT_TRUE(l.s().canUndo);
        // The drop brings picture and sound, so two clips are added by a single step, and one undo
        // takes both away.
        EXPECT_EQ(l.s().clips->size(), c.clips + 2);
        l.cubit->undo();
        EXPECT_EQ(l.s().clips->size(), c.clips);
        EXPECT_FALSE(l.s().canUndo);
        EXPECT_TRUE(l.s().canRedo);
        // Asked twice more at the floor: one refused undo must not open the way for the next.
        l.cubit->undo();
        l.cubit->undo();
        EXPECT_EQ(l.live->undoDepth(), floor);
        EXPECT_EQ(l.s().tracks->size(), 4u);
        EXPECT_EQ(l.s().clips->size(), c.clips);
        l.expectAcceptedAndEqual(c.what);
        // The undos that had no effect must not have used up the redo, so the dropped pair comes
        // back.
        l.cubit->redo();
        EXPECT_EQ(l.s().clips->size(), c.clips + 2);
    }
}

TEST(TimelineOnTheEngine, ClosingWhileARestoreWaitsForItsMediaEndsCleanly) {
    Linked l;
    // The restore waits for the import of its media on the engine's worker.
    auto restoring = l.cubit->restore(savedTracks(true), savedClips(), emptyList<Guide>(), emptyList<TimelineComposition>(),
                                      emptyList<RangeMarker>());
    // If the restore had already finished, closing would have nothing to interrupt and the test
    // would prove nothing.
    ASSERT_FALSE(restoring.done());
    EXPECT_TRUE(l.s().settling);
    auto closing = l.cubit->closeAsync();
    // Tells the fixture that this test has closed the cubit itself.
    l.closed = true;
    // Both have to finish: closing must not wait for ever on the restore, and the restore must not
    // be left hanging once the cubit has gone. The time limit turns a deadlock into a failure.
    ASSERT_TRUE(l.loop.runUntil([&] { return closing.done() && restoring.done(); }, kPatience));
    closing.result();
    restoring.result();
    EXPECT_FALSE(l.cubit->attached());
    EXPECT_TRUE(l.live->closed());
    // The interrupted restore must not have sent anything the engine turned down on the way out.
    EXPECT_TRUE(l.project->refusals.empty());
}
