// Document reader: anything read must write back and read again to the same project.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "te_io/document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace te_io::document;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto first = read_project(bytes, LoadPolicy::defaults());
  if (!first) {
    return 0;
  }
  auto written = project_to_bytes(first->project, first->generation, first->journal);
  if (!written) {
    return 0;
  }
  auto second = read_project(*written, LoadPolicy::defaults());
  if (!second || !(second->project == first->project)) {
    __builtin_trap();
  }
  return 0;
}
