/*
 * Turns typed values into one SHA-256 stream whose digest identifies their sequence. The encoders
 * reduce a value to fixed bytes and hand them to one framing routine, which feeds the running
 * hash. The domain text goes in first, so equal fields under different domains form different
 * streams. Call order is part of the result.
 */
#include "te_types/fingerprint.hpp"

#include <bit>
#include <ostream>

#include "text_util.hpp"

namespace te_types::fingerprint {

std::string Fingerprint::short_text() const {
  std::string out;
  detail::append_hex(out, bytes.data(), 4);
  return out;
}

std::string debug(const Fingerprint& fp) { return "fp:" + fp.short_text(); }

std::ostream& operator<<(std::ostream& out, const Fingerprint& fp) { return out << debug(fp); }

// Values that compare equal must hash equally, so -0.0 becomes the bits of 0.0. NaN is the one
// value unequal to itself; every payload and sign collapses to one pattern.
std::uint64_t canonical_bits(double value) noexcept {
  if (value != value) {
    return 0x7FF8000000000000ULL;
  }
  if (value == 0.0) {
    return 0;
  }
  return std::bit_cast<std::uint64_t>(value);
}

namespace {
void put_be64(std::uint8_t* out, std::uint64_t v) noexcept {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}
}  // namespace

Fingerprinter::Fingerprinter(std::string_view domain) { tag(domain); }

// Writes a type byte, the length as 8 big-endian bytes, then the data. The length keeps neighbours
// apart: "ab","c" and "a","bc" share their text bytes but not their framing.
void Fingerprinter::field(FieldType type, const std::uint8_t* data, std::size_t length) noexcept {
  std::uint8_t header[9];
  header[0] = static_cast<std::uint8_t>(type);
  put_be64(header + 1, length);
  hash_.update(std::span<const std::uint8_t>(header, sizeof header));
  hash_.update(std::span<const std::uint8_t>(data, length));
}

Fingerprinter& Fingerprinter::tag(std::string_view text) noexcept {
  field(FieldType::Tag, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return *this;
}

Fingerprinter& Fingerprinter::bytes(std::span<const std::uint8_t> data) noexcept {
  field(FieldType::Bytes, data.data(), data.size());
  return *this;
}

Fingerprinter& Fingerprinter::u64(std::uint64_t value) noexcept {
  std::uint8_t data[8];
  put_be64(data, value);
  field(FieldType::U64, data, 8);
  return *this;
}

Fingerprinter& Fingerprinter::i64(std::int64_t value) noexcept {
  std::uint8_t data[8];
  // The cast wraps modulo 2^64, so -2 is written as seven FF bytes and FE.
  put_be64(data, static_cast<std::uint64_t>(value));
  field(FieldType::I64, data, 8);
  return *this;
}

Fingerprinter& Fingerprinter::boolean(bool value) noexcept {
  std::uint8_t data = value ? 1 : 0;
  field(FieldType::Bool, &data, 1);
  return *this;
}

Fingerprinter& Fingerprinter::f64(double value) noexcept {
  std::uint8_t data[8];
  put_be64(data, canonical_bits(value));
  field(FieldType::F64, data, 8);
  return *this;
}

Fingerprinter& Fingerprinter::fingerprint(const Fingerprint& nested) noexcept {
  field(FieldType::Nested, nested.bytes.data(), nested.bytes.size());
  return *this;
}

Fingerprint Fingerprinter::finish() const noexcept { return Fingerprint{hash_.digest()}; }

}  // namespace te_types::fingerprint
