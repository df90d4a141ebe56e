#pragma once
// The benchmarks' 19 s 1080p30 timeline (timeline_19s.hpp) held as the application holds it: a
// project session over the real engine of the program's bin/lib, its commands sent through the
// session, its continuations run on the GLib loop of this thread.
#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "service/engine/engine.hpp"
#include "service/engine/engine_worker.hpp"
#include "service/engine/project_session.hpp"
#include "timeline_19s.hpp"

namespace bench {

namespace eng = talvo::service::engine;

// Runs the GLib loop until the task is done.
template <class T>
const pyrane::core::Task<T>& settle(const pyrane::core::Task<T>& task) {
    while (!task.done()) g_main_context_iteration(nullptr, TRUE);
    return task;
}

// The live port with projects made at 30 frames a second, as the timeline is; the application's
// own projects are made at 25.
class Port30 final : public eng::ProjectPort {
public:
    Port30(eng::Engine& engine, eng::EngineWorker& worker) : live_(engine, worker), worker_(worker) {}
    pyrane::core::Task<std::int64_t> projectNew(std::uint64_t seed) override {
        eng::WorkerArgs args{std::int64_t{1920}, std::int64_t{1080}, std::int64_t{30}, std::int64_t{1},
                             std::int64_t{48000}, static_cast<std::int64_t>(seed)};
        co_return std::get<std::int64_t>(co_await worker_.call("projectNew", std::move(args)));
    }
    void bindHost(std::int64_t p) override { live_.bindHost(p); }
    eng::Json apply(std::int64_t p, const eng::Json& c) override { return live_.apply(p, c); }
    eng::Json viewEvents(std::int64_t p) override { return live_.viewEvents(p); }
    eng::Json describe(std::int64_t p, const eng::Json& r) override { return live_.describe(p, r); }
    eng::Json historyDepth(std::int64_t p) override { return live_.historyDepth(p); }
    eng::Json undo(std::int64_t p) override { return live_.undo(p); }
    eng::Json redo(std::int64_t p) override { return live_.redo(p); }
    void projectFree(std::int64_t p) override { live_.projectFree(p); }
    pyrane::core::Task<std::string> import(std::int64_t p, std::string root, std::string file,
                                           std::string label) override {
        return live_.import(p, std::move(root), std::move(file), std::move(label));
    }
    pyrane::core::Task<eng::Json> probe(std::int64_t p, std::string root, std::string file) override {
        return live_.probe(p, std::move(root), std::move(file));
    }
    pyrane::core::Task<> barrier() override { return live_.barrier(); }
    std::string newSequenceId() override { return live_.newSequenceId(); }
    std::optional<std::pair<std::string, std::string>> locate(std::string_view path) override {
        return live_.locate(path);
    }
    std::string importAsset(std::int64_t p, std::string_view locator, std::string_view label) override {
        return live_.importAsset(p, locator, label);
    }

private:
    eng::LiveProjectPort live_;
    eng::EngineWorker& worker_;
};

struct Session19s {
    eng::Engine& engine;
    eng::EngineWorker* worker;
    std::shared_ptr<eng::LiveProjectSession> session;
};

// The process's engine facade over the binding of bin/lib.
inline eng::Engine& engine() {
    static eng::Engine* e = new eng::Engine(eng::EngineBinding::instance());
    return *e;
}

// a.webm and b.webm of `media` imported and laid out; throws what the session throws.
inline Session19s session_19s(const std::filesystem::path& media) {
    eng::Engine& e = engine();
    eng::EngineWorker* worker = settle(eng::EngineWorker::instance()).result();
    auto session = settle(eng::LiveProjectSession::create(std::make_shared<Port30>(e, *worker), 1)).result();
    std::string sources[2];
    for (int i = 0; i < 2; ++i) {
        const auto place = e.locate((std::filesystem::absolute(media) / (i ? "b.webm" : "a.webm")).string());
        if (!place) throw eng::StateError("no place for the media folder");
        sources[i] = settle(session->import(place->first, place->first, place->second)).result();
    }
    std::string sequence;
    for (const auto& [id, o] : session->mirror())
        if (o.kind == "sequence") sequence = id;
    const auto mint = [&](const char* kind) { return e.binding().newId(kind); };
    session->apply(eng::Json::parse(two_clip_tracks(sequence, sources, mint).dump()));
    return {e, worker, std::move(session)};
}

}  // namespace bench
