// A configuration read, planned between its first and last spaces both ways, and baked small.
#include <cstddef>
#include <cstdint>

#include "te_image/ocio.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace te_image::ocio;
  auto cfg = Config::parse({data, size});
  if (!cfg) {
    (void)cfg.error().text();
    return 0;
  }
  const auto& first = cfg->spaces.front().name;
  const auto& last = cfg->spaces.back().name;
  for (auto [a, b] : {std::pair{first, last}, std::pair{last, first}}) {
    auto plan = cfg->plan(a, b);
    if (!plan) {
      (void)plan.error().text();
      continue;
    }
    (void)plan->files();
    auto baked = plan->bake({}, 3);
    if (!baked) (void)baked.error().text();
  }
  return 0;
}
