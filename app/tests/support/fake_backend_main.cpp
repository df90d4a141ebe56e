// Runs the loopback fake backend until interrupted, so a real `talvo` can be pointed at it:
//   talvo_fake_backend_server [--port-file FILE] [SCRIPT.json]
//   TALVO_BACKEND_URL=<printed address> talvo
// SCRIPT.json maps "METHOD /path" to a list of steps ({"status", "body", "delay_ms", "never",
// "trickle_bytes"}); the route "SOCKET /path" takes WebSocket steps ({"after", "send": [texts],
// "end": "close" | "drop"}). Without a script, uploads, jobs and the frame stream answer as a
// healthy backend would. Each request is printed as it arrives (bodies as length and SHA-256).
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "pyrane/util/json.hpp"
#include "tests/support/fake_backend.hpp"

using fake_backend::FakeBackend;
using fake_backend::SocketStep;
using fake_backend::Step;
using pyrane::util::Json;

namespace {

// Written from the signal handlers and read by the loop in main; volatile sig_atomic_t is the kind
// of object a handler may store to.
volatile std::sig_atomic_t stopping = 0;

// Goes through the same parser as a script file. The last step of a route repeats, so the first
// GET of the job says running at 0.5 and the second and later ones say completed.
const char* kDefaults = R"({
  "POST /video/upload": [{"status": 200, "body": {"id": "fake-video"}}],
  "POST /ai/transcribe": [{"status": 200, "body": {"job_id": "fake-job"}}],
  "GET /ai/jobs/fake-job": [{"status": 200, "body": {"status": "running", "progress": 0.5, "stage": "working"}},
                            {"status": 200, "body": {"status": "completed", "progress": 1, "data": {}}}],
  "POST /ai/jobs/fake-job/cancel": [{"status": 200, "body": {}}],
  "POST /ai/frames/analyze": [{"status": 200, "body": {"frames": []}}],
  "POST /diagnostics/report": [{"status": 200, "body": {}}],
  "SOCKET /ai/frames/stream": [{"after": 1, "send": [{"type": "session", "session_id": "fake-session"}]}]
})";

Step stepOf(const Json& j) {
    Step s;
    s.status = j.value("status", 200);
    // A JSON string is sent as its bare text, without quotes; any other value is sent as its JSON
    // text. With no "body" key the Step's own default, "{}", stays.
    if (auto it = j.find("body"); it != j.end()) s.body = it->is_string() ? it->get<std::string>() : it->dump();
    s.delayBeforeHead = std::chrono::milliseconds(j.value("delay_ms", 0));
    s.neverAnswer = j.value("never", false);
    s.trickleBytes = j.value("trickle_bytes", std::size_t(0));
    return s;
}

SocketStep socketStepOf(const Json& j) {
    SocketStep s;
    s.after = j.value("after", std::size_t(1));
    // Objects are turned into their JSON text, so a script can write messages as plain JSON; no
    // "send" key means nothing is sent at this step.
    for (const auto& m : j.value("send", Json::array())) s.send.push_back(fake_backend::text(m.is_string() ? m.get<std::string>() : m.dump()));
    std::string end = j.value("end", "");
    // Any other word reads as none and leaves the connection open, without an error.
    s.end = end == "close" ? SocketStep::End::closeFrame : end == "drop" ? SocketStep::End::drop : SocketStep::End::none;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string portFile, scriptFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--port-file" && i + 1 < argc) portFile = argv[++i];
        else scriptFile = a;
    }
    Json script;
    // A file that cannot be opened also ends here: the parser finds no input and throws, and the
    // exit code is 2.
    try {
        if (scriptFile.empty()) {
            script = Json::parse(kDefaults);
        } else {
            std::ifstream in(scriptFile);
            script = Json::parse(in);
        }
    } catch (const std::exception& e) {
        std::cerr << "talvo_fake_backend_server: the script does not read: " << e.what() << "\n";
        return 2;
    }
    FakeBackend backend;
    for (const auto& [route, steps] : script.items()) {
        // Splits at the first space: "POST /video/upload" gives the method "POST" and the path
        // "/video/upload".
        auto space = route.find(' ');
        std::string method = route.substr(0, space), path = route.substr(space + 1);
        if (method == "SOCKET") {
            std::vector<SocketStep> list;
            for (const auto& s : steps) list.push_back(socketStepOf(s));
            backend.scriptSocket(path, list);
        } else {
            std::vector<Step> list;
            for (const auto& s : steps) list.push_back(stepOf(s));
            backend.script(method, path, list);
        }
    }
    // The handlers only set the flag; printing and shutting down stay in main, because little else
    // is allowed inside a signal handler.
    std::signal(SIGINT, [](int) { stopping = 1; });
    std::signal(SIGTERM, [](int) { stopping = 1; });
    // endl flushes, so a parent process reading through a pipe gets the address at once.
    std::cout << "TALVO_BACKEND_URL=" << backend.baseUrl() << std::endl;
    // Written once the backend exists and its port is known. The temporary stream closes at the
    // end of the statement, so the number is on disk before the loop starts.
    if (!portFile.empty()) std::ofstream(portFile) << backend.port() << "\n";
    // How many entries of each log are already printed. Each round fetches the whole log again and
    // prints only what lies past these marks.
    std::size_t shown = 0, shownSocket = 0;
    while (!stopping) {
        // The flag is tested before the sleep and the logs are read after it, so requests that
        // came in during the last sleep are still printed before the exit.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto log = backend.log();
        for (; shown < log.size(); ++shown) {
            const auto& r = log[shown];
            std::cout << r.method << " " << r.target << "  " << r.length << " bytes sha256 " << r.sha256 << std::endl;
        }
        auto messages = backend.socketLog();
        for (; shownSocket < messages.size(); ++shownSocket) {
            const auto& m = messages[shownSocket];
            // Binary messages show only their size, to keep raw bytes off the terminal; texts and
            // close codes are printed as they are.
            std::cout << "  socket opcode " << m.opcode << " " << (m.opcode == 2 ? std::to_string(m.data.size()) + " bytes" : m.data)
                      << std::endl;
        }
    }
    return 0;
}
