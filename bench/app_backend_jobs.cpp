// A plain program for bench/app_backend.sh: one backend transfer of talvo's, timed by the script
// beside the command-line tool doing the same.
//   app_backend_jobs upload FILE BASE_URL   streams FILE to BASE_URL/video/upload, prints the growth
//                                           of the peak resident memory in kB
//   app_backend_jobs encode FILE...         builds the base64 frame body of the files, prints the
//                                           seconds it took and its length
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "service/ai/frame_analysis_service.hpp"
#include "service/ai/media_upload_api.hpp"

namespace {

long peakKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

template <class T>
T run(pyrane::core::Task<T> task) {
    while (!task.done()) g_main_context_iteration(nullptr, TRUE);
    return task.result();
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "upload" && argc == 4) {
        setenv("TALVO_BACKEND_URL", argv[3], 1);
        long before = peakKb();
        talvo::service::ai::MediaUploadApi api;
        auto id = run(api.ensureUploaded(argv[2]));
        if (!id) {
            std::cerr << "upload failed: " << api.lastError.value_or("?") << "\n";
            return 1;
        }
        std::cout << peakKb() - before << "\n";
        return 0;
    }
    if (mode == "encode" && argc > 2) {
        std::vector<talvo::media::Frame> frames;
        for (int i = 2; i < argc; ++i) frames.push_back({argv[i], double(i)});
        // The process start (the framework's libraries) is left out: only the encode is timed.
        auto begin = std::chrono::steady_clock::now();
        auto body = run(talvo::service::ai::encodeBodyWithFrames(talvo::service::ai::Json::object(), frames));
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
        std::cout << spent.count() << " " << body.size() << "\n";
        return 0;
    }
    std::cerr << "usage: app_backend_jobs upload FILE BASE_URL | encode FILE...\n";
    return 2;
}
