// The 3D LUT reader: the "lut" parameter resolved to a project asset, checked, read and parsed.
#include <te_factory/effects.hpp>
#include <te_fx/schema.hpp>

#include "support.hpp"

namespace {

using namespace fa_test;
using te_timeline::param::AnimatedValue;
using te_timeline::param::Value;
using te_types::content::ContentHash;

// A size of 2 needs 2 × 2 × 2 = 8 rows, and each row here equals its own corner, with red changing
// fastest: the second row is 1 0 0 and the fifth is 0 0 1.
const char identity_cube[] =
    "LUT_3D_SIZE 2\n"
    "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

struct Project {
  src::MediaPool pool;
  Opener opener;

  // The hash and the size are taken while bytes is still whole, because the last step moves it
  // into the opener. Pool and opener get the same file name, so an asset resolved through the pool
  // can also be opened.
  ContentHash add(const std::string& file, const std::string& kind, std::vector<std::uint8_t> bytes) {
    const auto hash = ContentHash::of(bytes);
    src::Asset asset{hash, *src::AssetKind::make(kind), locator(file), bytes.size(), {}, 0};
    EXPECT_TRUE(pool.admit_asset(std::move(asset)));
    opener.add(file, std::move(bytes));
    return hash;
  }

  // The reader's result as the LUT's size, or the error's text.
  std::string read(std::optional<AnimatedValue> lut) {
    const auto* entry = te_fx::schema::effect("talvo.colour.lut3d");
    EXPECT_NE(entry, nullptr);
    te_timeline::effect::EffectInstance instance{te_types::id::EffectId{},
                                                 *te_timeline::effect::EffectKindId::make("talvo.colour.lut3d")};
    // For nullopt nothing is set, so the reader meets an instance without the parameter rather
    // than one holding an empty value.
    if (lut) EXPECT_TRUE(instance.params.set(*te_timeline::param::ParamId::make("lut"), std::move(*lut)));
    // Both outcomes become text here, so one table of strings can cover refusals and the accepted
    // file alike.
    auto table = te_factory::effects::table(instance, *entry, te_timeline::compile::Assets(pool), opener);
    if (!table) return table.error().display();
    return "size " + std::to_string(table->lut->size) + " from " + table->asset.to_string();
  }
};

TEST(LutReader, ResolvesTheAssetAndRefusesInReadingOrder) {
  Project p;
  const auto good = p.add("look.cube", "cube", bytes_of(identity_cube));
  const auto picture = p.add("look.png", "png", bytes_of("not a picture"));
  const auto broken = p.add("broken.cube", "cube", bytes_of("LUT_3D_SIZE 2\n0 0 0\n"));
  const auto absent = ContentHash::of(bytes_of("nothing"));
  const std::string prefix = "parametr `lut` efektu `talvo.colour.lut3d` nie jest ";
  const struct Case {
    const char* name;
    std::optional<AnimatedValue> lut;
    std::string answer;
  } cases[] = {
      {"unset", std::nullopt, prefix + "ustawiony — efekt LUT-a bez LUT-a nie ma co policzyć"},
      {"a file name as text", AnimatedValue::fixed(Value::text("look.cube")), prefix + "zasobem projektu"},
      {"keyframed",
       AnimatedValue(*te_types::anim::Curve<Value>::make(
           {{te_time::time::RationalTime{0, te_time::rational::Rational::constant(25, 1)}, Value::asset(good),
             te_types::anim::Interp::hold()}})),
       prefix + "jednym plikiem, bez klatek kluczowych"},
      {"not in the project", AnimatedValue::fixed(Value::asset(absent)),
       "parametr `lut` przejścia `talvo.colour.lut3d` wskazuje zasób `" + absent.to_string() +
           "`, którego nie ma w projekcie"},
      {"another extension", AnimatedValue::fixed(Value::asset(picture)),
       "zasób `" + picture.to_string() + "` parametru `lut`: rozszerzenie `png`, a ten parametr czyta: cube"},
      {"good", AnimatedValue::fixed(Value::asset(good)), "size 2 from " + good.to_string()},
  };
  for (const auto& c : cases) {
    // The counter runs on across the cases, so each case is judged by the difference it makes.
    const int opens = p.opener.counters.opens;
    EXPECT_EQ(p.read(c.lut), c.answer) << c.name;
    // Only an accepted asset is read.
    EXPECT_EQ(p.opener.counters.opens - opens, std::string(c.name) == "good" ? 1 : 0) << c.name;
  }
  // This asset is in the project and has the right extension, so it passes the checks above and is
  // refused by the parser: size 2 promises 8 rows and the file gives 1.
  const std::string unparsable = p.read(AnimatedValue::fixed(Value::asset(broken)));
  // A match at position 0 means the text starts with the prefix; the parser's own wording after it
  // is left open.
  EXPECT_EQ(unparsable.rfind("zasób `" + broken.to_string() + "` parametru `lut`: ", 0), 0u) << unparsable;
  // Counted after both a good read and a failed parse, so neither may leave a stream open.
  EXPECT_EQ(p.opener.counters.live, 0);
}

}  // namespace
