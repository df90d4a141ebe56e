// Adding, moving, grouping and marking clips, and the clipboard, through the local-mode holder.
#include "edit_fixture.hpp"

using namespace edit_test;

namespace {

// Lays out a few clips with `place`, runs edits on the fixture's `cubit` and reads the outcome
// back: `s()` for the state, `at` for one clip, `spans` for id, track, start and length in list
// order. The expected values are exact, including generated ids and list order, so an edit that
// creates its pieces in another order fails here. Several tests swap in a new `cubit` midway,
// because id numbering, edit mode, history and clipboard would otherwise carry over.
// `expectOneStep` and `expectNoChange` cover the undo side of an edit.
struct ClipEdits : EditFixture {};

TEST_F(ClipEdits, AddMediaClipPlacesLinkedPairsAfterTheVideoTrack) {
    // The sound on a1 ends at 9, well after the picture at 3, so a start taken from the audio
    // track would show up as 9.
    place({clipOf("v", "v1", 0, 3), clipOf("a", "a1", 0, 9)});
    // The rows build on each other: the first clip runs 3 to 8, the second 8 to 13, the third
    // starts at 13. A duration of 0 or below becomes 5.
    const struct {
        bool withAudio;
        double duration;
        double start, length;
        std::size_t added;
    } cases[] = {{true, 0, 3, 5, 2}, {false, -1, 8, 5, 1}, {true, 2, 13, 2, 2}};
    for (const auto& c : cases) {
        const auto before = s().clips->size();
        auto added = cubit->addMediaClip("Take", "/m/take.mov", c.withAudio, c.duration);
        ASSERT_TRUE(added.done());
        ASSERT_EQ(s().clips->size(), before + c.added);
        // The new picture clip goes in at the old end of the list, with its sound, if any, after
        // it.
        const auto& video = *(*s().clips)[before];
        EXPECT_EQ(video.trackId, "v1");
        EXPECT_EQ(video.start, c.start);
        EXPECT_EQ(video.duration, c.length);
        // With a linked sound clip the picture is silent and the sound clip carries the gain of 1;
        // a picture added alone keeps its own gain.
        EXPECT_EQ(video.gain, c.withAudio ? 0 : 1);
        EXPECT_EQ(s().selectedId, video.id);
        if (c.withAudio) {
            const auto& audio = *s().clips->back();
            EXPECT_EQ(audio.trackId, "a1");
            EXPECT_EQ(audio.start, video.start);  // whatever lies on the audio track
            EXPECT_EQ(audio.gain, 1);
            // Two empty optionals compare equal, so without this check the next line would also
            // pass for an ungrouped pair.
            ASSERT_TRUE(video.groupId);
            EXPECT_EQ(audio.groupId, video.groupId);
            EXPECT_TRUE(s().isSelected(audio.id));
        } else {
            EXPECT_FALSE(video.groupId);
        }
    }
    // A linked pair counts as one step, not two.
    EXPECT_EQ(cubit->undoDepth(), 3u);
    expectNoChange([&] { auto t = cubit->addMediaClip("x", "/x", true, NAN); }, "NaN duration");
}

TEST_F(ClipEdits, TitlesAreLabelledFromTheirFirstLine) {
    place({clipOf("v", "v1", 4, 2)});
    // The negative time is clamped to 0, and the label drops the blanks around the first line.
    cubit->addTitleClip(TitleSpec{.text = "  Opening  \nsecond line"}, -3.0);
    auto title = at(*s().selectedId);
    EXPECT_EQ(title->start, 0);
    EXPECT_EQ(title->duration, 4);
    EXPECT_EQ(title->label, "Opening");
    EXPECT_FALSE(title->path);
    // Without a time the title goes to the end of "v", 4 + 2 = 6. Empty text falls back to a fixed
    // label.
    cubit->addTitleClip(TitleSpec{.text = ""});
    EXPECT_EQ(at(*s().selectedId)->start, 6);
    EXPECT_EQ(at(*s().selectedId)->label, "Title");
    cubit->updateTitle(title->id, TitleSpec{.text = "Closing"});
    EXPECT_EQ(at(title->id)->label, "Closing");
    expectNoChange([&] { cubit->updateTitle("v", TitleSpec{.text = "no"}); }, "a media clip has no title");
    expectNoChange([&] { cubit->updateTitle("nobody", TitleSpec{.text = "no"}); }, "unknown id");
}

// The lead's start is limited first by its neighbours and by 0, and the linked clip then shifts by
// the same amount. Into the neighbour: 3.5 would end at 5.5, but "n" begins at 5, so "a" stops at
// 3 and "la" goes from 1 to 2. Before 0: "la" can go back just 1 s, so "a" stops at 1.
TEST_F(ClipEdits, MoveClipInNormalModeStopsAtNeighboursAndKeepsGroupsTogether) {
    struct Case {
        const char* what;
        std::string id, track;
        double proposed;
        std::vector<Span> expect;  // of a, b, n, la
    };
    const Case cases[] = {
        {"into the neighbour: stops touching it", "a", "v1", 3.5, {{"a", "v1", 3, 2}, {"b", "v1", 10, 2}, {"n", "v1", 5, 2}, {"la", "a1", 2, 2}}},
        {"before 0: the earliest member stops at 0", "a", "v1", -2, {{"a", "v1", 1, 2}, {"b", "v1", 10, 2}, {"n", "v1", 5, 2}, {"la", "a1", 0, 2}}},
        {"up one video track: the linked audio goes one audio track down", "a", "v2", 1,
         {{"a", "v2", 1, 2}, {"b", "v1", 10, 2}, {"n", "v1", 5, 2}, {"la", "a2", 0, 2}}},
        {"onto a track where it would overlap: stays", "b", "v2", 6, {{"a", "v1", 2, 2}, {"b", "v1", 10, 2}, {"n", "v1", 5, 2}, {"la", "a1", 1, 2}}},
        {"onto a track of the other kind: stays on its own", "n", "a1", 20, {{"a", "v1", 2, 2}, {"b", "v1", 10, 2}, {"n", "v1", 20, 2}, {"la", "a1", 1, 2}}},
    };
    for (const auto& c : cases) {
        // Laid out anew for each case, since the case before has moved clips. "w" fills 5 to 8 on
        // v2: it blocks "b" at 6 but leaves room for "a" at 1.
        place({clipOf("a", "v1", 2, 2, "g"), clipOf("b", "v1", 10, 2), clipOf("n", "v1", 5, 2), clipOf("la", "a1", 1, 2, "g"),
               clipOf("w", "v2", 5, 3)});
        cubit->beginEdit();
        cubit->beginGesture();
        cubit->moveClip(c.id, c.track, c.proposed);
        cubit->endGesture();
        auto got = spans(s().clips);
        // Drops "w", placed last, which the expected lists leave out.
        got.pop_back();
        EXPECT_EQ(got, c.expect) << c.what;
    }
}

TEST_F(ClipEdits, MoveClipLeavesLockedMembersAndIgnoresLockedOrUnknownLeads) {
    place({clipOf("a", "v1", 2, 2, "g"), clipOf("la", "a1", 2, 2, "g")});
    lock("a1");
    // The locked partner neither follows nor holds the lead back, so the two drift 4 s apart while
    // still in one group.
    cubit->moveClip("a", "v1", 6);
    EXPECT_EQ(at("a")->start, 6);
    EXPECT_EQ(at("la")->start, 2);
    EXPECT_EQ(cubit->undoDepth(), 0u);  // live: no step of its own
    expectNoChange([&] { cubit->moveClip("la", "a1", 9); }, "lead on a locked track");
    expectNoChange([&] { cubit->moveClip("zz", "v1", 9); }, "unknown lead");
    expectNoChange([&] { cubit->moveClip("a", "v1", NAN); }, "NaN start");
}

// Here "m" already lies over "x" at 2 to 4, as after a drag, and `finalizeMove` settles the
// overlap. Normal mode leaves it. Insert splits "x" at 2 and pushes what follows by the 2 s length
// of "m", so "y" goes from 6 to 8 and "z" from 9 to 11. Overwrite trims "x" to 0 to 2, with
// nothing left past 4. "o" on v2 keeps its place in each mode.
TEST_F(ClipEdits, DropsInInsertAndOverwriteModesMakeRoomOnTheTrack) {
    struct Case {
        EditMode mode;
        std::vector<Span> expect;
    };
    const Case cases[] = {
        {EditMode::normal, {{"x", "v1", 0, 4}, {"y", "v1", 6, 2}, {"z", "v1", 9, 1}, {"m", "v1", 2, 2}, {"o", "v2", 2, 5}}},
        {EditMode::insert,
         {{"x", "v1", 0, 2}, {"in_0", "v1", 4, 2}, {"y", "v1", 8, 2}, {"z", "v1", 11, 1}, {"m", "v1", 2, 2}, {"o", "v2", 2, 5}}},
        {EditMode::overwrite, {{"x", "v1", 0, 2}, {"y", "v1", 6, 2}, {"z", "v1", 9, 1}, {"m", "v1", 2, 2}, {"o", "v2", 2, 5}}},
    };
    for (const auto& c : cases) {
        cubit = std::make_unique<TimelineCubit>(nullptr, loop);
        place({clipOf("x", "v1", 0, 4), clipOf("y", "v1", 6, 2), clipOf("z", "v1", 9, 1), clipOf("m", "v1", 2, 2),
               clipOf("o", "v2", 2, 5)});
        cubit->setEditMode(c.mode);
        cubit->finalizeMove("m");
        EXPECT_EQ(spans(s().clips), c.expect) << static_cast<int>(c.mode);
    }
    // Overwrite over both ends splits into an "ov" piece; a touching clip is left alone.
    cubit = std::make_unique<TimelineCubit>(nullptr, loop);
    place({clipOf("long", "v1", 0, 10), clipOf("touch", "v1", 13, 1), clipOf("m", "v1", 4, 2), clipOf("m2", "v1", 12, 1)});
    cubit->setEditMode(EditMode::overwrite);
    cubit->finalizeMove("m");
    EXPECT_EQ(spans(s().clips), (std::vector<Span>{{"long", "v1", 0, 4}, {"ov_0", "v1", 6, 4}, {"touch", "v1", 13, 1},
                                                   {"m", "v1", 4, 2}, {"m2", "v1", 12, 1}}));
    // The piece still shows at 6 what "long" showed there, so its source start moves on by the 6 s
    // before it.
    EXPECT_EQ(at("ov_0")->sourceStart, 6);
}

TEST_F(ClipEdits, GroupingAndUngroupingDissolveWholeGroups) {
    place({clipOf("a", "v1", 0, 1, "g"), clipOf("b", "v1", 1, 1, "g"), clipOf("c", "a1", 0, 1, "g"), clipOf("d", "v2", 0, 1)});
    cubit->select("d");
    expectNoChange([&] { cubit->groupSelected(); }, "one selected clip");
    cubit->selectMany({"a", "d"});
    // Regrouping is one step although it changes several clips.
    expectOneStep([&] { cubit->groupSelected(); }, "group");
    EXPECT_EQ(at("a")->groupId, at("d")->groupId);
    EXPECT_EQ(at("b")->groupId, at("a")->groupId);  // the selection took in a's whole group
    // Brings back the group of "a", "b" and "c", with "d" outside it, for the ungrouping below.
    cubit->undo();
    cubit->select("a");
    EXPECT_EQ(s().selectedIds->size(), 3u);  // the selection widens to the group
    // Naming one member is enough: ungrouping has to clear "b" and "c" as well.
    cubit->selectMany({"a"});
    cubit->ungroupSelected();
    for (const char* id : {"a", "b", "c", "d"}) EXPECT_FALSE(at(id)->groupId) << id;
    expectNoChange([&] { cubit->ungroupSelected(); }, "no groups left");
}

TEST_F(ClipEdits, ClipMarkersMergeNearbyAndStopsSkipTheCurrentTime) {
    place({clipOf("a", "v1", 10, 4)});
    // The second marker is 0.03 s from the first and takes its place: new category and text, old
    // position 1. The third is therefore measured from 1, not 1.03, and at 0.06 s stays separate.
    // Position 99 is clamped to the clip's length, 4.
    cubit->addClipMarker("a", MarkerCategory::scene, "one", 1);
    cubit->addClipMarker("a", MarkerCategory::todo, "merged", 1.03);
    cubit->addClipMarker("a", MarkerCategory::cut, "apart", 1.06);
    cubit->addClipMarker("a", MarkerCategory::error, "end", 99);
    const auto& m = at("a")->markers;
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], (ClipMarker{1, MarkerCategory::todo, "merged"}));
    EXPECT_EQ(m[1].position, 1.06);
    EXPECT_EQ(m[2].position, 4);
    // A merge counts as a step too, which makes four steps for three markers.
    EXPECT_EQ(cubit->undoDepth(), 4u);
    // With three markers the valid indexes are 0 to 2, so these two lie just outside.
    for (std::int64_t bad : {-1, 3}) {
        expectNoChange([&] { cubit->removeClipMarkerAt("a", bad); }, "index out of range");
        expectNoChange([&] { cubit->updateClipMarkerAt("a", bad, MarkerCategory::general, ""); }, "index out of range");
    }
    cubit->removeClipMarkerAt("a", 1);
    cubit->addGuide(5);
    // The stops are now the guide at 5 and the markers at 10 + 1 = 11 and 10 + 4 = 14. The clip's
    // own start at 10 is not one, or it would be the answer here.
    EXPECT_EQ(cubit->prevStop(11), 5);
    EXPECT_EQ(cubit->nextStop(5), 11);
    EXPECT_EQ(cubit->nextStop(11), 14);
    EXPECT_EQ(cubit->prevStop(5), std::nullopt);
    EXPECT_EQ(cubit->nextStop(14), std::nullopt);
}

TEST_F(ClipEdits, PasteInTheThreeModesMakesFreshGroups) {
    struct Case {
        EditMode mode;
        std::vector<Span> existing;  // the clips before the copies
    };
    // In the normal mode the copies have no room over "c": they land together at the first time
    // after where every one of them fits.
    {
        // For the paste at 5, v1 is free from 10, but "e" holds a1 from 10 to 11, so the pair
        // lands at 11. At 2 it just fits before "c"; at 3 it would reach 5 and overlap it.
        place({clipOf("a", "v1", 0, 2, "g"), clipOf("b", "a1", 0, 2, "g"), clipOf("c", "v1", 4, 6), clipOf("d", "v2", 5, 4),
               clipOf("e", "a1", 10, 1)});
        cubit->selectMany({"a", "b"});
        cubit->copySelected();
        const struct {
            double at, want;
        } pastes[] = {{5, 11}, {2, 2}, {3, 11}, {20, 20}};
        for (const auto& p : pastes) {
            ASSERT_TRUE(cubit->pasteAt(p.at).done());
            // The copies stay selected; the picture's copy is the one on a picture track.
            Ptr<TimelineClip> picture;
            // The paste moves the selection to the copies, so the selected clip on v1 cannot be
            // the original "a".
            for (const auto& c : *s().clips)
                if (s().isSelected(c->id) && c->trackId == "v1") picture = c;
            ASSERT_TRUE(picture) << p.at;
            EXPECT_EQ(picture->start, p.want) << p.at;
            for (const auto& c : *s().clips) {
                if (c->groupId == picture->groupId && c->id != picture->id) {
                    EXPECT_EQ(c->start, p.want) << p.at << ": its sound";
                }
            }
            EXPECT_EQ(cubit->notices().count(), 0u) << p.at;
            // Each time in the table has to meet the same free room.
            cubit->undo();
        }
    }
    // Pasting 2 s at 5 cuts "c" (4 to 10) in both modes. Overwrite loses 5 to 7 and keeps 7 to 10.
    // Insert loses nothing and shifts the 5 s remainder to 7; it also moves "d" on v2 from 5 to 7,
    // although nothing is pasted on that track.
    const Case cases[] = {
        {EditMode::overwrite, {{"a", "v1", 0, 2}, {"b", "a1", 0, 2}, {"c", "v1", 4, 1}, {"ow_3", "v1", 7, 3}, {"d", "v2", 5, 4}}},
        {EditMode::insert, {{"a", "v1", 0, 2}, {"b", "a1", 0, 2}, {"c", "v1", 4, 1}, {"gap_3", "v1", 7, 5}, {"d", "v2", 7, 4}}},
    };
    for (const auto& c : cases) {
        // One counter numbers all generated ids: grp_0, paste_1, paste_2, then the cut piece with
        // 3. A new `cubit` restarts it for each mode.
        cubit = std::make_unique<TimelineCubit>(nullptr, loop);
        place({clipOf("a", "v1", 0, 2, "g"), clipOf("b", "a1", 0, 2, "g"), clipOf("c", "v1", 4, 6), clipOf("d", "v2", 5, 4)});
        cubit->setEditMode(c.mode);
        cubit->selectMany({"a", "b"});
        cubit->copySelected();
        auto pasted = cubit->pasteAt(5);
        ASSERT_TRUE(pasted.done());
        auto got = spans(s().clips);
        ASSERT_EQ(got.size(), c.existing.size() + 2) << static_cast<int>(c.mode);
        // The copies sit at the end of the list, so what comes before them is the old clips and
        // their pieces.
        EXPECT_EQ(std::vector<Span>(got.begin(), got.end() - 2), c.existing) << static_cast<int>(c.mode);
        EXPECT_EQ(got[got.size() - 2], (Span{"paste_1", "v1", 5, 2}));
        EXPECT_EQ(got.back(), (Span{"paste_2", "a1", 5, 2}));
        EXPECT_EQ(at("paste_1")->groupId, "grp_0");
        EXPECT_EQ(*s().selectedIds, (IdSet{"paste_1", "paste_2"}));
        EXPECT_EQ(cubit->undoDepth(), 1u);
    }
    // A second paste makes its own group; a negative time counts as 0.
    auto again = cubit->pasteAt(-1);
    EXPECT_EQ(at(*s().selectedId)->start, 0);
    EXPECT_NE(at(*s().selectedId)->groupId, at("paste_1")->groupId);
}

TEST_F(ClipEdits, ClipboardEdgeCases) {
    std::vector<std::vector<TimelineClip>> saved;
    cubit->setClipboardSaver([&](const std::vector<TimelineClip>& c) { saved.push_back(c); });
    place({clipOf("a", "v1", 0, 2), clipOf("b", "a2", 0, 2), clipOf("c", "v1", 2, 5)});
    cubit->copySelected();  // nothing selected: nothing copied
    EXPECT_FALSE(cubit->hasClipboard());
    lock("a2");
    cubit->selectMany({"b", "a"});
    cubit->cutSelected();  // the locked clip is copied but stays
    // The empty copy above did not reach the saver; the cut did, once.
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(spans(s().clips), (std::vector<Span>{{"b", "a2", 0, 2}, {"c", "v1", 2, 5}}));
    ASSERT_EQ(cubit->clipboard_.size(), 2u);
    EXPECT_EQ(cubit->clipboard_[0].id, "a");  // list order
    // Priming fills an empty clipboard but does not replace one that already holds clips.
    cubit->primeClipboard({clipOf("stored", "v1", 0, 1)});
    EXPECT_EQ(cubit->clipboard_[0].id, "a");

    cubit->selectMany({"c"});
    cubit->duplicateSelected();  // right after the selection, whatever lies there
    // "c" runs 2 to 7, so its copy starts at 7.
    EXPECT_EQ(at(*s().selectedId)->start, 7);

    // Clips whose track is gone are skipped; all gone pastes nothing.
    cubit = std::make_unique<TimelineCubit>(nullptr, loop);
    cubit->primeClipboard({clipOf("lost", "gone", 0, 1)});
    expectNoChange([&] { auto p = cubit->pasteAt(3); }, "no track for the clipboard");
}

TEST_F(ClipEdits, RippleDeleteSumsTheRemovedLengthsPerTrack) {
    // "mid" has 3 s removed before it and goes from 3 to 0; "late" has 3 + 2 removed and goes from
    // 8 to 3. "other" is on a track that lost nothing and stays.
    place({clipOf("r1", "v1", 0, 3), clipOf("mid", "v1", 3, 1), clipOf("r2", "v1", 4, 2), clipOf("late", "v1", 8, 1),
           clipOf("other", "v2", 9, 1), clipOf("lk", "a1", 0, 1)});
    lock("a1");
    cubit->selectMany({"r1", "r2", "lk"});
    expectOneStep([&] { cubit->rippleDeleteSelected(); }, "ripple delete");
    EXPECT_EQ(spans(s().clips), (std::vector<Span>{{"mid", "v1", 0, 1}, {"late", "v1", 3, 1}, {"other", "v2", 9, 1},
                                                   {"lk", "a1", 0, 1}}));
    // The selection is emptied although the locked "lk" was part of it and is still there.
    EXPECT_TRUE(s().selectedIds->empty());
    cubit->selectMany({"lk"});
    expectNoChange([&] { cubit->removeSelected(); }, "only locked clips selected");
}

TEST_F(ClipEdits, EffectsPasteReplacesTheStack) {
    auto a = clipOf("a", "v1", 0, 2), b = clipOf("b", "v1", 2, 2);
    ClipEffectInstance e;
    e.defId = "blur";
    a.effects = {e};
    ClipEffectInstance f;
    f.defId = "glow";
    // Two effects against one in "a": appending or replacing just the first would leave a
    // different stack.
    b.effects = {f, f};
    place({a, b, clipOf("c", "v1", 4, 2)});
    cubit->select("c");
    cubit->copyEffects();  // no effects: the clipboard keeps what it had
    EXPECT_FALSE(cubit->hasEffectsClipboard());
    cubit->select("a");
    cubit->copyEffects();
    cubit->selectMany({"b"});
    cubit->pasteEffects();
    EXPECT_EQ(at("b")->effects, a.effects);
}

TEST_F(ClipEdits, DeleteWithACompositionSelectedRemovesOnlyTheComposition) {
    place({clipOf("top", "v2", 0, 4), clipOf("low", "v1", 0, 6)});
    ASSERT_TRUE(cubit->addComposition("top"));
    auto id = (*s().compositions)[0]->id;
    // A clip is selected first, so a delete that went for clips would have one to take.
    cubit->selectMany({"low"});
    cubit->selectComposition(id);
    cubit->removeSelected();
    EXPECT_TRUE(s().compositions->empty());
    EXPECT_EQ(s().clips->size(), 2u);
}

}  // namespace
