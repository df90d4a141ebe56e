// Font files are read without a font library: every offset and length in them is untrusted, so
// any bytes give a face or none and never a read outside them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service/platform/font_faces.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace talvo::platform;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& face : {readFaceBytes(bytes), parseNameTable(bytes)})
        if (face && (face->style < 0 || face->style > 3)) __builtin_trap();
    return 0;
}
