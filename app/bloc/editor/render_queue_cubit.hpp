#pragma once
// The render queue: the exports the user asked for, rendered one after another through the engine's
// render jobs, with the running one's progress, kept across restarts by its store.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/task.hpp"
#include "service/engine/engine_boundary.hpp"
#include "service/project/render_queue_store.hpp"

namespace talvo::bloc::editor {

using project::RenderJobStatus;
using project::RenderQueueEntry;

// No operator==: every change of the queue is published.
struct RenderQueueState {
    std::vector<RenderQueueEntry> jobs;
    bool running = false;
    std::size_t pendingCount() const;
};

// The first entry being rendered, or none.
std::optional<RenderQueueEntry> activeRenderingJob(const std::vector<RenderQueueEntry>& jobs);

// The engine's render settings for an entry, fitted to the encoders the engine has. The engine
// counts "from" and "to" in the frames of the sequence it renders: with that sequence's grid the
// entry's seconds are counted at its rate, whatever rate the entry was written with.
json::Json optionsFor(const RenderQueueEntry& entry, const service::engine::EngineCapabilities& capabilities,
                      std::optional<service::engine::TimeGrid> sequence = std::nullopt);

namespace detail {
// "mp4", "mkv", "mov" or "webm" from the path's extension (any case); "mp4" otherwise.
std::string containerOf(const std::string& path);
// The wanted codec when it can be encoded into the container, else the first fallback that can;
// the wanted one unchanged when nothing fits or nothing is known.
std::string fit(const std::string& wanted, const std::string& container,
                const service::engine::EngineCapabilities& capabilities, const std::vector<std::string>& fallbacks);
// Seconds to a frame at the entry's rate, halves away from zero; a rate part ≤ 0 counts as 25 or 1.
std::int64_t frameOf(const RenderQueueEntry& entry, double seconds);
// The same at a given rate.
std::int64_t frameOf(std::int64_t num, std::int64_t den, double seconds);
}  // namespace detail

class RenderQueueCubit : public pyrane::core::Cubit<RenderQueueState> {
public:
    using Progress = std::function<void(double)>;
    using Runner = std::function<pyrane::core::Task<bool>(RenderQueueEntry, Progress)>;

    explicit RenderQueueCubit(pyrane::core::EventLoop& loop = pyrane::core::loop());

    bool canRender() const { return canRender_; }
    // Renders every later entry from the project through the engine; answers the runner.
    Runner renderFrom(std::shared_ptr<service::engine::EngineAccess> engine,
                      std::shared_ptr<service::engine::ProjectSession> session);
    // For other runners (the engine one is installed by renderFrom).
    void setRunner(Runner runner);

    std::string newJobId();
    void addJob(RenderQueueEntry entry);
    // Adds the entries and stores the queue; when it cannot be stored they go again and the
    // failure is answered.
    pyrane::core::Task<> queueJobs(std::vector<RenderQueueEntry> entries);
    void placeJob(std::int64_t from, std::int64_t to);
    void removeJob(const std::string& id);
    void clearFinished();
    bool cancelActive();
    // The saved entries replace the queue; job numbers go on after the largest one found.
    void restore(std::vector<RenderQueueEntry> jobs);
    pyrane::core::Task<> processAll();

private:
    void set(const std::string& id, double progress, std::optional<RenderJobStatus> status);
    void save();
    pyrane::core::Task<bool> runOnEngine(std::shared_ptr<service::engine::EngineAccess> engine,
                                         std::shared_ptr<service::engine::ProjectSession> session,
                                         RenderQueueEntry entry, Progress progress);

    pyrane::core::EventLoop* loop_;
    Runner runner_;
    bool canRender_ = false;
    std::shared_ptr<service::engine::RenderJob> activeJob_;
    std::int64_t nextNumber_ = 0;
};

}  // namespace talvo::bloc::editor
