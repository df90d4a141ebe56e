/*
 * Tracks lent frames in a vector kept in lending order, at most depth_ long, and finds each by a
 * token drawn from a counter. lend appends a loan, overdue flags the ones it reports, and release
 * erases one and so frees its slot. The caller passes in every time as now; no clock is read here.
 */
#include "te_present/circulation.hpp"

#include <te_types/overload.hpp>

#include <algorithm>
#include <fmt/format.h>

#include "te_present/messages.hpp"

namespace te_present::circulation {

namespace {
using te_types::overload::Overload;

// Clamped at zero: a loan made at 5 ms and asked about at 1 ms gives 0, not -4 ms.
Duration held_since(Duration lent_at, Duration now) { return now > lent_at ? now - lent_at : Duration::zero(); }
}  // namespace

std::string to_string(LoanToken token) { return fmt::format(fmt::runtime(messages::token), token.value); }

std::string to_string(const PresentError& error) {
  return std::visit(Overload{
                        [](error::ZeroDepth) { return std::string(messages::zero_depth); },
                        [](error::Full e) { return fmt::format(fmt::runtime(messages::full), e.depth); },
                        [](error::UnknownToken e) { return fmt::format(fmt::runtime(messages::unknown_token), e.token.value); },
                    },
                    error);
}

std::expected<Circulation, PresentError> Circulation::make(std::uint32_t depth, Duration overdue_limit) {
  if (depth == 0) return std::unexpected(PresentError(error::ZeroDepth{}));
  return Circulation(depth, overdue_limit);
}

std::expected<Presented, PresentError> Circulation::lend(te_image::frame::Frame frame, Signal signal, View view,
                                                         Duration now) {
  if (loans_.size() >= depth_) return std::unexpected(PresentError(error::Full{depth_}));
  const LoanToken token{next_++};
  // Copies the frame, so the loan keeps its own reference when the caller's one is moved into the
  // result.
  loans_.push_back(Loan{now, frame, token, false});
  return Presented{std::move(frame), token, view, std::move(signal)};
}

std::vector<PresentEvent> Circulation::overdue(Duration now) {
  std::vector<PresentEvent> out;
  for (Loan& loan : loans_) {
    const Duration held = held_since(loan.lent_at, now);
    // Exactly the limit counts: with 500 ms, a loan held 500 ms is reported.
    if (held < limit_ || loan.overdue) continue;
    loan.overdue = true;
    out.emplace_back(event::Overdue{loan.token, held});
  }
  return out;
}

std::expected<Duration, PresentError> Circulation::release(LoanToken token, Duration now) {
  const auto it = std::ranges::find(loans_, token, &Loan::token);
  if (it == loans_.end()) return std::unexpected(PresentError(error::UnknownToken{token}));
  const Duration held = held_since(it->lent_at, now);
  // Erasing invalidates it, so held is worked out first.
  loans_.erase(it);
  return held;
}

}  // namespace te_present::circulation
