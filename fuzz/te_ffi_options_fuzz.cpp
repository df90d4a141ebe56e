// Render options: any bytes are read or refused with a detail 1 to 4 and a path under "$".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "te_ffi/options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto read = te_ffi::job::wanted(std::string_view(reinterpret_cast<const char*>(data), size));
  if (read) {
    if (read->from < 0) __builtin_trap();
    for (std::size_t i = 1; i < read->chapters.size(); ++i)
      if (read->chapters[i].frame <= read->chapters[i - 1].frame) __builtin_trap();
    return 0;
  }
  const auto& refused = read.error();
  if (refused.detail < 1 || refused.detail > 4 || refused.path.rfind("$", 0) != 0) __builtin_trap();
  return 0;
}
