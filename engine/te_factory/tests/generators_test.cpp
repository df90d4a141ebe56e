// Generator clips as nodes: the look and motion read against the generator rows, the subtitle
// file, versions, and the factory's one font catalogue shared by concurrent overlays.
#include <cmath>
#include <limits>
#include <thread>

#include <te_factory/generators.hpp>
#include <te_factory/lib.hpp>
#include <te_fx/generators/subtitles.hpp>
#include <te_fx/generators/timecode.hpp>
#include <te_fx/generators/title.hpp>
#include <te_text/fonts.hpp>

#include "wiring.hpp"

namespace {

using namespace fa_test;
namespace gen = te_factory::generators;
namespace fail = te_factory::error::fail;
using te_timeline::generator::GeneratorKind;

// The id must be one the generator rows hold, as the pointer from the lookup is dereferenced
// straight away.
const te_fx::schema::Generator& row(std::string_view id) { return *te_fx::schema::generator(id); }
const te_fx::schema::Generator& title_row() { return row("talvo.generator.title"); }

te_timeline::generator::Generator generator(GeneratorKind kind, ParamMap params = {}, std::uint32_t version = 1) {
  return te_timeline::generator::Generator{te_types::id::GeneratorId{}, kind, version, std::move(params), 0};
}

// The system catalogue is built on the first call and shared by later builds in this process. The
// factory test at the end does not use it, as it counts the builds of the factory's own.
te_text::fonts::SharedCatalogue fonts() {
  static const te_text::fonts::SharedCatalogue c = te_text::fonts::FontCatalogue::system();
  return c;
}

// Fifty frames at 25 per second, so two seconds, on a 320 by 180 picture. The overlay and source
// requests below reuse this range.
const gen::Canvas canvas{{te_time::time::RationalTime{0, te_time::rational::Rational::constant(25, 1)},
                          te_time::time::RationalTime{50, te_time::rational::Rational::constant(25, 1)}},
                         25, 1, 320, 180};

auto build(const Project& p, const te_timeline::generator::Generator& g) {
  return gen::video(node(), g, canvas, fonts(), te_timeline::compile::Assets(p.pool), *p.opener);
}

// The parameter map is empty, so each value checked here has to come from the generator's row. A
// changed default in the row shows up as a failure in this list.
TEST(Generators, AnEmptyTitleTakesEveryRowDefault) {
  Project p;
  auto made = build(p, generator(GeneratorKind::Title));
  ASSERT_TRUE(made) << made.error().display();
  const auto* title = kernel_of<te_fx::generators::Title>(*made);
  ASSERT_NE(title, nullptr);
  const auto& spec = title->spec();
  EXPECT_EQ(spec.text, "");
  EXPECT_EQ(spec.font.family, "sans-serif");
  EXPECT_EQ(spec.font.weight, 400);
  EXPECT_EQ(spec.font.style, te_text::fonts::FontStyle::Normal);
  EXPECT_EQ(spec.size, 0.08);
  EXPECT_EQ(spec.width, 0.8);
  EXPECT_EQ(spec.colour, (te_image::generator::Rgba{1, 1, 1, 1}));
  EXPECT_EQ(spec.anchor, (std::array<double, 2>{0.5, 0.5}));
  EXPECT_EQ(spec.position, (std::array<double, 2>{0, 0}));
  EXPECT_EQ(spec.align, te_text::layout::Align::Centre);
  EXPECT_EQ(spec.direction, te_text::layout::Direction::Auto);
  EXPECT_EQ(spec.line_height, 1.2);
  EXPECT_TRUE(spec.kerning);
  EXPECT_EQ((*made)->kind_name(), "talvo.generator.title");
}

// Two rules sit side by side here. A value of the right type but with an unknown word falls back
// to the default, while a value of the wrong type is an error.
TEST(Generators, LookWordsWeightsAndFamilies) {
  EXPECT_EQ(gen::weight_of(450), 450);
  // Halves round up, and the result is held between 1 and 1000, so -3 becomes 1 and infinity 1000.
  EXPECT_EQ(gen::weight_of(449.5), 450);
  EXPECT_EQ(gen::weight_of(-3), 1);
  EXPECT_EQ(gen::weight_of(5000), 1000);
  // NaN compares false with both bounds, so clamping alone would not bring it into range; it gets
  // the normal weight instead.
  EXPECT_EQ(gen::weight_of(std::numeric_limits<double>::quiet_NaN()), 400);
  EXPECT_EQ(gen::weight_of(std::numeric_limits<double>::infinity()), 1000);

  auto look = [](std::vector<std::pair<std::string, AnimatedValue>> entries) {
    return gen::look(param_map(std::move(entries)), title_row(), "talvo.generator.title");
  };
  auto word = [](std::string s) { return fixed_value(Value::text(std::move(s))); };
  EXPECT_EQ(look({{"font.weight", fixed_value(Value::scalar(449.5))}})->font.weight, 450);
  // Words are matched with their case: "Italic" is as unknown as "oblique", and both give the
  // normal style.
  EXPECT_EQ(look({{"font.style", word("Italic")}})->font.style, te_text::fonts::FontStyle::Normal);
  EXPECT_EQ(look({{"font.style", word("oblique")}})->font.style, te_text::fonts::FontStyle::Normal);
  EXPECT_EQ(look({{"font.style", word("italic")}})->font.style, te_text::fonts::FontStyle::Italic);
  EXPECT_EQ(look({{"align", word("center")}})->align, te_text::layout::Align::Centre);
  EXPECT_EQ(look({{"align", word("right")}})->align, te_text::layout::Align::Right);
  EXPECT_EQ(look({{"direction", word("RTL")}})->direction, te_text::layout::Direction::Auto);
  EXPECT_EQ(look({{"size", fixed_value(Value::scalar(2.0))}})->size, 2.0);  // not clamped
  // The look does not animate. A keyed size yields the row's 0.08, not its first key of 0.2.
  EXPECT_EQ(look({{"size", keyed_values({Value::scalar(0.2), Value::scalar(0.3)})}})->size, 0.08);

  // The length limit counts bytes and includes 128. An unusable family name is refused, unlike an
  // unknown style word, which falls back.
  const struct {
    std::string family;
    std::string want;  // "" when accepted
  } families[] = {
      {std::string(128, 'a'), ""},
      {std::string(129, 'a'), "generator `talvo.generator.title`: nazwa kroju odrzucona: nazwa kroju dłuższa niż 128 bajtów"},
      {"", "generator `talvo.generator.title`: nazwa kroju odrzucona: pusta nazwa kroju"},
      {"a/b", "generator `talvo.generator.title`: nazwa kroju odrzucona: znak sterujący albo separator ścieżki w nazwie kroju"},
  };
  for (const auto& f : families) {
    auto r = look({{"font.family", word(f.family)}});
    EXPECT_EQ(r ? std::string() : r.error().display(), f.want) << f.family.size();
  }
  EXPECT_EQ(outcome(look({{"colour", fixed_value(Value::scalar(1))}})),
            "parametr `colour` efektu `talvo.generator.title` nie jest kolorem");
  EXPECT_EQ(outcome(look({{"kerning", word("yes")}})),
            "parametr `kerning` efektu `talvo.generator.title` nie jest wartością logiczną");
}

// Motion is the animated half of a title: its curves are kept whole, where the look above drops
// them.
TEST(Generators, MotionKeepsCurvesAndTimecodeReadsItsOwnParameters) {
  auto keys = keyed_values({Value::vec2({0, 0}), Value::vec2({0.5, 0.1})});
  auto m = gen::motion(param_map({{"position", keys}}), title_row());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->position, *te_factory::effects::pairs(keys));
  EXPECT_FALSE(m->position.static_value());
  // Scale was not given, so it takes the row's fixed value even though position is animated.
  EXPECT_EQ(*m->scale.static_value(), (te_types::anim::Point2{1, 1}));
  EXPECT_EQ(outcome(gen::motion(param_map({{"reveal", fixed_value(Value::text("x"))}}), title_row())),
            "parametr `reveal` efektu `talvo.generator.title` nie jest liczbą");

  Project p;
  auto timecode = [&](ParamMap params) { return build(p, generator(GeneratorKind::Timecode, std::move(params))); };
  auto frames = timecode(param_map({{"format", fixed_value(Value::text("frames"))}}));
  ASSERT_TRUE(frames) << frames.error().display();
  EXPECT_EQ(kernel_of<te_fx::generators::Timecode>(*frames)->spelling(42), "42");
  auto odd = timecode(param_map({{"format", fixed_value(Value::text("hh:mm:ss;ff"))}}));
  ASSERT_TRUE(odd);
  // The spelling with a semicolon is not a known format, so it falls back to colons without an
  // error. Frame 25 at 25 frames per second is one second and no frames.
  EXPECT_EQ(kernel_of<te_fx::generators::Timecode>(*odd)->spelling(25), "00:00:01:00");
  // The offset counts frames, so a scalar is refused even when it is whole, as 5 is.
  EXPECT_EQ(outcome(timecode(param_map({{"offset", fixed_value(Value::scalar(5))}}))),
            "parametr `offset` efektu `talvo.generator.timecode` nie jest liczbą całkowitą");
}

TEST(Generators, SubtitlesReadTheirFileOnce) {
  Project p;
  const auto srt = p.add("talk.srt", "1\n00:00:00,000 --> 00:00:01,000\nDzień dobry\n\n", "srt");
  const auto txt = p.add("talk.txt", "not read", "txt");
  // The extension is accepted but the time line cannot be parsed, so this file fails later than
  // the txt one.
  const auto bad = p.add("bad.srt", "1\nnot a time\nx\n\n", "srt");
  auto subtitles = [&](ParamMap params) { return build(p, generator(GeneratorKind::Subtitles, std::move(params))); };
  auto made = subtitles(param_map({{"asset", fixed_value(Value::asset(srt))}}));
  ASSERT_TRUE(made) << made.error().display();
  // This local hides the node() helper for the rest of the test. The lambda above still works
  // because build calls the helper in its own scope.
  const auto* node = kernel_of<te_fx::generators::Subtitles>(*made);
  ASSERT_NE(node, nullptr);
  // Subtitles have defaults of their own, 0.045 and an anchor of (0.5, 1), against 0.08 and (0.5,
  // 0.5) for a title.
  EXPECT_EQ(node->spec().size, 0.045);
  EXPECT_EQ(node->spec().anchor, (std::array<double, 2>{0.5, 1}));

  EXPECT_EQ(outcome(subtitles({})), "parametr `asset` efektu `talvo.generator.subtitles` nie jest ustawiony — "
                                    "ścieżka napisów bez pliku nie ma co narysować");
  EXPECT_EQ(outcome(subtitles(param_map({{"asset", keyed_values({Value::asset(srt)})}}))),
            "parametr `asset` efektu `talvo.generator.subtitles` nie jest jednym plikiem, bez klatek kluczowych");
  // The srt build above has already opened its file, so the count is taken here to show that a
  // wrong extension is refused without opening anything.
  const int opens = p.opener->counters.opens;
  auto wrong = subtitles(param_map({{"asset", fixed_value(Value::asset(txt))}}));
  ASSERT_FALSE(wrong);
  ASSERT_NE(wrong.error().get<fail::Asset>(), nullptr);
  EXPECT_EQ(wrong.error().get<fail::Asset>()->message, "rozszerzenie `txt`, a ten parametr czyta: srt, vtt, webvtt, ass, ssa");
  EXPECT_EQ(p.opener->counters.opens, opens);
  auto unparsable = subtitles(param_map({{"asset", fixed_value(Value::asset(bad))}}));
  ASSERT_FALSE(unparsable);
  EXPECT_NE(unparsable.error().get<fail::Asset>(), nullptr);
}

TEST(Generators, VersionsAndOverlaysShareOneFontCatalogue) {
  Project p;
  EXPECT_EQ(outcome(build(p, generator(GeneratorKind::Title, {}, 2))),
            "efekt `talvo.generator.title` w wersji 2, a ten build ma 1");

  auto factory = te_factory::Factory::make(p.opener);
  te_image::profile::Profile output;
  output.size = {320, 180};
  const auto range = canvas.range;
  auto refused = factory->overlay(node(), generator(GeneratorKind::Timecode, {}, 2), range, output,
                                  te_timeline::compile::Assets(p.pool));
  ASSERT_FALSE(refused);
  // The version text is searched for inside the message, so the overlay may put other words around
  // it.
  EXPECT_NE(refused.error().display().find("efekt `talvo.generator.timecode` w wersji 2, a ten build ma 1"),
            std::string::npos)
      << refused.error().display();

  // A generator clip takes the same road through the picture source slot.
  const auto clip = generator(GeneratorKind::Title);
  // The request holds plain pointers to the clip and the output profile, so both must outlive the
  // call.
  te_timeline::compile::SourceRequest<te_timeline::compile::VideoMedia> request{
      te_timeline::compile::GeneratorMedia{&clip, {}}, {}, node(), {}, range, range, &output,
      te_timeline::compile::Assets(p.pool)};
  auto slot = factory->video_source(request);
  ASSERT_TRUE(slot) << slot.error().display();
  EXPECT_EQ((*slot)->kind_name(), "talvo.generator.title");

  // The first factory has already built a title, so a new one is needed to start the count of font
  // builds from zero. Making a factory must not load fonts by itself.
  auto fresh = te_factory::Factory::make(p.opener);
  EXPECT_EQ(fresh->font_builds(), 0u);
  std::vector<std::thread> threads;
  std::atomic<int> built{0};
  const auto title = generator(GeneratorKind::Title, param_map({{"text", fixed_value(Value::text("Talvo"))}}));
  // Six threads ask for a title at once while no catalogue exists yet. If each built its own, the
  // count at the end would be above 1.
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      if (fresh->overlay(node(), title, range, output, te_timeline::compile::Assets(p.pool))) ++built;
    });
  // The threads use these locals by reference, so they must be joined before the counters are read
  // and before the test ends.
  for (auto& t : threads) t.join();
  EXPECT_EQ(built.load(), 6);
  EXPECT_EQ(fresh->font_builds(), 1u);
}

}  // namespace
