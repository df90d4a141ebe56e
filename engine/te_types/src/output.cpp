/*
 * Maps metadata fields to fixed lower-case words, and gives an empty view for a value that no case
 * matches.
 */
#include "te_types/output.hpp"

namespace te_types::output {

std::string_view name(MetadataField field) noexcept {
  switch (field) {
    case MetadataField::Title: return "title";
    case MetadataField::Author: return "author";
    case MetadataField::Comment: return "comment";
    case MetadataField::Copyright: return "copyright";
    case MetadataField::Date: return "date";
  }
  return "";
}

}  // namespace te_types::output
