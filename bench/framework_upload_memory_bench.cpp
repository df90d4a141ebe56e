// Uploads three 100 MiB files to the loopback fake and reports the client's peak memory above its
// start, as a ratio to the files' total size: the service's path beside reading each file whole
// and handing the request a copy (how uploads were sent before). The fake runs in a process of
// its own, and each path in a fresh process, so one peak does not hide the other. The files are
// made sparse in a temporary folder and removed at the end.
// Usage: framework_upload_memory_bench [work folder]
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pyrane/client/http.hpp"
#include "pyrane/service/resources.hpp"
#include "services/fake_server.hpp"

using namespace pyrane;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kFileBytes = std::int64_t(100) << 20;
constexpr int kFiles = 3;

// A "Vm..." line of this process's status, in bytes: VmHWM is the peak, VmRSS the present.
std::int64_t statusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size())) * 1024;
    return 0;
}

[[noreturn]] void serve(int portOut) {
    fake::Server server;
    server.handler = [&](const fake::Request& r) {
        server.requests.clear();  // keep nothing between uploads
        return fake::Reply(200, r.parts.size() == kFiles ? R"(["a","b","c"])" : "[]");
    };
    int port = server.port();
    if (::write(portOut, &port, sizeof port) != sizeof port) std::_Exit(1);
    ::close(portOut);
    for (;;) g_main_context_iteration(nullptr, TRUE);
}

// One upload in this (fresh) process; writes the peak above the start to `out`.
[[noreturn]] void upload(bool landed, int port, const std::vector<std::string>& paths, int out) {
    auto http = fake::await(client::DefaultHttpClient::create({}));
    http->host = "http://127.0.0.1:" + std::to_string(port);
    std::int64_t start = statusBytes("VmRSS:");
    std::size_t stored = 0;
    if (landed) {
        client::MultipartOptions form;
        for (const auto& p : paths) {
            gchar* data = nullptr;
            gsize size = 0;
            g_file_get_contents(p.c_str(), &data, &size, nullptr);
            client::MultipartFile part;
            part.bytes.assign(data, size);
            g_free(data);
            part.fileName = fs::path(p).filename().string();
            part.contentType = service::guessMimeType(part.fileName, part.bytes.substr(0, 4096));
            form.files.push_back(std::move(part));
        }
        core::Task<client::HttpResponse> sending =
            http->multipartRequest(http->host + "/api/v1/assets/offers/i1", std::move(form));
        fake::runUntilDone(sending, std::chrono::seconds(300));
        stored = sending.done() && sending.result().body.size() > 2 ? 3 : 0;
    } else {
        service::DefaultAssetsService assets(http);
        std::vector<service::AssetFile> files;
        for (const auto& p : paths) files.push_back({p, std::nullopt, std::nullopt});
        core::Task<std::vector<std::string>> sending = assets.uploadAssets(std::move(files), "i1", {}, "offers");
        fake::runUntilDone(sending, std::chrono::seconds(300));
        stored = sending.done() ? sending.result().size() : 0;
    }
    std::int64_t result[2] = {statusBytes("VmHWM:") - start, std::int64_t(stored)};
    if (::write(out, result, sizeof result) != sizeof result) std::_Exit(1);
    std::_Exit(0);
}

bool run(bool landed, int port, const std::vector<std::string>& paths, double& ratio) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        upload(landed, port, paths, fds[1]);
    }
    ::close(fds[1]);
    std::int64_t result[2] = {0, 0};
    bool ok = ::read(fds[0], result, sizeof result) == sizeof result && result[1] == kFiles;
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    ratio = double(result[0]) / double(kFiles * kFileBytes);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing of GLib before the forks: each process starts its own.
    fs::path dir = fs::path(argc > 1 ? argv[1] : fs::temp_directory_path().string()) /
                   ("upload-memory-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) {
        auto path = dir / ("file" + std::to_string(i) + ".bin");
        std::ofstream(path, std::ios::binary).close();
        fs::resize_file(path, std::uintmax_t(kFileBytes));  // sparse: no disk space taken
        paths.push_back(path.string());
    }
    int portPipe[2];
    if (::pipe(portPipe) != 0) return 1;
    pid_t server = ::fork();
    if (server == 0) {
        ::close(portPipe[0]);
        serve(portPipe[1]);
    }
    ::close(portPipe[1]);
    int port = 0;
    bool ready = ::read(portPipe[0], &port, sizeof port) == sizeof port;
    ::close(portPipe[0]);
    double landed = 0, now = 0;
    bool ok = ready && run(true, port, paths, landed) && run(false, port, paths, now);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    fs::remove_all(dir);
    if (!ok) {
        std::fprintf(stderr, "an upload failed\n");
        return 1;
    }
    std::printf("peak memory above start, as a share of the %d x 100 MiB sent\n", kFiles);
    std::printf("  read whole and copied: %.2fx\n", landed);
    std::printf("  read once, sent as is: %.2fx (target at most 2x)\n", now);
    std::printf("  ratio: %.2f\n", now > 0 ? landed / now : 0.0);
    return 0;
}
