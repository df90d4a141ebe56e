#include "te_ffi/memory.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

namespace te_ffi::memory {

TeBytes bytes_from(std::string_view bytes) {
  TeBytes out{nullptr, 0};
  if (bytes.empty()) return out;
  // Exactly the length: te_bytes_free releases knowing only the pointer.
  auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
  if (data == nullptr) throw std::bad_alloc();
  std::memcpy(data, bytes.data(), bytes.size());
  out.data = data;
  out.len = bytes.size();
  return out;
}

}  // namespace te_ffi::memory
