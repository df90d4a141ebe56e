#pragma once
// Exports and analyses of a project as the application drives them. An export writes
// "<output>.part" beside the output and puts it in the output's place only once the job has
// succeeded and the file is closed and on disk, so a failed or cancelled export never leaves a
// truncated file under the final name nor touches the one already there.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "pyrane/core/task.hpp"
#include "service/engine/engine.hpp"
#include "service/engine/engine_boundary.hpp"

namespace talvo::service::engine {

class LiveProjectSession;

// After the job and the output file are closed: the ".part" synced to disk and renamed over the
// output when `keep` and the close went well, else removed. A failed close, sync or rename
// removes it too and throws EngineFailure(resource, "sink", "talvo_host_sink_close").
void finishOutput(const std::filesystem::path& part, const std::filesystem::path& output, bool keep, bool closed);

class LiveRenderJob final : public RenderJob {
public:
    // Starts on the calling thread. A refused output file (another one open) throws the "sink"
    // failure and touches no file; a refused start removes the ".part" it opened.
    static std::shared_ptr<LiveRenderJob> start(Engine& engine, const Json& settings, const std::string& output,
                                                const LiveProjectSession& project);
    ~LiveRenderJob() override = default;

    JobStatus status() override;
    std::vector<RenderEvent> drainEvents() override;
    void cancel() override;
    // On the engine worker: the job forgotten, the file closed, then finished as above.
    pyrane::core::Task<> release() override;

    std::uint64_t ticket() const { return ticket_; }
    static std::filesystem::path partOf(const std::filesystem::path& output);

private:
    LiveRenderJob(Engine& engine, std::uint64_t ticket, std::filesystem::path output)
        : engine_(engine), ticket_(ticket), output_(std::move(output)) {}
    Engine& engine_;
    std::uint64_t ticket_;
    std::filesystem::path output_;
    bool released_ = false;
};

// Camera-motion analysis of the session's sources.
class Tap {
public:
    Tap(Engine& engine, std::shared_ptr<LiveProjectSession> session)
        : engine_(engine), session_(std::move(session)) {}
    void requestStabilise(const std::string& source);
    // "absent", "building", "ready" or "failed".
    std::string stabiliseState(const std::string& source);
    // Stores the finished analysis as one undoable edit and brings the mirror up to date.
    void commitStabilise(const std::string& source);

private:
    Engine& engine_;
    std::shared_ptr<LiveProjectSession> session_;
};

// Previews and render jobs over live project sessions, for the engine facade.
class LiveEngineSessions final : public EngineSessions {
public:
    pyrane::core::Task<std::shared_ptr<PreviewSession>> openPreview(Engine& engine, const Json& options,
                                                                    std::shared_ptr<ProjectSession> project) override;
    pyrane::core::Task<std::shared_ptr<PreviewSession>> openSource(Engine& engine, const std::string& path,
                                                                   const Json& options,
                                                                   std::shared_ptr<ProjectSession> project) override;
    std::shared_ptr<RenderJob> startRender(Engine& engine, const Json& settings, const std::string& output,
                                           std::shared_ptr<ProjectSession> project) override;
};

}  // namespace talvo::service::engine
