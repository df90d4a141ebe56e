#pragma once
// The application's one engine project: the handle, a mirror of the engine's document kept up to
// date from the engine's view events, the overview, the history depths and a local revision.
// Listeners hear of every update after the operation that made it has returned.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/task.hpp"
#include "service/engine/engine_boundary.hpp"
#include "service/engine/json_read.hpp"

namespace talvo::service::engine {

class Engine;
class EngineWorker;

// What a project session asks of the engine. The live port goes through the binding (direct
// calls) and the engine worker (the long ones); tests script it.
class ProjectPort {
public:
    virtual ~ProjectPort() = default;
    virtual pyrane::core::Task<std::int64_t> projectNew(std::uint64_t seed) = 0;
    virtual void bindHost(std::int64_t project) = 0;
    virtual Json apply(std::int64_t project, const Json& commands) = 0;
    virtual Json viewEvents(std::int64_t project) = 0;
    virtual Json describe(std::int64_t project, const Json& request) = 0;
    virtual Json historyDepth(std::int64_t project) = 0;
    virtual Json undo(std::int64_t project) = 0;
    virtual Json redo(std::int64_t project) = 0;
    virtual void projectFree(std::int64_t project) = 0;
    virtual pyrane::core::Task<std::string> import(std::int64_t project, std::string root, std::string file,
                                                   std::string label) = 0;
    virtual pyrane::core::Task<Json> probe(std::int64_t project, std::string root, std::string file) = 0;
    virtual pyrane::core::Task<> barrier() = 0;
    virtual std::string newSequenceId() = 0;
    // (file name, root name) of a path, or nothing.
    virtual std::optional<std::pair<std::string, std::string>> locate(std::string_view path) = 0;
    // The content hash of the file the locator names, admitted as a project asset.
    virtual std::string importAsset(std::int64_t project, std::string_view locator, std::string_view label) = 0;
};

// The port over the engine facade and the worker.
class LiveProjectPort final : public ProjectPort {
public:
    // New projects are 1920x1080 at 48 kHz and, unless told otherwise, 25 frames a second.
    LiveProjectPort(Engine& engine, EngineWorker& worker, std::int64_t rateNum = 25, std::int64_t rateDen = 1)
        : engine_(engine), worker_(worker), rateNum_(rateNum), rateDen_(rateDen) {}
    pyrane::core::Task<std::int64_t> projectNew(std::uint64_t seed) override;
    void bindHost(std::int64_t project) override;
    Json apply(std::int64_t project, const Json& commands) override;
    Json viewEvents(std::int64_t project) override;
    Json describe(std::int64_t project, const Json& request) override;
    Json historyDepth(std::int64_t project) override;
    Json undo(std::int64_t project) override;
    Json redo(std::int64_t project) override;
    void projectFree(std::int64_t project) override;
    pyrane::core::Task<std::string> import(std::int64_t project, std::string root, std::string file,
                                           std::string label) override;
    pyrane::core::Task<Json> probe(std::int64_t project, std::string root, std::string file) override;
    pyrane::core::Task<> barrier() override;
    std::string newSequenceId() override;
    std::optional<std::pair<std::string, std::string>> locate(std::string_view path) override;
    std::string importAsset(std::int64_t project, std::string_view locator, std::string_view label) override;

    Engine& engine() const { return engine_; }
    EngineWorker& worker() const { return worker_; }

private:
    Engine& engine_;
    EngineWorker& worker_;
    std::int64_t rateNum_, rateDen_;
};

struct MirroredObject {
    std::string kind;
    Json json;
};

// The mirror: object id to its last description, in the order objects first appeared.
class Mirror {
public:
    const MirroredObject* find(const std::string& id) const;
    void store(const std::string& id, MirroredObject object);
    void erase(const std::string& id);
    void clear();
    std::size_t size() const { return order_.size(); }
    auto begin() const { return order_.begin(); }
    auto end() const { return order_.end(); }

private:
    std::list<std::pair<std::string, MirroredObject>> order_;
    std::unordered_map<std::string, std::list<std::pair<std::string, MirroredObject>>::iterator> index_;
};

class LiveProjectSession final : public ProjectSession {
public:
    // A new engine project with one empty sequence. A failed binding of the host frees the handle.
    static pyrane::core::Task<std::shared_ptr<LiveProjectSession>> create(std::shared_ptr<ProjectPort> port,
                                                                          std::uint64_t seed);
    ~LiveProjectSession() override;

    std::int64_t revision() const override { return revision_; }
    pyrane::core::Subscription onChange(std::function<void()> listener) override;
    TimeGrid grid() const override;

    // One engine step for the whole list; an empty list does nothing. A refused list throws the
    // engine's failure and leaves the mirror as it was.
    void apply(const Json& commands);
    void applyOne(const Json& command);
    // Applies and leaves the view events for the next poll.
    void applyUnread(const Json& commands);
    // Folds the engine's pending view events into the mirror.
    void poll();
    bool undo();
    bool redo();
    pyrane::core::Task<std::string> import(std::string label, std::string file, std::string root);
    // Nothing for a path without a place or a file the engine refuses.
    pyrane::core::Task<std::optional<Json>> probe(std::string path);
    // The content hash of a file admitted as a project asset; the same bytes give the same hash.
    std::string importAsset(const std::string& path);
    std::optional<std::string> assetHashOf(const std::string& path) const;
    std::optional<std::string> assetPathOf(const std::string& hash) const;
    pyrane::core::Task<> close();

    // The mirrored sequence with this id, or none.
    const Json* sequence(const std::string& id) const;
    const Mirror& mirror() const { return mirror_; }
    const Json& overview() const { return overview_; }
    std::int64_t undoDepth() const { return undoDepth_; }
    std::int64_t redoDepth() const { return redoDepth_; }
    bool closed() const { return closed_; }
    std::int64_t handle() const { return project_; }
    ProjectPort& port() const { return *port_; }

private:
    struct Listeners {
        std::uint64_t next = 0;
        std::unordered_map<std::uint64_t, std::function<void()>> byId;
    };
    LiveProjectSession(std::shared_ptr<ProjectPort> port, std::int64_t project)
        : port_(std::move(port)), project_(project), listeners_(std::make_shared<Listeners>()) {}
    void requireOpen(const char* what) const;
    void pollEvents();
    void rebuildEverything();
    void absorbSequence(Json sequence);
    void readOverview();
    void readDepths();
    void advanceRevision(std::optional<std::int64_t> seen);
    void announce();
    std::optional<std::string> ownerOfEffect(const std::string& effect) const;

    std::shared_ptr<ProjectPort> port_;
    std::int64_t project_;
    std::shared_ptr<Listeners> listeners_;
    Mirror mirror_;
    Json overview_ = Json::object();
    std::int64_t undoDepth_ = 0;
    std::int64_t redoDepth_ = 0;
    std::int64_t revision_ = 0;
    bool closed_ = false;
    bool stale_ = false;  // a poll failed part-way: the next one describes everything again
    std::unordered_map<std::string, std::string> hashOfPath_, pathOfHash_;
};

}  // namespace talvo::service::engine
