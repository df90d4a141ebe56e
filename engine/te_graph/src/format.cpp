/*
 * Ranks pixel formats so that a set can name its best member: candidates are compared by bits,
 * then by being RGBA, then by having no chroma subsampling.
 */
#include "te_graph/format.hpp"

#include <fmt/format.h>

namespace te_graph::format {

std::uint32_t bits_per_sample(PixelFormat f) {
  // Indexed by the format's code, so entries must stay in code order and a new format needs its
  // own.
  static constexpr std::uint32_t bits[] = {8, 16, 16, 32, 8, 16, 32, 8, 10, 8, 8, 8};
  return bits[te_image::format::code(f)];
}

namespace {
bool subsampled(PixelFormat f) {
  return f == PixelFormat::Nv12 || f == PixelFormat::P010 || f == PixelFormat::Yuv420P || f == PixelFormat::Yuv422P;
}

bool better(PixelFormat a, PixelFormat b) {
  if (bits_per_sample(a) != bits_per_sample(b)) return bits_per_sample(a) > bits_per_sample(b);
  const bool ra = te_image::format::is_rgba(a), rb = te_image::format::is_rgba(b);
  if (ra != rb) return ra;
  return !subsampled(a) && subsampled(b);
}
}  // namespace

std::optional<PixelFormat> FormatSet::widest() const {
  std::optional<PixelFormat> choice;
  // better() is strict, so on a full tie the format listed earlier stays; an empty set yields
  // nullopt.
  for (PixelFormat f : te_image::format::all_formats) {
    if (!contains(f)) continue;
    if (!choice || better(f, *choice)) choice = f;
  }
  return choice;
}

std::string debug(FormatSet s) { return fmt::format("FormatSet({})", s.bits); }

}  // namespace te_graph::format
