#pragma once
// Fingerprints: SHA-256 over a stream of typed, length-framed fields (type byte, 8-byte
// big-endian length, data), so that different field sequences never give the same stream.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "te_types/sha256.hpp"

namespace te_types::fingerprint {

struct Fingerprint {
  std::array<std::uint8_t, 32> bytes{};

  std::string short_text() const;  // first 4 bytes as 8 lower-case hex digits

  friend constexpr bool operator==(const Fingerprint&, const Fingerprint&) noexcept = default;
  friend constexpr auto operator<=>(const Fingerprint&, const Fingerprint&) noexcept = default;
};

std::string debug(const Fingerprint& fp);  // "fp:" + short text
std::ostream& operator<<(std::ostream& out, const Fingerprint& fp);

enum class FieldType : std::uint8_t { Tag = 1, Bytes = 2, U64 = 3, I64 = 4, Bool = 5, F64 = 6, Nested = 7 };

// The bits a float is fingerprinted by: every NaN is the quiet NaN 0x7FF8000000000000 and -0.0
// is +0.0, so values that compare equal (and all NaNs) give one fingerprint.
std::uint64_t canonical_bits(double value) noexcept;

class Fingerprinter {
 public:
  // Starts the stream with the domain text as a tag field, e.g. "te.subtree.v1".
  explicit Fingerprinter(std::string_view domain);

  Fingerprinter& tag(std::string_view text) noexcept;
  Fingerprinter& bytes(std::span<const std::uint8_t> data) noexcept;
  Fingerprinter& u64(std::uint64_t value) noexcept;
  Fingerprinter& i64(std::int64_t value) noexcept;
  Fingerprinter& boolean(bool value) noexcept;
  Fingerprinter& f64(double value) noexcept;
  Fingerprinter& fingerprint(const Fingerprint& nested) noexcept;

  // The digest of the fields so far; more fields may still be appended afterwards.
  Fingerprint finish() const noexcept;

 private:
  void field(FieldType type, const std::uint8_t* data, std::size_t length) noexcept;
  te_types::sha256::Sha256 hash_;
};

}  // namespace te_types::fingerprint

template <>
struct std::hash<te_types::fingerprint::Fingerprint> {
  std::size_t operator()(const te_types::fingerprint::Fingerprint& fp) const noexcept {
    std::size_t h = 0;
    for (int i = 0; i < 8; ++i) {
      h = (h << 8) | fp.bytes[i];
    }
    return h;
  }
};
