#pragma once
// Pixels of painters and widgets: image surfaces, colour probes and PNG shots for people to look
// at, written under build/ui-shots/<test binary>/.
#include <cairomm/cairomm.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace talvo::ui::testing {

// An ARGB32 surface cleared to `argb`.
Cairo::RefPtr<Cairo::ImageSurface> makeSurface(int width, int height, std::uint32_t argb = 0xFF000000);
// The colour at (x, y) as 0xAARRGGBB, un-premultiplied; 0 outside the surface.
std::uint32_t pixelAt(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int x, int y);
// The opaque colour of `argb` painted at `alpha` over an opaque `under`.
std::uint32_t blendOver(std::uint32_t argb, double alpha, std::uint32_t under);
// How far two colours are apart: the largest difference of one channel.
int colourDistance(std::uint32_t a, std::uint32_t b);
// Writes `name`.png into this binary's shot folder and returns its path.
std::filesystem::path writeShot(const Cairo::RefPtr<Cairo::ImageSurface>& surface, const std::string& name);
std::filesystem::path shotsDir();

}  // namespace talvo::ui::testing
