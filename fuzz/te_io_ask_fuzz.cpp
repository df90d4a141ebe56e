// Describe asks, answered against a small project.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "te_io/mirror.hpp"

// A refused ask ends the run; one that reads must get an answer, or the run traps.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and const, so each run describes the same project.
  static const auto project = te_timeline::model::Project::make(te_image::profile::Profile{}, 1);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto ask = te_io::mirror::read_ask(bytes);
  if (!ask) {
    return 0;
  }
  auto answer = te_io::mirror::describe(project, *ask);
  if (!answer) {
    __builtin_trap();
  }
  return 0;
}
