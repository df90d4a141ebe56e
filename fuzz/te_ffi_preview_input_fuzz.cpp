// What preview callers hand over as JSON: options, transport and audio-device commands. Whatever
// is read stays inside the ranges the session relies on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "te_ffi/preview_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace te_ffi::preview_input;
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto o = read_options(bytes)) {
    if (o->depth < 1 || o->depth > max_depth) __builtin_trap();
    if (o->policy.late_by.den() <= 0 || o->policy.early_by.den() <= 0) __builtin_trap();
    const std::uint32_t w = 1 + (o->max_side % 65536), h = 1 + (o->max_side / 65536 % 65536);
    const Size s = preview_size(w, h, o->max_side);
    // Never larger than the picture, but never below 2 either (a one-pixel side becomes 2).
    if (s.width > std::max(w, 2u) || s.height > std::max(h, 2u) || s.width == 0 || s.height == 0) __builtin_trap();
  }
  if (const auto c = read_transport(bytes)) {
    namespace cmd = te_audio_out::transport::command;
    if (const auto* p = std::get_if<cmd::Play>(&*c); p && p->rate.den() <= 0) __builtin_trap();
    if (const auto* p = std::get_if<cmd::Shuttle>(&*c); p && p->rate.den() <= 0) __builtin_trap();
  }
  if (const auto a = read_audio_control(bytes)) (void)name(*a);
  return 0;
}
