/*
 * Carries an export from start to finished file, and opens previews and motion analyses over a
 * live project session. A render begins on the calling thread, with the engine writing to a
 * ".part" path. Callers then read status and events by ticket, and release() hands ticket, paths
 * and verdict to the engine worker. finishOutput() makes the result visible under the final name,
 * or removes it. Session objects are used through their engine handle, so a closed session is
 * refused before a render or a stabilise call reaches the engine.
 */
#include "service/engine/render_job.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "service/engine/engine_worker.hpp"
#include "service/engine/preview_session.hpp"
#include "service/engine/project_session.hpp"

namespace talvo::service::engine {

using pyrane::core::Task;

namespace {

// True only when open, fsync and close all succeed. The flags let the same routine sync a file or,
// with O_DIRECTORY, a folder.
bool syncFile(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    // close() comes first in the expression so that the descriptor is released even when fsync
    // failed.
    return ::close(fd) == 0 && ok;
}

// A null pointer fails the cast too and gives the same StateError. The reference borrows from the
// caller's shared pointer, which must stay alive while it is used.
const LiveProjectSession& live(const std::shared_ptr<ProjectSession>& project) {
    auto* session = dynamic_cast<const LiveProjectSession*>(project.get());
    if (!session) throw StateError("the project is not an engine project session");
    return *session;
}

}  // namespace

// The order is sync, rename, sync the folder: renaming first could leave the final name on data
// not yet on disk after a crash.
void finishOutput(const std::filesystem::path& part, const std::filesystem::path& output, bool keep, bool closed) {
    std::error_code ignored;
    if (keep && closed && syncFile(part, O_RDONLY)) {
        std::error_code renamed;
        std::filesystem::rename(part, output, renamed);
        if (!renamed) {
            // The rename itself is durable once the folder is.
            (void)syncFile(output.parent_path().empty() ? "." : output.parent_path(), O_RDONLY | O_DIRECTORY);
            return;
        }
    }
    // Reached when the file is unwanted or when close, sync or rename failed. With keep false and
    // closed true the removal is the expected end and nothing is thrown.
    std::filesystem::remove(part, ignored);
    if (keep || !closed) throw EngineFailure(EngineStatus::resource, 0, 0, "sink", "talvo_host_sink_close");
}

std::filesystem::path LiveRenderJob::partOf(const std::filesystem::path& output) {
    // Appends rather than replacing the extension: "clip.mp4" gives "clip.mp4.part". Staying in
    // the same folder lets the rename replace the output in one step.
    return output.string() + ".part";
}

std::shared_ptr<LiveRenderJob> LiveRenderJob::start(Engine& engine, const Json& settings, const std::string& output,
                                                    const LiveProjectSession& project) {
    if (project.closed()) throw StateError("the project session is closed: render");
    const auto part = partOf(output);
    try {
        const std::uint64_t ticket = engine.binding().renderStart(project.handle(), part.string(), settings);
        // The constructor is private, so make_shared cannot reach it. The job keeps the final path
        // and derives the ".part" again when released.
        return std::shared_ptr<LiveRenderJob>(new LiveRenderJob(engine, ticket, output));
    } catch (const EngineFailure& failure) {
        // Only a file this job opened goes: a refused open leaves another job's ".part" alone.
        if (failure.call() != "talvo_host_sink_open") {
            std::error_code ignored;
            // The error_code form keeps a failed removal from replacing the engine's failure,
            // which is rethrown below.
            std::filesystem::remove(part, ignored);
        }
        throw;
    }
}

JobStatus LiveRenderJob::status() {
    const JobState s = engine_.binding().jobStatus(ticket_);
    return {s.running, s.succeeded, static_cast<std::int64_t>(s.framesDone), static_cast<std::int64_t>(s.framesTotal)};
}

std::vector<RenderEvent> LiveRenderJob::drainEvents() {
    std::vector<RenderEvent> out;
    while (auto e = engine_.binding().jobEvent(ticket_)) out.push_back({e->kind, e->message});
    return out;
}

// Leaves the file and released_ alone, so release() is still needed to settle the ".part".
void LiveRenderJob::cancel() { engine_.binding().jobCancel(ticket_); }

Task<> LiveRenderJob::release() {
    if (released_) co_return;
    // Set before the first wait, so a second call made meanwhile returns at once instead of
    // releasing the ticket twice. That second call does not wait for the first to finish.
    released_ = true;
    // A job still running when released has not succeeded, whatever it would have done.
    bool succeeded = false;
    try {
        // Asked before the worker forgets the ticket. A status that cannot be read leaves
        // succeeded false, so the output is not replaced.
        const JobState s = engine_.binding().jobStatus(ticket_);
        succeeded = !s.running && s.succeeded;
    } catch (const EngineFailure&) {
    }
    // Ticket, ".part" path, final path, then 1 to keep or 0 to discard. Built from members before
    // the wait; nothing after it reads this object.
    WorkerArgs args{static_cast<std::int64_t>(ticket_), partOf(output_).string(), output_.string(),
                    std::int64_t{succeeded ? 1 : 0}};
    EngineWorker* worker = co_await EngineWorker::instance(engine_.workerFolder());
    (void)co_await worker->call("renderRelease", std::move(args));
}

void Tap::requestStabilise(const std::string& source) {
    if (session_->closed()) throw StateError("the project session is closed: stabilise");
    engine_.binding().stabiliseRequest(session_->handle(), source);
}

std::string Tap::stabiliseState(const std::string& source) {
    if (session_->closed()) throw StateError("the project session is closed: stabilise");
    return engine_.binding().stabiliseState(session_->handle(), source);
}

void Tap::commitStabilise(const std::string& source) {
    if (session_->closed()) throw StateError("the project session is closed: stabilise");
    (void)engine_.binding().stabiliseCommit(session_->handle(), source);
    // The commit went straight to the engine, so the mirror would lag behind it until some later
    // poll.
    session_->poll();
}

// The project is taken by value, so the coroutine holds the session across its waits. The engine
// and options are references and must outlive the task.
Task<std::shared_ptr<PreviewSession>> LiveEngineSessions::openPreview(Engine& engine, const Json& options,
                                                                      std::shared_ptr<ProjectSession> project) {
    const LiveProjectSession& session = live(project);
    EngineWorker* worker = co_await EngineWorker::instance(engine.workerFolder());
    co_return co_await LivePreviewSession::open(engine, *worker, options, session);
}

Task<std::shared_ptr<PreviewSession>> LiveEngineSessions::openSource(Engine& engine, const std::string& path,
                                                                     const Json& options,
                                                                     std::shared_ptr<ProjectSession> project) {
    const LiveProjectSession& session = live(project);
    EngineWorker* worker = co_await EngineWorker::instance(engine.workerFolder());
    co_return co_await LivePreviewSession::openSource(engine, *worker, path, options, session);
}

std::shared_ptr<RenderJob> LiveEngineSessions::startRender(Engine& engine, const Json& settings,
                                                           const std::string& output,
                                                           std::shared_ptr<ProjectSession> project) {
    return LiveRenderJob::start(engine, settings, output, live(project));
}

}  // namespace talvo::service::engine
