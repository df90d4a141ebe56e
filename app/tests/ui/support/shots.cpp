/*
 * Makes image surfaces, reads single pixels back as plain 0xAARRGGBB and compares them with
 * computed colours, then writes surfaces out as PNG files. Colours go in and come out
 * un-premultiplied, though cairo stores them premultiplied, so reading a translucent pixel undoes
 * that. Surfaces are flushed before their bytes are read, so that pending drawing is in them.
 */
#include <cmath>
#include "tests/ui/support/shots.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include "test_paths.hpp"

namespace talvo::ui::testing {

Cairo::RefPtr<Cairo::ImageSurface> makeSurface(int width, int height, std::uint32_t argb) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgba(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
    // SOURCE replaces the pixels, alpha included; the default OVER would blend a translucent
    // colour instead.
    cr->set_operator(Cairo::OPERATOR_SOURCE);
    cr->paint();
    surface->flush();
    return surface;
}

std::uint32_t pixelAt(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int x, int y) {
    surface->flush();
    if (x < 0 || y < 0 || x >= surface->get_width() || y >= surface->get_height()) return 0;
    const unsigned char* p = surface->get_data() + y * surface->get_stride() + x * 4;
    // Native-endian premultiplied ARGB: B, G, R, A in memory on this machine.
    unsigned a = p[3];
    // Rounds to nearest and caps at 255: a stored 64 at alpha 128 gives (64 * 255 + 64) / 128 =
    // 128. Alpha 0 holds no colour and must not be divided by.
    auto un = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
    return (a << 24) | (un(p[2]) << 16) | (un(p[1]) << 8) | un(p[0]);
}

std::uint32_t blendOver(std::uint32_t argb, double alpha, std::uint32_t under) {
    auto mix = [&](int shift) {
        const double f = ((argb >> shift) & 0xFF) * alpha + ((under >> shift) & 0xFF) * (1 - alpha);
        return static_cast<std::uint32_t>(std::lround(f)) << shift;
    };
    // The alpha byte of `argb` plays no part; only `alpha` weighs the mix.
    return 0xFF000000 | mix(16) | mix(8) | mix(0);
}

int colourDistance(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    // Runs over alpha as well as the three colours.
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

std::filesystem::path shotsDir() {
    std::filesystem::path dir = std::filesystem::path(talvo::test_paths::uiShotsDir()) / program_invocation_short_name;
    std::filesystem::create_directories(dir);
    return dir;
}

std::filesystem::path writeShot(const Cairo::RefPtr<Cairo::ImageSurface>& surface, const std::string& name) {
    auto path = shotsDir() / (name + ".png");
    surface->flush();
    surface->write_to_png(path.string());
    return path;
}

}  // namespace talvo::ui::testing
