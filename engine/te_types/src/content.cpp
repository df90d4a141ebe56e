/*
 * Builds content hashes from raw digests, from bytes to be hashed or from text, and writes them
 * back out. Parsing and printing share the "sha256:" form, so printed text can be parsed again,
 * while short_text is only an abbreviation. Parse errors carry a kind that selects either a user
 * message or a debug form.
 */
#include "te_types/content.hpp"

#include <ostream>

#include "te_types/messages.hpp"
#include "te_types/sha256.hpp"
#include "text_util.hpp"

namespace te_types::content {

std::string_view to_string(HashAlgorithm) noexcept { return "sha256"; }

std::string to_string(const ContentHashParseError& error) {
  switch (error.kind) {
    case ContentHashParseError::Kind::BadShape: return std::string(messages::hash_bad_shape);
    case ContentHashParseError::Kind::UnknownAlgorithm: return detail::fill(messages::hash_unknown_algorithm, error.algorithm);
    case ContentHashParseError::Kind::BadDigest: return std::string(messages::hash_bad_digest);
  }
  return std::string(messages::hash_bad_shape);
}

std::string debug(const ContentHashParseError& error) {
  switch (error.kind) {
    case ContentHashParseError::Kind::BadShape: return "BadShape";
    case ContentHashParseError::Kind::UnknownAlgorithm: return "UnknownAlgorithm(" + detail::quoted(error.algorithm) + ")";
    case ContentHashParseError::Kind::BadDigest: return "BadDigest";
  }
  return "BadShape";
}

// Streams the debug form, not the Polish message; use to_string for text shown to users.
std::ostream& operator<<(std::ostream& out, const ContentHashParseError& error) { return out << debug(error); }

// Only the length is checked. The bytes are taken as a finished digest and are not hashed again,
// unlike in of.
std::optional<ContentHash> ContentHash::make(std::span<const std::uint8_t> digest) noexcept {
  if (digest.size() != 32) {
    return std::nullopt;
  }
  ContentHash hash;
  std::copy(digest.begin(), digest.end(), hash.digest_.begin());
  return hash;
}

ContentHash ContentHash::of(std::span<const std::uint8_t> bytes) noexcept {
  ContentHash hash;
  hash.digest_ = te_types::sha256::of(bytes);
  return hash;
}

namespace {
// Returns -1 for a character that is not an accepted digit, which the caller must test before
// combining values.
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;  // upper-case digits are refused
}
}  // namespace

// Checks run from left to right and the first failure decides the error, so "md5:zz" reports
// UnknownAlgorithm, not BadDigest. The split is at the first colon; a second one falls into the
// digest part and is refused there.
std::expected<ContentHash, ContentHashParseError> ContentHash::parse(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return std::unexpected(ContentHashParseError{ContentHashParseError::Kind::BadShape, {}});
  }
  std::string_view name = text.substr(0, colon);
  if (name != "sha256") {
    return std::unexpected(ContentHashParseError{ContentHashParseError::Kind::UnknownAlgorithm, std::string(name)});
  }
  std::string_view hex = text.substr(colon + 1);
  ContentHash hash;
  // This check must come before the loop, which reads 64 characters without looking at the length.
  if (hex.size() != 64) {
    return std::unexpected(ContentHashParseError{ContentHashParseError::Kind::BadDigest, {}});
  }
  for (std::size_t i = 0; i < 32; ++i) {
    int hi = hex_value(hex[2 * i]);
    int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      return std::unexpected(ContentHashParseError{ContentHashParseError::Kind::BadDigest, {}});
    }
    // The first digit is the high half of the byte: "a3" gives 10 * 16 + 3 = 163.
    hash.digest_[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return hash;
}

std::string ContentHash::to_string() const {
  std::string out = "sha256:";
  detail::append_hex(out, digest_.data(), digest_.size());
  return out;
}

std::string ContentHash::short_text() const {
  std::string out;
  // Different hashes can share this prefix, so it does not identify content by itself.
  detail::append_hex(out, digest_.data(), 6);
  return out;
}

std::string debug(const ContentHash& hash) {
  std::string out = "ContentHash { algorithm: Sha256, digest: [";
  for (std::size_t i = 0; i < hash.digest().size(); ++i) {
    if (i != 0) {
      out += ", ";
    }
    // Bytes are written in decimal here, so 163 appears as "163" and not "a3".
    out += std::to_string(hash.digest()[i]);
  }
  out += "] }";
  return out;
}

std::ostream& operator<<(std::ostream& out, const ContentHash& hash) { return out << hash.to_string(); }

}  // namespace te_types::content
