#pragma once
// Little-endian reading and writing for the analysis blobs.
#include <cstdint>
#include <bit>
#include <cstring>
#include <vector>

namespace te_audio::detail {

template <class T>
void put_le(std::vector<std::uint8_t>& out, T v) {
  std::uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  static_assert(std::endian::native == std::endian::little);
  out.insert(out.end(), b, b + sizeof(T));
}

template <class T>
T get_le(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

}  // namespace te_audio::detail
