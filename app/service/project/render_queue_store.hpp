#pragma once
// The render queue's entries and their store "render_queue.json".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/task.hpp"
#include "service/engine/json_read.hpp"

namespace talvo::project {

using json::Json;
using pyrane::core::Task;

// `interrupted`: a job that was rendering when its session ended without finishing it.
enum class RenderJobStatus { pending, rendering, done, failed, interrupted };
// "pending", ...; the text form is "RenderJobStatus." and the name.
std::string_view renderJobStatusName(RenderJobStatus status);
std::string renderJobStatusText(RenderJobStatus status);

inline constexpr const char* kRenderQueueFile = "render_queue.json";

struct RenderQueueEntry {
    std::string id;
    std::string label;
    std::string output;
    std::string video = "h264";
    std::string audio = "aac";  // empty: no audio
    std::int32_t width = 0;     // 0: the size of the source
    std::int32_t height = 0;
    std::int32_t fpsNum = 0;
    std::int32_t fpsDen = 0;
    std::int32_t vbKbps = 0;  // 0 or less: constant quality
    bool hardware = true;
    double inSec = 0;
    double outSec = 0;  // not after inSec: the whole timeline
    RenderJobStatus status = RenderJobStatus::pending;
    double progress = 0;  // not stored

    Json toJson() const;
    // A job stored while rendering reads as interrupted, an unknown status as pending; "done" reads
    // with progress 1.
    static RenderQueueEntry fromJson(const Json& object, const json::Path& at = json::kRoot);
    bool operator==(const RenderQueueEntry&) const = default;
};

class RenderQueueStore {
public:
    // An empty queue deletes the file. Fails when it cannot be written; the file stays as it was.
    static Task<> save(std::vector<RenderQueueEntry> jobs);
    // None when the file is missing, not an object, or holds an element the reader refuses.
    static Task<std::optional<std::vector<RenderQueueEntry>>> load();
    static Task<> clear();
    // Removes the partial files ("<output>.part") of interrupted jobs that no one holds open under a
    // lock; call only when no other session runs.
    static Task<> removeInterruptedParts(std::vector<RenderQueueEntry> jobs);
};

}  // namespace talvo::project
