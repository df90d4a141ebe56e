/*
 * Hashes a stream's whole content with SHA-256, wherever the stream stood before. It rewinds,
 * feeds the digest through one reused buffer until a read returns zero bytes, and rewinds again. A
 * successful call therefore leaves the stream at its start, while a failed one may leave it
 * anywhere.
 */
#include "te_media/identity.hpp"

#include <vector>

#include "te_media/messages.hpp"
#include "te_types/sha256.hpp"

namespace te_media::identity {

std::expected<te_types::content::ContentHash, error::MediaError> content_hash(
    stream::MediaStream& stream) {
  if (!stream.is_seekable()) return std::unexpected(error::NeedsSeeking{messages::seeking_identity});
  if (auto r = stream.seek(stream::SeekOrigin::from_start(0)); !r)
    return std::unexpected(error::Io{std::move(r.error())});
  te_types::sha256::Sha256 digest;
  std::vector<std::byte> buffer(read_buffer_bytes);
  for (;;) {
    auto n = stream.read(buffer);
    if (!n) return std::unexpected(error::Io{std::move(n.error())});
    if (*n == 0) break;
    // Never trust a count beyond the buffer.
    const std::size_t used = *n < buffer.size() ? *n : buffer.size();
    digest.update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer.data()), used));
  }
  // A failure here discards the finished hash, since the caller could not count on the position.
  if (auto r = stream.seek(stream::SeekOrigin::from_start(0)); !r)
    return std::unexpected(error::Io{std::move(r.error())});
  const auto bytes = digest.digest();
  return *te_types::content::ContentHash::make(bytes);
}

}  // namespace te_media::identity
