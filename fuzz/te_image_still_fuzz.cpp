// Still-image decoding of arbitrary bytes, as each format and as sniffed.
#include <cstddef>
#include <cstdint>

#include "te_image/pool.hpp"
#include "te_image/still.hpp"

// Tries both decoders on one input; a refusal is fine, and its text is built too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace te_image::still;
  static const auto pool = te_image::pool::FramePool::make(64 * te_image::pool::MiB);
  const std::span<const std::uint8_t> bytes(data, size);
  auto any = decode(bytes, pool, {});
  if (!any) (void)any.error().text();
  if (size > 0) {
    // The first byte only picks the format (6 % 4 gives 2); the image starts at the second.
    auto as = decode_as(static_cast<StillFormat>(data[0] % 4), bytes.subspan(1), pool, {});
    if (!as) (void)as.error().text();
  }
  return 0;
}
