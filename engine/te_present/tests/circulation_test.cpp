/*
 * Exercises the loan circulation with small pictures from one shared pool and hand-picked session
 * times, so no test waits on a real clock. The tests that lend build their own circulation with a
 * limit of 500 ms and take it through lend, overdue and release. Their expected tokens rest on the
 * count starting at 0 and following lending order.
 */
#include <gtest/gtest.h>

#include <te_image/pool.hpp>
#include <te_present/circulation.hpp>

using namespace te_present::circulation;
using namespace std::chrono_literals;
using te_image::frame::Frame;

namespace {

const te_image::pool::FramePool pool{1 << 24};

// The index becomes the picture's pts in ticks, which lets a test tell which picture it got back.
Frame picture(std::int64_t index) {
  auto buf = pool.acquire_zeroed(te_image::format::PixelFormat::Rgba8, *te_image::size::Size::make(4, 2));
  return std::move(*buf).freeze(te_time::time::RationalTime{index, te_time::rational::Rational::constant(25, 1)});
}

const View view{4, 2, 1, 1, 0};

// value() throws on a refused depth, so the zero case calls make directly.
Circulation circulation(std::uint32_t depth) { return Circulation::make(depth, 500ms).value(); }

}  // namespace

TEST(Circulation, ZeroDepthIsRefused) {
  EXPECT_EQ(Circulation::make(0, 500ms).error(), PresentError(error::ZeroDepth{}));
  EXPECT_EQ(to_string(Circulation::make(0, 500ms).error()), "głębokość obiegu musi wynosić co najmniej 1");
}

TEST(Circulation, TokensCountFromZeroAndTheDepthBoundsTheLoans) {
  auto c = circulation(2);
  const auto a = c.lend(picture(0), nullptr, view, 0ms).value();
  const auto b = c.lend(picture(1), nullptr, view, 1ms).value();
  EXPECT_EQ(a.token, LoanToken{0});
  EXPECT_EQ(b.token, LoanToken{1});
  EXPECT_EQ(b.view, view);
  EXPECT_EQ(b.frame.pts().ticks, 1);
  EXPECT_EQ(c.lend(picture(2), nullptr, view, 2ms).error(), PresentError(error::Full{2}));
  EXPECT_EQ(c.outstanding(), 2u);
  EXPECT_EQ(c.release(a.token, 10ms).value(), 10ms);
  // A freed slot takes the next token; a refused lend used none.
  EXPECT_EQ(c.lend(picture(2), nullptr, view, 11ms).value().token, LoanToken{2});
  EXPECT_EQ(to_string(LoanToken{7}), "wypożyczenie #7");
}

TEST(Circulation, TheLoanKeepsThePixelsOfADroppedPicture) {
  auto c = circulation(1);
  // Read while p is alive and compared after p is gone, when the loan's own reference is what
  // still holds the frame.
  const std::uint8_t* pixels;
  {
    auto p = c.lend(picture(0), nullptr, view, 0ms).value();
    pixels = (*p.frame.cpu())->bytes().data();
  }
  ASSERT_EQ(c.loans().size(), 1u);
  EXPECT_EQ((*c.loans()[0].frame.cpu())->bytes().data(), pixels);
}

TEST(Circulation, ReleaseOfAnUnknownTokenChangesNothing) {
  auto c = circulation(3);
  const auto a = c.lend(picture(0), nullptr, view, 5ms).value();
  c.lend(picture(1), nullptr, view, 6ms).value();
  // Tokens 0 and 1 are out here; 2 is the next to be issued, and the other two lie far beyond it.
  for (std::uint64_t token : {std::uint64_t{2}, std::uint64_t{99}, UINT64_MAX}) {
    EXPECT_EQ(c.release(LoanToken{token}, 7ms).error(), PresentError(error::UnknownToken{LoanToken{token}}));
  }
  EXPECT_EQ(c.outstanding(), 2u);
  EXPECT_EQ(c.release(a.token, 1ms).value(), 0ms);  // a clock before the lending holds for 0
  // The first release erased the loan, so a second one no longer finds the token.
  EXPECT_EQ(c.release(a.token, 9ms).error(), PresentError(error::UnknownToken{a.token}));
  ASSERT_EQ(c.loans().size(), 1u);
  EXPECT_EQ(c.loans()[0].token, LoanToken{1});
  EXPECT_EQ(to_string(PresentError(error::UnknownToken{LoanToken{4}})), "nieznane wypożyczenie #4");
}

TEST(Circulation, OverdueAtTheLimitOncePerLoan) {
  auto c = circulation(3);
  c.lend(picture(0), nullptr, view, 0ms).value();
  c.lend(picture(1), nullptr, view, 100ms).value();
  struct Case {
    std::chrono::nanoseconds now;
    std::vector<PresentEvent> reports;
  };
  // The rows share one circulation and its overdue flags, so they must run in time order. Loan 1
  // was lent at 100 ms: at 599 ms it has been held 499 ms and stays quiet, at 700 ms it is
  // reported with 600 ms. By 10 s both are flagged, so nothing more comes.
  const Case cases[] = {
      {499ms, {}},
      {500ms - 1ns, {}},
      {500ms, {event::Overdue{LoanToken{0}, 500ms}}},
      {599ms, {}},
      {700ms, {event::Overdue{LoanToken{1}, 600ms}}},
      {10s, {}},
  };
  for (const Case& k : cases) EXPECT_EQ(c.overdue(k.now), k.reports) << k.now.count();
  // An overdue loan still counts against the depth until it is returned.
  EXPECT_EQ(c.outstanding(), 2u);
  EXPECT_TRUE(c.loans()[0].overdue);
}

TEST(Circulation, DepthOne) {
  auto c = circulation(1);
  const auto a = c.lend(picture(0), nullptr, view, 0ms).value();
  EXPECT_FALSE(c.lend(picture(1), nullptr, view, 1ms));
  c.release(a.token, 2ms).value();
  // The only slot is free again, yet the token moves on to 1 instead of reusing 0.
  EXPECT_EQ(c.lend(picture(1), nullptr, view, 3ms).value().token, LoanToken{1});
}
