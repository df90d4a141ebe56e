#pragma once
// Pictures handed to a caller as loans: a bounded number out at once, each stamped with the
// session time it was lent and flagged once when it has been held too long.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <te_image/frame.hpp>

namespace te_present::circulation {

using Duration = std::chrono::nanoseconds;  // a session time: elapsed since the session's origin

// Names one loan; tokens count up from 0 and are never issued twice by one circulation.
struct LoanToken {
  std::uint64_t value = 0;
  friend bool operator==(LoanToken, LoanToken) = default;
};
// "wypożyczenie #7"
std::string to_string(LoanToken token);

// How a presented picture is to be shown.
struct View {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int64_t aspect_num = 1;
  std::int64_t aspect_den = 1;
  std::uint32_t reserved = 0;
  friend bool operator==(const View&, const View&) = default;
};

// Given by the lender and carried with the picture; the circulation never reads it.
using Signal = std::shared_ptr<void>;

struct Loan {
  Duration lent_at;
  te_image::frame::Frame frame;  // keeps the pixels alive while the loan lasts
  LoanToken token;
  bool overdue = false;
};

// What a loan hands out: a second reference to the lent frame.
struct Presented {
  te_image::frame::Frame frame;
  LoanToken token;
  View view;
  Signal signal;
};

namespace event {
struct Overdue {
  LoanToken token;
  Duration held;
  friend bool operator==(const Overdue&, const Overdue&) = default;
};
}  // namespace event
using PresentEvent = std::variant<event::Overdue>;

namespace error {
struct ZeroDepth {
  friend bool operator==(ZeroDepth, ZeroDepth) = default;
};
struct Full {
  std::uint32_t depth;
  friend bool operator==(Full, Full) = default;
};
struct UnknownToken {
  LoanToken token;
  friend bool operator==(UnknownToken, UnknownToken) = default;
};
}  // namespace error
using PresentError = std::variant<error::ZeroDepth, error::Full, error::UnknownToken>;
std::string to_string(const PresentError& error);

class Circulation {
 public:
  static std::expected<Circulation, PresentError> make(std::uint32_t depth, Duration overdue_limit);

  // Refused with Full when depth loans are already out; nothing changes then.
  std::expected<Presented, PresentError> lend(te_image::frame::Frame frame, Signal signal, View view, Duration now);
  // Loans that have just reached the limit, in lending order; each is reported once.
  std::vector<PresentEvent> overdue(Duration now);
  // Ends a loan and answers how long it was held (0 when now lies before the lending).
  std::expected<Duration, PresentError> release(LoanToken token, Duration now);

  std::size_t outstanding() const { return loans_.size(); }
  std::uint32_t depth() const { return depth_; }
  const std::vector<Loan>& loans() const { return loans_; }

 private:
  Circulation(std::uint32_t depth, Duration limit) : limit_(limit), depth_(depth) {}

  std::vector<Loan> loans_;
  Duration limit_;
  std::uint32_t depth_;
  std::uint64_t next_ = 0;
};

}  // namespace te_present::circulation
