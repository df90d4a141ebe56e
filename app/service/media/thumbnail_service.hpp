#pragma once
// Bin thumbnails: one frame scaled to 192 px wide, made once by ffmpeg and cached on disk.
#include <functional>
#include <optional>
#include <string>

#include "pyrane/core/task.hpp"

namespace talvo::media {

class ThumbnailService {
public:
    static constexpr int kWidth = 192;
    // The thumbnail's path, or none when none can be made. Never fails.
    static pyrane::core::Task<std::optional<std::string>> thumbnailFor(const std::string& path);
    static pyrane::core::Task<std::optional<std::string>> _generate(std::string path);
    // The cache folder, created when missing; none when it cannot be made.
    static std::optional<std::string> _thumbsDir();

    static std::function<std::string()> cacheRoot;
    static void resetForTests();
};

}  // namespace talvo::media
