// The YAML subset reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "te_image/yaml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto v = te_image::yaml::parse({data, size});
  if (!v) (void)v.error().text();
  return 0;
}
