#pragma once
// Content hashes: the identity of media and asset bytes, "sha256:" + 64 lower-case hex digits.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace te_types::content {

enum class HashAlgorithm : std::uint8_t { Sha256 };
std::string_view to_string(HashAlgorithm algorithm) noexcept;  // "sha256"

struct ContentHashParseError {
  enum class Kind : std::uint8_t { BadShape, UnknownAlgorithm, BadDigest };
  Kind kind = Kind::BadShape;
  std::string algorithm;  // UnknownAlgorithm: the name found before the colon

  friend bool operator==(const ContentHashParseError&, const ContentHashParseError&) = default;
};

std::string to_string(const ContentHashParseError& error);
std::string debug(const ContentHashParseError& error);
std::ostream& operator<<(std::ostream& out, const ContentHashParseError& error);

class ContentHash {
 public:
  // Wraps a digest of exactly 32 bytes; nullopt for any other length.
  static std::optional<ContentHash> make(std::span<const std::uint8_t> digest) noexcept;
  // The hash of the given bytes.
  static ContentHash of(std::span<const std::uint8_t> bytes) noexcept;
  static std::expected<ContentHash, ContentHashParseError> parse(std::string_view text);

  HashAlgorithm algorithm() const noexcept { return algorithm_; }
  const std::array<std::uint8_t, 32>& digest() const noexcept { return digest_; }

  std::string to_string() const;   // "sha256:" + 64 hex digits
  std::string short_text() const;  // the first 6 bytes as 12 hex digits

  // By digest bytes, first byte first.
  friend bool operator==(const ContentHash& a, const ContentHash& b) noexcept { return a.digest_ == b.digest_; }
  friend std::strong_ordering operator<=>(const ContentHash& a, const ContentHash& b) noexcept {
    return a.digest_ <=> b.digest_;
  }

 private:
  HashAlgorithm algorithm_ = HashAlgorithm::Sha256;
  std::array<std::uint8_t, 32> digest_{};
};

inline std::string to_string(const ContentHash& hash) { return hash.to_string(); }
// "ContentHash { algorithm: Sha256, digest: [0, 1, ...] }"
std::string debug(const ContentHash& hash);
std::ostream& operator<<(std::ostream& out, const ContentHash& hash);

}  // namespace te_types::content
