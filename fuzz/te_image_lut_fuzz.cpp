// The three LUT readers on one input each; a table that reads is looked up at its corners and
// outside its domain.
#include <cstddef>
#include <cstdint>

#include "te_image/lut.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace te_image::lut;
  const std::span<const std::uint8_t> bytes(data, size);
  for (auto parse : {&Lut3d::parse_cube, &Lut3d::parse_spi3d}) {
    auto l = parse(bytes);
    if (!l) {
      (void)l.error().text();
      continue;
    }
    for (float v : {-1.0f, 0.0f, 0.37f, 1.0f, 2.0f}) (void)l->apply(v, 1.0f - v, v * v);
  }
  auto one = Lut1d::parse_spi1d(bytes);
  if (one) {
    for (float v : {-1.0f, 0.0f, 0.5f, 1.0f, 3.0f}) (void)one->apply(v, v, v);
  } else {
    (void)one.error().text();
  }
  return 0;
}
