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
    auto session = settle(eng::LiveProjectSession::create(std::make_shared<eng::LiveProjectPort>(e, *worker, 30, 1), 1)).result();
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
