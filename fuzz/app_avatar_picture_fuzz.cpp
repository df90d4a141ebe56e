// An avatar picture from outside: whatever the bytes, the header check and the decoder answer a
// picture within the limits or none, never a crash.
#include <cstddef>
#include <cstdint>

#include "ui/widget/editor/shell/account_button_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace talvo::ui::widget::editor;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)pictureSize(bytes);
    const auto pixels = decodeAvatar(bytes);
    if (!pixels) return 0;
    if (pixels->width < 1 || pixels->height < 1 || pixels->width > int(kAvatarMaxSide) ||
        pixels->height > int(kAvatarMaxSide) || pixels->data.size() != std::size_t(pixels->stride) * pixels->height)
        __builtin_trap();
    return 0;
}
