#pragma once
// One engine preview as the application holds it: opened and closed on the engine worker, its
// transport, position and pictures reached directly. Pictures arrive as Cairo ARGB32 images.
#include <cstdint>
#include <memory>
#include <string>

#include "pyrane/core/task.hpp"
#include "service/engine/engine_boundary.hpp"
#include "te_engine.h"

namespace talvo::service::engine {

class Engine;
class EngineWorker;
class LiveProjectSession;

// The description's picture size, frame count and rate; "clock", when present, has to be a text.
PreviewDescription previewDescriptionOf(const Json& answer);

// The sample of the 48 kHz clock where a frame starts, truncated toward zero; 0 at a rate of 0.
std::int64_t sampleOfFrame(std::int64_t frame, const PreviewDescription& description);

// 8-bit RGBA rows into Cairo's premultiplied native-endian ARGB32, a run of pixels at a time while it is in cache.
void fillCairo(const TeFrame& from, PreviewPicture& into);

class LivePreviewSession final : public PreviewSession {
public:
    // The project's first sequence. A preview whose description fails is closed before the
    // failure reaches the caller.
    static pyrane::core::Task<std::shared_ptr<LivePreviewSession>> open(Engine& engine, EngineWorker& worker,
                                                                        Json options,
                                                                        const LiveProjectSession& project);
    // One media file; a path without a place is the state error "no place for <path>".
    static pyrane::core::Task<std::shared_ptr<LivePreviewSession>> openSource(Engine& engine, EngineWorker& worker,
                                                                              std::string path, Json options,
                                                                              const LiveProjectSession& project);
    ~LivePreviewSession() override;

    const PreviewDescription& description() const override { return description_; }
    void play() override;
    void pause() override;
    void shuttle(int speed) override;
    void seekToFrame(std::int64_t frame) override;
    pyrane::core::Task<Picture> nextFrame() override;
    std::int64_t frame() const override;
    void close() override;
    bool closed() const { return closed_; }

private:
    LivePreviewSession(Engine& engine, EngineWorker& worker, std::int64_t preview)
        : engine_(engine), worker_(worker), preview_(preview) {}
    static pyrane::core::Task<std::shared_ptr<LivePreviewSession>> described(Engine& engine, EngineWorker& worker,
                                                                             std::int64_t preview);
    void transport(const Json& command);

    Engine& engine_;
    EngineWorker& worker_;
    std::int64_t preview_;
    bool closed_ = false;
    PreviewDescription description_;
};

}  // namespace talvo::service::engine
