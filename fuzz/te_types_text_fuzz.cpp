// The text parsers of the shared value types (rationals, identifiers, content hashes, UTF-8)
// on arbitrary bytes: each must answer with a value or an error, and a parsed value must print
// back to a text that parses to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "te_time/rational.hpp"
#include "te_types/content.hpp"
#include "te_types/id.hpp"
#include "te_types/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto r = te_time::rational::Rational::parse(text)) {
    if (te_time::rational::Rational::parse(to_string(*r)) != r) {
      std::abort();
    }
  }
  if (auto id = te_types::id::ClipId::parse(text)) {
    if (te_types::id::ClipId::parse(id->to_string()) != id) {
      std::abort();
    }
  }
  if (auto hash = te_types::content::ContentHash::parse(text)) {
    if (hash->to_string() != text) {
      std::abort();
    }
  } else {
    (void)to_string(hash.error());
  }
  auto bad = te_types::utf8::validate(text);
  auto count = te_types::utf8::count_code_points(text);
  if (bad.has_value() == count.has_value() || (bad && bad->offset >= size)) {
    std::abort();
  }
  return 0;
}
