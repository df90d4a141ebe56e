#include "te_types/sha256.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace te_types::sha256 {

namespace {

// Fetched once: initialising with the library's named digest fetches it anew each time, under a
// lock, which costs more than hashing a node's few fields.
const EVP_MD* sha256_md() {
  static const EVP_MD* md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    return fetched ? fetched : EVP_sha256();
  }();
  return md;
}

EVP_MD_CTX* fresh() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, sha256_md(), nullptr) != 1) {
    std::abort();  // out of memory or a broken crypto library: nothing sensible remains
  }
  return ctx;
}

EVP_MD_CTX* as_ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

// Finishing works on a copy so the running hash stays usable; the copy is reused per thread.
EVP_MD_CTX* scratch() {
  thread_local struct Holder {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Holder() { EVP_MD_CTX_free(ctx); }
  } holder;
  return holder.ctx;
}

}  // namespace

Sha256::Sha256() : ctx_(fresh()) {}

Sha256::Sha256(const Sha256& other) : ctx_(fresh()) {
  if (other.ctx_ != nullptr && EVP_MD_CTX_copy_ex(as_ctx(ctx_), as_ctx(other.ctx_)) != 1) {
    std::abort();
  }
}

Sha256& Sha256::operator=(const Sha256& other) {
  if (this != &other) {
    Sha256 copy(other);
    std::swap(ctx_, copy.ctx_);
  }
  return *this;
}

Sha256::Sha256(Sha256&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  std::swap(ctx_, other.ctx_);
  return *this;
}

Sha256::~Sha256() { EVP_MD_CTX_free(as_ctx(ctx_)); }

void Sha256::update(std::span<const std::uint8_t> data) noexcept {
  if (ctx_ == nullptr) {
    ctx_ = fresh();  // a moved-from hash starts over
  }
  if (!data.empty()) {
    EVP_DigestUpdate(as_ctx(ctx_), data.data(), data.size());
  }
}

void Sha256::update(std::string_view data) noexcept {
  update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

Digest Sha256::digest() const noexcept {
  Digest out{};
  EVP_MD_CTX* copy = scratch();
  if (ctx_ == nullptr) {
    EVP_DigestInit_ex(copy, sha256_md(), nullptr);
  } else if (copy == nullptr || EVP_MD_CTX_copy_ex(copy, as_ctx(ctx_)) != 1) {
    std::abort();
  }
  unsigned int length = 0;
  EVP_DigestFinal_ex(copy, out.data(), &length);
  return out;
}

Digest of(std::span<const std::uint8_t> data) noexcept {
  Digest out{};
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr);
  return out;
}

Digest of(std::string_view data) noexcept {
  return of(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace te_types::sha256
