/*
 * Checks how timeline clips, tracks, titles, compositions, markers and transcript edits are read
 * from JSON and written back, and how copies of the timeline state, interface notes and engine
 * time values behave. Most cases parse a literal, compare the record or its written form with
 * expected JSON, then read that form back to show what survives. Malformed input is judged by the
 * path its DecodeError carries, not by the message. The cases build their own values, except that
 * registered engine effects are shared by the whole process, so the case that installs a catalog
 * clears it before and after.
 */
#include <gtest/gtest.h>

#include "bloc/editor/engine_effects.hpp"
#include "bloc/editor/timeline/interface_state.hpp"
#include "bloc/editor/timeline/timeline_state.hpp"
#include "bloc/editor/transcript_records.hpp"
#include "service/engine/catalog.hpp"
#include "service/engine/effect_view.hpp"
#include "service/engine/model.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using talvo::json::DecodeError;
using talvo::json::Json;

namespace {

// Holds just the five members a clip cannot be read without; leaving out any one of them fails, as
// BadClipsFailWithTheirPath shows. It spans 1 s to 3 s, which the contains() checks rely on.
const char* kMinimalClip = R"({"id": "c1", "trackId": "v1", "label": "A", "start": 1, "duration": 2})";

// Runs read on the parsed text and compares the path of the DecodeError it throws. Any other
// exception type is not caught here and fails the test through gtest itself.
template <class F>
void expectDecodeError(const char* text, const char* path, F read) {
    try {
        read(Json::parse(text));
        // Reached only when read returned normally. The failure is not fatal, so a table of rows
        // goes on to the next one, and the text tells which row it was.
        ADD_FAILURE() << "read: " << text;
    } catch (const DecodeError& e) {
        EXPECT_EQ(e.path(), path) << text << ": " << e.what();
    }
}

}  // namespace

TEST(ClipJson, MinimalClipReadsWithDefaultsAndWritesOnlyWhatIsNeeded) {
    TimelineClip c = TimelineClip::fromJson(Json::parse(kMinimalClip));
    EXPECT_FALSE(c.path);
    EXPECT_EQ(c.gain, 1);
    EXPECT_EQ(c.eqMidFreq, 1000);
    EXPECT_TRUE(c.enabled);
    // Compares the whole object, so a surplus member fails as well as a missing one. sourceStart,
    // effects, gain and transition are written even at their defaults, while enabled and the
    // equaliser's 1000 are left out.
    EXPECT_EQ(c.toJson(), Json::parse(R"({"id": "c1", "trackId": "v1", "label": "A", "start": 1, "duration": 2,
        "sourceStart": 0, "effects": [], "gain": 1, "transition": "dissolve"})"));
}

TEST(ClipJson, FullClipRoundTripsWithColourLabelLast) {
    TimelineClip c = TimelineClip::fromJson(Json::parse(kMinimalClip));
    // Assigned first but expected last in the JSON: the member order comes from toJson, not from
    // the order of these lines. A field that is written only away from its default needs another
    // value here, or the round trip does not exercise it.
    c.colorLabel = 0xFF42A5F5;
    c.path = "/m/a.mp4";
    c.generatorId = "generator_1";
    c.sourceStart = 0.5;
    c.transition = ClipTransitionType::wipeDiagTR;
    c.transitionSoftness = 0.25;
    c.title = TitleSpec{.text = "Hi", .shadow = true, .items = {TitleItem{.type = TitleItemType::image, .imagePath = "/p.png"}}};
    c.speed = -2;
    c.speedRamp = {{0, 1}, {1, 3}};
    c.freezeAt = 1.5;
    c.preservePitch = true;
    c.enabled = false;
    c.groupId = "grp_1";
    c.markers = {ClipMarker{0.5, MarkerCategory::todo, "check"}, ClipMarker{1.0, MarkerCategory::general, ""}};
    c.pan = -0.5;
    c.eqLow = 3;
    c.gainEnv = {{0, 1}, {10, 0.5}};
    c.panEnv = {{0, 0}};
    c.eqEnv.set("mid", {{0, -3}, {5, 3}});
    c.eqHighFreq = 5000;
    c.reverb = 20;
    c.compRatio = 4;
    c.compThreshold = -20;
    Json j = c.toJson();
    // This works only because Json keeps members in the order they were added; sorted keys would
    // put colorLabel ahead of most others.
    EXPECT_EQ(std::prev(j.end()).key(), "colorLabel");
    // The second marker has an empty label, which is left out and reads back as empty, so the
    // equality below still holds.
    EXPECT_FALSE(j["markers"][1].contains("label"));
    EXPECT_EQ(TimelineClip::fromJson(j), c);
}

TEST(ClipJson, FieldsNeverWrittenAreLost) {
    TimelineClip c = TimelineClip::fromJson(Json::parse(kMinimalClip));
    // Differs from c only in fields toJson leaves out, so reading the written form must give c
    // again. A field that starts being written would make this comparison fail.
    TimelineClip mirrored = c;
    mirrored.transitionUnderneath = true;
    mirrored.transitionOut = true;
    mirrored.transitionLength = 1;
    mirrored.transitionInvert = true;
    mirrored.soundEffectIds.set("talvo.audio.eq", "effect_1");
    EXPECT_EQ(TimelineClip::fromJson(mirrored.toJson()), c);
    // A threshold without compression is not kept.
    TimelineClip t = c.copyWith({.compThreshold = -20});
    // The full clip above has a ratio of 4 beside its threshold of -20 and keeps both; here the
    // ratio was never set, so the threshold goes and reads back as 0.
    EXPECT_FALSE(t.toJson().contains("compThreshold"));
    EXPECT_EQ(TimelineClip::fromJson(t.toJson()).compThreshold, 0);
    EXPECT_FALSE(c.copyWith({.gain = 1}).toJson().contains("transitionSoftness"));
}

// A document read before the engine's effects were registered holds them as unregistered; once
// they are, the same clips read them as effects, in their places, and the rest stays opaque.
TEST(ClipJson, EffectsReadBeforeTheirDefinitionsAreTakenUpOnceRegistered) {
    // Clears whatever effects an earlier test may have registered, so that both fx.gone and
    // fx.grey are unknown when the clip is read.
    installEngineEffects(talvo::service::engine::EngineCatalog{});
    const auto clip = TimelineClip::fromJson(Json::parse(R"({"id": "c1", "trackId": "v1", "label": "A", "start": 1,
        "duration": 2, "effects": [{"def": "fx.gone", "on": true, "p": {}}, {"def": "fx.grey", "on": false, "p": {}}]})"));
    ASSERT_EQ(clip.opaqueEffects.size(), 2u);
    // The second clip has no effects at all. It is there to show that a clip with nothing to take
    // up is handed on as the same object.
    const auto clips = makeList<TimelineClip>({share(clip), share(TimelineClip::fromJson(Json::parse(kMinimalClip)))});
    EXPECT_EQ(withRegisteredEffects(clips), clips);  // nothing to take up: the same list

    // Registers fx.grey alone, so one of the two opaque effects can be taken up and fx.gone must
    // stay opaque.
    installEngineEffects(talvo::service::engine::EngineCatalog::fromJson(Json::parse(R"({"effects": [{"id": "fx.grey", "params": []}]})")));
    const auto taken = withRegisteredEffects(clips);
    ASSERT_NE(taken, clips);
    const auto& c = *(*taken)[0];
    ASSERT_EQ(c.effects.size(), 1u);
    EXPECT_EQ(c.effects[0].defId, "fx.grey");
    EXPECT_FALSE(c.effects[0].enabled);
    ASSERT_EQ(c.opaqueEffects.size(), 1u);
    // The index is the place in the original array. fx.gone was entry 0 and fx.grey entry 1, so
    // writing puts the opaque one back at 0 and the taken-up effect after it, which the next line
    // checks.
    EXPECT_EQ(c.opaqueEffects[0].index, 0u);
    EXPECT_EQ(c.toJson()["effects"], clip.toJson()["effects"]);
    EXPECT_EQ((*taken)[1], (*clips)[1]);
    // Leaves the shared registration empty for the tests that run after this one.
    installEngineEffects(talvo::service::engine::EngineCatalog{});
}

// Members a newer editor wrote are kept as they came and written back; a path's bytes are the
// path's, never kept apart from it.
TEST(ClipJson, MembersThisVersionDoesNotReadAreWrittenBackAsRead) {
    // The path holds the replacement character where the file name has a byte that is not valid
    // UTF-8; pathBytes carries the real name with that byte percent-encoded as %E9.
    const auto doc = Json::parse(R"({"id": "c1", "trackId": "v1", "label": "A", "start": 1, "duration": 2,
        "stabiliser": {"mode": "tripod", "crop": [0.1, 2]}, "rating": 5,
        "path": "/m/caf\ufffd.mov", "pathBytes": "/m/caf%E9.mov"})");
    const auto c = TimelineClip::fromJson(doc);
    // The decoded bytes win over the readable path, so the name can still open the file on disk.
    EXPECT_EQ(c.path.value_or(""), "/m/caf\xE9.mov");
    // pathBytes is not among the unread members: it has been read into path, and keeping it too
    // would leave a stale copy once the path changes.
    EXPECT_EQ(c.unread, Json::parse(R"({"stabiliser": {"mode": "tripod", "crop": [0.1, 2]}, "rating": 5})"));
    // Goes through copyWith on purpose: an ordinary edit must carry the unread members along, not
    // just a plain read and write.
    const auto written = c.copyWith({.start = 3}).toJson();
    EXPECT_EQ(written.at("stabiliser"), doc.at("stabiliser"));
    EXPECT_EQ(written.at("rating"), 5);
    EXPECT_EQ(written.at("start"), 3);
    // A clip with nothing unread holds a null Json, not an empty object.
    EXPECT_EQ(TimelineClip::fromJson(Json::parse(kMinimalClip)).unread, Json());
}

// Each call passes a new value together with the matching clear flag; the flag decides, and the
// value is dropped.
TEST(ClipJson, CopyWithClearFlagsWin) {
    TimelineClip c = TimelineClip::fromJson(Json::parse(kMinimalClip));
    c.groupId = "g";
    c.colorLabel = 1;
    c.freezeAt = 2;
    EXPECT_TRUE(c.copyWith({.speedRamp = Points{{0, 2}, {1, 1}}, .clearSpeedRamp = true}).speedRamp.empty());
    EXPECT_FALSE(c.copyWith({.groupId = "h", .clearGroup = true}).groupId);
    EXPECT_FALSE(c.copyWith({.colorLabel = 2, .clearColorLabel = true}).colorLabel);
    EXPECT_FALSE(c.copyWith({.freezeAt = 3, .clearFreeze = true}).freezeAt);
    // Numbers that are not finite are ignored by copyWith, so start stays 1 and duration stays 2.
    EXPECT_EQ(c.copyWith({.start = NAN, .duration = INFINITY}), c);
    // The span is half open: a clip from 1 for 2 s holds 1 but not 3, so of two clips meeting at 3
    // just the later one holds that time.
    EXPECT_TRUE(c.contains(1));
    EXPECT_FALSE(c.contains(3));
}

TEST(ClipJson, BadClipsFailWithTheirPath) {
    auto read = [](const Json& j) { TimelineClip::fromJson(j); };
    expectDecodeError(R"({"trackId": "v1", "label": "A", "start": 1, "duration": 2})", "$.id", read);
    expectDecodeError(R"({"id": "c", "label": "A", "start": 1, "duration": 2})", "$.trackId", read);
    expectDecodeError(R"({"id": "c", "trackId": "v1", "start": 1, "duration": 2})", "$.label", read);
    expectDecodeError(R"({"id": "c", "trackId": "v1", "label": "A", "duration": 2})", "$.start", read);
    expectDecodeError(R"({"id": "c", "trackId": "v1", "label": "A", "start": 1})", "$.duration", read);
    // A number in quotes is not converted; it fails like a missing member, with the same path.
    expectDecodeError(R"({"id": "c", "trackId": "v1", "label": "A", "start": "1", "duration": 2})", "$.start", read);
    // Ends in a comma and leaves the object open. Each row supplies one more member and the
    // closing brace.
    const std::string base = R"({"id": "c", "trackId": "v1", "label": "A", "start": 1, "duration": 2, )";
    struct Row {
        std::string extra;
        const char* path;
    };
    // Paths go as deep as the fault: the "x" in [[0, "x"]] is blamed as [0][1], but a point with
    // one number is blamed as the point, [0]. In eqEnv.low the 5 is the second entry, hence
    // low[1]. 4294967296 is 2 to the power 32, the first value too large for a 32-bit colour.
    const Row rows[] = {
        {R"("speedRamp": 1})", "$.speedRamp"},
        {R"("gainEnv": [[0, "x"]]})", "$.gainEnv[0][1]"},
        {R"("panEnv": [[0]]})", "$.panEnv[0]"},
        {R"("eqEnv": []})", "$.eqEnv"},
        {R"("eqEnv": {"low": [[0, 1], 5]}})", "$.eqEnv.low[1]"},
        {R"("markers": [1]})", "$.markers[0]"},
        {R"("markers": [{"cat": "scene"}]})", "$.markers[0].pos"},
        {R"("colorLabel": 4294967296})", "$.colorLabel"},
        {R"("gain": true})", "$.gain"},
        {R"("enabled": 0})", "$.enabled"},
        {R"("effects": [{"def": 5}]})", "$.effects[0].def"},
        {R"("title": {"fontSize": "big"}})", "$.title.fontSize"},
        {R"("title": {"items": [{"z": "top"}]}})", "$.title.items[0].z"},
    };
    for (const auto& r : rows) expectDecodeError((base + r.extra).c_str(), r.path, read);
    // A number beyond the double range never enters a record.
    Json huge = Json::parse(kMinimalClip);
    // JSON text has no way to write infinity, so the value is put into the parsed object instead.
    huge["gain"] = INFINITY;
    try {
        TimelineClip::fromJson(huge);
        ADD_FAILURE();
    } catch (const DecodeError& e) {
        EXPECT_EQ(e.path(), "$.gain");
    }
    // Effects and titles of another type are left out rather than failing.
    TimelineClip c = TimelineClip::fromJson(Json::parse(base + R"("effects": 3, "title": "x"})"));
    EXPECT_TRUE(c.effects.empty());
    EXPECT_FALSE(c.title);
}

// An unknown name falls back to a default where a value of the wrong type in other members fails.
// Names match by exact case, so "Scene" becomes general while "scene" is found.
TEST(ClipJson, EnumerationsFallBack) {
    const std::string base = R"({"id": "c", "trackId": "v1", "label": "A", "start": 1, "duration": 2, )";
    EXPECT_EQ(TimelineClip::fromJson(Json::parse(base + R"("transition": "spin"})")).transition,
              ClipTransitionType::dissolve);
    EXPECT_EQ(ClipMarker::fromJson(Json::parse(R"({"pos": 1, "cat": "scene"})")).category, MarkerCategory::scene);
    EXPECT_EQ(ClipMarker::fromJson(Json::parse(R"({"pos": 1, "cat": "Scene"})")).category, MarkerCategory::general);
    EXPECT_EQ(ClipMarker::fromJson(Json::parse(R"({"pos": 1})")).category, MarkerCategory::general);
    EXPECT_EQ(markerCategoryFromName(std::nullopt), MarkerCategory::general);
    EXPECT_EQ(TitleSpec::fromJson(Json::parse(R"({"align": "middle"})")).align, TitleAlign::center);
    EXPECT_EQ(TitleItem::fromJson(Json::parse(R"({"type": "star"})")).type, TitleItemType::rect);
}

TEST(TitleJson, SwitchedColoursAndItemDefaults) {
    TitleSpec t;
    // Both colours are set while shadow and gradient stay off. The written title leaves them out,
    // and reading gives the default colours instead of these.
    t.shadowColor = 0x11223344;
    t.gradientColor = 0x55667788;
    Json j = t.toJson();
    // Colours are written as plain unsigned decimals: 4294967295 is 0xFFFFFFFF and 4278190080 is
    // 0xFF000000.
    EXPECT_EQ(j, Json::parse(R"({"text": "", "fontSize": 80, "color": 4294967295, "outlineColor": 4278190080,
        "outline": 2, "align": "center", "bold": false})"));
    TitleSpec back = TitleSpec::fromJson(j);
    EXPECT_EQ(back.shadowColor, 0x96000000u);
    EXPECT_EQ(back.gradientColor, 0xFF000000u);
    // An empty object is a valid item, so no member of it is required.
    TitleItem item = TitleItem::fromJson(Json::object());
    EXPECT_EQ(item.z, -1);
    EXPECT_EQ(item.w, 400);
    EXPECT_EQ(item.h, 200);
    // 3355443200 is 0xC8000000, the default item colour.
    EXPECT_EQ(item.toJson(), Json::parse(R"({"type": "rect", "x": 0, "y": 0, "w": 400, "h": 200, "color": 3355443200, "z": -1})"));
    TitleItem moved = item.copyWith({.x = 5, .z = 1});
    EXPECT_EQ(TitleItem::fromJson(moved.toJson()), moved);
}

TEST(CompositionJson, ReadWriteAndFallbacks) {
    TimelineComposition c = TimelineComposition::fromJson(Json::parse(R"({"id": "x", "trackId": "v2", "start": 1, "duration": 0.5})"));
    EXPECT_EQ(c.type, ClipTransitionType::dissolve);
    EXPECT_EQ(c.toJson(), Json::parse(R"({"id": "x", "trackId": "v2", "start": 1, "duration": 0.5, "type": "dissolve"})"));
    // Sets the optional members that the minimal composition above leaves out of its JSON, so that
    // the round trip covers them as well.
    TimelineComposition d = c.copyWith({.type = ClipTransitionType::barnV, .softness = 0.4, .reverse = true, .inverted = true});
    EXPECT_EQ(TimelineComposition::fromJson(d.toJson()), d);
    EXPECT_EQ(TimelineComposition::fromJson(Json::parse(R"({"id": "x", "trackId": "v2", "start": 1, "duration": 1, "type": "nope"})")).type,
              ClipTransitionType::dissolve);
    // Half open like a clip: from 1 for 0.5 s it holds 1 but no longer 1.5.
    EXPECT_TRUE(c.contains(1));
    EXPECT_FALSE(c.contains(1.5));
    auto read = [](const Json& j) { TimelineComposition::fromJson(j); };
    expectDecodeError(R"({"trackId": "v2", "start": 1, "duration": 1})", "$.id", read);
    expectDecodeError(R"({"id": "x", "start": 1, "duration": 1})", "$.trackId", read);
    expectDecodeError(R"({"id": "x", "trackId": "v2", "duration": 1})", "$.start", read);
    expectDecodeError(R"({"id": "x", "trackId": "v2", "start": 1})", "$.duration", read);
    EXPECT_EQ(family(ClipTransitionType::barnH), TransitionFamily::barnDoor);
    EXPECT_EQ(family(ClipTransitionType::irisDiamond), TransitionFamily::iris);
}

TEST(TrackJson, ReadWriteAndErrors) {
    TimelineTrack t = TimelineTrack::fromJson(Json::parse(R"({"id": "t", "label": "T"})"));
    EXPECT_EQ(t.kind, TrackKind::video);
    EXPECT_EQ(t.toJson(), Json::parse(R"({"id": "t", "label": "T", "kind": "video", "muted": false, "hidden": false,
        "locked": false, "volume": 1, "soloed": false, "compositeMode": "normal"})"));
    // Blend mode names match by exact case too: "ColorBurn" falls back to normal, "colorBurn" is
    // found.
    EXPECT_EQ(TimelineTrack::fromJson(Json::parse(R"({"id": "t", "label": "T", "compositeMode": "ColorBurn"})")).compositeMode,
              BlendMode::normal);
    EXPECT_EQ(TimelineTrack::fromJson(Json::parse(R"({"id": "t", "label": "T", "compositeMode": "colorBurn"})")).compositeMode,
              BlendMode::colorBurn);
    TimelineTrack full = t.copyWith({.muted = true, .volume = 0.5, .pan = 0.3, .eqMidQ = 2, .volEnv = Points{{0, 1}},
                                     .compositeMode = BlendMode::luminosity});
    full.eqEnv.set("high", {{1, 2}});
    full.kind = TrackKind::subtitle;
    EXPECT_EQ(TimelineTrack::fromJson(full.toJson()), full);
    // A band without a curve gives an empty one, so callers need not check first whether the band
    // exists.
    EXPECT_EQ(full.eqEnvFor("high").size(), 1u);
    EXPECT_TRUE(full.eqEnvFor("low").empty());
    auto read = [](const Json& j) { TimelineTrack::fromJson(j); };
    expectDecodeError(R"({"label": "T"})", "$.id", read);
    expectDecodeError(R"({"id": "t"})", "$.label", read);
    expectDecodeError(R"({"id": "t", "label": "T", "muted": "yes"})", "$.muted", read);
    expectDecodeError(R"({"id": "t", "label": "T", "eqEnv": 1})", "$.eqEnv", read);
    expectDecodeError(R"({"id": "t", "label": "T", "volEnv": [["a", 1]]})", "$.volEnv[0][0]", read);
}

TEST(MarkerJson, GuidesAndRanges) {
    EXPECT_EQ(Guide::fromJson(Json::parse(R"({"position": 2})")).label, "");
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((Guide{2, "x"}).toJson(), Json::parse(R"({"position": 2, "label": "x"})"));
    RangeMarker r = RangeMarker::fromJson(Json::parse(R"({"start": 1, "end": 2})"));
    EXPECT_EQ(r.kind, "highlight");
    EXPECT_EQ(r.label, "");
    EXPECT_EQ(r.toJson(), Json::parse(R"({"start": 1, "end": 2, "label": "", "kind": "highlight"})"));
    EXPECT_THROW(Guide::fromJson(Json::parse(R"({"position": "2"})")), DecodeError);
    EXPECT_THROW(RangeMarker::fromJson(Json::parse(R"({"start": 1})")), DecodeError);
}

TEST(TranscriptEditJson, RoundTrip) {
    // Only the id is needed to read an edit; the source path falls back to an empty string.
    TranscriptEdit e = TranscriptEdit::fromJson(Json::parse(R"({"id": "tcut_3", "srcStart": 3})"));
    EXPECT_EQ(e.srcStart, 3.0);
    EXPECT_EQ(e.sourcePath, "");
    EXPECT_FALSE(e.toJson().contains("removed"));
    // The clips taken out by a cut are stored whole inside the edit, so a restore can rebuild them
    // from a saved document.
    e.removed.push_back(TimelineClip::fromJson(Json::parse(kMinimalClip)));
    EXPECT_EQ(TranscriptEdit::fromJson(e.toJson()).removed, e.removed);
    EXPECT_THROW(TranscriptEdit::fromJson(Json::parse(R"({"text": "x"})")), DecodeError);
}

TEST(TimelineState, CopyRules) {
    TimelineState s;
    s.selectedTransitionClipId = "c1";
    // Picking a clip drops the selected transition, while a change that does not touch the
    // selection, like the zone below, keeps it.
    EXPECT_FALSE(s.copyWith({.selectedId = "c2"}).selectedTransitionClipId);
    EXPECT_EQ(s.copyWith({.zoneIn = 3}).selectedTransitionClipId, "c1");
    // Clearing the clip selection and naming a transition in one call must end with the transition
    // selected, so the clearing may not reach the new value.
    TimelineState picked = s.copyWith({.selectedId = "a", .selectedIds = makeSelection({"a"})})
                               .copyWith({.selectedTransitionClipId = "c9", .clearSelection = true});
    EXPECT_EQ(picked.selectedTransitionClipId, "c9");
    EXPECT_FALSE(picked.selectedId);
    EXPECT_TRUE(picked.selectedIds->empty());
    EXPECT_FALSE(s.copyWith({.selectedTransitionClipId = "c9", .clearTransitionSelection = true}).selectedTransitionClipId);
    EXPECT_FALSE(s.copyWith({.activeTrackId = "v1", .clearActiveTrack = true}).activeTrackId);
    EXPECT_FALSE(s.copyWith({.zoneIn = 1, .clearZoneIn = true}).zoneIn);
    EXPECT_FALSE(s.copyWith({.zoneOut = 1, .clearZoneOut = true}).zoneOut);
    EXPECT_FALSE(s.copyWith({.zoneIn = NAN}).zoneIn);
    TimelineState one = s.copyWith({.selectedIds = makeSelection({"x", "y"})});
    // Naming a main clip on its own leaves the multiple selection as it was; replacing the set
    // takes selectedIds as well.
    EXPECT_FALSE(one.copyWith({.selectedId = "x"}).selectedIds->empty());
    EXPECT_EQ(one.copyWith({.selectedId = "x"}).selectedIds, one.selectedIds);
    // An unknown track counts as unlocked instead of failing.
    EXPECT_FALSE(s.isLocked("nope"));
    EXPECT_FALSE(s.subtitlesHidden());
    EXPECT_EQ(s.tracks->size(), 4u);
    EXPECT_EQ((*s.tracks)[0]->id, "v2");
    EXPECT_EQ((*s.tracks)[3]->kind, TrackKind::audio);
}

TEST(InterfaceState, NotesAndGroups) {
    InterfaceState notes;
    notes.set("a", ClipInterfaceState{.group = "g"});
    notes.set("b", ClipInterfaceState{.group = "g", .colour = "red"});
    notes.set("c", ClipInterfaceState{.enabled = false});
    EXPECT_EQ(notes.length(), 3u);
    // Groups exist only as equal names on the notes; asking for one member gives everyone with
    // that name, itself included.
    EXPECT_EQ(notes.group("b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(notes.group("c").empty());
    // Setting a default note removes the entry, so the count falls from 3 to 2 and the map holds
    // only clips that differ from the default.
    notes.set("c", ClipInterfaceState{});
    EXPECT_EQ(notes.length(), 2u);
    EXPECT_TRUE(notes.of("zz").isDefault());
    // "a" held nothing but its group, so without it the note is default and goes; "b" still has
    // its colour and stays.
    notes.ungroup({"a"});
    EXPECT_EQ(notes.length(), 1u);
    // Clips without a note get one here, which is how x and y appear; retain then keeps x alone.
    notes.regroup({"x", "y"}, "h");
    EXPECT_EQ(notes.group("x"), (std::vector<std::string>{"x", "y"}));
    notes.retain({"x"});
    EXPECT_EQ(notes.length(), 1u);
    // Colour takes no part in the equality of pins. The hash must leave it out too, or equal pins
    // could land in different buckets of a hashed container.
    EXPECT_EQ((ClipPin{1, "t", "blue"}), (ClipPin{1, "t", "red"}));
    EXPECT_EQ(ClipPinHash{}(ClipPin{1, "t", "blue"}), ClipPinHash{}(ClipPin{1, "t", "red"}));
    ClipInterfaceState off{.enabled = false, .pins = {ClipPin{1, "t"}}};
    EXPECT_EQ(off.toJson(),
              Json::parse(R"({"enabled": false, "pins": [{"at": 1, "text": "t", "colour": "blue"}]})"));
}

// A note holds what the engine's reading of an effect lacks or holds otherwise; keys only where the
// engine holds the same frames and values, so a curve the engine changed stays the engine's.
TEST(InterfaceState, AnEffectNoteHoldsWhatTheEngineGivesBackOtherwise) {
    // The three curves share frames 0 and 20. plain has the values of handles without its extra
    // numbers, while moved ends on 0.5 instead of 0.8.
    const Keyframes handles({Keyframe{0, 0.2, KeyInterp::bezier, 4, 0.1, 0, 0}, Keyframe{20, 0.8}});
    const Keyframes plain({Keyframe{0, 0.2, KeyInterp::bezier}, Keyframe{20, 0.8}});
    const Keyframes moved({Keyframe{0, 0.2, KeyInterp::bezier}, Keyframe{20, 0.5}});
    // Stands for what the editor asked for; each case's held is what the engine gave back for it.
    ClipEffectInstance made{.defId = "fx"};
    made.params.set("amount", handles);
    made.colors.set("tint", 0xFF102030);
    made.files.set("look", "warm");
    made.curves.set("master", {{0, 0}, {0.5, 0.6}, {1, 1}});
    struct Case {
        const char* what;
        ClipEffectInstance held;
        std::vector<std::string> noted;  // params, colours, files, curves by name
    };
    ClipEffectInstance all = made;
    ClipEffectInstance handlesLost = made;
    handlesLost.params.set("amount", plain);
    ClipEffectInstance keysChanged = made;
    keysChanged.params.set("amount", moved);
    ClipEffectInstance nothing{.defId = "fx"};
    ClipEffectInstance otherColour = made;
    otherColour.colors.set("tint", 0xFF000000);
    const std::vector<Case> cases = {
        {"given back whole", all, {}},
        {"handles read back as none", handlesLost, {"amount"}},
        {"keys the engine changed", keysChanged, {}},
        {"nothing taken", nothing, {"amount", "tint", "look", "master"}},
        {"a colour held otherwise", otherColour, {"tint"}},
    };
    for (const auto& c : cases) {
        const EffectNote n = effectNoteOf(made, c.held);
        // Collected in the order params, colours, files, curves, which the expected lists must
        // follow because vectors compare by position.
        std::vector<std::string> noted;
        for (const auto& [k, _] : n.params) noted.push_back(k);
        for (const auto& [k, _] : n.colors) noted.push_back(k);
        for (const auto& [k, _] : n.files) noted.push_back(k);
        for (const auto& [k, _] : n.curves) noted.push_back(k);
        EXPECT_EQ(noted, c.noted) << c.what;
        // Laying the note over the engine's version must give back what the editor made. The
        // exception is the changed curve, where 0.5 at frame 20 stands and nothing is noted.
        const ClipEffectInstance shown = withNote(c.held, n);
        if (std::string(c.what) == "keys the engine changed") EXPECT_EQ(*shown.params.find("amount"), moved) << c.what;
        else EXPECT_EQ(shown, made) << c.what;
    }
    // A note left from before the engine changed its keys puts only what still fits.
    EffectNote stale;
    stale.params.set("amount", handles);
    // The note has 0.8 at frame 20 and the engine 0.5, so the noted curve no longer fits and is
    // passed over.
    EXPECT_EQ(*withNote(keysChanged, stale).params.find("amount"), moved);
    ClipInterfaceState notes;
    notes.effects.set("eff_1", stale);
    // A note with effects alone is not default, otherwise InterfaceState would drop it.
    EXPECT_FALSE(notes.isDefault());
    EXPECT_TRUE(notes.toJson()["effects"]["eff_1"].contains("p"));
}

TEST(JsonEntry, DepthAndSyntaxAreChecked) {
    // 64 levels of nesting are the most that parse accepts; one more is refused even though the
    // syntax is valid.
    EXPECT_NO_THROW(talvo::json::parse(std::string(64, '[') + std::string(64, ']')));
    EXPECT_THROW(talvo::json::parse(std::string(65, '[') + std::string(65, ']')), DecodeError);
    // Brackets inside a string are not nesting, and the escaped quote before the end does not
    // close the string.
    EXPECT_NO_THROW(talvo::json::parse(R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\""])"));
    EXPECT_THROW(talvo::json::parse("{"), DecodeError);
    EXPECT_EQ(talvo::json::finite(NAN), Json(0.0));
}

TEST(EngineValues, TimesAndGrids) {
    using namespace talvo::service::engine;
    EXPECT_EQ(timeOf(Json::parse(R"({"ticks": 48, "rate": "30000/1001"})")), (RationalTime{48, 30000, 1001}));
    // A missing rate counts as 1/1, a bare number as that rate over 1, and a value that is not an
    // object gives time zero.
    EXPECT_EQ(timeOf(Json::parse(R"({"ticks": 48})")), (RationalTime{48, 1, 1}));
    EXPECT_EQ(timeOf(Json::parse(R"({"ticks": 48, "rate": 24})")), (RationalTime{48, 24, 1}));
    EXPECT_EQ(timeOf(Json::parse("[1]")), (RationalTime{0, 1, 1}));
    // A denominator of 1 is left out of the written rate; the dumped text also fixes the order of
    // the members.
    EXPECT_EQ(timeJson({24, 25, 1}).dump(), R"({"ticks":24,"rate":"25"})");
    EXPECT_EQ(timeJson({1, 30000, 1001}).dump(), R"({"ticks":1,"rate":"30000/1001"})");
    EXPECT_EQ(TimeGrid::fromProfile(Json::parse(R"({"frame_rate": "30000/1001"})")), (TimeGrid{30000, 1001}));
    // A zero denominator would divide by zero later, so the default grid is used, as for a missing
    // rate.
    EXPECT_EQ(TimeGrid::fromProfile(Json::parse(R"({"frame_rate": "25/0"})")), TimeGrid{});
    EXPECT_EQ(TimeGrid::fromProfile(Json::object()), TimeGrid{});
    EXPECT_EQ(TimeGrid::fromProfile(Json::parse(R"({"frame_rate": 50})")), (TimeGrid{50, 1}));
    // The default grid has 25 frames a second: 0.99 s is frame 24.75 and is cut down to 24, while
    // 0.98 s is frame 24.5 and rounds to 25.
    EXPECT_EQ(TimeGrid{}.frameAt(0.99), 24);
    EXPECT_EQ(TimeGrid{}.frameAt(0.98, Rounding::nearest), 25);
    EXPECT_EQ(TimeGrid{}.frameAt(NAN), 0);
    EXPECT_EQ((RationalTime{50, 25, 1}).toString(), "50\u00d71/25");
    // Seconds are ticks times the denominator over the numerator: 50 x 1 / 25 = 2.
    EXPECT_EQ((RationalTime{50, 25, 1}).seconds(), 2);
    auto cat = EngineCatalog::fromJson(Json::parse(R"({"effects": [], "blends": [{"id": "normal"}, {"id": "add"}]})"));
    EXPECT_EQ(cat.blends.size(), 2u);
    // A catalog that is not an object reads as empty, but a broken entry inside a proper one
    // fails, as the next two lines show.
    EXPECT_TRUE(EngineCatalog::fromJson(Json("x")).effects.empty());
    EXPECT_THROW(EngineCatalog::fromJson(Json::parse(R"({"effects": [1]})")), DecodeError);
    EXPECT_THROW(EngineCatalog::fromJson(Json::parse(R"({"effects": [{"params": []}]})")), DecodeError);
    EffectView v(Json::parse(R"({"params": [{"name": "a", "value": {"static": 1}}], "enabled": false})"));
    // Gives the stored value object as it is, without unwrapping "static"; an unknown name gives
    // nothing.
    EXPECT_EQ(v.value("a"), Json::parse(R"({"static": 1})"));
    EXPECT_FALSE(v.value("b"));
    EXPECT_FALSE(v.enabled());
    EXPECT_THROW(EffectView(Json::parse(R"({"params": [1]})")).params(), DecodeError);
}
