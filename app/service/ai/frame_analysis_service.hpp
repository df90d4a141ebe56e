#pragma once
// Sampled frames posted inline as base64 JPEG for per-frame measurements, and the body builder
// every frame-carrying job uses when no frame session exists.
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/task.hpp"
#include "pyrane/util/json.hpp"
#include "service/media/frame_probe_service.hpp"

namespace talvo::service::ai {

using pyrane::util::Json;

struct FrameMetrics {
    double brightness = 0;
    int faces = 0;
    double sharpness = 0;
    double time = 0;
    bool operator==(const FrameMetrics&) const = default;
};

// The JSON text of `object` (keys in their order) with "frames": [{"time", "jpeg_b64"}...] set, on a
// background worker. Fails (the task rethrows) when a frame file cannot be read.
pyrane::core::Task<std::string> encodeBodyWithFrames(Json object, std::vector<media::Frame> frames);
// The same, on the calling thread.
std::string encodeBodyWithFramesNow(const Json& object, const std::vector<media::Frame>& frames);
// Standard base64 with padding.
std::string base64(std::string_view bytes);

class FrameAnalysisService {
public:
    static constexpr pyrane::core::Duration kConnectLimit = std::chrono::seconds(4);
    static constexpr pyrane::core::Duration kHeadLimit = std::chrono::seconds(120);

    // An empty list for no frames (no request); none on any failure.
    static pyrane::core::Task<std::optional<std::vector<FrameMetrics>>> analyze(std::vector<media::Frame> frames);
    // TALVO_FRAMES_URL when set, else the backend's "/ai/frames/analyze".
    static std::string backendUrl();
    // None unless the text is {"frames": [exactly `count` well-formed measurements]}.
    static std::optional<std::vector<FrameMetrics>> parseFrameMetrics(const std::string& text, std::size_t count);
};

}  // namespace talvo::service::ai
