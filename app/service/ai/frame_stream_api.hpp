#pragma once
// Sampled frames sent to the backend over one WebSocket, at most six unacknowledged at a time, for
// a frame session that later highlight and cut-plan jobs name instead of carrying the frames.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/task.hpp"
#include "service/ai/ai_job_client.hpp"
#include "service/media/frame_probe_service.hpp"

namespace talvo::service::ai {

class FrameStreamApi {
public:
    static constexpr pyrane::core::Duration kOpenLimit = 8s;
    static constexpr pyrane::core::Duration kSessionLimit = 15s;     // the "session" answer to "start"
    static constexpr pyrane::core::Duration kAckLimit = 180s;        // each message while frames go out
    static constexpr pyrane::core::Duration kAnalysisLimit = 1800s;  // each message after "done"
    static constexpr std::size_t kWindow = 6;

    // The session id once the backend says "complete"; none on any failure or cancel. Progress runs
    // 0..0.3 while frames are acknowledged and 0.3..1 while the backend analyses them.
    static pyrane::core::Task<std::optional<std::string>> stream(std::vector<media::Frame> frames, AiCancelToken cancel,
                                                                 std::function<void(double)> onProgress);

    // The base URL with "http" turned into "ws", "/ai/frames/stream", and the token query when signed in.
    static std::string streamUrl();
    // A 4-byte big-endian header length, the {"time", "index"} header and the JPEG bytes.
    static std::string frameMessage(double time, std::size_t index, const std::string& jpeg);
};

}  // namespace talvo::service::ai
