#pragma once
// The engine's long calls (making, loading, importing and probing projects, opening and closing
// previews, single frames and scopes, releasing render jobs, encoder capabilities) run one at a
// time on one thread, "talvo-engine"; every answer resumes its caller on the UI loop. The thread
// is detached and the client never destroyed, so nothing has to stop them when the process ends.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pyrane/core/task.hpp"
#include "service/engine/engine_binding.hpp"

namespace talvo::service::engine {

using WorkerArg = std::variant<std::int64_t, std::string, std::vector<std::uint8_t>, json::Json>;
using WorkerArgs = std::vector<WorkerArg>;
// What an operation answers: nothing, a handle, a text, bytes, a JSON value, the journal and its
// count, or a copied picture.
using WorkerValue = std::variant<std::monostate, std::int64_t, std::string, std::vector<std::uint8_t>, json::Json,
                                 std::pair<std::vector<std::uint8_t>, std::uint64_t>, CopiedFrame>;

class EngineWorker {
public:
    // The worker for the engine in `folder` (empty: the program's lib/ folder). The first use
    // starts it; every later use, also during that start, waits for the same start.
    static pyrane::core::Task<EngineWorker*> instance(const std::filesystem::path& folder = {});

    // Sends one request; the answer arrives on the loop the call was made on. An engine failure
    // arrives unchanged; any other error as a StateError with its text.
    pyrane::core::Task<WorkerValue> call(std::string op, WorkerArgs args);
    // Answers once every request sent before it has been answered.
    pyrane::core::Task<WorkerValue> barrier() { return call("barrier", {}); }

    // The senders of the editor.
    static pyrane::core::Task<std::int64_t> projectNewAsync(std::uint64_t seed);
    static pyrane::core::Task<std::string> projectImportAsync(std::int64_t project, std::string root, std::string path,
                                                              std::string label);
    static pyrane::core::Task<json::Json> projectProbeAsync(std::int64_t project, std::string root, std::string path);
    static pyrane::core::Task<std::int64_t> previewOpenAsync(std::int64_t project, json::Json options);
    static pyrane::core::Task<std::int64_t> previewOpenSourceAsync(std::int64_t project, std::string root,
                                                                   std::string path, json::Json options);
    static pyrane::core::Task<> previewCloseAsync(std::int64_t preview);
    // Forgets a render job and closes its output file.
    static pyrane::core::Task<> jobReleaseAsync(std::uint64_t job);
    static pyrane::core::Task<json::Json> capabilitiesAsync();
    static pyrane::core::Task<> workerIdle();

    // Performs one request with `binding`; public so the table can be tested without the thread.
    static WorkerValue perform(const std::function<EngineBinding&()>& binding, const std::string& op,
                               const WorkerArgs& args);
    // The locator text of a file under a declared root.
    static std::string locator(const std::string& root, const std::string& path);

private:
    struct Request {
        std::uint64_t id;
        std::string op;
        WorkerArgs args;
        pyrane::core::Completer<WorkerValue> answer;
    };
    explicit EngineWorker(std::filesystem::path folder) : folder_(std::move(folder)) {}
    void serve();

    std::filesystem::path folder_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request> queue_;
    std::uint64_t nextId_ = 0;  // touched on the UI thread only
};

}  // namespace talvo::service::engine
