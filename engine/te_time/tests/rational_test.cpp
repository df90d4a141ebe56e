/*
 * Checks fractions against hand-picked cases, from construction and parsing through multiplication
 * and least common multiples to the texts of values and errors. The first two tests walk tables in
 * which each row expects either a reduced fraction or an error. Expected values are mostly built
 * with Rational::constant, which reduces too, so they can be written unreduced.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "te_time/messages.hpp"
#include "te_time/rational.hpp"

#include "support.hpp"

using te_time::rational::Rational;
using te_time::rational::RationalError;
using te_time::test::i64_max;
using te_time::test::i64_min;

namespace {

// When error is set, want_num and want_den are not read and the zeros in those rows are fillers.
struct MakeCase {
  std::int64_t num, den;
  std::int64_t want_num, want_den;
  std::optional<RationalError> error;
};

TEST(Rational, MakeReducesAndRefuses) {
  // Reduction comes first and the sign moves to the numerator, so 4/-6 becomes -2/3. The minimum
  // over -1 is refused because its negation, 2^63, is one past the maximum.
  const MakeCase cases[] = {
      {4, -6, -2, 3, {}},
      {0, 5, 0, 1, {}},
      {0, -7, 0, 1, {}},
      {30000, 1001, 30000, 1001, {}},
      {i64_min, 1, i64_min, 1, {}},
      {i64_min, 2, i64_min / 2, 1, {}},
      {1, i64_min, 0, 0, RationalError::Overflow},
      {1, 0, 0, 0, RationalError::ZeroDenominator},
      {i64_min, -1, 0, 0, RationalError::Overflow},
      {i64_max, -1, -i64_max, 1, {}},
  };
  for (const auto& c : cases) {
    auto r = Rational::make(c.num, c.den);
    if (c.error) {
      ASSERT_FALSE(r) << c.num << "/" << c.den;
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << c.num << "/" << c.den;
      EXPECT_EQ(r->num(), c.want_num);
      EXPECT_EQ(r->den(), c.want_den);
    }
  }
  static_assert(Rational::constant(60, 2) == Rational::constant(30, 1));
  static_assert(Rational::constant(3, -6).num() == -1 && Rational::constant(3, -6).den() == 2);
}

TEST(Rational, Parse) {
  struct Case {
    std::string_view text;
    std::int64_t num, den;
    std::optional<RationalError> error;
  };
  // Malformed text has no error of its own and reports Overflow, as do numbers out of range.
  // Spaces around either number are skipped, the non-breaking and ideographic ones included, and
  // the last two rows end inside a multi-byte UTF-8 character.
  const Case cases[] = {
      {" 30000 / 1001 ", 30000, 1001, {}},
      {"\t30000\u00A0/\u3000 1001\n", 30000, 1001, {}},
      {"-2/-4", 1, 2, {}},
      {"+5", 5, 1, {}},
      {"-9223372036854775808", i64_min, 1, {}},
      {"1/0", 0, 0, RationalError::ZeroDenominator},
      {"", 0, 0, RationalError::Overflow},
      {"/", 0, 0, RationalError::Overflow},
      {"a", 0, 0, RationalError::Overflow},
      {"1/2/3", 0, 0, RationalError::Overflow},
      {"1.5", 0, 0, RationalError::Overflow},
      {"12345678901234567890", 0, 0, RationalError::Overflow},
      {"9223372036854775808", 0, 0, RationalError::Overflow},
      {"+", 0, 0, RationalError::Overflow},
      {"+-1", 0, 0, RationalError::Overflow},
      {"1 2", 0, 0, RationalError::Overflow},
      {"-9223372036854775808/-1", 0, 0, RationalError::Overflow},
      {"\xC2", 0, 0, RationalError::Overflow},
      {"1\xE2\x80", 0, 0, RationalError::Overflow},
  };
  for (const auto& c : cases) {
    auto r = Rational::parse(c.text);
    if (c.error) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), *c.error) << c.text;
    } else {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, Rational::constant(c.num, c.den)) << c.text;
    }
  }
}

TEST(Rational, MulAndLcm) {
  auto big = Rational::constant(i64_max, 1);
  EXPECT_EQ(Rational::constant(2, 3).checked_mul(Rational::constant(9, 4)), Rational::constant(3, 2));
  // Passes only if common factors cancel or the product is formed in a wider type, since the
  // result is just 1.
  EXPECT_EQ(big.checked_mul(Rational::constant(1, i64_max)), Rational::constant(1, 1));
  EXPECT_EQ(big.checked_mul(Rational::constant(2, 1)).error(), RationalError::Overflow);
  EXPECT_EQ(Rational::constant(24, 1).lcm_with(Rational::constant(25, 1)), Rational::constant(600, 1));
  // For reduced fractions this is the least common multiple of the numerators over the greatest
  // common divisor of the denominators: 120000 over 1001.
  EXPECT_EQ(Rational::constant(30000, 1001).lcm_with(Rational::constant(24000, 1001)), Rational::constant(120000, 1001));
  EXPECT_EQ(Rational::constant(0, 1).lcm_with(Rational::constant(7, 3)), Rational::constant(0, 1));
  // Neighbouring integers share no factor, so their least common multiple is their full product,
  // far beyond 64 bits.
  EXPECT_EQ(big.lcm_with(Rational::constant(i64_max - 1, 1)).error(), RationalError::Overflow);
}

TEST(Rational, TextsAndMessages) {
  EXPECT_EQ(to_string(Rational::constant(-30000, 1001)), "-30000/1001");
  EXPECT_EQ(to_string(Rational::constant(25, 1)), "25");
  EXPECT_EQ(te_time::rational::message(RationalError::ZeroDenominator), "mianownik r\xC3\xB3wny zeru");
  // The literal is split before "ci" because c is a hex digit and would otherwise be read as part
  // of the \x9B escape.
  EXPECT_EQ(te_time::rational::message(RationalError::Overflow), "wynik nie mie\xC5\x9B" "ci si\xC4\x99 w i64");
  EXPECT_EQ(te_time::rational::message(RationalError::DivisionByZero), "dzielenie przez zero");
  EXPECT_EQ(te_time::rational::debug_name(RationalError::DivisionByZero), "DivisionByZero");
}

}  // namespace
