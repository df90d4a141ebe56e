#pragma once
// The start timecode of a media file (ffprobe), and chapter marks written into a file without
// re-encoding (ffmpeg).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bloc/editor/auto_chapters.hpp"
#include "pyrane/core/task.hpp"

namespace talvo::media {

class TimecodeService {
public:
    static pyrane::core::Task<std::optional<double>> startSeconds(const std::string& path);
    static std::optional<double> timecodeFromProbe(const nlohmann::json& json);
    // ffprobe's text: none unless it is a JSON object of modest depth.
    static std::optional<nlohmann::json> parseProbe(std::string_view text);
    static double _parseRate(std::string_view text);
    static std::vector<std::string> probeArgs(const std::string& path);
};

class ChapterEmbedService {
public:
    static pyrane::core::Task<bool> embed(const std::string& path, std::vector<bloc::editor::Chapter> chapters,
                                          double totalSeconds);
    static pyrane::core::Task<bool> _ffmpegEmbed(std::string input, std::string output,
                                                 std::vector<bloc::editor::Chapter> chapters, double totalSeconds);
    // path + ".chapters" + the file name's extension (".mp4" without one). Only a name: what is
    // written there is in the input's own container, whatever the name says.
    static std::string outputPathFor(const std::string& path);

    // How the file is written again: the muxer of the container ffprobe found, and the input
    // streams left out of the copy (timecode tracks, which the muxer writes again from the
    // timecode the streams carry). None when the probe names no container.
    struct Rewrite {
        std::string muxer;
        std::vector<int> droppedStreams;
    };
    static std::optional<Rewrite> rewriteFromProbe(const nlohmann::json& probe);
    static std::vector<std::string> containerProbeArgs(const std::string& path);
};

}  // namespace talvo::media
