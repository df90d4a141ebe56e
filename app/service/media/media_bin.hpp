#pragma once
// The locator of the ffmpeg and ffprobe executables. (Not the editor's media bin of clips: the
// name is kept because every media tool asks it for the command it starts.)
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvo::media {

class MediaBin {
public:
    // Resolved once per process on first use.
    static const std::string& ffmpeg();
    static const std::string& ffprobe();

    // prefix + "/bin/" + name when `exists` says so, else the bare name (found on PATH).
    static std::string resolveBin(std::string_view name, const std::function<bool(const std::string&)>& exists,
                                  const std::optional<std::string>& prefix);
    static std::string _bin(std::string_view name);
    // TALVO_FFMPEG_PREFIX when set and not empty, else the first fallback prefix with a "bin" folder.
    static std::optional<std::string> _defaultPrefix();

    // Tests only: forget the resolved commands.
    static void resetForTests();
};

}  // namespace talvo::media
