// ffprobe's answer about a file's timecode: text that is not a modest JSON object is refused, and
// whatever object remains gives a start time or none, never a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service/media/timecode_service.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using talvo::media::TimecodeService;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const double rate = TimecodeService::_parseRate(text);
    if (!(rate >= 0) || std::isinf(rate)) __builtin_trap();
    const auto json = TimecodeService::parseProbe(text);
    if (!json) return 0;
    if (!json->is_object()) __builtin_trap();
    (void)TimecodeService::timecodeFromProbe(*json);
    return 0;
}
