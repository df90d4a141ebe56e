// Runs one assistant plan over a snapshot's clips against the backend at TALVO_BACKEND_URL, on
// the real main loop, and prints what the panel would see:
//
//   ai_plan_run SNAPSHOT.json PLAN.json
//
// SNAPSHOT.json holds "tracks", "clips", "guides" and "rangeMarkers" in the project file's record
// forms (all but "clips" optional). PLAN.json is {"tasks": ["transcribe", "silence", "highlights",
// "chapters", "montage"], "adaptive", "action" ("cut", "mute", "speed"), "speedFactor",
// "threshold"} (all but "tasks" optional). Output, one line each:
//   progress FRACTION KEY          (fraction with three decimals; KEY empty at the end)
//   log KEY ok|failed ARGS         (ARGS a JSON list of texts)
//   timeline {clips, guides, rangeMarkers, undoDepth}
//   transcript [segments]
//   cues COUNT
// A snapshot or plan that does not read ends the program with exit code 2 before anything runs.
#include <glib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "bloc/editor/ai_plan.hpp"

using namespace talvo::bloc::editor;
using talvo::json::Json;

namespace {

struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Json readJson(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Refused(std::string(path) + ": cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    Json j = Json::parse(text.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw Refused(std::string(path) + ": not a JSON object");
    return j;
}

template <class T>
timeline::List<T> listOf(const Json& snapshot, const char* key) {
    std::vector<timeline::Ptr<T>> out;
    if (snapshot.contains(key)) {
        const auto& v = snapshot.at(key);
        if (!v.is_array()) throw Refused(std::string("snapshot: \"") + key + "\" is not a list");
        const talvo::json::Path root;
        for (std::size_t i = 0; i < v.size(); ++i) out.push_back(timeline::share(T::fromJson(v[i], root.child(key).item(i))));
    }
    return timeline::makeList(std::move(out));
}

AiPlan planOf(const Json& j) {
    static const std::map<std::string, AiTask> names{{"montage", AiTask::montage},
                                                     {"silence", AiTask::silence},
                                                     {"transcribe", AiTask::transcribe},
                                                     {"highlights", AiTask::highlights},
                                                     {"chapters", AiTask::chapters}};
    AiPlan plan;
    if (!j.contains("tasks") || !j.at("tasks").is_array()) throw Refused("plan: \"tasks\" is not a list");
    for (const auto& t : j.at("tasks")) {
        auto it = t.is_string() ? names.find(t.get<std::string>()) : names.end();
        if (it == names.end()) throw Refused("plan: unknown task " + t.dump());
        plan.tasks.insert(it->second);
    }
    plan.adaptive = j.value("adaptive", plan.adaptive);
    if (j.contains("action")) {
        auto action = j.at("action").is_string() ? silenceActionFromName(j.at("action").get<std::string>()) : std::nullopt;
        if (!action) throw Refused("plan: unknown action " + j.at("action").dump());
        plan.action = *action;
    }
    plan.speedFactor = j.value("speedFactor", plan.speedFactor);
    plan.threshold = j.value("threshold", plan.threshold);
    return plan;
}

template <class T>
Json arrayOf(const timeline::List<T>& items) {
    Json out = Json::array();
    for (const auto& x : *items) out.push_back(x->toJson());
    return out;
}

int runPlan(const char* snapshotPath, const char* planPath) {
    const Json snapshot = readJson(snapshotPath);
    const AiPlan plan = planOf(readJson(planPath));
    AiPlanHolders holders{std::make_shared<TimelineCubit>(), std::make_shared<SubtitlesCubit>(),
                          std::make_shared<TranscriptCubit>(), std::make_shared<MediaTranscriptsCubit>()};
    auto restored = holders.timeline->restore(
        snapshot.contains("tracks") ? listOf<TimelineTrack>(snapshot, "tracks") : timeline::defaultTracks(),
        listOf<TimelineClip>(snapshot, "clips"), listOf<timeline::Guide>(snapshot, "guides"),
        timeline::emptyList<TimelineComposition>(), listOf<timeline::RangeMarker>(snapshot, "rangeMarkers"));
    while (!restored.done()) g_main_context_iteration(nullptr, TRUE);
    restored.result();

    AiPlanRunner runner(
        holders, {},
        [](const std::string& key, bool ok, const std::vector<std::string>& args) {
            std::printf("log %s %s %s\n", key.c_str(), ok ? "ok" : "failed", Json(args).dump().c_str());
            std::fflush(stdout);
        },
        [](double fraction, const std::string& key) {
            std::printf("progress %.3f %s\n", fraction, key.c_str());
            std::fflush(stdout);
        });
    auto running = runner.run(plan);
    while (!running.done()) g_main_context_iteration(nullptr, TRUE);
    running.result();

    const auto& state = holders.timeline->current();
    Json timelineOut{{"clips", arrayOf(state.clips)},
                     {"guides", arrayOf(state.guides)},
                     {"rangeMarkers", arrayOf(state.rangeMarkers)},
                     {"undoDepth", holders.timeline->undoDepth()}};
    Json transcript = Json::array();
    for (const auto& s : *holders.transcript->state()) transcript.push_back(s.toJson());
    std::cout << "timeline " << timelineOut.dump() << "\n";
    std::cout << "transcript " << transcript.dump() << "\n";
    std::cout << "cues " << holders.subtitles->cues().size() << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: ai_plan_run SNAPSHOT.json PLAN.json   (backend at TALVO_BACKEND_URL)\n";
        return 2;
    }
    try {
        return runPlan(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "ai_plan_run: " << e.what() << "\n";
        return 2;
    }
}
