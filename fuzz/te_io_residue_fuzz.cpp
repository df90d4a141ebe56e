// Preserved unknown keys: the serialised form is a fixed point after one pass.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "te_io/unknown.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto residue = te_io::unknown::Residue::from_bytes(bytes);
  if (!residue) {
    return 0;
  }
  auto once = residue->to_bytes();
  auto again = te_io::unknown::Residue::from_bytes(once);
  if (!again || again->to_bytes() != once) {
    __builtin_trap();
  }
  return 0;
}
