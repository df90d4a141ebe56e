/*
 * Runs engine operations one at a time on a detached thread, so that callers await an answer
 * instead of waiting inside the engine. An async method packs its arguments, awaits the worker
 * from instance and queues a named request through call; serve takes requests in arrival order and
 * perform picks the binding method by name. The result or failure travels back through the
 * request's completer. Operation name, argument order and argument kinds must agree between the
 * async method and perform, since the compiler checks none of them.
 */
#include "service/engine/engine_worker.hpp"

#include <pthread.h>

#include <map>
#include <memory>
#include <thread>

namespace talvo::service::engine {

namespace {

using pyrane::core::Task;

// The kind has to match exactly, as get_if converts nothing. The reference points into `args` and
// lasts no longer than they do. Messages count from 1: a "save" without arguments is missing
// argument 1.
template <class T>
const T& argAt(const WorkerArgs& args, std::size_t i, const std::string& op) {
    if (i >= args.size())
        throw StateError("the engine worker's \"" + op + "\" is missing argument " + std::to_string(i + 1));
    const T* value = std::get_if<T>(&args[i]);
    if (!value) throw StateError("the engine worker's \"" + op + "\" has argument " + std::to_string(i + 1) + " of another kind");
    return *value;
}

std::uint32_t u32(const WorkerArgs& args, std::size_t i, const std::string& op) {
    const std::int64_t v = argAt<std::int64_t>(args, i, op);
    // The cast alone would wrap: -1 would become 4294967295, which is also the largest value let
    // through.
    if (v < 0 || v > 0xFFFFFFFFll) throw StateError("the engine worker's \"" + op + "\" has argument " +
                                                    std::to_string(i + 1) + " out of range");
    return static_cast<std::uint32_t>(v);
}

// Takes the answer by value so that its content can be moved out instead of copied.
template <class T>
T expect(WorkerValue value, const char* op) {
    if (T* v = std::get_if<T>(&value)) return std::move(*v);
    throw StateError(std::string("the engine worker answered \"") + op + "\" with a value of another kind");
}

}  // namespace

std::string EngineWorker::locator(const std::string& root, const std::string& path) {
    return json::Json{{"kind", "rooted"}, {"root", root}, {"path", path}}.dump();
}

// `binding` is a function so that the libraries load only for an operation that uses them;
// "barrier" and an unknown name never reach it.
WorkerValue EngineWorker::perform(const std::function<EngineBinding&()>& binding, const std::string& op,
                                  const WorkerArgs& a) {
    // The arguments are checked before the binding is asked, so a short request calls nothing.
    if (op == "projectNew") {
        const auto w = u32(a, 0, op), h = u32(a, 1, op), n = u32(a, 2, op), d = u32(a, 3, op), r = u32(a, 4, op);
        // No range check here: a seed above the signed maximum arrives negative and the cast
        // restores its bits, so 18446744073709551615 travels as -1.
        const auto seed = static_cast<std::uint64_t>(argAt<std::int64_t>(a, 5, op));
        return binding().projectNew(w, h, n, d, r, seed);
    }
    if (op == "projectLoad") {
        const auto& doc = argAt<std::vector<std::uint8_t>>(a, 0, op);
        return binding().projectLoad(doc);
    }
    if (op == "projectImport") {
        const auto p = argAt<std::int64_t>(a, 0, op);
        const auto where = locator(argAt<std::string>(a, 1, op), argAt<std::string>(a, 2, op));
        return binding().projectImport(p, where, argAt<std::string>(a, 3, op));
    }
    if (op == "projectProbe") {
        const auto p = argAt<std::int64_t>(a, 0, op);
        return binding().projectProbe(p, locator(argAt<std::string>(a, 1, op), argAt<std::string>(a, 2, op)));
    }
    if (op == "previewOpenSource") {
        const auto p = argAt<std::int64_t>(a, 0, op);
        const auto where = locator(argAt<std::string>(a, 1, op), argAt<std::string>(a, 2, op));
        return binding().previewOpenSource(p, where, argAt<json::Json>(a, 3, op));
    }
    if (op == "save") {
        const auto p = argAt<std::int64_t>(a, 0, op);
        return binding().save(p);
    }
    if (op == "journalAppend") {
        const auto p = argAt<std::int64_t>(a, 0, op);
        return binding().journalAppend(p);
    }
    if (op == "previewOpen") {
        const auto p = argAt<std::int64_t>(a, 0, op);
        const auto seq = static_cast<std::uint64_t>(argAt<std::int64_t>(a, 1, op));
        return binding().previewOpen(p, seq, argAt<json::Json>(a, 2, op));
    }
    if (op == "previewClose") {
        const auto v = argAt<std::int64_t>(a, 0, op);
        binding().previewClose(v);
        return std::monostate{};
    }
    if (op == "frameAt") {
        const auto p = argAt<std::int64_t>(a, 0, op);
        const auto seq = static_cast<std::uint64_t>(argAt<std::int64_t>(a, 1, op));
        // The three integers fill TeTime in the order ticks, rate denominator, rate numerator:
        // tick 50 at 25 per second is 50, 1, 25, which is two seconds.
        const TeTime at{argAt<std::int64_t>(a, 2, op), argAt<std::int64_t>(a, 3, op), argAt<std::int64_t>(a, 4, op)};
        auto frame = binding().frameAt(p, seq, at);
        if (!frame) return std::monostate{};
        return std::move(*frame);
    }
    if (op == "scopes") {
        const auto p = argAt<std::int64_t>(a, 0, op);
        const auto seq = static_cast<std::uint64_t>(argAt<std::int64_t>(a, 1, op));
        const TeTime at{argAt<std::int64_t>(a, 2, op), argAt<std::int64_t>(a, 3, op), argAt<std::int64_t>(a, 4, op)};
        return binding().scopes(p, seq, at, u32(a, 5, op));
    }
    // Answered only after the requests queued ahead of it, because one thread serves the queue in
    // order; it succeeds even when the libraries cannot be loaded.
    if (op == "barrier") return std::monostate{};
    if (op == "jobRelease") {
        const auto job = static_cast<std::uint64_t>(argAt<std::int64_t>(a, 0, op));
        binding().jobRelease(job);
        return std::monostate{};
    }
    if (op == "fontCatalog") return binding().fontCatalog();
    if (op == "capabilities") return binding().capabilities();
    throw StateError("the engine worker was asked for \"" + op +
                     "\", which it has no entry for \xe2\x80\x94 add one beside the symbol it calls");
}

void EngineWorker::serve() {
    // The slot loads nothing yet. The first operation that needs the engine does; a failed load
    // fails that request, and the next one tries again.
    BindingSlot own(folder_.empty() ? EngineBinding::programLibraryFolder() : folder_);
    const std::function<EngineBinding&()> binding = [&]() -> EngineBinding& { return own.instance(); };
    for (;;) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !queue_.empty(); });
        Request request = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked before the work, so that call can queue more while a long engine operation
        // runs.
        lock.unlock();
        try {
            request.answer.complete(perform(binding, request.op, request.args));
        } catch (const EngineFailure&) {
            // Passed on unchanged, so the caller can read status, detail and subject. This handler
            // has to precede the next one, which would also match an EngineFailure and reduce it
            // to its text.
            request.answer.fail(std::current_exception());
        } catch (const std::exception& e) {
            // Other errors, such as LibraryError or FormatError, lose their type and reach the
            // caller as a StateError with the same text.
            request.answer.fail(std::make_exception_ptr(StateError(e.what())));
        } catch (...) {
            request.answer.fail(std::make_exception_ptr(StateError("the engine worker's \"" + request.op + "\" failed")));
        }
    }
}

// One worker per folder as spelled: "lib" and "./lib" are different keys and start two. The map
// has no lock, so calls have to come from one thread.
Task<EngineWorker*> EngineWorker::instance(const std::filesystem::path& folder) {
    // Never destroyed: the detached thread serves the workers for the life of the process.
    static auto* started = new std::map<std::filesystem::path, Task<EngineWorker*>>();
    if (auto known = started->find(folder); known != started->end()) return known->second;
    pyrane::core::Completer<EngineWorker*> hello;
    Task<EngineWorker*> start = hello.task();
    // Stored before the thread starts, so later callers for this folder share the one start,
    // including its failure.
    started->emplace(folder, start);
    auto* worker = new EngineWorker(folder);
    try {
        std::thread([worker, hello] {
            pthread_setname_np(pthread_self(), "talvo-engine");
            // Completed on the new thread, so a caller receives the worker only once that thread
            // runs. Requests sent before serve begins to wait stay in the queue.
            hello.complete(worker);
            worker->serve();
        }).detach();
    } catch (const std::system_error&) {
        // The thread never ran, so nothing else holds the worker.
        delete worker;
        hello.fail(std::make_exception_ptr(StateError("the engine worker died before it said hello")));
    }
    return start;
}

Task<WorkerValue> EngineWorker::call(std::string op, WorkerArgs args) {
    pyrane::core::Completer<WorkerValue> answer;
    auto task = answer.task();
    {
        std::lock_guard guard(mutex_);
        // The request keeps a copy of the completer that made `task`, which is how serve's answer
        // reaches the caller. The lock covers nextId_ as well as the queue.
        queue_.push_back(Request{nextId_++, std::move(op), std::move(args), answer});
    }
    wake_.notify_one();
    return task;
}

// The arguments are made before the first suspension: braced lists inside co_await expressions
// do not compile on every compiler.
Task<std::int64_t> EngineWorker::projectNewAsync(std::uint64_t seed) {
    // perform reads these by position: width, height, rate numerator, rate denominator, sample
    // rate, seed. All are 64-bit integers, so a swapped pair would pass the kind check unnoticed.
    WorkerArgs args{std::int64_t{1920}, std::int64_t{1080}, std::int64_t{25}, std::int64_t{1}, std::int64_t{48000},
                    static_cast<std::int64_t>(seed)};
    EngineWorker* w = co_await instance();
    co_return expect<std::int64_t>(co_await w->call("projectNew", std::move(args)), "projectNew");
}

Task<std::string> EngineWorker::projectImportAsync(std::int64_t project, std::string root, std::string path,
                                                   std::string label) {
    WorkerArgs args{project, std::move(root), std::move(path), std::move(label)};
    EngineWorker* w = co_await instance();
    co_return expect<std::string>(co_await w->call("projectImport", std::move(args)), "projectImport");
}

Task<json::Json> EngineWorker::projectProbeAsync(std::int64_t project, std::string root, std::string path) {
    WorkerArgs args{project, std::move(root), std::move(path)};
    EngineWorker* w = co_await instance();
    co_return expect<json::Json>(co_await w->call("projectProbe", std::move(args)), "projectProbe");
}

Task<std::int64_t> EngineWorker::previewOpenAsync(std::int64_t project, json::Json options) {
    // The 0 is the sequence, which perform reads between the project and the options.
    WorkerArgs args{project, std::int64_t{0}, std::move(options)};
    EngineWorker* w = co_await instance();
    co_return expect<std::int64_t>(co_await w->call("previewOpen", std::move(args)), "previewOpen");
}

Task<std::int64_t> EngineWorker::previewOpenSourceAsync(std::int64_t project, std::string root, std::string path,
                                                        json::Json options) {
    WorkerArgs args{project, std::move(root), std::move(path), std::move(options)};
    EngineWorker* w = co_await instance();
    co_return expect<std::int64_t>(co_await w->call("previewOpenSource", std::move(args)), "previewOpenSource");
}

Task<> EngineWorker::previewCloseAsync(std::int64_t preview) {
    WorkerArgs args{preview};
    EngineWorker* w = co_await instance();
    (void)co_await w->call("previewClose", std::move(args));
}

Task<> EngineWorker::jobReleaseAsync(std::uint64_t job) {
    // The id crosses as a signed integer and perform casts it back, bits unchanged.
    WorkerArgs args{static_cast<std::int64_t>(job)};
    EngineWorker* w = co_await instance();
    (void)co_await w->call("jobRelease", std::move(args));
}

Task<json::Json> EngineWorker::capabilitiesAsync() {
    EngineWorker* w = co_await instance();
    co_return expect<json::Json>(co_await w->call("capabilities", WorkerArgs{}), "capabilities");
}

Task<> EngineWorker::workerIdle() {
    // This also starts the worker when none has been started yet.
    EngineWorker* w = co_await instance();
    (void)co_await w->barrier();
}

}  // namespace talvo::service::engine
