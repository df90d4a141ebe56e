// Command texts and the reconciler's batches, checked as text and against a small model of the
// engine's placement rule (no clip may land on another).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "service/engine/commands.hpp"
#include "service/engine/edits.hpp"

namespace eng = talvo::service::engine;
namespace tl = talvo::bloc::editor::timeline;
using talvo::bloc::editor::Keyframe;
using talvo::bloc::editor::Keyframes;
using talvo::bloc::editor::KeyInterp;
using eng::Commands;
using eng::Edits;
using eng::TimelineLayout;
using tl::EffectLayout;
using talvo::json::Json;

namespace {

// Checks the JSON commands sent to the engine and the batches that turn one timeline layout into
// another. Most tests build a previous and a next layout, pass both to the reconciler through a
// helper with predictable ids, and compare the kinds or fields of the commands. The placement
// tests also replay the batch on a small model that notes the first overlap, so the steps on the
// way are checked as well as the end state. Layouts are in seconds and commands in frames; on this
// default grid one second is 25 frames.
const eng::TimeGrid k25{25, 1};

// Each command is an object with a single key, its kind. The kinds are joined in batch order, so
// comparing the result checks order and number together; an empty batch gives an empty string.
std::string kinds(const Json& list) {
    std::string out;
    for (const auto& c : list) out += (out.empty() ? "" : " ") + c.begin().key();
    return out;
}

// The clips made here all share one source, so tests differ only in placement and in what they set
// afterwards.
TimelineLayout media(std::string clip, std::string track, double start, double length, double sourceStart = 0) {
    TimelineLayout l;
    l.clip = std::move(clip);
    l.track = std::move(track);
    l.start = start;
    l.length = length;
    l.sourceStart = sourceStart;
    l.source = "src_1";
    return l;
}

struct Ids {
    int n = 0;
    std::string prefix;
    // The returned function points back at this object and counts on in it, so the object has to
    // outlive it. The first id ends in 1, as the count is raised before use.
    eng::IdSource source() {
        return [this] { return prefix + std::to_string(++n); };
    }
};

// The next layout comes first, the previous one second.
Json reconcile(const std::vector<TimelineLayout>& next, const std::vector<TimelineLayout>& prev,
               const eng::ReconcileOptions& options = {}, const eng::TimeGrid& grid = k25) {
    static Ids effects{0, "efx_"}, generators{0, "gen_"};
    // Starting over on each call gives the first new effect efx_1 and the first new generator
    // gen_1, whichever tests ran before.
    effects.n = generators.n = 0;
    return Edits::reconcile(next, prev, grid, effects.source(), generators.source(), options);
}

eng::ParamDescriptor param(std::string id, std::string type, bool animatable = true,
                           std::vector<std::string> options = {}) {
    eng::ParamDescriptor p;
    p.id = std::move(id);
    p.type = std::move(type);
    p.animatable = animatable;
    p.options = std::move(options);
    return p;
}

// One effect with parameters of many types, some of them closed to animation, so that conversion
// by type and the fall back to a static value can both be tried.
eng::EngineCatalog catalogue() {
    eng::EngineCatalog c;
    eng::EffectDescriptor fx;
    fx.id = "fx";
    fx.params = {param("amount", "scalar"),        param("fixed", "scalar", false),
                 param("count", "integer"),        param("invert", "bool", false),
                 param("mode", "choice", false, {"rec709", "log"}),
                 param("label", "text"),           param("family", "font"),
                 param("centre", "vec2"),          param("anchor", "vec2", false),
                 param("lift", "vec3"),            param("gains", "vec3"),
                 param("tint", "colour"),
                 param("red", "points", false),    param("master", "points", false),
                 param("lut", "asset", false)};
    c.effects.push_back(fx);
    return c;
}

// Places clips as the engine does, refusing a placement that meets another clip on its track.
struct Model {
    // Positions, durations and source starts are whole frames, so comparisons are exact.
    struct At {
        std::string track;
        std::int64_t start, dur, src;
    };
    std::map<std::string, At> clips;
    // Holds the first collision only; later ones are often just its consequences.
    std::string fault;

    // Ranges are half open: a clip ending at frame 25 does not meet one starting at 25. The clip
    // itself and clips of zero length are left out.
    void check(const std::string& id, const At& at) {
        for (const auto& [other, o] : clips)
            if (other != id && o.track == at.track && at.dur > 0 && o.dur > 0 && o.start < at.start + at.dur &&
                at.start < o.start + o.dur && fault.empty())
                fault = id + " lands on " + other;
    }
    // Replays the commands one at a time and checks every placement as it happens, so a batch that
    // ends well but overlaps midway is still caught. Kinds that do not place clips are passed
    // over.
    void apply(const Json& list) {
        for (const auto& c : list) {
            const std::string kind = c.begin().key();
            const Json& f = c.begin().value();
            if (kind == "RemoveClip") {
                clips.erase(f["clip"].get<std::string>());
            } else if (kind == "InsertClip") {
                const Json& clip = f["clip"];
                At at{f["track"], clip["timeline"]["start"]["ticks"], clip["timeline"]["duration"]["ticks"],
                      clip["source_range"]["start"]["ticks"]};
                check(clip["id"], at);
                clips[clip["id"]] = at;
            } else if (kind == "MoveClip") {
                // A move carries its length and source start along, and a range change stays on
                // its track. An id that is not on the timeline throws here.
                At at = clips.at(f["clip"]);
                at.track = f["to_track"];
                at.start = f["to_start"]["ticks"];
                check(f["clip"], at);
                clips[f["clip"]] = at;
            } else if (kind == "SetClipRanges") {
                At at = clips.at(f["clip"]);
                at.start = f["timeline"]["start"]["ticks"];
                at.dur = f["timeline"]["duration"]["ticks"];
                at.src = f["source"]["start"]["ticks"];
                check(f["clip"], at);
                clips[f["clip"]] = at;
            }
        }
    }
    // The duration is the rounded end minus the rounded start, not the rounded length. Clips that
    // touch in seconds therefore share one frame boundary, with no gap or overlap from rounding.
    static Model of(const std::vector<TimelineLayout>& layouts, const eng::TimeGrid& g) {
        Model m;
        for (const auto& l : layouts) {
            const auto s = g.frameAt(l.start, eng::Rounding::nearest);
            m.clips[l.clip] = {l.track, s, g.frameAt(l.start + l.length, eng::Rounding::nearest) - s,
                               g.frameAt(l.sourceStart, eng::Rounding::nearest)};
        }
        return m;
    }
    // Says whether both models hold the same clips at the same places; the fault is not part of
    // it.
    bool operator==(const Model& o) const {
        if (clips.size() != o.clips.size()) return false;
        for (const auto& [id, a] : clips) {
            auto it = o.clips.find(id);
            if (it == o.clips.end()) return false;
            const auto& b = it->second;
            if (a.track != b.track || a.start != b.start || a.dur != b.dur || a.src != b.src) return false;
        }
        return true;
    }
};

}  // namespace

TEST(Commands, WriteTheirFieldsInOrder) {
    // The expected texts also show how rates and speeds are written: a denominator of 1 is
    // dropped, so 25/1 is "25" and 2/1 is "2", while 30000/1001 and 3/2 stay fractions.
    struct Case {
        Json command;
        const char* text;
    };
    const eng::RationalTime f0 = k25.frames(0), f50 = k25.frames(50);
    const Case cases[] = {
        {eng::commands::timeJson(f0), R"({"ticks":0,"rate":"25"})"},
        {eng::commands::timeJson({7, 30000, 1001}), R"({"ticks":7,"rate":"30000/1001"})"},
        {Commands::setClipSpeed("c", 3, 2), R"({"SetClipTimeMap":{"clip":"c","time_map":{"constant":"3/2"}}})"},
        {Commands::setClipSpeed("c", 2, 1), R"({"SetClipTimeMap":{"clip":"c","time_map":{"constant":"2"}}})"},
        {Commands::setClipTransition("c"), R"({"SetClipTransition":{"clip":"c","transition":null}})"},
        {Commands::setClipTransition("c", {.kind = "talvo.transition.dissolve", .duration = k25.frames(10),
                                           .from = "underneath", .way = "out"}),
         R"({"SetClipTransition":{"clip":"c","transition":{"kind":"talvo.transition.dissolve","version":1,)"
         R"("from":"underneath","way":"out","duration":{"ticks":10,"rate":"25"},"params":[]}}})"},
        {Commands::insertClip("c", "t", {{"source", "s"}}, f0, f50, k25.frames(3), "L"),
         R"({"InsertClip":{"track":"t","clip":{"id":"c","source":{"source":"s"},)"
         R"("timeline":{"start":{"ticks":0,"rate":"25"},"duration":{"ticks":50,"rate":"25"}},)"
         R"("source_range":{"start":{"ticks":3,"rate":"25"},"duration":{"ticks":50,"rate":"25"}},)"
         R"("time_map":{"constant":"1"},"pitch_preserve":false,"opacity":{"static":1.0},"gain":{"static":1.0},)"
         R"("label":"L","effects":[],"mask":null,"transition":null,"version":0}}})"},
        {Commands::addTrack(1, "video", "V2", "seq", "trk"),
         R"({"AddTrack":{"sequence":"seq","index":1,"track":{"id":"trk","kind":"video",)"
         R"("channels":["front-left","front-right"],"name":"V2","blend":"normal","opacity":{"static":1.0},)"
         R"("matte":null,"muted":false,"locked":false,"solo":false,"effects":[],"clips":[],"version":0}}})"},
        {Commands::addEffect("e", "talvo.audio.eq", 2, 0, eng::commands::clipOwner("c")),
         R"({"AddEffect":{"owner":{"clip":"c"},"index":0,"effect":{"id":"e","kind":"talvo.audio.eq",)"
         R"("effect_version":2,"enabled":true,"inactive":null,"params":[],"mask":null,"version":0}}})"},
        {Commands::addSequence("s"),
         R"({"AddSequence":{"sequence":{"id":"s","name":"","tracks":[],"markers":[],)"
         R"("master_gain":{"static":1.0},"version":0}}})"},
        {Commands::addMarker(f50, "m", "s", "x"),
         R"({"AddMarker":{"sequence":"s","marker":{"id":"m","at":{"ticks":50,"rate":"25"},"text":"x",)"
         R"("colour":"blue","version":0}}})"},
        {Commands::setTrackFlags("t", true, false, true),
         R"({"SetTrackFlags":{"track":"t","flags":{"muted":false,"locked":true,"solo":true}}})"},
        {Commands::batch(Json::array({Commands::removeClip("c")})),
         R"({"Batch":{"commands":[{"RemoveClip":{"clip":"c"}}]}})"},
    };
    // Compares the written text and not parsed values, because the order of the fields is part of
    // the check.
    for (const auto& c : cases) EXPECT_EQ(c.command.dump(), c.text);
}

TEST(Edits, PlacementCases) {
    // At 25 frames a second this clip covers frames 25 to 75. The off-grid case starts at 1.01 s,
    // which is 25.25 and rounds to 25, and still ends at 75, so no command is due.
    const auto a = media("a", "t1", 1, 2, 0);
    struct Case {
        const char* name;
        std::vector<TimelineLayout> prev, next;
        const char* kinds;
    };
    const Case cases[] = {
        {"identical", {a}, {a}, ""},
        {"to another track", {a}, {media("a", "t2", 1, 2, 0)}, "MoveClip"},
        {"left trim", {a}, {media("a", "t1", 1.5, 1.5, 0.5)}, "SetClipRanges"},
        {"off-grid seconds on the same frames", {a}, {media("a", "t1", 1.01, 1.99, 0.01)}, ""},
        {"removed", {a}, {}, "RemoveClip"},
        {"trim and track change", {a}, {media("a", "t2", 1, 1, 0)}, "MoveClip SetClipRanges"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kinds(reconcile(c.next, c.prev)), c.kinds);
    }
    // Seconds go to frames by the nearest frame, a duration is the difference of rounded ends.
    const Json ranges = reconcile({media("a", "t1", 1.02, 2.0, 0.5)}, {a});
    ASSERT_EQ(kinds(ranges), "SetClipRanges");
    // 1.02 s is frame 25.5 and goes up to 26. The end, 3.02 s, is 75.5 and goes up to 76, which
    // leaves 50 frames.
    EXPECT_EQ(ranges[0]["SetClipRanges"]["timeline"]["start"]["ticks"], 26);
    EXPECT_EQ(ranges[0]["SetClipRanges"]["timeline"]["duration"]["ticks"], 50);
    // 0.5 s is 12.5 frames, and the half goes up.
    EXPECT_EQ(ranges[0]["SetClipRanges"]["source"]["start"]["ticks"], 13);
}

TEST(Edits, EveryPlacementLandsOnFreeRoom) {
    struct Case {
        const char* name;
        std::vector<TimelineLayout> prev, next;
    };
    // Each case forbids some order of moves. A ripple to the right has to begin with the last clip
    // and one to the left with the first. In the swaps and the rotation each clip's target is
    // still taken by another, so no order of direct moves works.
    const Case cases[] = {
        {"ripple right", {media("a", "t", 0, 1), media("b", "t", 1, 1), media("c", "t", 2, 1)},
         {media("a", "t", 0, 1.5), media("b", "t", 1.5, 1), media("c", "t", 2.5, 1)}},
        {"ripple left", {media("a", "t", 0, 1), media("b", "t", 1, 1), media("c", "t", 2, 1)},
         {media("a", "t", 0, 0.5), media("b", "t", 0.5, 1), media("c", "t", 1.5, 1)}},
        {"swap on one track", {media("a", "t", 0, 1), media("b", "t", 1, 1)},
         {media("a", "t", 1, 1), media("b", "t", 0, 1)}},
        {"swap across tracks", {media("a", "t1", 0, 1), media("b", "t2", 0, 1)},
         {media("a", "t2", 0, 1), media("b", "t1", 0, 1)}},
        {"three-way rotation", {media("a", "t", 0, 1), media("b", "t", 1, 1), media("c", "t", 2, 1)},
         {media("a", "t", 1, 1), media("b", "t", 2, 1), media("c", "t", 0, 1)}},
        {"trim with track change into a gap",
         {media("a", "t1", 0, 2), media("b", "t2", 0, 1), media("c", "t2", 1.5, 1)},
         {media("a", "t2", 0.5, 1, 0.5), media("b", "t1", 0, 0.5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model m = Model::of(c.prev, k25);
        const Json batch = reconcile(c.next, c.prev);
        m.apply(batch);
        // Both checks are needed: an empty batch would cause no collision, and a colliding one
        // could still end in the right layout.
        EXPECT_EQ(m.fault, "") << batch.dump();
        EXPECT_TRUE(m == Model::of(c.next, k25)) << batch.dump();
    }
}

TEST(Edits, SeededRandomEditsNeverCollide) {
    // The second grid has a fractional rate, where seconds seldom fall on whole frames.
    for (const eng::TimeGrid grid : {eng::TimeGrid{25, 1}, eng::TimeGrid{30000, 1001}}) {
        for (unsigned seed = 1; seed <= 300; ++seed) {
            // The generator is seeded with this number alone, so the seed in a failure message is
            // enough to repeat the case.
            SCOPED_TRACE(seed);
            std::mt19937 rng(seed);
            auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
            // A valid layout: clips laid end to end with gaps, on three tracks.
            auto layout = [&](std::vector<std::string> ids) {
                std::vector<TimelineLayout> out;
                // The first free second on each track. Clips are added only behind it, so the
                // layout has no overlaps to begin with.
                double end[3] = {uni(0, 1), uni(0, 1), uni(0, 1)};
                std::shuffle(ids.begin(), ids.end(), rng);
                for (const auto& id : ids) {
                    const int t = static_cast<int>(rng() % 3);
                    // Even the shortest length, 0.1 s, is 2.5 frames at 25 a second, so no clip
                    // rounds away to nothing.
                    const double len = uni(0.1, 2);
                    // About half the clips touch the one before them, where a wrong order of moves
                    // would collide at once.
                    const double gap = rng() % 2 ? 0 : uni(0, 1);
                    out.push_back(media(id, "t" + std::to_string(t), end[t] + gap, len, uni(0, 3)));
                    end[t] += gap + len;
                }
                return out;
            };
            std::vector<std::string> before, after;
            for (int i = 0; i < 12; ++i) {
                const std::string id = "c" + std::to_string(i);
                // Drawn once for both tests below: 0 makes the clip new, 1 makes it removed and 2
                // to 5 keep it in both layouts. No id is missing from both.
                const auto r = rng() % 6;
                if (r != 0) before.push_back(id);  // some clips are new
                if (r != 1) after.push_back(id);   // some are removed
            }
            // The two layouts are drawn independently, so a kept clip usually changes track,
            // start, length and source start together.
            const auto prev = layout(before), next = layout(after);
            Model m = Model::of(prev, grid);
            const Json batch = reconcile(next, prev, {}, grid);
            m.apply(batch);
            ASSERT_EQ(m.fault, "") << batch.dump();
            ASSERT_TRUE(m == Model::of(next, grid)) << batch.dump();
        }
    }
}

TEST(Edits, GeneratorsFollowTheirClips) {
    TimelineLayout title;
    title.clip = "t1";
    title.track = "v";
    title.length = 2;
    title.generator = eng::GeneratorSpec{.generator = "gen_a",
                                         .params = Edits::titleParams(tl::TitleSpec{.text = "Hi"})};
    // The copy names the same generator as the title, which the next two checks depend on.
    TimelineLayout copy = title;
    copy.clip = "t2";
    copy.start = 3;
    // The clip goes before the generator it uses.
    EXPECT_EQ(kinds(reconcile({}, {title})), "RemoveClip RemoveGenerator");
    // The remaining title still uses gen_a, so the generator must not be removed with the copy.
    EXPECT_EQ(kinds(reconcile({title}, {title, copy})), "RemoveClip");

    TimelineLayout fresh = title;
    // Without an id the generator counts as new and is given one from the id source.
    fresh.generator->generator.reset();
    const Json added = reconcile({fresh}, {});
    // The generator has to exist before the clip that names it is inserted.
    ASSERT_EQ(kinds(added), "AddGenerator InsertClip");
    EXPECT_EQ(added[0]["AddGenerator"]["generator"]["id"], "gen_1");
    EXPECT_EQ(added[1]["InsertClip"]["clip"]["source"], Json({{"generator", "gen_1"}}));

    // A pasted copy names the generator the engine already holds: it gets its own, same parameters.
    const Json pasted = reconcile({title, copy}, {title});
    ASSERT_EQ(kinds(pasted), "AddGenerator InsertClip");
    EXPECT_EQ(pasted[0]["AddGenerator"]["generator"]["id"], "gen_1");
    EXPECT_EQ(pasted[0]["AddGenerator"]["generator"]["params"], title.generator->params);

    TimelineLayout retitled = title;
    retitled.generator->params = Edits::titleParams(tl::TitleSpec{.text = "Bye"});
    // Takes off the last parameter, outline_colour. One that is gone from the next layout is
    // cleared in the engine, not left at its old value.
    retitled.generator->params.erase(retitled.generator->params.size() - 1);
    const Json changed = reconcile({retitled}, {title});
    // One command for the changed text and one for the dropped parameter; the unchanged ones are
    // not sent again.
    ASSERT_EQ(kinds(changed), "SetParam ClearParam");
    EXPECT_EQ(changed[0]["SetParam"]["owner"], Json({{"generator", "gen_a"}}));
    EXPECT_EQ(changed[0]["SetParam"]["value"], Json::parse(R"({"static":{"text":"Bye"}})"));
    EXPECT_EQ(changed[1]["ClearParam"]["param"], "outline_colour");

    // A clip with neither source nor generator is refused.
    std::vector<std::string> refused;
    // The helper fills in a source, so it is taken away to leave the clip with nothing to play.
    TimelineLayout empty = media("x", "v", 0, 1);
    empty.source.reset();
    EXPECT_EQ(kinds(reconcile({empty}, {}, {.refused = &refused})), "");
    EXPECT_EQ(refused, std::vector<std::string>{"x"});
}

TEST(Edits, TitleParameters) {
    // Inputs chosen to give readable results: a font size of 108 becomes 0.1, and the colour bytes
    // 33, 66 and 99 divided by 255 become 0.2, 0.4 and 0.6, with the leading FF as alpha 1.
    tl::TitleSpec t{.text = "T", .fontSize = 108, .color = 0xFF336699, .outline = 100, .bold = true};
    Json plain = Edits::titleParams(t);
    ASSERT_EQ(plain.size(), 9u);
    // No font was named, so the generic family goes out.
    EXPECT_EQ(plain[1]["value"], Json::parse(R"({"static":{"text":"sans-serif"}})"));
    // Bold is sent as the number 700, not as a flag.
    EXPECT_EQ(plain[2]["value"]["static"]["scalar"], 700.0);
    EXPECT_EQ(plain[3]["value"]["static"]["scalar"], 0.1);
    EXPECT_EQ(plain[4]["value"]["static"]["colour"], Json::array({0.2, 0.4, 0.6, 1.0}));
    EXPECT_EQ(plain[6]["value"]["static"]["text"], "centre");
    EXPECT_EQ(plain[7]["value"]["static"]["scalar"], 0.02);
    t.shadow = true;
    // A shadow adds three parameters to the nine; without one they are not sent at all.
    EXPECT_EQ(Edits::titleParams(t).size(), 12u);
}

TEST(Edits, PlaybackProperties) {
    auto clip = media("a", "t", 0, 2);
    auto slow = clip, fast = clip, odd = clip;
    slow.speed = 0.75;
    fast.speed = 1.5;
    odd.speed = 1.1;
    // Speeds go out as fractions in text form. 0.75 and 1.5 find small ones, while 1.1 is written
    // in thousandths and not reduced, so the comparison is with that exact text.
    EXPECT_EQ(reconcile({slow}, {clip})[0]["SetClipTimeMap"]["time_map"]["constant"], "3/4");
    EXPECT_EQ(reconcile({fast}, {clip})[0]["SetClipTimeMap"]["time_map"]["constant"], "3/2");
    EXPECT_EQ(reconcile({odd}, {clip})[0]["SetClipTimeMap"]["time_map"]["constant"], "1100/1000");

    auto enveloped = clip;
    enveloped.gain = 0.5;
    enveloped.gainEnv = Keyframes({Keyframe{0, 0.5}, Keyframe{10, 1.0}});
    const Json added = reconcile({enveloped}, {});
    // An inserted clip starts with a static gain of 1.0, so its own gain follows as a separate
    // command, and the envelope comes last.
    ASSERT_EQ(kinds(added), "InsertClip SetClipGain SetClipGain");
    EXPECT_EQ(added[1]["SetClipGain"]["gain"], Json({{"static", 0.5}}));
    EXPECT_EQ(added[2]["SetClipGain"]["gain"]["curve"].size(), 2u);

    auto ramped = clip;
    ramped.speedRamp = Keyframes({Keyframe{0, 1.0}, Keyframe{10, 2.0}});
    // Going back from a ramp has to send the constant speed, although the plain speed of both
    // layouts is the same.
    const Json unramped = reconcile({clip}, {ramped});
    ASSERT_EQ(kinds(unramped), "SetClipTimeMap");
    EXPECT_EQ(unramped[0]["SetClipTimeMap"]["time_map"]["constant"], "1");

    auto frozen = clip;
    frozen.freezeAt = 0.5;
    // 0.5 s is 12.5 frames, which rounds to 13.
    EXPECT_EQ(reconcile({frozen}, {clip})[0]["SetClipTimeMap"]["time_map"]["freeze"]["ticks"], 13);
}

TEST(Edits, RetimedRangesAskForTheMediaTheirSpeedPlays) {
    // The source starts at 1 s, frame 25, unless told otherwise. A negative speed plays the clip
    // backwards.
    auto at = [](double length, double speed, double sourceStart = 1) {
        auto l = media("a", "t", 0, length, sourceStart);
        l.speed = speed;
        return l;
    };
    // The source length is the timeline length times the speed: 3 s at half speed is 1.5 s, or
    // 37.5 frames, rounded to 38. For a reversed clip the start is the far end: 1.48 s at speed 2
    // plays 74 frames, so it is 25 + 74 = 99.
    struct Case {
        const char* what;
        TimelineLayout prev, next;
        const char* kinds;
        std::int64_t sourceStart, sourceLength;  // of the SetClipRanges, in frames
    } cases[] = {
        // The new speed first: at the old one the new length would ask for twice the media.
        {"slowed to twice the length", at(2, 1), at(4, 0.5), "SetClipTimeMap SetClipRanges", 25, 50},
        {"sped up to half the length", at(2, 1), at(1, 2), "SetClipRanges SetClipTimeMap", 25, 25},
        {"a slowed clip trimmed", at(4, 0.5), at(3, 0.5), "SetClipRanges", 25, 38},
        // A reversed clip's range starts at the far end; the time map after the flip recomputes
        // its length, so the range before it asks for none.
        {"reversed", at(2, 1), at(2, -1), "SetClipRanges SetClipTimeMap", 75, 0},
        {"played forwards again", at(2, -1), at(2, 1), "SetClipRanges SetClipTimeMap", 25, 0},
        {"a reversed clip trimmed", at(2, -2), at(1.48, -2), "SetClipRanges", 99, 74},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Json out = reconcile({c.next}, {c.prev});
        // The order of the two commands is checked too, as the range is judged at whichever speed
        // holds when it arrives.
        ASSERT_EQ(kinds(out), c.kinds);
        for (const auto& command : out)
            if (command.contains("SetClipRanges")) {
                EXPECT_EQ(command["SetClipRanges"]["source"]["start"]["ticks"], c.sourceStart);
                EXPECT_EQ(command["SetClipRanges"]["source"]["duration"]["ticks"], c.sourceLength);
            }
    }
    // A new reversed clip is inserted with its range from the far end.
    const Json added = reconcile({at(2, -1)}, {});
    ASSERT_EQ(kinds(added), "InsertClip SetClipTimeMap");
    // Two seconds from frame 25 end at frame 75, which is where backward play begins.
    EXPECT_EQ(added[0]["InsertClip"]["clip"]["source_range"]["start"]["ticks"], 75);
}

TEST(Edits, AnEnvelopeOfOnePointGoesAsACurve) {
    const auto cat = catalogue();
    auto clip = media("a", "t", 0, 2);
    // Both forms hold the same single key at frame 10; only the envelope mark differs. A
    // comparison of the keys alone would see no change.
    auto with = [&](bool envelope) {
        auto c = clip;
        EffectLayout e;
        e.id = "e1";
        e.kind = "fx";
        e.params.set("amount", Keyframes({Keyframe{10, 0.5}}));
        if (envelope) e.envelopes.push_back("amount");
        c.effects = {e};
        return c;
    };
    const eng::ReconcileOptions o{.catalogue = &cat};
    const Json point = reconcile({with(true)}, {with(false)}, o);
    ASSERT_EQ(kinds(point), "SetParam");
    // The mark keeps the one point and its time, where an unmarked single key is reduced to a
    // plain value.
    ASSERT_EQ(point[0]["SetParam"]["value"]["curve"].size(), 1u);
    EXPECT_EQ(point[0]["SetParam"]["value"]["curve"][0]["at"]["ticks"], 10);
    EXPECT_EQ(kinds(reconcile({with(true)}, {with(true)}, o)), "");
    // Taking the mark away has to be sent as well, and turns the curve back into the static 0.5.
    EXPECT_EQ(reconcile({with(false)}, {with(true)}, o)[0]["SetParam"]["value"], Json::parse(R"({"static":{"scalar":0.5}})"));
}

TEST(Edits, EffectStacks) {
    const auto cat = catalogue();
    // The id is optional: an effect without one is new and gets its id from the id source.
    auto fx = [](std::optional<std::string> id, double amount, bool enabled = true) {
        EffectLayout e;
        e.id = std::move(id);
        e.kind = "fx";
        e.enabled = enabled;
        e.params.set("amount", Keyframes::constant(amount));
        return e;
    };
    auto clip = media("a", "t", 0, 2);
    auto with = [&](std::vector<EffectLayout> effects) {
        auto c = clip;
        c.effects = std::move(effects);
        return c;
    };
    const eng::ReconcileOptions o{.catalogue = &cat};

    const Json disabled = reconcile({with({fx(std::nullopt, 0.3, false)})}, {with({})}, o);
    // An effect is added enabled and without parameters, so its value and its disabled state each
    // need a command afterwards.
    ASSERT_EQ(kinds(disabled), "AddEffect SetParam SetEffectEnabled");
    EXPECT_EQ(disabled[0]["AddEffect"]["effect"]["id"], "efx_1");
    EXPECT_EQ(disabled[1]["SetParam"]["value"], Json::parse(R"({"static":{"scalar":0.3}})"));

    // A reordered stack: the effect that changed place leaves and comes back at its new index.
    const auto before = with({fx("e1", 0.1), fx("e2", 0.2, false), fx("e3", 0.3)});
    const auto after = with({fx("e2", 0.2, false), fx("e1", 0.1), fx("e3", 0.3)});
    const Json reordered = reconcile({after}, {before}, o);
    // Only e2 leaves, while e1 and e3 stay in place. Coming back, it starts from scratch, so its
    // value and disabled state are sent again.
    ASSERT_EQ(kinds(reordered), "RemoveEffect AddEffect SetParam SetEffectEnabled");
    EXPECT_EQ(reordered[0]["RemoveEffect"]["effect"], "e2");
    EXPECT_EQ(reordered[1]["AddEffect"]["effect"]["id"], "e2");
    EXPECT_EQ(reordered[1]["AddEffect"]["index"], 0);

    const Json dropped = reconcile({with({fx("e1", 0.5)})}, {before}, o);
    // Two effects are gone and the one that stays only changed its amount, so it is updated in
    // place.
    EXPECT_EQ(kinds(dropped), "RemoveEffect RemoveEffect SetParam");
    EXPECT_EQ(kinds(reconcile({before}, {before}, o)), "");
}

TEST(Edits, ValuesGoOutAsTheirCatalogueTypeReadsThem) {
    const auto cat = catalogue();
    EffectLayout e;
    e.kind = "fx";
    e.id = "e";
    e.params.set("amount", Keyframes({Keyframe{0, 0.2}, Keyframe{5, 0.4, KeyInterp::hold}}));
    // This parameter is not animatable, so its two keys are reduced to the value of the first,
    // 0.2.
    e.params.set("fixed", Keyframes({Keyframe{0, 0.2}, Keyframe{5, 0.4}}));
    // The catalogue type decides the conversion: 2.6 is rounded to the integer 3, the 0.5 below
    // counts as true, and the choice value 1 picks the second option, "log".
    e.params.set("count", Keyframes::constant(2.6));
    e.params.set("invert", Keyframes::constant(0.5));
    e.params.set("mode", Keyframes::constant(1));
    e.params.set("label", Keyframes::constant(1));  // a text parameter given a number: not sent
    e.texts.set("label", "hello");
    e.texts.set("family", "Serif");
    e.vectors.set("centre", {Keyframes::constant(0.25), Keyframes::constant(0.75)});
    // One moving component: its keys are the curve's points, the still one adds none.
    e.vectors.set("lift", {Keyframes({Keyframe{5, 0.0}, Keyframe{15, 0.5, KeyInterp::hold}}), Keyframes::constant(0),
                           Keyframes::constant(0.1)});
    // The moving component is fixed at its first key, 0.5, which gives [0.5, 0.5].
    e.vectors.set("anchor", {Keyframes({Keyframe{0, 0.5}, Keyframe{9, 1.0}}), Keyframes::constant(0.5)});  // not animatable
    e.vectors.set("gains", {Keyframes::constant(1), Keyframes::constant(1)});  // a vec3 of two: not sent
    // The top byte is alpha: 0x80 is 128, and 128 / 255 gives the 0.5019… expected below. It goes
    // out last, after red, green and blue.
    e.colours.set("tint", 0x80FF0000);
    e.colours.set("amount", 0xFF000000);  // a scalar given a colour: not sent
    // The layout's name "r" reaches the engine as the parameter "red", while "master" keeps its
    // name.
    e.points.set("r", {{0.0, 0.1}, {1.0, 0.9}});
    e.points.set("master", {{0.0, 0.0}, {1.0, 1.0}});
    // The layout holds a file path; what is sent is the hash that the callback returns for it.
    e.assets.set("lut", "/media/a.cube");
    // The catalogue has no such parameter, so nothing is sent for it.
    e.params.set("unknown", Keyframes::constant(1));
    auto clip = media("a", "t", 0, 2);
    auto prev = clip;
    clip.effects = {e};
    // The same effect without any values is already there, so the batch consists of SetParam
    // commands alone, which the loop below relies on.
    prev.effects = {EffectLayout{.id = "e", .kind = "fx"}};
    std::vector<std::string> refused;
    const Json out = reconcile({clip}, {prev},
                               {.refused = &refused, .catalogue = &cat, .assetHash = [](const std::string& path) {
                                    return path == "/media/a.cube" ? std::optional<std::string>("sha256:ab")
                                                                   : std::nullopt;
                                }});
    std::map<std::string, Json> sent;
    // Gathered by name, so the order in which the parameters are sent does not matter here.
    for (const auto& c : out) sent[c["SetParam"]["param"]] = c["SetParam"]["value"];
    const std::map<std::string, const char*> want = {
        {"amount", R"({"curve":[{"at":{"ticks":0,"rate":"25"},"value":{"scalar":0.2},"interp":"linear"},)"
                   R"({"at":{"ticks":5,"rate":"25"},"value":{"scalar":0.4},"interp":"hold"}]})"},
        {"fixed", R"({"static":{"scalar":0.2}})"},
        {"count", R"({"static":{"integer":3}})"},
        {"invert", R"({"static":{"bool":true}})"},
        {"mode", R"({"static":{"text":"log"}})"},
        {"label", R"({"static":{"text":"hello"}})"},
        {"family", R"({"static":{"text":"Serif"}})"},
        {"centre", R"({"static":{"vec2":[0.25,0.75]}})"},
        {"lift", R"({"curve":[{"at":{"ticks":5,"rate":"25"},"value":{"vec3":[0.0,0.0,0.1]},"interp":"linear"},)"
                 R"({"at":{"ticks":15,"rate":"25"},"value":{"vec3":[0.5,0.0,0.1]},"interp":"hold"}]})"},
        {"anchor", R"({"static":{"vec2":[0.5,0.5]}})"},
        {"tint", R"({"static":{"colour":[1.0,0.0,0.0,0.5019607843137255]}})"},
        {"red", R"({"static":{"points":[[0.0,0.1],[1.0,0.9]]}})"},
        {"master", R"({"static":{"points":[[0.0,0.0],[1.0,1.0]]}})"},
        {"lut", R"({"static":{"asset":"sha256:ab"}})"},
    };
    // The count catches values that should have been held back, such as the vec3 of two or the
    // unknown parameter. A missing one shows up below as null.
    EXPECT_EQ(sent.size(), want.size()) << out.dump();
    for (const auto& [name, text] : want) EXPECT_EQ(sent[name].dump(), text) << name;
    // Values that do not fit their type are left out without reporting the clip, unlike the file
    // below.
    EXPECT_TRUE(refused.empty());

    // A file that cannot be imported is not sent; the clip is reported.
    clip.effects[0].assets.set("lut", "/media/missing.cube");
    // With no callback at all a path cannot be turned into a hash, and the file counts as one that
    // cannot be imported.
    const Json missing = reconcile({clip}, {prev}, {.refused = &refused, .catalogue = &cat, .assetHash = {}});
    for (const auto& c : missing) EXPECT_NE(c["SetParam"]["param"], "lut");
    EXPECT_EQ(refused, std::vector<std::string>{"a"});
}

TEST(Edits, NonFiniteNumbersRefuseTheirClip) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    auto base = media("a", "t", 0, 2);
    // Each copy gets a single bad number in a different field, so each check has to catch its own.
    std::vector<TimelineLayout> bad(5, base);
    bad[0].start = nan;
    bad[1].length = inf;
    bad[2].gain = nan;
    // The bad number sits behind a valid time and value, in the key's fourth field, so checking
    // only those two would miss it.
    bad[3].gainEnv = Keyframes({Keyframe{0, 1.0}, Keyframe{4, 1.0, KeyInterp::bezier, nan}});
    bad[4].speed = -inf;
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        // Tried both for a clip the engine does not have yet and for one it already holds.
        for (const bool existing : {false, true}) {
            std::vector<std::string> refused;
            const Json out = reconcile({bad[i], media("b", "t", 5, 1)}, existing ? std::vector{base}
                                                                                 : std::vector<TimelineLayout>{},
                                       {.refused = &refused});
            // The only command is the insert of b. The healthy clip still goes through, and a
            // refused clip that already exists is neither changed nor removed.
            EXPECT_EQ(kinds(out), "InsertClip") << out.dump();
            EXPECT_EQ(refused, std::vector<std::string>{"a"});
        }
    }
}
