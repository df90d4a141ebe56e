#pragma once
// Keys of output metadata entries.

#include <cstdint>
#include <string_view>

namespace te_types::output {

enum class MetadataField : std::uint8_t { Title, Author, Comment, Copyright, Date };

// "title", "author", "comment", "copyright", "date"
std::string_view name(MetadataField field) noexcept;

}  // namespace te_types::output
