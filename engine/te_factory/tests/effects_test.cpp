// Effect instances wired to their nodes: every picture effect of the catalogue from its defaults,
// versions, pass-through values, LUT and colour-management assets, and the sound effects.
#include <te_audio/dynamics.hpp>
#include <te_audio/eq.hpp>
#include <te_factory/lib.hpp>
#include <te_fx/colour/grade.hpp>
#include <te_fx/colour/lut.hpp>
#include <te_fx/colour/ocio.hpp>
#include <te_fx/key/chroma.hpp>

#include "wiring.hpp"

namespace {

using namespace fa_test;
using te_types::anim::Animated;
namespace fail = te_factory::error::fail;
namespace effects = te_factory::effects;

// Completes the refusal text for a parameter of the wrong kind. The effect comes first in the
// argument list though the parameter comes first in the text, and the last argument must fit after
// "nie jest": unset("talvo.colour.grade", "gamma", "liczbą") gives "parametr `gamma` efektu
// `talvo.colour.grade` nie jest liczbą".
std::string unset(std::string_view effect, std::string_view param, std::string_view expected) {
  return fmt::format("parametr `{}` efektu `{}` nie jest {}", param, effect, expected);
}

// Compares two lists from both ends: each video entry of the schema must be dispatched as built,
// and each wiring row must name an effect the schema knows. Both counts are pinned at 28, so a new
// picture effect means changing both numbers here.
TEST(VideoWiring, EveryPictureEffectOfTheCatalogueHasARowAndBuildsFromDefaults) {
  std::size_t video_ids = 0;
  for (const auto& e : te_fx::schema::effects())
    if (e.medium == te_fx::schema::Medium::Video) {
      ++video_ids;
      EXPECT_TRUE(te_factory::dispatched(e.id)->built) << e.id;
    }
  EXPECT_EQ(video_ids, 28u);
  ASSERT_EQ(effects::video_rows().size(), 28u);

  Project p;
  for (const auto& row : effects::video_rows()) {
    ASSERT_NE(te_fx::schema::effect(row.id), nullptr) << row.id;
    auto made = p.video(effect_instance(row.id));
    // The LUT and OCIO effects need a file that no default can supply, so for them the right
    // outcome of an empty parameter map is the refusal that names the parameter.
    if (row.id == "talvo.colour.lut3d") {
      EXPECT_EQ(outcome(made), unset(row.id, "lut", "ustawiony — efekt LUT-a bez LUT-a nie ma co policzyć"));
    } else if (row.id == "talvo.colour.ocio") {
      EXPECT_EQ(outcome(made), unset(row.id, "config", "ustawiony — bez pliku nie ma czego przeczytać"));
    } else if (row.id == "talvo.geometry.stabilise") {
      // Stabilisation is refused for something the machine or project lacks, not for a bad
      // parameter, which is why missing() must be set.
      ASSERT_FALSE(made);
      EXPECT_NE(made.error().missing(), nullptr);
    } else {
      ASSERT_TRUE(made) << row.id << ": " << made.error().display();
      // The node carries the id of its row as its kind, even where two effects share one kernel
      // type, as the chroma and spill keys do.
      EXPECT_EQ((*made)->kind_name(), row.id);
      EXPECT_EQ((*made)->id(), node());
    }
  }

  // Defaults are the catalogue's: the same node as one made from them directly.
  auto grade = p.video(effect_instance("talvo.colour.grade"));
  // The four ones are the defaults of grade's four parameters, and 2 is the version this build
  // has. If a default in the catalogue moves, the two printed kernels differ.
  auto one = Animated<double>::fixed(1.0);
  auto direct = te_fx::colour::grade::Grade::make(node(), 2, one, one, one, one);
  EXPECT_EQ(print_of(*kernel_of<te_fx::colour::grade::Grade>(*grade)), print_of(*direct));
}

// Each case holds one reason for refusal, except the grade at version 3 with a text gamma, which
// holds two. Its expected text is the gamma one, and that fixes the order: with the version looked
// at first it would read "w wersji 3, a ten build ma 2". The rotation case shows that a parameter
// the effect does not read is ignored whatever its type, and a sound effect asked for as a picture
// effect gets the same text as an unknown id.
TEST(VideoWiring, VersionsAreCheckedAfterTheParameters) {
  const struct {
    std::string_view id;
    std::uint32_t version;
    ParamMap params;
    std::string want;
  } cases[] = {
      {"talvo.colour.grade", 1, {}, "efekt `talvo.colour.grade` w wersji 1, a ten build ma 2"},
      {"talvo.colour.hue", 2, {}, "efekt `talvo.colour.hue` w wersji 2, a ten build ma 1"},
      {"talvo.colour.grade", 3, param_map({{"gamma", fixed_value(Value::text("x"))}}),
       unset("talvo.colour.grade", "gamma", "liczbą")},
      {"talvo.geometry.rotate_90", 7, {}, "efekt `talvo.geometry.rotate_90` w wersji 7, a ten build ma 1"},
      {"talvo.geometry.rotate_90", 1, param_map({{"angle", fixed_value(Value::text("x"))}}), "built"},
      {"talvo.audio.eq", 1, {}, "ten build nie ma efektu `talvo.audio.eq`"},
      {"talvo.colour.nothing", 1, {}, "ten build nie ma efektu `talvo.colour.nothing`"},
      {"talvo.key.luma", 1, param_map({{"invert", keyed_values({Value::boolean(true)})}}),
       unset("talvo.key.luma", "invert", "wartością logiczną")},
  };
  Project p;
  for (const auto& c : cases) EXPECT_EQ(outcome(p.video(effect_instance(c.id, c.params, c.version))), c.want) << c.id;
}

// The wiring passes numbers on as they stand: an exposure of 100 must reach the kernel as 100, and
// a keyed one as a curve, not as its first key.
TEST(VideoWiring, ValuesReachTheNodeUnclampedAndAnimated) {
  Project p;
  auto one = Animated<double>::fixed(1.0);
  using te_fx::colour::grade::Grade;
  auto loud = p.video(effect_instance("talvo.colour.grade", param_map({{"exposure", fixed_value(Value::scalar(100))}})));
  ASSERT_TRUE(loud);
  EXPECT_EQ(print_of(*kernel_of<Grade>(*loud)), print_of(*Grade::make(node(), 2, Animated<double>::fixed(100), one, one, one)));

  auto keys = keyed_values({Value::scalar(0.5), Value::scalar(2)});
  auto moving = p.video(effect_instance("talvo.colour.grade", param_map({{"exposure", keys}})));
  ASSERT_TRUE(moving);
  // The expected curve comes from the same conversion the wiring offers. The check that it has no
  // static value keeps the comparison below from passing on two constants.
  auto curve = *effects::numbers(keys);
  EXPECT_FALSE(curve.static_value());
  EXPECT_EQ(print_of(*kernel_of<Grade>(*moving)), print_of(*Grade::make(node(), 2, curve, one, one, one)));

  // The spill key is the chroma key with its one flag on.
  using te_fx::key::chroma::ChromaKey;
  // Both ids lead to the same kernel type, so the cast succeeds for either. What tells them apart
  // is the kind name and the printed flag.
  auto key = p.video(effect_instance("talvo.key.chroma"));
  auto spill = p.video(effect_instance("talvo.key.spill"));
  ASSERT_TRUE(key && spill);
  ASSERT_NE(kernel_of<ChromaKey>(*key), nullptr);
  ASSERT_NE(kernel_of<ChromaKey>(*spill), nullptr);
  EXPECT_EQ((*spill)->kind_name(), "talvo.key.spill");
  EXPECT_NE(print_of(**key), print_of(**spill));
}

// Two points per axis give 2 x 2 x 2 = 8 rows, with red changing fastest. Each corner of the cube
// maps to itself, so the table leaves colours unchanged.
constexpr std::string_view identity_cube =
    "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

// Walks the refusals in the order they can occur: value type, key frames, presence in the project,
// file extension, and then the contents. The type of the error tells the stages apart:
// MissingAsset for a hash the project lacks, Asset for a file that is there but cannot be used.
TEST(VideoWiring, LutAssetsAreCheckedBeforeTheyAreRead) {
  Project p;
  const auto cube = p.add("look.cube", identity_cube, "cube");
  const auto png = p.add("look.png", "not read", "png");
  // Declares size 2, which calls for eight rows, but holds one. The extension is right, so the
  // refusal can only come after the file has been read.
  const auto broken = p.add("broken.cube", "LUT_3D_SIZE 2\n0 0 0\n", "cube");
  std::array<std::uint8_t, 32> d{};
  d[0] = 9;
  // A well-formed hash that was never added to the project, so the value has the right type and
  // the lookup itself is what fails.
  const auto absent = *te_types::content::ContentHash::make(d);
  const std::string lut3d = "talvo.colour.lut3d";
  // Keeps the colour space valid unless a case overrides it, so that each call has one thing wrong
  // at most.
  auto with = [&](AnimatedValue lut, std::string space = "rec709") {
    return p.video(effect_instance(lut3d, param_map({{"lut", std::move(lut)}, {"space", fixed_value(Value::text(space))}})));
  };
  EXPECT_EQ(outcome(with(fixed_value(Value::asset(cube)))), "built");
  EXPECT_EQ(outcome(with(fixed_value(Value::text("look.cube")))), unset(lut3d, "lut", "zasobem projektu"));
  // One key would give a constant, yet it is refused too: the rule is about the kind of value, not
  // about whether it changes.
  EXPECT_EQ(outcome(with(keyed_values({Value::asset(cube)}))), unset(lut3d, "lut", "jednym plikiem, bez klatek kluczowych"));
  auto missing = with(fixed_value(Value::asset(absent)));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().get<fail::MissingAsset>(), nullptr);

  // Taken after the successful build, which has opened files of its own, so that the later
  // comparison covers the png case alone.
  const int opens = p.opener->counters.opens;
  auto wrong = with(fixed_value(Value::asset(png)));
  ASSERT_FALSE(wrong);
  const auto* a = wrong.error().get<fail::Asset>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->message, "rozszerzenie `png`, a ten parametr czyta: cube");
  EXPECT_EQ(a->asset, png.to_string());
  EXPECT_EQ(p.opener->counters.opens, opens);  // refused without reading

  auto bad = with(fixed_value(Value::asset(broken)));
  ASSERT_FALSE(bad);
  ASSERT_NE(bad.error().get<fail::Asset>(), nullptr);
  EXPECT_EQ(bad.error().get<fail::Asset>()->parameter, "lut");

  // The cube is the one that built above, so the refusal can only be about the word given for the
  // space. It is a BadParameter, not an Asset error, because the file is not at fault.
  auto space = with(fixed_value(Value::asset(cube)), "bt601");
  ASSERT_FALSE(space);
  const auto* b = space.error().get<fail::BadParameter>();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->parameter, "space");
  EXPECT_EQ(b->message, "przestrzeń `bt601` — ten build zna: rec709, srgb, linear-rec709, p3-d65, dci-p3, rec2020-pq, "
                        "rec2020-hlg, acescct, aces2065-1");
}

// The config names two LUT files, and one of them, gone.cube, is never added to the project. A
// conversion from lin to graded must still build, because a file is needed only when the
// conversion asked for goes through it.
TEST(VideoWiring, ColourManagementReadsTheFilesItsPlanNames) {
  Project p;
  const std::string config_text = R"(ocio_profile_version: 2
colorspaces:
  - !<ColorSpace>
    name: lin
  - !<ColorSpace>
    name: graded
    from_reference: !<FileTransform> {src: look.cube}
  - !<ColorSpace>
    name: lost
    from_reference: !<FileTransform> {src: gone.cube}
)";
  const auto config = p.add("show.ocio", config_text, "ocio");
  // The returned hash is dropped on purpose: the config refers to this file by name, and the
  // wiring has to find it among the project's assets by that name.
  p.add("look.cube", identity_cube, "cube");
  const std::string ocio = "talvo.colour.ocio";
  auto with = [&](std::string from, std::string to, std::string input = "rec709") {
    return p.video(effect_instance(ocio, param_map({{"config", fixed_value(Value::asset(config))},
                                                    {"from", fixed_value(Value::text(from))},
                                                    {"to", fixed_value(Value::text(to))},
                                                    {"input", fixed_value(Value::text(input))}})));
  };
  auto graded = with("lin", "graded");
  ASSERT_TRUE(graded) << graded.error().display();
  EXPECT_NE(kernel_of<te_fx::colour::ocio::Ocio>(*graded), nullptr);
  EXPECT_EQ(outcome(with("lin", "lin")), "built");  // a plan without files
  auto lost = with("lin", "lost");
  ASSERT_FALSE(lost);
  ASSERT_NE(lost.error().get<fail::Asset>(), nullptr);
  EXPECT_EQ(lost.error().get<fail::Asset>()->message,
            "konfiguracja odsyła do pliku `gone.cube`, a projekt go nie ma — zaimportuj go jako zasób");
  // With both names empty the text is about "from", so "from" is looked at first; "to" is reported
  // once "from" is valid.
  const std::string unnamed = "nazwą przestrzeni z tej konfiguracji";
  EXPECT_EQ(outcome(with("", "")), unset(ocio, "from", unnamed));
  EXPECT_EQ(outcome(with("lin", "")), unset(ocio, "to", unnamed));
  // A space the config does not define is an Asset error, since the answer depends on what that
  // file contains.
  auto unknown = with("lin", "nowhere");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().get<fail::Asset>(), nullptr);
  // The input space is checked against the names this build knows, not against the config, so an
  // unknown one is a BadParameter although "from" and "to" are valid.
  auto input = with("lin", "graded", "bt601");
  ASSERT_FALSE(input);
  ASSERT_NE(input.error().get<fail::BadParameter>(), nullptr);
  EXPECT_EQ(input.error().get<fail::BadParameter>()->parameter, "input");
}

// The sound effects.
te_factory::effects::Read<te_graph::node::AudioNodeRef> sound(std::string_view id, ParamMap params = {},
                                                               std::uint32_t version = 1) {
  // Builds against a fixed setting of two channels (two bits in the mask) at 48000 Hz. No project
  // is needed, as this call takes neither assets nor an opener.
  return effects::audio(node(), effect_instance(id, std::move(params), version),
                        te_types::channels::ChannelLayout::from_mask(0b11), 48000);
}

// Returns the processor inside a sound node, or null when the node wraps another type. The pointer
// points into the node, so the caller must keep the node reference alive while using it.
template <class P>
const P* processor_of(const te_graph::node::AudioNodeRef& n) {
  const auto* p = dynamic_cast<const te_graph::adapt::ProcessorNode<P>*>(n.get());
  return p ? &p->processor() : nullptr;
}

// Sound effects are at version 1, the helper's default, so asking for 2 must be refused for each.
// A picture effect asked for here reads as unknown, the mirror of the equaliser case on the
// picture side.
TEST(SoundWiring, EverySoundEffectBuildsAndVersionsAndKindsAreChecked) {
  std::size_t sound_ids = 0;
  for (const auto& e : te_fx::schema::effects())
    if (e.medium == te_fx::schema::Medium::Audio) {
      ++sound_ids;
      EXPECT_TRUE(te_factory::dispatched(e.id)->built) << e.id;
      auto made = sound(e.id);
      ASSERT_TRUE(made) << e.id << ": " << made.error().display();
      EXPECT_EQ((*made)->kind_name(), e.id);
      EXPECT_EQ(outcome(sound(e.id, {}, 2)), fmt::format("efekt `{}` w wersji 2, a ten build ma 1", e.id));
    }
  EXPECT_EQ(sound_ids, 6u);
  EXPECT_EQ(outcome(sound("talvo.colour.curves")), "ten build nie ma efektu `talvo.colour.curves`");
  // An integer does not stand in for a number: the position has to be a scalar value, even when it
  // is whole.
  EXPECT_EQ(outcome(sound("talvo.audio.pan", param_map({{"position", fixed_value(Value::integer(1))}}))),
            unset("talvo.audio.pan", "position", "liczbą"));

  // A track's own layout wins over the sequence's.
  te_image::profile::Profile profile;
  // One bit, so one channel. The node must report this layout, taken from the request, and not one
  // derived from the profile.
  const auto track = te_types::channels::ChannelLayout::from_mask(0b100);
  te_timeline::compile::EffectRequest r{std::nullopt, node(), std::nullopt, effect_instance("talvo.audio.pan"),
                                        &profile, {}, track};
  auto factory = te_factory::Factory::make(std::make_shared<Opener>());
  auto made = factory->audio_effect(r);
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)->channels(), *r.channels);
}

TEST(SoundWiring, DynamicsTakeOnlyTheirRowsParameters) {
  // Time zero at a rate of 48000, the point at which the parameters are sampled below.
  const te_time::time::RationalTime t0{0, te_time::rational::Rational::constant(48000, 1)};
  // The ratio of 8 is dropped without an error because the row does not list it, while the keyed
  // threshold must survive as a curve.
  auto limiter = sound("talvo.audio.limiter", param_map({{"ratio", fixed_value(Value::scalar(8))},
                                                         {"threshold", keyed_values({Value::scalar(-3), Value::scalar(-6)})}}));
  ASSERT_TRUE(limiter) << limiter.error().display();
  const auto* d = processor_of<te_audio::dynamics::Dynamics>(*limiter);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->chord(0, t0).ratio, 1.0);  // the limiter's row has no ratio
  EXPECT_TRUE(d->animated());

  // Lookahead has to be one fixed number, so two keys are refused where the threshold above
  // accepts them.
  EXPECT_EQ(outcome(sound("talvo.audio.limiter", param_map({{"lookahead", keyed_values({Value::scalar(1), Value::scalar(2)})}}))),
            unset("talvo.audio.limiter", "lookahead", "jedną liczbą, nie krzywą"));
  EXPECT_EQ(outcome(sound("talvo.audio.compressor", param_map({{"link", keyed_values({Value::boolean(false)})}}))),
            unset("talvo.audio.compressor", "link", "wartością logiczną"));

  auto eq = sound("talvo.audio.eq");
  ASSERT_TRUE(eq);
  const auto* flat = processor_of<te_audio::eq::Eq>(*eq);
  ASSERT_NE(flat, nullptr);
  // Flat: cuts at 0 Hz, every gain 0 dB, the bells at 200, 800, 3000 and 8000 Hz with Q 1.
  std::vector<double> bells, qs;
  // Sections are visited in the order the processor holds them, so the two vectors check the order
  // of the bells as well as their values.
  for (const auto& section : flat->sections()) {
    using te_audio::eq::Shape;
    if (section.shape == Shape::HighPass || section.shape == Shape::LowPass) EXPECT_EQ(section.freq.sample(t0), 0.0);
    else EXPECT_EQ(section.gain.sample(t0), 0.0);
    if (section.shape == Shape::Bell) {
      bells.push_back(section.freq.sample(t0));
      qs.push_back(section.q.sample(t0));
    }
  }
  EXPECT_EQ(bells, (std::vector<double>{200, 800, 3000, 8000}));
  EXPECT_EQ(qs, (std::vector<double>{1, 1, 1, 1}));
}

}  // namespace
