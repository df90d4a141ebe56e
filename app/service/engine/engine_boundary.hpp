#pragma once
// What the editor's monitor and render queue need of the engine binding, and nothing more: a preview
// session to pull pictures from and send transport commands to, a render job to poll, and the
// engine's encoder capabilities. The engine facade implements these; tests script them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/task.hpp"
#include "service/engine/capabilities.hpp"
#include "service/engine/engine_failure.hpp"
#include "service/engine/json_read.hpp"
#include "service/engine/model.hpp"

namespace talvo::service::engine {

using json::Json;


// One presented picture, in Cairo's ARGB32 layout (premultiplied, native-endian 32-bit pixels).
struct PreviewPicture {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row
    std::unique_ptr<std::uint8_t[]> pixels;
    std::size_t bytes = 0;  // how many bytes `pixels` holds; a view draws nothing that would reach past them
    std::int64_t frame = -1;  // the frame it shows, at the session's rate; -1 when not known
};
// Shared read-only; its memory goes when the last holder lets go.
using Picture = std::shared_ptr<const PreviewPicture>;

struct PreviewDescription {
    int width = 0;
    int height = 0;
    std::int64_t frames = 0;
    std::int64_t rateNum = 25;
    std::int64_t rateDen = 1;
    bool operator==(const PreviewDescription&) const = default;
};

// An open preview of the programme or of one file. Transport commands are sent without waiting.
class PreviewSession {
public:
    virtual ~PreviewSession() = default;
    virtual const PreviewDescription& description() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void shuttle(int speed) = 0;
    virtual void seekToFrame(std::int64_t frame) = 0;
    // The oldest presented picture, or none when nothing waits or the session is closed.
    virtual pyrane::core::Task<Picture> nextFrame() = 0;
    // The current position as a frame index; 0 once closed.
    virtual std::int64_t frame() const = 0;
    // Marks the session closed and lets the engine close it without waiting; a second call does nothing.
    virtual void close() = 0;
};

// The engine project the editor works on.
class ProjectSession {
public:
    virtual ~ProjectSession() = default;
    // Raised after each applied change; only compared for equality.
    virtual std::int64_t revision() const = 0;
    // One call per applied change, on the UI thread.
    virtual pyrane::core::Subscription onChange(std::function<void()> listener) = 0;
    // The frame grid of the sequence a render covers: its "from" and "to" count these frames.
    virtual TimeGrid grid() const = 0;
};

struct JobStatus {
    bool running = false;
    bool success = false;
    std::int64_t framesDone = 0;
    std::int64_t framesTotal = 0;
};

struct RenderEvent {
    std::string kind;  // "started", "progress", "finished", "failed" or "cancelled"
    std::string message;
};

// A running render. It writes "<output>.part" and renames it to the output only on success.
class RenderJob {
public:
    virtual ~RenderJob() = default;
    virtual JobStatus status() = 0;
    virtual std::vector<RenderEvent> drainEvents() = 0;
    virtual void cancel() = 0;
    // Effective once; later calls do nothing.
    virtual pyrane::core::Task<> release() = 0;
};

// The engine as the editor's holders reach it; the engine facade implements it over the binding.
class EngineAccess {
public:
    virtual ~EngineAccess() = default;
    // Whether the engine library could be opened.
    virtual bool available() = 0;
    // A programme preview of the project; `options` is the preview options object.
    virtual pyrane::core::Task<std::shared_ptr<PreviewSession>> openPreview(const Json& options,
                                                                             std::shared_ptr<ProjectSession> project) = 0;
    // A preview of one media file.
    virtual pyrane::core::Task<std::shared_ptr<PreviewSession>> openSource(const std::string& path, const Json& options,
                                                                            std::shared_ptr<ProjectSession> project) = 0;
    // Holds no encoders until `warmUp` has completed.
    virtual const EngineCapabilities& capabilities() const = 0;
    virtual pyrane::core::Task<> warmUp() = 0;
    // Starts a render of the project into `output` on the calling thread; throws EngineFailure.
    virtual std::shared_ptr<RenderJob> startRender(const Json& settings, const std::string& output,
                                                   std::shared_ptr<ProjectSession> project) = 0;
};

}  // namespace talvo::service::engine
