#pragma once
// Test helper: a frame's planes without row padding, as ffmpeg writes raw video.
#include <string>

#include "te_image/frame.hpp"

namespace fixtures {

inline std::string packed(const te_image::frame::Frame& f) {
  const auto* cpu = *f.cpu();
  std::string out;
  for (std::uint32_t p = 0; p < cpu->layout().plane_count; ++p)
    for (std::uint32_t r = 0; r < cpu->layout().planes[p].height; ++r) {
      auto row = *cpu->row_bytes(p, r);
      out.append(reinterpret_cast<const char*>(row.data()), row.size());
    }
  return out;
}

}  // namespace fixtures
