/*
 * Pins the effect and generator catalogue to written-out expectations: the order of entries, their
 * versions and label keys, the exact matching of ids, and the defaults read by kind. The first
 * test walks effects() and generators() and ties each entry to its lookup by id; the later ones
 * fetch entries by id and read single parameters. The tests change no shared state, so they can
 * run in any order. Adding, moving or re-versioning an entry means changing the lists here
 * together with the catalogue.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "te_fx/schema.hpp"

namespace {

using namespace te_fx::schema;

TEST(Catalogue, RowsInOrderWithVersionsMediaAndKeys) {
  const std::vector<std::string_view> ids = {
      "talvo.audio.compressor",     "talvo.audio.limiter",       "talvo.audio.gate",
      "talvo.audio.eq",             "talvo.audio.pan",           "talvo.audio.reverb",
      "talvo.colour.grade",         "talvo.colour.lift_gamma_gain", "talvo.colour.curves",
      "talvo.colour.temperature",   "talvo.colour.balance",      "talvo.colour.channel_mixer",
      "talvo.colour.lut3d",         "talvo.colour.ocio",         "talvo.geometry.flip_h",
      "talvo.geometry.flip_v",      "talvo.geometry.rotate_90",  "talvo.geometry.rotate_180",
      "talvo.geometry.rotate_270",  "talvo.geometry.crop",       "talvo.geometry.stabilise",
      "talvo.geometry.transform",   "talvo.colour.greyscale",    "talvo.colour.invert",
      "talvo.colour.sepia",         "talvo.colour.hue",          "talvo.colour.vignette",
      "talvo.key.chroma",           "talvo.key.spill",           "talvo.key.luma",
      "talvo.spatial.box_blur",     "talvo.spatial.gaussian_blur", "talvo.colour.grain",
      "talvo.spatial.unsharp"};
  // The loop below indexes effects() by position in ids, which also has 34 entries, so a wrong
  // count has to stop the test first.
  ASSERT_EQ(effects().size(), 34u);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const Effect& e = effects()[i];
    EXPECT_EQ(e.id, ids[i]);
    // substr(6) drops the leading "talvo.", so "talvo.colour.grade" must have the key
    // "fx.colour.grade".
    EXPECT_EQ(e.name_key, "fx." + std::string(e.id.substr(6)));
    EXPECT_EQ(e.version, e.id == "talvo.colour.grade" ? 2u : 1u) << e.id;
    // The audio effects take the first six places; moving a video effect among them breaks this.
    EXPECT_EQ(e.medium, i < 6 ? Medium::Audio : Medium::Video) << e.id;
    EXPECT_TRUE(e.requires_.empty()) << e.id;
    // Addresses are compared: the lookup must hand out the catalogue's own entry, not a copy.
    EXPECT_EQ(effect(e.id), &e);
    // Label keys: the effect's key and the parameter id, but for the eq bands and the spill key.
    for (const Param& p : e.params) {
      std::string want = std::string(e.name_key) + "." + std::string(p.id);
      // The band number is cut out so that the bands share labels: "band3_freq" gives
      // "fx.audio.eq.band_freq". The cut at 6 counts on a one-digit band number.
      if (e.id == "talvo.audio.eq" && p.id.starts_with("band")) want = "fx.audio.eq.band_" + std::string(p.id.substr(6));
      // Spill has the chroma key's parameters and borrows its labels instead of having a second
      // set.
      if (e.id == "talvo.key.spill") want = "fx.key.chroma." + std::string(p.id);
      EXPECT_EQ(p.name_key, want);
    }
  }
  ASSERT_EQ(generators().size(), 3u);
  const std::vector<std::pair<std::string_view, std::size_t>> gens = {
      {"talvo.generator.title", 25}, {"talvo.generator.timecode", 27}, {"talvo.generator.subtitles", 26}};
  for (std::size_t i = 0; i < gens.size(); ++i) {
    const Generator& g = generators()[i];
    EXPECT_EQ(g.id, gens[i].first);
    EXPECT_EQ(g.params.size(), gens[i].second);
    EXPECT_EQ(g.version, 1u);
    // Generators keep their own prefix and get no "fx.": "talvo.generator.title" becomes
    // "generator.title".
    EXPECT_EQ(g.name_key, g.id.substr(6));
    EXPECT_EQ(generator(g.id), &g);
    for (const Param& p : g.params) EXPECT_EQ(p.name_key, std::string(g.name_key) + "." + std::string(p.id));
  }
  EXPECT_EQ(effect("talvo.key.spill")->params.size(), effect("talvo.key.chroma")->params.size());
}

TEST(Catalogue, LookupsCompareWholeBytes) {
  // One wrong case, a trailing space, a missing last letter, the empty id and a generator's id
  // must all miss. Effects and generators are looked up separately, and parameter names are
  // matched by case as well.
  for (std::string_view id : {"Talvo.colour.grade", "talvo.colour.grade ", "talvo.colour.grad", "",
                              "talvo.generator.title"})
    EXPECT_EQ(effect(id), nullptr) << id;
  EXPECT_EQ(generator("talvo.generator.Title"), nullptr);
  EXPECT_EQ(generator("talvo.colour.grade"), nullptr);
  EXPECT_EQ(effect("talvo.colour.grade")->param("Exposure"), nullptr);
  EXPECT_NE(effect("talvo.colour.grade")->param("exposure"), nullptr);
}

// A default reader answers only for a parameter of its own kind and gives nothing otherwise,
// without converting. Callers that dereference the result, as the tool does, must therefore ask
// with the right kind.
TEST(Catalogue, DefaultLookupsByKind) {
  const Effect& transform = *effect("talvo.geometry.transform");
  EXPECT_FALSE(transform.default_scalar("position"));  // a vec2, not its first component
  EXPECT_EQ(transform.default_vec2("scale")->x, 1.0);
  EXPECT_EQ(*transform.default_scalar("rotation"), 0.0);
  // The meaning of companion() depends on the kind: here it is the unit's number, for the
  // stabiliser's rotation flag, whose default is true, it is 1, and for the title's multi-line
  // text it is also 1.
  EXPECT_EQ(transform.param("rotation")->companion(), static_cast<std::uint8_t>(Unit::Deg));

  EXPECT_EQ(*effect("talvo.colour.lut3d")->default_words("space"), "rec709");
  EXPECT_EQ(*generator("talvo.generator.title")->default_words("font.family"), "sans-serif");
  // A default that is present but empty differs from none: the next two names, a number and an
  // asset, give no words at all.
  EXPECT_EQ(*effect("talvo.colour.ocio")->default_words("from"), "");
  EXPECT_FALSE(effect("talvo.colour.lut3d")->default_words("amount"));
  EXPECT_FALSE(effect("talvo.colour.lut3d")->default_words("lut"));

  auto cube = asset_accepts(effect("talvo.colour.lut3d")->params, "lut");
  ASSERT_TRUE(cube);
  EXPECT_EQ(std::vector<std::string_view>(cube->begin(), cube->end()), std::vector<std::string_view>{"cube"});
  auto subs = asset_accepts(generator("talvo.generator.subtitles")->params, "asset");
  ASSERT_TRUE(subs);
  EXPECT_EQ(std::vector<std::string_view>(subs->begin(), subs->end()),
            (std::vector<std::string_view>{"srt", "vtt", "webvtt", "ass", "ssa"}));
  // space is a choice of words, not an asset, so it has no list of accepted extensions.
  EXPECT_FALSE(asset_accepts(effect("talvo.colour.lut3d")->params, "space"));

  EXPECT_EQ(*generator("talvo.generator.timecode")->default_integer("offset"), 0);
  // The same name may have another kind elsewhere: rotation is a flag here and a scalar in the
  // transform.
  EXPECT_EQ(*default_bool(effect("talvo.geometry.stabilise")->params, "rotation"), true);
  EXPECT_EQ(effect("talvo.geometry.stabilise")->param("rotation")->companion(), 1);
  // The default curve has two points and ends at (1, 1), while the parameter takes up to 32.
  auto pts = effect("talvo.colour.curves")->default_points("red");
  ASSERT_TRUE(pts);
  ASSERT_EQ(pts->size(), 2u);
  EXPECT_EQ((*pts)[1], (XY{1.0, 1.0}));
  EXPECT_EQ(effect("talvo.colour.curves")->param("red")->as<Points>()->max_len, 32u);
  auto mixer = effect("talvo.colour.channel_mixer")->default_vec3("blue");
  EXPECT_EQ(mixer->z, 1.0);

  const Generator& subtitles = *generator("talvo.generator.subtitles");
  EXPECT_EQ(*subtitles.default_scalar("size"), 0.045);
  EXPECT_EQ(subtitles.default_vec2("position")->y, 0.24);
  EXPECT_EQ(subtitles.default_vec2("anchor")->y, 1.0);
  EXPECT_EQ(*subtitles.default_scalar("outline_width"), 0.002);
  EXPECT_EQ(*generator("talvo.generator.title")->default_scalar("size"), 0.08);
}

// With an empty parameter list the default readers must still answer with nothing, for each kind
// tried here.
TEST(Catalogue, OrientationEntriesHaveNoParameters) {
  for (std::string_view id : {"talvo.geometry.flip_h", "talvo.geometry.flip_v", "talvo.geometry.rotate_90",
                              "talvo.geometry.rotate_180", "talvo.geometry.rotate_270"}) {
    const Effect& e = *effect(id);
    EXPECT_TRUE(e.params.empty());
    EXPECT_FALSE(e.default_scalar("amount"));
    EXPECT_FALSE(e.default_words("space"));
    EXPECT_FALSE(e.default_bool("rotation"));
  }
}

TEST(Catalogue, ColourDefaultsHaveFourComponents) {
  int seen = 0;
  // The lambda returns void, so a failed ASSERT leaves just the list being checked and the
  // remaining lists are still visited.
  auto check = [&](Params params) {
    for (const Param& p : params)
      if (const Colour* c = p.as<Colour>()) {
        ++seen;
        auto rgba = default_colour(params, p.id);
        ASSERT_TRUE(rgba);
        EXPECT_EQ(rgba->a, c->value[3]);
        // A colour whose alpha cannot be edited has to be opaque by default, since the user could
        // not correct it.
        if (!c->alpha) EXPECT_EQ(c->value[3], 1.0f) << p.name_key;
      }
  };
  for (const Effect& e : effects()) check(e.params);
  for (const Generator& g : generators()) check(g.params);
  // Guards against an empty pass: if as<Colour>() stopped matching, the loops would check nothing
  // and still succeed.
  EXPECT_GT(seen, 10);
  auto key = effect("talvo.key.chroma")->default_colour("colour");
  EXPECT_EQ(*key, (te_image::generator::Rgba{0, 1, 0, 1}));
  EXPECT_EQ(generator("talvo.generator.title")->default_colour("shadow_colour")->a, 0.5f);
}

TEST(Catalogue, KindAndUnitTexts) {
  EXPECT_EQ(kind_text(Kind::Choice), "choice");
  EXPECT_EQ(kind_text(Kind::Vec3), "vec3");
  EXPECT_EQ(unit_text(Unit::None), "");
  EXPECT_EQ(unit_text(Unit::DB), "dB");
  EXPECT_EQ(effect("talvo.audio.eq")->param("band3_freq")->companion(), static_cast<std::uint8_t>(Unit::Hz));
  EXPECT_EQ(generator("talvo.generator.title")->param("text")->companion(), 1);  // multi-line
}

}  // namespace
