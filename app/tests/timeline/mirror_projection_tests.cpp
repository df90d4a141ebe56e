// The timeline state read back from described engine sequences.
#include <gtest/gtest.h>

#include "bloc/editor/timeline/mirror_projection.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using talvo::json::Json;

namespace {

// Twenty-five ticks make one second, so a start of 250 is read back as 10 seconds.
Json t(std::int64_t ticks) { return {{"ticks", ticks}, {"rate", "25"}}; }
Json range(std::int64_t start, std::int64_t length) { return {{"start", t(start)}, {"duration", t(length)}}; }
// A parameter value is either "static", as built here, or a "curve" of timed points, which some
// tests write out by hand.
Json scalar(double v) { return {{"static", {{"scalar", v}}}}; }

// The label is empty and the source is the one the overview below describes, so a clip takes its
// label and path from there unless extra says otherwise.
Json clip(std::string id, std::int64_t start, std::int64_t length, Json extra = Json::object()) {
    Json c = {{"id", id}, {"label", ""}, {"source", {{"source", "src_1"}}}, {"timeline", range(start, length)},
              {"source_range", range(0, length)}, {"effects", Json::array()}};
    // An extra key replaces the whole default value under that name; nothing is merged into it.
    // The same holds for track below.
    for (auto& [k, v] : extra.items()) c[k] = v;
    return c;
}

// The name repeats the id, so a projected track without further settings carries its id as its
// label.
Json track(std::string id, std::string kind, Json clips = Json::array(), Json extra = Json::object()) {
    Json tr = {{"id", id}, {"name", id}, {"kind", kind}, {"clips", std::move(clips)}};
    for (auto& [k, v] : extra.items()) tr[k] = v;
    return tr;
}

// Holds what a projection reads. A test changes these members and calls run, which builds its
// input anew, so one Projection can serve several runs with different sequences or previous
// states.
struct Projection {
    Json sequence = {{"id", "seq"}, {"tracks", Json::array()}, {"markers", Json::array()}};
    // One source whose file is given relative to the root "m0". The path becomes complete when run
    // says where that root lies.
    Json overview = {{"sources", Json::array({{{"id", "src_1"}, {"label", "Take"},
                                               {"parts", Json::array({{{"path", "take.mov"}, {"root", "m0"}}})}}})},
                     {"generators", Json::array()}};
    talvo::service::engine::EngineCatalog catalogue;
    InterfaceState notes;
    TimelineState previous;

    // The input takes plain pointers to the members, so it must not outlive this object; it is
    // used up within the call.
    TimelineState run() const {
        ProjectionInput in;
        in.canUndo = true;
        in.catalogue = &catalogue;
        in.previous = &previous;
        in.notes = &notes;
        in.overview = &overview;
        // Joined with the source's part this gives "/media/take.mov".
        in.places = {{"m0", "/media"}};
        in.sequence = {&sequence, nullptr};
        return projectTimeline(in);
    }
};

}  // namespace

TEST(MirrorProjection, TracksComeTopFirstWithTheirFlagsAndBlends) {
    Projection p;
    // The sequence lists its tracks from the bottom up, and the projection turns them round: a1,
    // v1, v2, s1 comes back as s1, v2, v1, a1.
    p.sequence["tracks"] = Json::array({track("a1", "audio", Json::array(), {{"muted", true}}),
                                        track("v1", "video", Json::array(), {{"muted", true}, {"blend", "hard_light"}}),
                                        track("v2", "video", Json::array(), {{"locked", true}, {"blend", "burn"}}),
                                        track("s1", "subtitle")});
    const auto s = p.run();
    // Fatal on purpose, since the loop below reads four tracks by index.
    ASSERT_EQ(s.tracks->size(), 4u);
    // Muting a video track also hides it, as v1 shows, while the muted audio track a1 is not
    // hidden. Tracks without a blend get the normal one.
    struct Row {
        std::string id;
        TrackKind kind;
        bool muted, hidden, locked;
        BlendMode blend;
    } rows[] = {{"s1", TrackKind::subtitle, false, false, false, BlendMode::normal},
                {"v2", TrackKind::video, false, false, true, BlendMode::colorBurn},
                {"v1", TrackKind::video, true, true, false, BlendMode::hardLight},
                {"a1", TrackKind::audio, true, false, false, BlendMode::normal}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& tr = *(*s.tracks)[i];
        EXPECT_EQ(tr.id, rows[i].id);
        EXPECT_EQ(tr.kind, rows[i].kind) << rows[i].id;
        EXPECT_EQ(tr.muted, rows[i].muted) << rows[i].id;
        EXPECT_EQ(tr.hidden, rows[i].hidden) << rows[i].id;
        EXPECT_EQ(tr.locked, rows[i].locked) << rows[i].id;
        EXPECT_EQ(tr.compositeMode, rows[i].blend) << rows[i].id;
    }
    // The engine's names differ from the enum's in places, such as "add" for addition and "dodge"
    // for colorDodge. An unknown name falls back to normal without an error.
    struct Blend {
        const char* name;
        BlendMode mode;
    } blends[] = {{"add", BlendMode::addition}, {"dodge", BlendMode::colorDodge}, {"soft_light", BlendMode::softLight},
                  {"screen", BlendMode::screen}, {"nonsense", BlendMode::normal}};
    for (const auto& b : blends) EXPECT_EQ(blendFrom(b.name, nullptr), b.mode) << b.name;
    talvo::service::engine::EngineCatalog onlyScreen;
    // A catalogue that lists its blends limits the names accepted: multiply is not in this one, so
    // it is read as normal.
    onlyScreen.blends = {{"screen"}};
    EXPECT_EQ(blendFrom("multiply", &onlyScreen), BlendMode::normal);
}

TEST(MirrorProjection, ClipsReadTheirSoundTransitionAndMaterial) {
    Projection p;
    // The position is a curve here, so it has to come back as panEnv, while the clip's single pan
    // value stays at 0.
    Json pan = {{"id", "fx_pan"}, {"kind", "talvo.audio.pan"},
                {"params", Json::array({{{"name", "position"},
                                         {"value", {{"curve", Json::array({{{"at", t(0)}, {"value", 0.0}, {"interp", "linear"}},
                                                                           {{"at", t(10)}, {"value", 1.0}, {"interp", "linear"}},
                                                                           {{"at", t(20)}, {"value", -1.0}, {"interp", "hold"}}})}}}}})}};
    Json reverb = {{"id", "fx_rv"}, {"kind", "talvo.audio.reverb"}, {"params", Json::array({{{"name", "amount"}, {"value", scalar(0.25)}}})}};
    // Not one of the sound effects the clip has fields for, so it has to stay in the clip's
    // effects list with its parameters.
    Json blur = {{"id", "fx_b"}, {"kind", "talvo.video.blur"}, {"params", Json::array({{{"name", "radius"}, {"value", scalar(3)}},
                                                                                          {{"name", "tint"}, {"value", {{"static", {{"colour", {1, 0.5, 0, 1}}}}}}}})}};
    // The direction lies in the angle, 90 giving wipeDown, and "way" says which end of the clip
    // the transition sits on.
    Json wipe = {{"kind", "talvo.transition.wipe"}, {"from", "underneath"}, {"way", "out"}, {"duration", t(25)},
                 {"params", Json::array({{{"name", "angle"}, {"value", scalar(90)}}})}};
    // c1 covers ticks 250 to 350, which is 10 to 14 seconds. c2 names a source that the overview
    // does not hold, to show that this is not an error.
    p.sequence["tracks"] = Json::array(
        {track("v1", "video", Json::array({clip("c1", 250, 100, {{"effects", {pan, reverb, blur}}, {"transition", wipe}}),
                                           clip("c2", 400, 25, {{"source", {{"source", "src_x"}}}})}))});
    const auto s = p.run();
    ASSERT_EQ(s.clips->size(), 2u);
    const auto& c = *(*s.clips)[0];
    EXPECT_EQ(c.start, 10);
    EXPECT_EQ(c.duration, 4);
    // The clip's own label is empty, so the label of its source is used.
    EXPECT_EQ(c.label, "Take");
    EXPECT_EQ(c.path, "/media/take.mov");
    EXPECT_EQ(c.pan, 0);
    EXPECT_EQ(c.panEnv, (Points{{0, 0}, {10, 1}, {20, -1}}));
    // The engine's amount runs on a scale of one, the clip's reverb on a scale of a hundred: 0.25
    // becomes 25.
    EXPECT_DOUBLE_EQ(c.reverb, 25);
    // The clip has no equaliser or compressor, so these fields hold the values that stand for
    // their absence. Changing such a default changes what a clip without those effects shows.
    EXPECT_EQ(c.eqLowFreq, 100);
    EXPECT_EQ(c.eqMidFreq, 800);
    EXPECT_EQ(c.eqMidQ, 1);
    EXPECT_EQ(c.eqHighFreq, 8000);
    EXPECT_EQ(c.compThreshold, -20);
    EXPECT_EQ(c.compRatio, 1);
    // The engine's id is kept under the effect's kind, since the pan itself has become plain clip
    // fields and would otherwise have lost its link to the engine's effect.
    EXPECT_EQ(*c.soundEffectIds.find("talvo.audio.pan"), "fx_pan");
    // Pan and reverb have gone into clip fields, which leaves the blur alone in the list. Listing
    // them here too would show them twice.
    ASSERT_EQ(c.effects.size(), 1u);
    EXPECT_EQ(c.effects[0].id, "fx_b");
    // A static value becomes a keyframe list with a single key, so still and animated parameters
    // are read in the same way.
    EXPECT_EQ(c.effects[0].params.find("radius")->keys().front().value, 3);
    EXPECT_EQ(*c.effects[0].colors.find("tint"), 0xFFFF8000u);
    EXPECT_EQ(c.transition, ClipTransitionType::wipeDown);
    EXPECT_TRUE(c.transitionOut);
    // The transition also appears as a composition of its own, with an id made from the clip's. It
    // sits at the clip's end: 25 ticks last 1 second, and 10 + 4 - 1 gives the start of 13.
    ASSERT_EQ(s.compositions->size(), 1u);
    const auto& comp = *(*s.compositions)[0];
    EXPECT_EQ(comp.id, "join_c1");
    EXPECT_EQ(comp.start, 13);
    EXPECT_EQ(comp.duration, 1);
    EXPECT_TRUE(comp.reverse);
    // A source without a declared root has no path; its clip keeps no label from it.
    EXPECT_FALSE((*s.clips)[1]->path);
}

TEST(MirrorProjection, TitlesComeBackAtTheirScales) {
    Projection p;
    auto param = [](const char* name, Json typed) { return Json{{"name", name}, {"value", {{"static", std::move(typed)}}}}; };
    // Parameters come as a list of name and typed value, and the type key differs: text, scalar,
    // colour or vec2. The outline colour has two elements on purpose, to reach the fallback.
    p.overview["generators"] = Json::array(
        {{{"id", "gen_1"}, {"params", Json::array({param("text", {{"text", "Hi"}}), param("size", {{"scalar", 0.1}}),
                                                    param("colour", {{"colour", {1, 0.5, 0}}}),
                                                    param("outline_colour", {{"colour", {1, 0}}}),
                                                    param("font.weight", {{"scalar", 700}}),
                                                    param("position", {{"vec2", {0.25, -0.5}}}),
                                                    param("align", {{"text", "left"}})})}}});
    // The source names a generator in place of a media file, and that is what makes this clip a
    // title.
    p.sequence["tracks"] = Json::array({track("v1", "video", Json::array({clip("t1", 0, 50, {{"source", {{"generator", "gen_1"}}}})}))});
    const auto s = p.run();
    const auto& c = *(*s.clips)[0];
    ASSERT_TRUE(c.title);
    // With no label on the clip, the title's text serves as one.
    EXPECT_EQ(c.label, "Hi");
    EXPECT_EQ(c.generatorId, "gen_1");
    // The size is a fraction of 1080: 0.1 * 1080 = 108.
    EXPECT_DOUBLE_EQ(c.title->fontSize, 108);
    EXPECT_EQ(c.title->color, 0xFFFF8000u);
    EXPECT_EQ(c.title->outlineColor, 0xFF000000u);  // two elements: the default
    // The weight is a number in the engine and a flag in the title; 700 counts as bold.
    EXPECT_TRUE(c.title->bold);
    // Both offsets are scaled by 1920, the vertical one too: 0.25 * 1920 = 480 and -0.5 * 1920 =
    // -960. Using 1080 for the second would move titles when they are read back.
    EXPECT_EQ(c.title->offsetX, 480);
    EXPECT_EQ(c.title->offsetY, -960);
    EXPECT_EQ(c.title->align, TitleAlign::left);
}

TEST(MirrorProjection, TheViewAndWhatTheEngineDoesNotKeepSurvive) {
    Projection p;
    p.sequence["tracks"] = Json::array({track("a1", "audio", Json::array({clip("c1", 0, 25)})), track("v1", "video")});
    // The sequence says nothing of volume, pan or envelope for a1, so the values checked below can
    // come from the previous state alone, matched by the track's id.
    TimelineTrack a1;
    a1.id = "a1";
    a1.kind = TrackKind::audio;
    a1.volume = 1.5;
    a1.pan = -0.5;
    a1.volEnv = {{0, 1}, {10, 0.5}};
    TimelineClip old;
    old.id = "c1";
    // An effect the editor could not read before is carried over from the earlier clip of the same
    // id; dropping it here would lose it at the next save.
    old.opaqueEffects.push_back({0, {{"defId", "someone.else"}}});
    p.previous.tracks = makeList<TimelineTrack>({share(a1)});
    p.previous.clips = makeList<TimelineClip>({share(old)});
    p.previous.guides = makeList<Guide>({share(Guide{2, "g"})});
    // "gone" names no clip in the new sequence. It has to disappear from the single selection and
    // from the set, while "c1" stays selected.
    p.previous.selectedId = "gone";
    p.previous.selectedIds = makeSelection(IdSet{"gone", "c1"});
    p.previous.activeTrackId = "v1";
    p.previous.pixelsPerSecond = 42;
    // The notes are found by clip id and fill in what the sequence does not say about c1. The pin
    // sets a colour but no category, so its marker comes back as general.
    p.notes.set("c1", {.enabled = false, .group = "g1", .colour = "green", .pins = {{1.5, "pin", "blue"}}});
    const auto s = p.run();
    const auto& tr = *s.trackById("a1");
    EXPECT_EQ(tr.volume, 1.5);
    EXPECT_EQ(tr.pan, -0.5);
    EXPECT_EQ(tr.volEnv, a1.volEnv);
    const auto& c = *(*s.clips)[0];
    EXPECT_EQ(c.opaqueEffects, old.opaqueEffects);
    EXPECT_FALSE(c.enabled);
    EXPECT_EQ(c.groupId, "g1");
    // The notes name the colour in words; the clip holds the ARGB value that belongs to "green".
    EXPECT_EQ(c.colorLabel, 0xFF66BB6Au);
    ASSERT_EQ(c.markers.size(), 1u);
    EXPECT_EQ(c.markers[0].category, MarkerCategory::general);
    EXPECT_EQ(s.guides, p.previous.guides);
    EXPECT_FALSE(s.selectedId);
    EXPECT_EQ(s.selectedIds->items(), std::vector<std::string>{"c1"});
    EXPECT_EQ(s.activeTrackId, "v1");
    // The zoom is part of the view and has no counterpart in the sequence, so it is taken over
    // from the previous state.
    EXPECT_EQ(s.pixelsPerSecond, 42);
    EXPECT_TRUE(s.canUndo);
}

TEST(MirrorProjection, PinsComeBackAsMarkersOfTheirCategory) {
    Projection p;
    p.sequence["tracks"] = Json::array({track("v1", "video", Json::array({clip("c1", 0, 250)}))});
    // A category added to the enum has to be added here as well, or its way through the pins goes
    // unchecked.
    const MarkerCategory all[] = {MarkerCategory::general, MarkerCategory::scene, MarkerCategory::cut,
                                  MarkerCategory::comment, MarkerCategory::todo, MarkerCategory::error};
    std::vector<ClipPin> pins;
    for (std::size_t i = 0; i < std::size(all); ++i)
        pins.push_back({.at = static_cast<double>(i), .text = "p" + std::to_string(i), .category = all[i]});
    // The position of a pin is its index in the list, so a marker that came back in another order
    // would fail on position and label as well as category.
    p.notes.set("c1", {.pins = pins});
    const auto s = p.run();
    const auto& markers = (*s.clips)[0]->markers;
    ASSERT_EQ(markers.size(), std::size(all));
    for (std::size_t i = 0; i < std::size(all); ++i) {
        EXPECT_EQ(markers[i].category, all[i]) << i;
        EXPECT_EQ(markers[i].position, static_cast<double>(i));
        EXPECT_EQ(markers[i].label, "p" + std::to_string(i));
    }
    // The category, like the colour, takes no part in a pin's equality or hash.
    const ClipPin a{.at = 1, .text = "t", .category = MarkerCategory::cut};
    // Differs from a in the category alone. Equal pins must also hash alike, or a hash container
    // would hold the same pin twice; a field added to the hash therefore has to be part of
    // equality too.
    const ClipPin b{.at = 1, .text = "t", .category = MarkerCategory::todo};
    EXPECT_EQ(a, b);
    EXPECT_EQ(ClipPinHash{}(a), ClipPinHash{}(b));
}

TEST(MirrorProjection, AValueOfTheWrongTypeEndsTheProjection) {
    Projection p;
    // A label that is a number ends the whole projection with an exception; the clip is not
    // skipped and no partial state comes back.
    p.sequence["tracks"] = Json::array({track("v1", "video", Json::array({clip("c1", 0, 25, {{"label", 5}})}))});
    EXPECT_THROW(p.run(), talvo::json::DecodeError);
    // The same holds deeper down, where an entry of the effects list is a number instead of an
    // object.
    p.sequence["tracks"] = Json::array({track("v1", "video", Json::array({clip("c1", 0, 25, {{"effects", {1}}})}))});
    EXPECT_THROW(p.run(), talvo::json::DecodeError);
}

// The mixer's track effects come back as the track's values, never as effects; a track the state
// already shows keeps the values it shows, and the stack made from them is the one read back.
TEST(MirrorProjection, TheMixersTrackEffectsAreReadBackAsItsValues) {
    Projection p;
    auto param = [](const char* name, Json value) { return Json{{"name", name}, {"value", std::move(value)}}; };
    // The low shelf has static values and the middle band's gain is a curve, so one effect checks
    // both single fields and an envelope. The middle band's frequency is left out to reach its
    // default.
    Json eq = {{"id", "fx_eq"}, {"kind", "talvo.audio.eq"},
               {"params", Json::array({param("low_shelf_gain", scalar(-6)), param("low_shelf_freq", scalar(200)),
                                       param("band2_gain", {{"curve", Json::array({{{"at", t(0)}, {"value", 3.0}, {"interp", "linear"}},
                                                                                   {{"at", t(10)}, {"value", -3.0}, {"interp", "linear"}}})}})})}};
    Json pan = {{"id", "fx_pan"}, {"kind", "talvo.audio.pan"}, {"params", Json::array({param("position", scalar(-1))})}};
    // With a ratio of 1 the compressor does not compress, so its makeup gain acts as a plain
    // level, and the track's volume is read from it.
    Json level = {{"id", "fx_lv"}, {"kind", "talvo.audio.compressor"},
                  {"params", Json::array({param("ratio", scalar(1)), param("makeup", scalar(-12))})}};
    // Two tracks, so that one with the mixer's effects stands beside one with none.
    p.sequence["tracks"] = Json::array({track("a1", "audio", Json::array(), {{"effects", {eq, pan, level}}}), track("a2", "audio")});
    p.previous.tracks = makeList<TimelineTrack>({});  // tracks the state has not shown yet
    const auto s = p.run();
    const auto& a1 = *s.trackById("a1");
    EXPECT_EQ(a1.pan, -1);
    // The makeup is in decibels and the volume a factor: 10 to the power of -12 / 20 is about
    // 0.2512.
    EXPECT_NEAR(a1.volume, 0.2512, 1e-4);
    EXPECT_EQ(a1.eqLow, -6);
    EXPECT_EQ(a1.eqLowFreq, 200);
    EXPECT_EQ(a1.eqMidFreq, 800);  // the engine's default inside its equaliser
    // The gain of "band2" is the track's "mid" envelope, with its points at the curve's ticks.
    EXPECT_EQ(a1.eqEnvFor("mid"), (Points{{0, 3}, {10, -3}}));
    const auto& a2 = *s.trackById("a2");
    // Compared as a whole, so a track without effects has to keep the defaults in its other fields
    // too.
    EXPECT_EQ(a2, (TimelineTrack{.id = "a2", .label = "a2", .kind = TrackKind::audio}));
    EXPECT_TRUE(s.clips->empty());

    ProjectionInput in;
    // The sequence is enough for mirroredTracks; the other inputs stay at their defaults.
    in.sequence = {&p.sequence, nullptr};
    const auto mirrored = mirroredTracks(in);
    ASSERT_EQ(mirrored.size(), 2u);
    // The tracks come top first here as well, so a1, first in the sequence, is at index 1. The ids
    // tell which engine effect stands behind the mixer's values.
    EXPECT_EQ(*mirrored[1].effectIds.find("talvo.audio.compressor"), "fx_lv");
    EXPECT_EQ(*mirrored[1].effectIds.find("talvo.audio.eq"), "fx_eq");
    EXPECT_TRUE(mirrored[0].effectIds.empty());

    // Shown with other values, the track keeps them: they are what the engine is brought to.
    TimelineTrack shown = a1;
    // Both values differ from what the effects say, 0.2512 and -1, so the checks below can tell
    // which side won.
    shown.volume = 0.5;
    shown.pan = 0.25;
    p.previous.tracks = makeList<TimelineTrack>({share(shown)});
    // Copied and not bound to a reference, because the state returned by run is gone at the end of
    // this line.
    const auto kept = *p.run().trackById("a1");
    EXPECT_EQ(kept.volume, 0.5);
    EXPECT_EQ(kept.pan, 0.25);
}
