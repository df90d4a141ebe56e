// A plain program for bench/ai_plan_frames_ffmpeg.sh: the assistant's frame picking over a
// timeline of one clip per file (each file whole), with a sample policy of 24 frames and no
// backend, on the real main loop.
//   ai_plan_frames_run FILE:SECONDS...              picks and extracts the frames, deletes them and
//                                                   prints how many there were
//   ai_plan_frames_run --script DIR FILE:SECONDS... afterwards prints a bash script that runs the same
//                                                   ffmpeg argument lists (each file's score pass,
//                                                   then its grabs four at a time), writing into DIR
#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bloc/editor/ai_plan_frames.hpp"
#include "service/media/media_bin.hpp"

using namespace talvo::bloc::editor;
namespace ai = talvo::service::ai;
using talvo::media::FrameProbeService;

namespace {

template <class T>
T await(pyrane::core::Task<T> task) {
    while (!task.done()) g_main_context_iteration(nullptr, TRUE);
    return task.result();
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string commandLine(const std::string& program, const std::vector<std::string>& args) {
    std::string line = quoted(program);
    for (const auto& a : args) line += " " + quoted(a);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scriptDir;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--script") {
        scriptDir = argv[2];
        first = 3;
    }
    if (first >= argc) {
        std::cerr << "usage: ai_plan_frames_run [--script DIR] FILE:SECONDS...\n";
        return 2;
    }
    std::vector<std::string> paths;
    std::vector<timeline::Ptr<TimelineClip>> clips;
    double at = 0;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto colon = arg.rfind(':');
        if (colon == std::string::npos) {
            std::cerr << "not FILE:SECONDS: " << arg << "\n";
            return 2;
        }
        TimelineClip c;
        c.id = "c" + std::to_string(i);
        c.trackId = "v1";
        c.path = arg.substr(0, colon);
        c.duration = std::stod(arg.substr(colon + 1));
        c.start = at;
        at += c.duration;
        paths.push_back(*c.path);
        clips.push_back(timeline::share(std::move(c)));
    }
    auto holder = std::make_shared<TimelineCubit>();
    await(holder->restore(timeline::defaultTracks(), timeline::makeList<TimelineClip>(clips),
                          timeline::emptyList<timeline::Guide>(), timeline::emptyList<TimelineComposition>(),
                          timeline::emptyList<timeline::RangeMarker>()));

    AiPlanServices services;
    services.samplePolicy = [] {
        return pyrane::core::Task<std::optional<ai::FrameSamplingPolicy>>::fromValue(ai::FrameSamplingPolicy{
            .maxFrames = 24, .maxGapS = 10, .minGapS = 1, .probeFps = 2, .sceneThreshold = 0.3});
    };
    services.samplePlan = [](double) {
        return pyrane::core::Task<std::optional<std::vector<double>>>::fromValue(std::nullopt);
    };
    auto sample = await(sampleTimelineFrames(holder, services, {}, {}));
    const auto extracted = sample.extracted->frames();
    std::cerr << sample.frames.size() << " frames, " << extracted.size() << " grabbed\n";

    if (!scriptDir.empty()) {
        // Each extraction wrote into a folder of its own: one folder, one source, in order.
        std::vector<std::vector<double>> times;
        std::string folder;
        for (const auto& f : extracted) {
            const auto parent = std::filesystem::path(f.path).parent_path().string();
            if (parent != folder) times.emplace_back();
            folder = parent;
            times.back().push_back(f.time);
        }
        const std::string ffmpeg = talvo::media::MediaBin::ffmpeg();
        std::cout << "#!/usr/bin/env bash\nset -e\n";
        for (std::size_t k = 0; k < paths.size(); ++k) {
            const std::string prefix = scriptDir + "/s" + std::to_string(k);
            std::cout << commandLine(ffmpeg, FrameProbeService::scoreArgs(paths[k], prefix + "_scores.txt"))
                      << " >/dev/null\n";
            if (k >= times.size()) continue;
            for (std::size_t i = 0; i < times[k].size(); ++i) {
                const auto out = prefix + "_f" + std::to_string(i) + ".jpg";
                std::cout << commandLine(ffmpeg, FrameProbeService::grabArgs(paths[k], times[k][i], out))
                          << " >/dev/null &\n";
                if (i % 4 == 3 || i + 1 == times[k].size()) std::cout << "wait\n";
            }
        }
    }
    await(sample.extracted->dispose());
    return 0;
}
