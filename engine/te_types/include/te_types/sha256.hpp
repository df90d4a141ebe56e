#pragma once
// Incremental SHA-256 (OpenSSL's EVP underneath; its headers stay out of this one).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace te_types::sha256 {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256& other);
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  ~Sha256();

  void update(std::span<const std::uint8_t> data) noexcept;
  void update(std::string_view data) noexcept;
  // The digest of everything fed so far; the hash stays usable (more data may follow).
  Digest digest() const noexcept;

 private:
  void* ctx_ = nullptr;  // EVP_MD_CTX
};

Digest of(std::span<const std::uint8_t> data) noexcept;
Digest of(std::string_view data) noexcept;

}  // namespace te_types::sha256
