/*
 * Creates, prints and parses 128-bit ids written as a prefix, an underscore and 26 base-32 digits.
 * Generation puts the time in the top bits and random bits below. Printing and parsing share one
 * alphabet, and parsing reports which part of the text failed. The prefix is checked before the
 * digits, so a text wrong in both ways is reported as a wrong prefix.
 */
#include "te_types/id.hpp"

#include <chrono>
#include <ostream>
#include <random>

#include "te_types/messages.hpp"
#include "text_util.hpp"

namespace te_types::id {

namespace {

// The digits rise in ASCII order, so texts of this fixed width sort like their values. I, L, O and
// U are absent and therefore fail to parse.
constexpr char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

int digit_value(char c) noexcept {
  if (c >= 'a' && c <= 'z') {
    c = static_cast<char>(c - 'a' + 'A');
  }
  // Stopping at 32 keeps the array's terminating zero from matching a zero character in the input.
  for (int i = 0; i < 32; ++i) {
    if (alphabet[i] == c) {
      return i;
    }
  }
  return -1;
}

std::mt19937_64& random_source() {
  // One engine per thread needs no lock; it is seeded on the thread's first call.
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return engine;
}

}  // namespace

Ulid generate_ulid() noexcept {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A clock before the epoch counts as 0. The mask keeps 48 bits, which fit exactly above the 16
  // random bits in the high word.
  std::uint64_t millis = ms < 0 ? 0 : static_cast<std::uint64_t>(ms) & 0xFFFFFFFFFFFFULL;
  auto& engine = random_source();
  std::uint64_t r1 = engine();
  std::uint64_t r2 = engine();
  // 48 bits of time, then 16 + 64 random bits.
  return Ulid{(millis << 16) | (r1 & 0xFFFF), r2};
}

namespace {

// Fills exactly 26 characters from the last to the first and adds no terminator. 26 digits hold
// 130 bits, so the first carries only the top 3 and stays within 0 to 7.
void ulid_digits(Ulid value, char* out) {
  unsigned __int128 v = (static_cast<unsigned __int128>(value.high) << 64) | value.low;
  for (int i = 25; i >= 0; --i) {
    out[i] = alphabet[static_cast<unsigned>(v & 31)];
    v >>= 5;
  }
}

}  // namespace

std::string ulid_text(Ulid value) {
  std::string out(26, '0');
  ulid_digits(value, out.data());
  return out;
}

std::optional<Ulid> parse_ulid(std::string_view text) noexcept {
  if (text.size() != 26) {
    return std::nullopt;
  }
  unsigned __int128 v = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int d = digit_value(text[i]);
    // A first digit above 7 would push bits out of the 128-bit value: 7 followed by 25 Z is all
    // ones, and 8 in front no longer fits.
    if (d < 0 || (i == 0 && d > 7)) {
      return std::nullopt;
    }
    v = (v << 5) | static_cast<unsigned>(d);
  }
  return Ulid{static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v)};
}

std::string to_string(const IdParseError& error) {
  switch (error.kind) {
    case IdParseError::Kind::MissingPrefix: return te_types::detail::fill(messages::id_missing_prefix, error.expected);
    case IdParseError::Kind::WrongPrefix: return te_types::detail::fill(messages::id_wrong_prefix, error.found, error.expected);
    case IdParseError::Kind::BadUlid: return std::string(messages::id_bad_ulid);
  }
  return std::string(messages::id_bad_ulid);
}

std::string debug(const IdParseError& error) {
  switch (error.kind) {
    case IdParseError::Kind::MissingPrefix:
      return "MissingPrefix { expected: " + te_types::detail::quoted(error.expected) + " }";
    case IdParseError::Kind::WrongPrefix:
      return "WrongPrefix { found: " + te_types::detail::quoted(error.found) + ", expected: " + te_types::detail::quoted(error.expected) + " }";
    case IdParseError::Kind::BadUlid: return "BadUlid";
  }
  return "BadUlid";
}

std::ostream& operator<<(std::ostream& out, const IdParseError& error) { return out << debug(error); }

namespace detail {

std::expected<Ulid, IdParseError> parse_prefixed(std::string_view text, std::string_view prefix) {
  // Only the first underscore separates; a later one lands in the digits and is refused there.
  std::size_t underscore = text.find('_');
  if (underscore == std::string_view::npos) {
    return std::unexpected(IdParseError{IdParseError::Kind::MissingPrefix, {}, prefix});
  }
  std::string_view found = text.substr(0, underscore);
  if (found != prefix) {
    return std::unexpected(IdParseError{IdParseError::Kind::WrongPrefix, std::string(found), prefix});
  }
  auto ulid = parse_ulid(text.substr(underscore + 1));
  if (!ulid) {
    return std::unexpected(IdParseError{IdParseError::Kind::BadUlid, {}, prefix});
  }
  return *ulid;
}

// Written in place: ids are printed once per object in every save and description.
std::string prefixed_text(std::string_view prefix, Ulid value) {
  // 27 is the separator plus 26 digits; the fill character already puts the underscore in place.
  std::string out(prefix.size() + 27, '_');
  prefix.copy(out.data(), prefix.size());
  ulid_digits(value, out.data() + prefix.size() + 1);
  return out;
}

}  // namespace detail

}  // namespace te_types::id
