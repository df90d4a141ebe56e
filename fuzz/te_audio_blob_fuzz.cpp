// Peak ("TEPK") and silence ("TESL") blobs come from the disk cache: any bytes must be refused
// or read, never trusted. A read blob must write back to the same leading bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include <te_audio/peaks.hpp>
#include <te_audio/silence.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> blob(data, size);
  if (auto p = te_audio::peaks::PeakPyramid::from_bytes(blob)) {
    const auto again = p->to_bytes();
    if (again.size() > size || std::memcmp(again.data() + 32, data + 32, again.size() - 32) != 0) std::abort();
    for (std::size_t l = 0; l < p->levels.size(); ++l) (void)p->window(l, 0, p->bucket_count(l));
  }
  if (auto s = te_audio::silence::Silences::from_bytes(blob)) {
    const auto again = s->to_bytes();
    if (again.size() > size || std::memcmp(again.data() + 8, data + 8, again.size() - 8) != 0) std::abort();
  }
  return 0;
}
