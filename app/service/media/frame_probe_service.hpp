#pragma once
// Still frames grabbed as JPEG files and per-frame scene-change scores, both measured by ffmpeg.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/core/task.hpp"
#include "service/media/frame_scores.hpp"

namespace talvo::media {

struct Frame {
    std::string path;
    double time = 0;
    bool operator==(const Frame&) const = default;
};
struct ExtractOptions {
    std::function<bool()> isCancelled;
    std::function<void(double)> onProgress;
};

class FrameProbeService {
public:
    // TALVO_FRAME_WIDTH (0: full width) and TALVO_FRAME_QUALITY (default 2), read once.
    static int frameWidth();
    static int frameQuality();
    // A whole decimal number, or none.
    static std::optional<int> parseWholeNumber(const char* text);

    // Grabs at most four at a time; answers the successful grabs in time order.
    pyrane::core::Task<std::vector<Frame>> extractFrames(const std::string& path, std::vector<double> times,
                                                         ExtractOptions options = {});
    // Scores in presentation order; none on failure or cancellation (checked every 300 ms).
    pyrane::core::Task<std::optional<std::vector<Score>>> scores(const std::string& path,
                                                                 std::function<bool()> isCancelled = {});
    // Deletes the folders this service made for the frames.
    pyrane::core::Task<void> disposeFrames(const std::vector<Frame>& frames);

    // The grab's argument list (without the program).
    static std::vector<std::string> grabArgs(const std::string& path, double time, const std::string& output);
    static std::vector<std::string> scoreArgs(const std::string& path, const std::string& scoresFile);

    static void resetForTests();
};

class SceneDetectService {
public:
    pyrane::core::Task<std::optional<std::vector<double>>> detect(const std::string& path, double threshold = 0.4);
};

}  // namespace talvo::media
