// The engine's answers as the application reads them: times without wrap or division by zero,
// the catalogue and capabilities, and the describe and probe views.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service/engine/engine_binding.hpp"
#include "service/engine/capabilities.hpp"
#include "service/engine/catalog.hpp"
#include "service/engine/model.hpp"
#include "service/engine/views.hpp"

namespace eng = talvo::service::engine;
using talvo::json::Json;

// Pins what timeOf, floorSaturated and TimeGrid::fromProfile give for numbers an int64 cannot hold
// and for rates that would put a zero or negative part into later arithmetic.
TEST(EngineTimes, NumbersSaturateAndRatePartsAreNeverBelowOne) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* json;
        eng::RationalTime want;
    };
    // Ticks outside int64 stop at its limits: 18446744073709551615 is one below 2^64, so it
    // becomes kMax instead of wrapping to -1. Fractions drop toward zero, so -2.9 ticks give -2. A
    // rate with parts below one ends as 1/1; "-25/-1" does too, so the two signs do not cancel
    // into 25, and 0.5 does not become 1/2.
    const Case cases[] = {
        {R"({"ticks": 1e300, "rate": "25"})", {kMax, 25, 1}},
        {R"({"ticks": -1e300, "rate": "25"})", {kMin, 25, 1}},
        {R"({"ticks": 18446744073709551615, "rate": "25"})", {kMax, 25, 1}},
        {R"({"ticks": -2.9, "rate": "30000/1001"})", {-2, 30000, 1001}},
        {R"({"ticks": 5, "rate": "0/0"})", {5, 1, 1}},
        {R"({"ticks": 5, "rate": "-25/-1"})", {5, 1, 1}},
        {R"({"ticks": 5, "rate": -3})", {5, 1, 1}},
        {R"({"ticks": 5, "rate": 0.5})", {5, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(eng::timeOf(Json::parse(c.json)), c.want);
    }
    // NaN compares false with both limits and has no defined conversion to an integer, so it needs
    // an answer of its own, and that is 0.
    EXPECT_EQ(eng::floorSaturated(std::numeric_limits<double>::quiet_NaN()), 0);
    // Just the sign is checked here, because both parts may end up as divisors; which positive
    // grid replaces a bad rate is left open.
    for (const char* rate : {"0", "-5", "25/-1"}) {
        SCOPED_TRACE(rate);
        const auto grid = eng::TimeGrid::fromProfile(Json{{"frame_rate", rate}});
        EXPECT_GT(grid.num, 0);
        EXPECT_GT(grid.den, 0);
    }
}

TEST(EngineTimes, TheEnginesTimeAndTheApplicationsMeetInOnePair) {
    // The two types hold the fraction the opposite way up. RationalTime counts ticks at 30000/1001
    // per second, while TeTime multiplies its value by num/den seconds, so 50 ticks are 50 *
    // 1001/30000, about 1.668 s. Copying num to num without the swap would turn that into some
    // 1498 s.
    const eng::RationalTime t{50, 30000, 1001};
    const TeTime te = eng::teTimeOf(t);
    EXPECT_EQ(te.value, 50);
    EXPECT_EQ(te.num, 1001);
    EXPECT_EQ(te.den, 30000);
    EXPECT_EQ(eng::rationalTimeOf(te), t);
}

namespace {

// The path a read fails at, or "" when it succeeds.
template <class F>
std::string failingPath(F&& read) {
    try {
        read();
    } catch (const talvo::json::DecodeError& e) {
        return e.path();
    }
    return "";
}

}  // namespace

TEST(CatalogueReaders, MembersByTypeAndTheirDefaults) {
    // One parameter per type, each carrying the members that type uses, plus "plain" with none of
    // them. The effect has no version or name_key, so their defaults show below, and "choices": 5
    // is a member the reader passes over without an error.
    const auto catalog = eng::EngineCatalog::fromJson(Json::parse(R"({
        "abi": 12,
        "effects": [{"id": "e", "class": "cpu", "medium": "video", "requires": [], "params": [
            {"id": "amount", "type": "scalar", "min": 0, "max": 2.5, "step": 0.01, "unit": "px",
             "animatable": true, "group": "g", "name_key": "k", "default": 1},
            {"id": "mode", "type": "choice", "options": ["soft", "hard"], "default": "hard", "choices": 5},
            {"id": "lut", "type": "asset", "accepts": ["cube", "3dl"], "default": null},
            {"id": "tint", "type": "colour", "alpha": false, "default": [1, 0, 0]},
            {"id": "caption", "type": "text", "multiline": true, "default": ""},
            {"id": "curve", "type": "points", "min_len": 2, "max_len": 1e300, "default": [[0, 0], [1, 1]]},
            {"id": "plain", "type": "font"}]}],
        "transitions": [{"id": "t", "version": 1, "params": []}],
        "generators": [{"id": "g", "version": 3.9, "name_key": "gen"}],
        "blends": [{"id": "normal", "name_key": "blend.normal"}], "join_partners": [], "matte_kinds": []})"));
    ASSERT_EQ(catalog.effects.size(), 1u);
    const auto& e = catalog.effects[0];
    EXPECT_EQ(e.version, 1);
    EXPECT_EQ(e.nameKey, "");
    ASSERT_EQ(e.params.size(), 7u);
    const auto& amount = e.params[0];
    EXPECT_EQ(amount.min, 0.0);
    EXPECT_EQ(amount.max, 2.5);
    EXPECT_EQ(amount.step, 0.01);
    EXPECT_EQ(amount.unit, "px");
    EXPECT_TRUE(amount.animatable);
    // The default is kept as raw JSON, since its shape depends on the parameter's type: a number
    // here, a string, null or nested arrays in the others.
    EXPECT_EQ(amount.defaultValue, Json(1));
    EXPECT_EQ(e.params[1].options, (std::vector<std::string>{"soft", "hard"}));
    EXPECT_EQ(e.params[2].accepts, (std::vector<std::string>{"cube", "3dl"}));
    EXPECT_FALSE(e.params[2].unit.has_value());
    // An explicit null is a default that is present and holds null. It must stay distinct from a
    // missing one, which "plain" shows below as an empty optional.
    EXPECT_EQ(e.params[2].defaultValue, Json(nullptr));
    EXPECT_EQ(e.params[3].alpha, false);
    EXPECT_EQ(e.params[4].multiline, true);
    EXPECT_EQ(e.params[5].minLen, 2);
    // Lengths follow the same saturation as ticks: 1e300 becomes the largest int64.
    EXPECT_EQ(e.params[5].maxLen, std::numeric_limits<std::int64_t>::max());
    const auto& plain = e.params[6];
    // These are optionals, so the test is for presence and not for value: a min of 0 or an alpha
    // of false would count as set. Code that shows a parameter can therefore tell "no limit" from
    // "limit 0".
    EXPECT_FALSE(plain.min || plain.max || plain.step || plain.unit || plain.alpha || plain.multiline ||
                 plain.minLen || plain.maxLen || plain.defaultValue);
    EXPECT_TRUE(plain.options.empty() && plain.accepts.empty());
    ASSERT_EQ(catalog.generators.size(), 1u);
    // A fractional version loses its fraction, 3.9 giving 3, and is not rejected.
    EXPECT_EQ(catalog.generators[0].version, 3);
    ASSERT_EQ(catalog.blends.size(), 1u);
    EXPECT_EQ(catalog.blends[0].id, "normal");
    // A root that is not an object gives an empty catalogue and no error, unlike a mistyped member
    // further in.
    EXPECT_TRUE(eng::EngineCatalog::fromJson(Json::array({1, 2})).effects.empty());
}

TEST(CatalogueReaders, AMistypedMemberNamesWhereItIs) {
    struct Case {
        const char* json;
        const char* path;
    };
    // Each document has one fault, and the expected path leads to it from the root with zero-based
    // indices. A missing required member is reported at the place it would have had, so an effect
    // without an id fails at "$.effects[0].id". Types are not converted: 1 is no boolean for
    // alpha, and "2" is no number for min_len.
    const Case cases[] = {
        {R"({"effects": [1]})", "$.effects[0]"},
        {R"({"effects": [{"params": []}]})", "$.effects[0].id"},
        {R"({"effects": [{"id": "e", "params": [{"id": "p"}]}]})", "$.effects[0].params[0].type"},
        {R"({"effects": [{"id": "e", "params": [{"id": "p", "type": "colour", "alpha": 1}]}]})",
         "$.effects[0].params[0].alpha"},
        {R"({"effects": [{"id": "e", "params": [{"id": "p", "type": "points", "min_len": "2"}]}]})",
         "$.effects[0].params[0].min_len"},
        {R"({"effects": [{"id": "e", "params": [{"id": "p", "type": "choice", "options": ["a", 2]}]}]})",
         "$.effects[0].params[0].options[1]"},
        {R"({"effects": [{"id": "e", "params": [{"id": "p", "type": "text", "multiline": "no"}]}]})",
         "$.effects[0].params[0].multiline"},
        {R"({"effects": [{"id": "e", "requires": "x"}]})", "$.effects[0].requires"},
        {R"({"transitions": [{"id": 3}]})", "$.transitions[0].id"},
        {R"({"matte_kinds": [{"id": "luma", "name_key": 1}]})", "$.matte_kinds[0].name_key"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failingPath([&] { eng::EngineCatalog::fromJson(Json::parse(c.json)); }), c.path) << c.json;
    }
}

TEST(CatalogueReaders, Capabilities) {
    const auto caps = eng::EngineCapabilities::fromJson(Json::parse(R"({"encode": [
        {"codec": "vp9", "implementations": ["libvpx-vp9"], "containers": ["webm"], "preferred": "libvpx-vp9"},
        {"codec": "vp9", "kind": "video", "implementations": ["other"]},
        {"codec": "opus", "kind": "audio", "implementations": []}]})"));
    ASSERT_EQ(caps.encoders.size(), 3u);
    // Two entries share the codec "vp9" and the first one wins. The addresses are compared because
    // encoderFor returns a pointer into caps.encoders, which is valid only as long as caps and its
    // vector stay as they are.
    EXPECT_EQ(caps.encoderFor("vp9"), &caps.encoders[0]);
    // The first entry names no kind, so it counts as video.
    EXPECT_EQ(caps.encoders[0].kind, "video");
    // A codec that is listed with no implementations is still found, but is not available; a codec
    // that is not listed at all gives nullptr, as "av1" does next. Callers have to tell the two
    // apart before they dereference.
    EXPECT_FALSE(caps.encoderFor("opus")->available());
    EXPECT_EQ(caps.encoderFor("av1"), nullptr);
    EXPECT_TRUE(eng::EngineCapabilities::fromJson(Json::object()).encoders.empty());
    // The entry lacks a codec as well, yet the path names the mistyped preferred.
    EXPECT_EQ(failingPath([] { eng::EngineCapabilities::fromJson(Json::parse(R"({"encode": [{"preferred": 1}]})")); }),
              "$.encode[0].preferred");
}

TEST(EngineViews, ClipsTheirSpeedAndTheirSource) {
    struct Case {
        const char* json;
        std::optional<std::pair<std::int64_t, std::int64_t>> speed;
    };
    // An absent speed means that no single ratio describes the clip, as with a ramp or a constant
    // that cannot be parsed. A clip without a time_map plays at 1/1, and a whole number such as
    // "2" gets the denominator 1. The constant has to be a string: the number 2 gives no speed,
    // but no error either.
    const Case cases[] = {
        {R"({"time_map": {"constant": "3/2"}})", std::pair<std::int64_t, std::int64_t>{3, 2}},
        {R"({"time_map": {"constant": "2"}})", std::pair<std::int64_t, std::int64_t>{2, 1}},
        {R"({"time_map": {"constant": "fast"}})", std::nullopt},
        {R"({"time_map": {"constant": "3/x"}})", std::nullopt},
        {R"({"time_map": {"ramp": []}})", std::nullopt},
        {R"({"time_map": {"constant": 2}})", std::nullopt},
        {R"({})", std::pair<std::int64_t, std::int64_t>{1, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(eng::ClipView(Json::parse(c.json)).speed(), c.speed) << c.json;

    // An empty object is a valid clip. The optional parts read as absent, while the gain falls
    // back to a static 1.0 in the same JSON form a described gain has, so callers need no special
    // case.
    const eng::ClipView bare(Json::object());
    EXPECT_FALSE(bare.sourceId().has_value());
    EXPECT_FALSE(bare.generatorId().has_value());
    EXPECT_EQ(bare.gain(), (Json{{"static", 1.0}}));
    EXPECT_EQ(bare.timeline().duration, eng::RationalTime{});
    EXPECT_FALSE(bare.freeze() || bare.transition());

    // A frozen clip has a time_map without a constant, so freeze() is set and speed() is empty;
    // compare the bare clip, whose missing time_map means 1/1.
    const eng::ClipView clip(Json::parse(R"({"id": "c", "source": {"source": "src_1"},
        "timeline": {"start": {"ticks": 25, "rate": "25"}, "duration": {"ticks": 50, "rate": "25"}},
        "time_map": {"freeze": {"at": 3}}, "effects": [{"params": [{"name": "a", "value": {"static": 2}}]}]})"));
    EXPECT_EQ(clip.sourceId(), "src_1");
    EXPECT_EQ(clip.timeline().start, (eng::RationalTime{25, 25, 1}));
    EXPECT_EQ(clip.timeline().duration, (eng::RationalTime{50, 25, 1}));
    EXPECT_TRUE(clip.freeze().has_value());
    EXPECT_FALSE(clip.speed().has_value());
    ASSERT_EQ(clip.effects().size(), 1u);
    // value() finds the parameter by name and hands back its whole value object, {"static": 2},
    // not the number inside it.
    EXPECT_EQ(clip.effects()[0].value("a"), (Json{{"static", 2}}));

    struct Bad {
        const char* json;
        std::function<void(const eng::ClipView&)> read;
        const char* path;
    };
    // Paths start at the object the view was made from. The effect's bad name is therefore
    // "$.params[0].name" and not "$.effects[0].params[0].name", because effects()[0] is a view
    // with its own root.
    const Bad bad[] = {
        {R"({"label": 3})", [](const eng::ClipView& v) { v.label(); }, "$.label"},
        {R"({"source": "src_1"})", [](const eng::ClipView& v) { v.sourceId(); }, "$.source"},
        {R"({"source": {"generator": 1}})", [](const eng::ClipView& v) { v.generatorId(); }, "$.source.generator"},
        {R"({"effects": [1]})", [](const eng::ClipView& v) { v.effects(); }, "$.effects[0]"},
        {R"({"effects": [{"params": [{"name": 1}]}]})", [](const eng::ClipView& v) { v.effects()[0].value("a"); },
         "$.params[0].name"},
        {R"({"pitch_preserve": 1})", [](const eng::ClipView& v) { v.pitchPreserve(); }, "$.pitch_preserve"},
    };
    for (const auto& b : bad) {
        // Built outside failingPath on purpose of the check: a view accepts a document with a
        // mistyped member, and the error appears when that member is read.
        const eng::ClipView view(Json::parse(b.json));
        EXPECT_EQ(failingPath([&] { b.read(view); }), b.path) << b.json;
    }
}

TEST(EngineViews, TracksAndClipsAreReadFromTheMirrorWhenItHoldsThem) {
    // The lookup returns pointers into this map, so the map has to outlive the views that use it.
    // Nodes of a std::map stay put when others are added, which keeps earlier pointers good.
    std::map<std::string, Json> mirror;
    mirror["t1"] = Json::parse(R"({"id": "t1", "name": "newer", "clips": [{"id": "c1"}, {"id": "c2"}]})");
    mirror["c2"] = Json::parse(R"({"id": "c2", "label": "described later"})");
    const eng::MirrorLookup lookup = [&](const std::string& id) -> const Json* {
        const auto it = mirror.find(id);
        return it == mirror.end() ? nullptr : &it->second;
    };
    // The sequence carries its own, older description of t1. Track t1 is in the mirror, so its
    // name reads "newer"; t2 is not, so the embedded object is used and its absent members take
    // their defaults.
    const eng::SequenceView seq(Json::parse(R"({"id": "s", "tracks": [{"id": "t1", "name": "older"}, {"id": "t2"}],
        "markers": [{"at": 3, "text": "m"}]})"), lookup);
    const auto tracks = seq.tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].name(), "newer");
    EXPECT_EQ(tracks[1].kind(), "video");
    EXPECT_EQ(tracks[1].blend(), "normal");
    EXPECT_FALSE(tracks[1].muted() || tracks[1].solo() || tracks[1].locked());
    const auto clips = tracks[0].clips();
    ASSERT_EQ(clips.size(), 2u);
    // The same rule one level down: c1 has no mirror entry and keeps the bare embedded object,
    // hence the empty label, while c2 is replaced by its mirrored description.
    EXPECT_EQ(clips[0].label(), "");
    EXPECT_EQ(clips[1].label(), "described later");
    EXPECT_EQ(seq.markers().size(), 1u);
    // The id is the key for the lookup, so a number there fails as soon as the tracks are listed.
    EXPECT_EQ(failingPath([&] { eng::SequenceView(Json::parse(R"({"tracks": [{"id": 7}]})"), lookup).tracks(); }),
              "$.tracks[0].id");
}

TEST(EngineViews, OverviewAndProbe) {
    // The id "g2" appears twice, and just the first has a text parameter, which lets the checks
    // below tell which of them generator() returns.
    const auto o = eng::ProjectOverview::fromJson(Json::parse(R"({"revision": 4.7, "profile": {"frame_rate": "30000/1001"},
        "sequences": [{"id": "s", "name": "S", "version": 0}], "sources": [{"id": "src", "parts": [{"root": "m0", "path": "a.webm"}]}],
        "generators": [{"id": "g1"}, {"id": "g2", "params": [{"name": "text", "value": {"static": "hi"}}]}, {"id": "g2"}]})"));
    EXPECT_EQ(o.revision, 4);
    EXPECT_EQ(o.grid(), (eng::TimeGrid{30000, 1001}));
    ASSERT_EQ(o.sequences.size(), 1u);
    EXPECT_EQ(o.sequences[0].id, "s");
    EXPECT_EQ(o.sources[0].parts()[0]["path"], "a.webm");
    ASSERT_NE(o.generator("g2"), nullptr);
    // The first match wins, and the pointer leads into o.generators, so it must not outlive o.
    EXPECT_EQ(o.generator("g2"), &o.generators[1]);
    EXPECT_EQ(o.generator("g2")->value("text"), (Json{{"static", "hi"}}));
    EXPECT_EQ(o.generator("g3"), nullptr);
    const auto empty = eng::ProjectOverview::fromJson(Json::object());
    EXPECT_EQ(empty.revision, 0);
    EXPECT_TRUE(empty.sequences.empty() && empty.sources.empty() && empty.generators.empty() && empty.profile.empty());
    EXPECT_EQ(failingPath([] { eng::ProjectOverview::fromJson(Json::parse(R"({"sequences": [{"name": 1}]})")); }),
              "$.sequences[0].name");

    struct Case {
        const char* json;
        double seconds;
        bool audio;
    };
    // Seconds are value * num / den: 50 * 1 / 25 gives 2.0. A zero den gives 0.0 in place of a
    // division, and missing parts count as 1, so a lone value of 3 is 3.0. Audio is judged by the
    // member being an object: {} has audio, null has none.
    const Case cases[] = {
        {R"({"duration": {"value": 50, "num": 1, "den": 25}, "audio": {"channels": 2}, "video": {"width": 64, "rate": {"num": 25, "den": 1}}})", 2.0, true},
        {R"({"duration": {"value": 50, "num": 1, "den": 0}, "audio": null})", 0.0, false},
        {R"({"duration": {"value": 3}})", 3.0, false},
        {R"({"duration": null, "audio": {}})", 0.0, true},
    };
    for (const auto& c : cases) {
        const auto probe = eng::MediaProbe::fromJson(Json::parse(c.json));
        // Exact comparison of doubles works here because 2.0, 3.0 and 0.0 are all representable
        // without rounding.
        EXPECT_EQ(probe.duration, c.seconds) << c.json;
        EXPECT_EQ(probe.hasAudio, c.audio) << c.json;
    }
    EXPECT_EQ(failingPath([] { eng::MediaProbe::fromJson(Json::parse(R"({"video": {"rate": {"num": "25"}}})")); }),
              "$.video.rate.num");
}
