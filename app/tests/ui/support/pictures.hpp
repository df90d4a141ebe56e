#pragma once
// Preview pictures made in tests: Cairo ARGB32 pixels from a colour per point.
#include <cstring>
#include <functional>
#include <memory>

#include "service/engine/engine_boundary.hpp"

namespace talvo::ui::testing {

// Opaque colours are their own premultiplied form.
inline std::shared_ptr<service::engine::PreviewPicture> makePicture(int w, int h,
                                                                    const std::function<std::uint32_t(int, int)>& colour) {
    auto p = std::make_shared<service::engine::PreviewPicture>();
    p->width = w;
    p->height = h;
    p->stride = w * 4;
    p->bytes = static_cast<std::size_t>(p->stride) * h;
    p->pixels = std::make_unique<std::uint8_t[]>(p->bytes);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = colour(x, y);
            std::memcpy(p->pixels.get() + y * p->stride + 4 * x, &c, 4);
        }
    return p;
}
inline service::engine::Picture solidPicture(int w, int h, std::uint32_t argb) {
    return makePicture(w, h, [argb](int, int) { return argb; });
}

}  // namespace talvo::ui::testing
