#pragma once
// A source is identified by the SHA-256 of all its bytes, never by its name or place.
#include <expected>

#include "te_media/error.hpp"
#include "te_media/stream.hpp"
#include "te_types/content.hpp"

namespace te_media::identity {

inline constexpr std::size_t read_buffer_bytes = 262144;

// Reads the whole stream once and leaves it at position 0 on success.
std::expected<te_types::content::ContentHash, error::MediaError> content_hash(
    stream::MediaStream& stream);

}  // namespace te_media::identity
