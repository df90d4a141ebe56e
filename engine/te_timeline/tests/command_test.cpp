/*
 * Applies commands and batches to the small Basic project and checks the changed model, the
 * inverse that undoes the change, the invalidation it reports, or the error when it is refused.
 * Edits go through run, except where an undo calls apply_at itself with Mode::Restore. Undo is
 * checked by applying the returned inverse and comparing with a copy taken earlier, through
 * unstamped because an undo leaves newer version stamps behind. Each test builds its own project,
 * so the order of tests does not matter, but the steps inside one build on each other.
 */
#include "fixture.hpp"
#include "te_timeline/messages.hpp"

using namespace fx;
using namespace te_timeline::command;
namespace er = te_timeline::error;

namespace {

// Stamps the edit with the revision after the project's current one. The project's own revision
// stays put, so several runs in one test share a stamp, and a test can still expect p.revision + 1
// afterwards.
std::expected<Applied, er::TimelineError> run(model::Project& p, const Command& c) {
    return apply_at(c, p, p.revision + 1);
}

}  // namespace

TEST(Batch, BuildLimits) {
    // Exactly 4096 commands are still accepted; the one pushed next makes 4097 and is refused.
    std::vector<Command> cmds(4096, Command(SetSeed{1}));
    EXPECT_TRUE(batch(cmds));
    cmds.push_back(SetSeed{2});
    auto big = batch(cmds);
    EXPECT_EQ(err<er::TooLarge>(big.error())->value, 4097u);
    EXPECT_EQ(err<er::TooLarge>(big.error())->ceiling, 4096u);
    // Even an empty batch counts as nested when it stands inside another one.
    EXPECT_TRUE(err<er::NestedBatch>(batch({SetSeed{1}, Batch{}}).error()));
    EXPECT_EQ(kind_name(CommandKind::SetClipOpacity), "SetClipOpacity");
    EXPECT_EQ(Command(AddGenerator{}).kind(), CommandKind::AddGenerator);
    // The numbers behind the kinds are pinned, so putting a new kind in the middle of the enum
    // fails here.
    EXPECT_EQ(static_cast<int>(Command(SetEffectEnabled{}).kind()), 29);
    EXPECT_EQ(static_cast<int>(Command(SetClipMask{}).kind()), 28);
}

TEST(Batch, FailingThirdCommandLeavesContentAsBefore) {
    Basic b;
    auto before = unstamped(b.p);
    // The rename and the first removal are valid on their own. Clip 99 does not exist, so the
    // third command fails and the two earlier changes must be taken back.
    auto r = run(b.p, Batch{{SetTrackName{b.v1, txt("x")}, RemoveClip{b.c1}, RemoveClip{id<ClipId>(99)}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(err<er::NoSuchObject>(r.error())->ref, er::ObjectRef(id<ClipId>(99)));
    EXPECT_EQ(unstamped(b.p), before);
}

TEST(Batch, InverseOrderAndMergedTouchedLists) {
    Basic b;
    auto tid = id<TrackId>(50);
    // Index 9 lies past the two existing tracks and is accepted. The second command relies on the
    // first, because the track it renames exists only once AddTrack has run.
    auto r = run(b.p, Batch{{AddTrack{b.s1, track(tid), 9}, SetTrackName{tid, txt("n")}}});
    ASSERT_TRUE(r);
    const auto* inv = r->inverse.get<Batch>();
    ASSERT_TRUE(inv && inv->commands.size() == 2);
    // The inverses run backwards: the old empty name is put back while the track still exists, and
    // then the track is removed. In the other order the rename would find no track.
    EXPECT_EQ(inv->commands[0], Command(SetTrackName{tid, {}}));
    EXPECT_EQ(inv->commands[1], Command(RemoveTrack{tid}));
    const auto& touched = r->invalidation.view.touched;
    ASSERT_EQ(touched.size(), 2u);  // sequence, track once
    EXPECT_EQ(touched[0].first, er::ObjectRef(b.s1));
    EXPECT_EQ(touched[1].first, er::ObjectRef(tid));

    // An empty batch is valid, changes nothing and is its own inverse.
    auto empty = run(b.p, Batch{});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->inverse, Command(Batch{}));
    EXPECT_TRUE(empty->invalidation.compute.empty());
}

TEST(Queries, ObjectsAndTouchedTracks) {
    Basic b;
    // A split names both the clip being cut and the id its right part will get.
    auto split = objects(SplitClip{b.c1, t(5), id<ClipId>(9)});
    EXPECT_EQ(split.size(), 2u);
    auto move = objects(MoveClip{b.c1, b.v1, t(40)});
    // The order matters in this comparison: the target track comes before the clip.
    EXPECT_EQ(move, (std::vector<er::ObjectRef>{b.v1, b.c1}));
    // C1 sits on V1, so a move to A1 touches the old and the new track, while a move within V1
    // counts that track once.
    EXPECT_EQ(touched_tracks(MoveClip{b.c1, b.a1, t(40)}, b.p).size(), 2u);
    EXPECT_EQ(touched_tracks(MoveClip{b.c1, b.v1, t(40)}, b.p).size(), 1u);
    b.v().locked = true;
    // Changing the flags is exempt from the lock, since otherwise a locked track could not be
    // unlocked again.
    EXPECT_FALSE(locked_track(SetTrackFlags{b.v1, {}}, b.p));
    // Inside a batch the search passes over the exempt flag change and reports the insert, the
    // first command that the lock really stops.
    auto hit = locked_track(Batch{{SetTrackFlags{b.v1, {}}, InsertClip{b.v1, clip(id<ClipId>(7), b.src, 50, 5)}}}, b.p);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->second, CommandKind::InsertClip);
}

TEST(Ids, MustBeNewToTheWholeProject) {
    Basic b;
    model::Sequence s2;
    s2.id = id<SequenceId>(2);
    // The second sequence is there to show that an id used in S1 is also taken in S2.
    ASSERT_TRUE(run(b.p, AddSequence{s2}));
    struct Case {
        Command cmd;
        er::ObjectRef named;
    } cases[] = {
        {AddTrack{s2.id, track(b.v1), 0}, b.v1},
        {InsertClip{b.a1, clip(b.c1, b.src, 100, 5)}, b.c1},
        {SplitClip{b.c1, t(5), b.c2}, b.c2},
        {AddSequence{[&] {
             model::Sequence s3;
             s3.id = id<SequenceId>(3);
             // The clash is buried in a track inside the new sequence, so checking only the
             // sequence's own id would miss it.
             s3.tracks.push_back(track(b.a1));
             return s3;
         }()},
         b.a1},
    };
    for (auto& c : cases) {
        // Stamps are left in the comparison here, since a refused command must not even mark an
        // object as changed.
        auto before = b.p;
        auto r = run(b.p, c.cmd);
        ASSERT_FALSE(r) << kind_name(c.cmd.kind());
        ASSERT_TRUE(err<er::AlreadyExists>(r.error())) << r.error().debug();
        EXPECT_EQ(err<er::AlreadyExists>(r.error())->ref, c.named);
        EXPECT_EQ(b.p, before);
    }
}

TEST(Nesting, EditsRefuseSequenceCycles) {
    Basic b;
    model::Sequence s2;
    s2.id = id<SequenceId>(2);
    s2.tracks.push_back(track(id<TrackId>(20)));
    ASSERT_TRUE(run(b.p, AddSequence{s2}));
    // Makes a clip five ticks long whose source is another sequence instead of a media file.
    auto nested = [](ClipId cid, SequenceId inner, std::int64_t at) {
        auto c = clip(cid, {}, at, 5);
        c.source = inner;
        return c;
    };
    ASSERT_TRUE(run(b.p, InsertClip{id<TrackId>(20), nested(id<ClipId>(30), b.s1, 0)}));  // S2 plays S1
    // The shortest cycle: S1 would play itself.
    auto self = run(b.p, InsertClip{b.v1, nested(id<ClipId>(31), b.s1, 100)});
    EXPECT_TRUE(err<er::SequenceCycle>(self.error()));
    auto loop = run(b.p, InsertClip{b.a1, nested(id<ClipId>(32), s2.id, 100)});  // S1 would play S2
    ASSERT_TRUE(err<er::SequenceCycle>(loop.error()));
    // Here the cycle arrives with a whole track that already holds a clip of S2, so AddTrack has
    // to look into the clips it is given.
    auto tr = track(id<TrackId>(21), model::TrackKind::Audio);
    ASSERT_TRUE(tr.insert_clip(nested(id<ClipId>(33), s2.id, 0), 0));
    EXPECT_TRUE(err<er::SequenceCycle>(run(b.p, AddTrack{b.s1, tr, 0}).error()));
    // After three refusals only the harmless link from S2 to S1 is left.
    EXPECT_TRUE(b.p.check_no_sequence_cycles());
}

TEST(Tracks, RemoveRestoresMatteUsers) {
    Basic b;
    auto v2 = id<TrackId>(3), v3 = id<TrackId>(4);
    ASSERT_TRUE(run(b.p, AddTrack{b.s1, track(v2), 9}));
    ASSERT_TRUE(run(b.p, AddTrack{b.s1, track(v3), 9}));
    // Both new tracks take V1 as their matte, with different kinds and inversion, so the undo has
    // to bring back each setting and not just a default one.
    ASSERT_TRUE(run(b.p, SetTrackMatte{v2, model::Matte{b.v1, model::MatteKind::Luma, false}}));
    ASSERT_TRUE(run(b.p, SetTrackMatte{v3, model::Matte{b.v1, model::MatteKind::Alpha, true}}));
    auto before = unstamped(b.p);
    // Removing V1 takes away the matte of two other tracks, which the inverse must restore as
    // well.
    auto r = run(b.p, RemoveTrack{b.v1});
    ASSERT_TRUE(r);
    const auto* inv = r->inverse.get<Batch>();
    ASSERT_TRUE(inv && inv->commands.size() == 3);
    // The track must return first, because a matte can only point at a track that exists. That
    // leaves one command for each of the two matte users.
    EXPECT_EQ(inv->commands[0].kind(), CommandKind::AddTrack);
    EXPECT_EQ(r->invalidation.view.gone.size(), 3u);  // track and its two clips
    ASSERT_TRUE(run(b.p, r->inverse));
    EXPECT_EQ(unstamped(b.p), before);

    // V2 already uses V1 as its matte, so the reverse link would close a loop.
    auto loop = run(b.p, SetTrackMatte{b.v1, model::Matte{v2, model::MatteKind::Luma, false}});
    EXPECT_EQ(err<er::BadMatte>(loop.error())->why, messages::matte_loop);
    auto audio = run(b.p, SetTrackMatte{b.a1, model::Matte{b.v1, model::MatteKind::Luma, false}});
    EXPECT_EQ(err<er::BadMatte>(audio.error())->why, messages::matte_not_video);
    // A matte that comes in with a new track is checked too, here one that names the track itself.
    auto bad = track(id<TrackId>(60));
    bad.matte = model::Matte{id<TrackId>(60), model::MatteKind::Luma, false};
    EXPECT_EQ(err<er::BadMatte>(run(b.p, AddTrack{b.s1, bad, 0}).error())->why, messages::matte_self);
}

TEST(Tracks, InvalidationsAndStamps) {
    Basic b;
    auto name = run(b.p, SetTrackName{b.v1, txt("n")});
    // A name does not affect the rendered result, so nothing has to be computed again.
    EXPECT_TRUE(name->invalidation.compute.empty());
    auto op = run(b.p, SetTrackOpacity{b.v1, te_types::anim::Animated<double>::fixed(0.5)});
    ASSERT_EQ(op->invalidation.compute.size(), 1u);
    // The single entry names no track, so the change is not reported as confined to V1.
    EXPECT_FALSE(op->invalidation.compute[0].track);
    // With the revision at 9, run stamps the edit with 10, which is what the sequence must then
    // carry.
    b.p.revision = 9;
    auto mv = run(b.p, MoveTrack{b.a1, 1});
    EXPECT_EQ(b.p.sequences[0].version, 10u);
    EXPECT_EQ(mv->invalidation.view.touched.size(), 2u);
    // A1 already stands at index 1, so the move leaves it in place and the inverse is the same
    // command.
    EXPECT_EQ(mv->inverse, Command(MoveTrack{b.a1, 1}));
}

TEST(Clips, PlacementRefusals) {
    Basic b;
    auto audio_only = id<SourceId>(2);
    // This source has sound but no picture, which a video track refuses and the subtitle track
    // below accepts.
    ASSERT_TRUE(b.p.media_pool.admit(av_source(audio_only, 100, false, true)));
    auto sub = id<TrackId>(7);
    ASSERT_TRUE(run(b.p, AddTrack{b.s1, track(sub, model::TrackKind::Subtitle), 9}));
    auto wrong = run(b.p, InsertClip{b.v1, clip(id<ClipId>(10), audio_only, 40, 5)});
    ASSERT_TRUE(err<er::WrongTrackKind>(wrong.error()));
    EXPECT_EQ(err<er::WrongTrackKind>(wrong.error())->clip, "bez obrazu");
    EXPECT_TRUE(run(b.p, InsertClip{sub, clip(id<ClipId>(10), audio_only, 40, 5)}));

    auto before = b.p;
    // C1 would cover [0,21) and run into C2, which starts at 20.
    auto over = run(b.p, SetClipRanges{b.c1, r(0, 21), r(0, 21)});
    EXPECT_EQ(err<er::Overlap>(over.error())->existing, er::ObjectRef(b.c2));
    EXPECT_EQ(b.p, before);
    // Ranges are half open, so [0,20) ends exactly where C2 begins and does not overlap it.
    EXPECT_TRUE(run(b.p, SetClipRanges{b.c1, r(0, 20), r(0, 20)}));
    auto self_move = run(b.p, MoveClip{b.c2, b.v1, t(25)});  // overlaps only its own old place
    ASSERT_TRUE(self_move);
    EXPECT_EQ(self_move->invalidation.view.touched.size(), 3u);
    // C1 is now 20 ticks long and would cover [30,50), while C2 has moved to [25,35), so they
    // clash between 30 and 35.
    EXPECT_TRUE(err<er::Overlap>(run(b.p, MoveClip{b.c1, b.v1, t(30)}).error()));
}

TEST(Clips, SplitAndMergeRoundTrip) {
    Basic b;
    auto& c = b.v().clips[0];
    c.pitch_preserve = true;
    using te_types::anim::Curve;
    using te_types::anim::Interp;
    using te_types::anim::Keyframe;
    effect::EffectMask mask{effect::AlphaSource{}};
    // The key sits exactly at tick 4, where the clip is cut later, to show on which side it lands
    // and how its time is shifted.
    mask.feather = *Curve<double>::make({Keyframe<double>{t(4), 1.0, Interp::linear()}});
    c.mask = mask;
    auto before = unstamped(b.p);
    auto right = id<ClipId>(5);
    // C1 covers [0,10). A cut at 0 or 10 would leave an empty part, so both edges are refused.
    EXPECT_TRUE(err<er::Range>(run(b.p, SplitClip{b.c1, t(0), right}).error()));
    EXPECT_TRUE(err<er::Range>(run(b.p, SplitClip{b.c1, t(10), right}).error()));
    auto split = run(b.p, SplitClip{b.c1, t(4), right});
    ASSERT_TRUE(split);
    // Refers straight into the clip list, so it must not be read after the next edit, which may
    // move or remove the clip.
    const auto& rp = b.v().clips[1];
    EXPECT_EQ(rp.id, right);
    EXPECT_TRUE(rp.pitch_preserve);
    // Mask keys count from the start of their clip, so the key at 4 becomes 0 in the part that
    // starts there.
    EXPECT_TRUE((rp.mask->feather.curve()->keys()[0].at == t(0)));
    // The source is cut along with the timeline: 10 ticks split at 4 leave the right part 6 ticks,
    // starting at 4.
    EXPECT_TRUE((rp.source_range == r(4, 6)));
    EXPECT_EQ(split->inverse.kind(), CommandKind::Batch);
    ASSERT_TRUE(apply_at(split->inverse, b.p, 9, Mode::Restore));
    EXPECT_EQ(unstamped(b.p), before);

    ASSERT_TRUE(run(b.p, SplitClip{b.c1, t(4), right}));
    // The two parts would fit together again, but differing labels leave no single value for the
    // merged clip, so the merge is refused.
    ASSERT_TRUE(run(b.p, SetClipLabel{right, txt("other")}));
    auto labels = run(b.p, MergeClips{b.c1, right});
    EXPECT_EQ(err<er::Unsupported>(labels.error())->what, messages::merge_labels);
    EXPECT_TRUE(err<er::NoSuchObject>(run(b.p, MergeClips{b.c1, id<ClipId>(77)}).error()));
}

TEST(Clips, MergeOfRampClipsIsUndoneExactly) {
    // A ramp clip cannot be cut, so undoing its merge puts both clips back rather than cutting again.
    Basic b;
    model::TimeMap ramp = model::time_map::Ramp{te_types::anim::Animated<double>::fixed(1.0)};
    b.v().clips[0].time_map = ramp;
    // Continues C1 without a gap on the timeline and in the source, both from tick 10, so the two
    // clips can merge into [0,15).
    auto right = clip(id<ClipId>(3), b.src, 10, 5, 10);
    right.time_map = ramp;
    // Placed through the model and not by a command, so the copy taken next already holds both
    // ramp clips.
    ASSERT_TRUE(b.v().insert_clip(right, 0));
    auto before = unstamped(b.p);
    auto merged = run(b.p, MergeClips{b.c1, id<ClipId>(3)});
    ASSERT_TRUE(merged);
    EXPECT_TRUE((b.v().clips[0].timeline == r(0, 15)));
    ASSERT_TRUE(apply_at(merged->inverse, b.p, 9, Mode::Restore));
    EXPECT_EQ(unstamped(b.p), before);
}

TEST(Clips, TimeMapAndMaterial) {
    Basic b;
    // Uses all 1000 frames of the source, so any speed above 1 runs out of material: at speed 2
    // the clip would need 2000.
    auto whole = clip(id<ClipId>(3), b.src, 40, 1000, 0);
    ASSERT_TRUE(run(b.p, InsertClip{b.a1, whole}));
    auto fast = run(b.p, SetClipTimeMap{id<ClipId>(3), model::time_map::Constant{Rational::constant(2, 1)}});
    ASSERT_TRUE(err<er::NoMaterialForSpeed>(fast.error()));
    EXPECT_EQ(err<er::NoMaterialForSpeed>(fast.error())->wanted.ticks, 2000);
    EXPECT_TRUE(err<er::BadSpeed>(run(b.p, SetClipTimeMap{b.c1, model::time_map::Constant{Rational::constant(0, 1)}}).error()));
    auto same = run(b.p, SetClipTimeMap{b.c1, model::time_map::Constant{Rational::constant(1, 1)}});
    // At speed 1 the source range stays the same, so one command is enough to undo the change.
    EXPECT_EQ(same->inverse.kind(), CommandKind::SetClipTimeMap);
    auto before = unstamped(b.p);
    auto freeze = run(b.p, SetClipTimeMap{b.c1, model::time_map::Freeze{t(3)}});
    ASSERT_TRUE(freeze);
    // A freeze at tick 3 keeps a single source tick, [3,4). The old range is lost along with the
    // old time map, and the inverse is a batch that brings both back.
    EXPECT_TRUE((b.v().clips[0].source_range == r(3, 1)));
    EXPECT_EQ(freeze->inverse.kind(), CommandKind::Batch);
    ASSERT_TRUE(run(b.p, freeze->inverse));
    EXPECT_EQ(unstamped(b.p), before);
    EXPECT_TRUE(run(b.p, SetClipLabel{b.c1, txt("x")})->invalidation.compute.empty());
}

TEST(Effects, AddRemoveAndParams) {
    Basic b;
    effect::EffectInstance e{id<te_types::id::EffectId>(1), *effect::EffectKindId::make("talvo.blur"), 1, true,
                             std::nullopt, {}, std::nullopt, 0};
    // Index 99 is past the end of the empty stack and is accepted, like the track index in the
    // batch tests.
    auto empty_track = run(b.p, AddEffect{b.a1, e, 99});
    ASSERT_TRUE(empty_track);
    ASSERT_EQ(empty_track->invalidation.compute.size(), 1u);
    // A1 holds no clips, so the range to compute again is empty and starts at 0.
    EXPECT_TRUE((*empty_track->invalidation.compute[0].range == TimeRange::empty_at(t(0))));
    EXPECT_TRUE(run(b.p, AddEffect{b.c1, e, 0}));  // another stack may reuse the id
    EXPECT_TRUE(err<er::AlreadyExists>(run(b.p, AddEffect{b.a1, e, 0}).error()));

    auto x = *param::ParamId::make("x");
    // C1 has no transition at its start, so there is no owner for the parameter.
    auto no_join = run(b.p, SetParam{JoinOwner{b.c1}, x, param::AnimatedValue::fixed(param::Value::integer(1))});
    EXPECT_EQ(err<er::NoTransition>(no_join.error())->ref, er::ObjectRef(b.c1));
    auto before = b.p;
    auto missing = run(b.p, ClearParam{e.id, x});
    // The effect exists but has no such parameter, and the error names the effect, as a parameter
    // has no object reference of its own.
    EXPECT_EQ(err<er::NoSuchObject>(missing.error())->ref, er::ObjectRef(e.id));
    EXPECT_EQ(b.p, before);
    auto set = run(b.p, SetParam{e.id, x, param::AnimatedValue::fixed(param::Value::integer(1))});
    ASSERT_TRUE(set);
    // The parameter had no earlier value, so undoing the change clears it instead of setting an
    // old one.
    EXPECT_EQ(set->inverse.kind(), CommandKind::ClearParam);
    EXPECT_EQ(b.v().clips[0].effects.effects()[0].version, b.p.revision + 1);  // V1's clip comes before A1

    ASSERT_TRUE(run(b.p, AddEffect{b.v1, e, 0}));
    auto rm = run(b.p, RemoveEffect{e.id});  // a track's own stack is searched before its clips'
    ASSERT_TRUE(rm) << rm.error().debug();
    EXPECT_TRUE(b.v().effects.empty());
    // Three stacks now share this effect id, so the owner in the inverse is what shows which copy
    // was removed.
    EXPECT_EQ(std::get<TrackId>(rm->inverse.get<AddEffect>()->owner), b.v1);
}

TEST(Project, MarkersSourcesProfile) {
    Basic b;
    // The 77 is a version brought in from outside, which AddMarker must replace with its own
    // stamp.
    model::Marker m{id<te_types::id::MarkerId>(1), t(5), txt("m"), model::MarkerColour::Red, 77};
    auto add = run(b.p, AddMarker{b.s1, m});
    ASSERT_TRUE(add);
    EXPECT_EQ(b.p.sequences[0].markers[0].version, b.p.revision + 1);
    auto missing = run(b.p, SetMarkerText{id<te_types::id::MarkerId>(9), txt("x")});
    EXPECT_EQ(missing.error().display(), "w projekcie nie ma obiektu mrk_01000000000000000000000009");

    auto users = run(b.p, SetSourceOverrides{b.src, {}});
    // Both C1 and C2 play this source, yet the result is one entry.
    EXPECT_EQ(users->invalidation.compute.size(), 1u);
    auto seed = run(b.p, SetSeed{9});
    EXPECT_EQ(seed->invalidation.view.touched.size(), 1u);
    EXPECT_EQ(seed->invalidation.view.touched[0].first, er::ObjectRef::project());

    using te_image::colour::Primaries;
    using te_image::colour::TransferFunction;
    // A reference into the project, so the checks below see its state after each command.
    auto& prof = b.p.profile;
    // The working space starts out equal to the delivery space, and the change of delivery is then
    // expected to carry it along.
    prof.working_space = {prof.delivery.primaries, prof.delivery.transfer};
    auto d = prof.delivery;
    d.primaries = Primaries::Bt2020;
    d.transfer = TransferFunction::Pq;
    auto del = run(b.p, SetProfileDelivery{d});
    EXPECT_EQ(prof.working_space.primaries, Primaries::Bt2020);
    ASSERT_TRUE(run(b.p, del->inverse));
    EXPECT_EQ(prof.working_space.primaries, b.p.profile.delivery.primaries);

    // Setting the same value again is logged too, so 1030 runs go beyond the 1024 records that the
    // log keeps.
    for (int i = 0; i < 1030; ++i) ASSERT_TRUE(run(b.p, SetBlendSpace{te_image::colour::BlendSpace::Linear}));
    EXPECT_EQ(b.p.workspace_log.size(), 1024u);
}

TEST(Analyses, SetAndRemoveByKey) {
    Basic b;
    analysis::AnalysisResult a{b.src, r(0, 10), analysis::AnalysisKind::Loudness, std::nullopt,
                               te_types::content::ContentHash::of(std::vector<std::uint8_t>{1}),
                               analysis::Payload({1, 2, 3})};
    auto set = run(b.p, SetAnalysis{a});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->inverse.kind(), CommandKind::RemoveAnalysis);
    // The source and the kind match but the hash differs, so nothing is found and the stored
    // result stays for the inverse to remove.
    auto other = run(b.p, RemoveAnalysis{b.src, a.kind, te_types::content::ContentHash{}});
    EXPECT_EQ(err<er::NoSuchObject>(other.error())->ref, er::ObjectRef(b.src));
    ASSERT_TRUE(run(b.p, set->inverse));
    EXPECT_TRUE(b.p.analyses.empty());
}

TEST(Batch, RefusedBatchLeavesNoWorkspaceRecords) {
    // Taking back the space changes by their inverses would log two more changes of its own.
    Basic b;
    for (auto blend : {te_image::colour::BlendSpace::Linear, te_image::colour::BlendSpace::Working})
        ASSERT_TRUE(run(b.p, SetBlendSpace{blend}));
    ASSERT_EQ(b.p.workspace_log.size(), 2u);
    const auto before = b.p;
    // Two valid changes of space come before the failing label, so records have been written by
    // the time the batch is refused.
    auto r = run(b.p, Batch{{SetWorkingSpace{{te_image::colour::Primaries::Bt2020, te_image::colour::TransferFunction::Pq}},
                             SetBlendSpace{te_image::colour::BlendSpace::Linear},
                             SetClipLabel{id<ClipId>(99), txt("x")}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(err<er::NoSuchObject>(r.error())->ref, er::ObjectRef(id<ClipId>(99)));
    EXPECT_EQ(b.p.workspace_log.size(), 2u);
    // The comparison includes the records themselves and not just their number, so the older two
    // must also be unchanged.
    EXPECT_EQ(b.p, before);
}
