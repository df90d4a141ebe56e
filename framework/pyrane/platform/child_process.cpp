/*
 * Starts a process through GSubprocess and gathers its output and exit status with asynchronous
 * GIO calls. start opens the pipes, then begins the reads, the input write and the wait; as each
 * part ends, its callback marks it done and calls maybeSettle. The parts can end in any order, so
 * maybeSettle delivers the result only when the exit and the opened pipes are all done. Each
 * pending call holds a reference to the shared Impl, so the state lasts until the last callback
 * even if the ChildProcess is gone.
 */
#include "pyrane/platform/child_process.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace pyrane::platform {

namespace {
// Children started and not yet settled, on every loop of the process.
std::atomic<std::size_t> unsettledChildren{0};
}  // namespace

struct ChildProcess::Impl : std::enable_shared_from_this<Impl> {
    ChildOptions options;
    core::EventLoop* loop = nullptr;
    GSubprocess* process = nullptr;
    bool started = false;
    std::string startError;
    bool exited = false;
    // The done flags start as true so that a part without pending work does not hold up settling;
    // start and writeIn clear them just for the parts they begin.
    bool outDone = true;
    bool errDone = true;
    bool inDone = true;
    bool settled = false;
    ChildExit result;
    std::string errLine;
    core::Completer<ChildExit> completer;
    std::vector<core::Completer<bool>> limitWaiters;

    explicit Impl(core::EventLoop& on) : loop(&on), completer(on) {}
    ~Impl() {
        if (process) g_object_unref(process);
    }

    // The async callbacks keep the object alive through a heap copy of a shared pointer.
    gpointer ref() { return new std::shared_ptr<Impl>(shared_from_this()); }
    // Takes back the heap copy made by ref. Each ref must meet exactly one take, or the copy leaks
    // or is deleted twice; the returned pointer keeps the Impl alive to the end of the callback.
    static std::shared_ptr<Impl> take(gpointer data) {
        auto* p = static_cast<std::shared_ptr<Impl>*>(data);
        auto self = std::move(*p);
        delete p;
        return self;
    }

    // Gets past its first line once per child, so the counter drops once for its increment in
    // start. A last stderr line without a line end is flushed first and thus reaches its reader
    // before the result is completed.
    void maybeSettle() {
        if (settled || !exited || !outDone || !errDone || !inDone) return;
        settled = true;
        --unsettledChildren;
        if (!errLine.empty() && options.onStderrLine) options.onStderrLine(errLine);
        errLine.clear();
        completer.complete(result);
        for (auto& w : limitWaiters) w.complete(true);
        limitWaiters.clear();
    }

    // Finishes one pipe read: the bytes and their view, or null at the end of the stream or on a
    // read error.
    static GBytes* finishRead(GObject* src, GAsyncResult* res, std::string_view& chunk) {
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), res, nullptr);
        gsize n = 0;
        const char* p = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &n)) : nullptr;
        if (bytes && n == 0) {
            g_bytes_unref(bytes);
            return nullptr;
        }
        // The view points into the bytes and holds only until the caller unrefs them.
        if (bytes) chunk = std::string_view(p, n);
        return bytes;
    }

    void readOut() {
        GInputStream* s = g_subprocess_get_stdout_pipe(process);
        g_input_stream_read_bytes_async(s, 65536, G_PRIORITY_DEFAULT, nullptr, &Impl::onOut, ref());
    }
    static void onOut(GObject* src, GAsyncResult* res, gpointer data) {
        auto self = take(data);
        std::string_view chunk;
        GBytes* bytes = finishRead(src, res, chunk);
        if (!bytes) {
            self->outDone = true;
            self->maybeSettle();
            return;
        }
        auto& o = self->options;
        if (o.stdoutMode == ChildOptions::Output::stream) {
            if (o.onStdout) core::runGuarded([&] { o.onStdout(chunk); });
        } else if (o.stdoutMode == ChildOptions::Output::collect) {
            // With a limit of 10 and 8 bytes collected, a chunk of 5 has room for 2: those are
            // appended and outTruncated is set. Reading goes on past the limit, since a full pipe
            // would block the child.
            std::size_t room = o.stdoutLimit > self->result.out.size() ? o.stdoutLimit - self->result.out.size() : 0;
            if (chunk.size() > room) self->result.outTruncated = true;
            self->result.out.append(chunk.substr(0, std::min(room, chunk.size())));
        }
        g_bytes_unref(bytes);
        // The next read starts only now, so one read is pending on the pipe and chunks keep their
        // order.
        self->readOut();
    }

    void readErr() {
        GInputStream* s = g_subprocess_get_stderr_pipe(process);
        g_input_stream_read_bytes_async(s, 16384, G_PRIORITY_DEFAULT, nullptr, &Impl::onErr, ref());
    }
    static void onErr(GObject* src, GAsyncResult* res, gpointer data) {
        auto self = take(data);
        std::string_view chunk;
        GBytes* bytes = finishRead(src, res, chunk);
        if (!bytes) {
            self->errDone = true;
            self->maybeSettle();
            return;
        }
        auto keep = [&](std::string_view piece) {
            std::size_t limit = self->options.stderrLineLimit;
            std::size_t room = limit > self->errLine.size() ? limit - self->errLine.size() : 0;
            self->errLine.append(piece.substr(0, std::min(room, piece.size())));
        };
        // A chunk need not stop at a line end: one holding "one", CR, LF and "tw" delivers "one"
        // and leaves "tw" in errLine for the next chunk or for maybeSettle.
        while (!chunk.empty()) {
            auto nl = chunk.find('\n');
            if (nl == std::string_view::npos) {
                keep(chunk);
                break;
            }
            keep(chunk.substr(0, nl));
            if (!self->errLine.empty() && self->errLine.back() == '\r') self->errLine.pop_back();
            std::string line = std::exchange(self->errLine, {});
            core::runGuarded([&] { self->options.onStderrLine(line); });
            chunk.remove_prefix(nl + 1);
        }
        g_bytes_unref(bytes);
        self->readErr();
    }

    void writeIn() {
        GOutputStream* s = g_subprocess_get_stdin_pipe(process);
        if (options.stdinBytes.empty()) {
            g_output_stream_close(s, nullptr, nullptr);
            return;
        }
        inDone = false;
        // GIO does not copy the buffer; it stays valid because options lives in the Impl that ref
        // holds.
        g_output_stream_write_all_async(s, options.stdinBytes.data(), options.stdinBytes.size(), G_PRIORITY_DEFAULT,
                                        nullptr, &Impl::onWritten, ref());
    }
    static void onWritten(GObject* src, GAsyncResult* res, gpointer data) {
        auto self = take(data);
        // A child that exits without reading its input breaks the pipe; that is its business.
        g_output_stream_write_all_finish(G_OUTPUT_STREAM(src), res, nullptr, nullptr);
        g_output_stream_close(G_OUTPUT_STREAM(src), nullptr, nullptr);
        self->inDone = true;
        self->maybeSettle();
    }

    static void onExit(GObject* src, GAsyncResult* res, gpointer data) {
        auto self = take(data);
        g_subprocess_wait_finish(G_SUBPROCESS(src), res, nullptr);
        if (g_subprocess_get_if_signaled(self->process)) {
            self->result.signalled = true;
        } else if (g_subprocess_get_if_exited(self->process)) {
            // A child ended by a signal has no exit status, so the field keeps its -1.
            self->result.status = g_subprocess_get_exit_status(self->process);
        }
        self->exited = true;
        self->maybeSettle();
    }
};

std::shared_ptr<ChildProcess> ChildProcess::start(ChildOptions options, core::EventLoop& on) {
    auto impl = std::make_shared<Impl>(on);
    impl->options = std::move(options);
    auto& o = impl->options;
    if (o.argv.empty()) {
        impl->startError = "no program given";
    } else {
        int flags = G_SUBPROCESS_FLAGS_STDIN_PIPE;
        flags |= o.stdoutMode == ChildOptions::Output::discard ? G_SUBPROCESS_FLAGS_STDOUT_SILENCE
                                                               : G_SUBPROCESS_FLAGS_STDOUT_PIPE;
        flags |= o.onStderrLine ? G_SUBPROCESS_FLAGS_STDERR_PIPE : G_SUBPROCESS_FLAGS_STDERR_SILENCE;
        // The pointers borrow from options.argv, which does not change before the spawn; the
        // closing null ends the list.
        std::vector<const char*> argv;
        argv.reserve(o.argv.size() + 1);
        for (auto& a : o.argv) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        GError* error = nullptr;
        impl->process = g_subprocess_newv(argv.data(), static_cast<GSubprocessFlags>(flags), &error);
        if (!impl->process) {
            impl->startError = error ? error->message : "could not start";
            if (error) g_error_free(error);
        }
    }
    // A failed start settles here without touching the counter, so running does not count it, and
    // wait still completes with the error text.
    if (!impl->process) {
        impl->result.startError = impl->startError;
        impl->settled = true;
        impl->completer.complete(impl->result);
        return std::shared_ptr<ChildProcess>(new ChildProcess(impl));
    }
    impl->started = true;
    impl->result.started = true;
    // Counted before the first callback can run, as maybeSettle takes the count down again.
    ++unsettledChildren;
    if (o.stdoutMode != ChildOptions::Output::discard) {
        impl->outDone = false;
        impl->readOut();
    }
    if (o.onStderrLine) {
        impl->errDone = false;
        impl->readErr();
    }
    impl->writeIn();
    g_subprocess_wait_async(impl->process, nullptr, &Impl::onExit, impl->ref());
    return std::shared_ptr<ChildProcess>(new ChildProcess(impl));
}

// Dropping the handle does not end the child: the pending callbacks hold the Impl until it
// settles.
ChildProcess::~ChildProcess() = default;

std::size_t ChildProcess::running() { return unsettledChildren.load(); }

bool ChildProcess::started() const { return impl_->started; }
const std::string& ChildProcess::startError() const { return impl_->startError; }
bool ChildProcess::finished() const { return impl_->settled; }
core::Task<ChildExit> ChildProcess::wait() const { return impl_->completer.task(); }

// Two holders share the completer: maybeSettle answers true through limitWaiters and the timer
// answers false. The timer is not cancelled when the child ends first, and a timeout does not stop
// the child; that takes a call of kill.
core::Task<bool> ChildProcess::waitFor(core::Duration limit) const {
    core::Completer<bool> c(*impl_->loop);
    if (impl_->settled) {
        c.complete(true);
        return c.task();
    }
    impl_->limitWaiters.push_back(c);
    impl_->loop->postDelayed(limit, [c] { c.complete(false); });
    return c.task();
}

// Does nothing when no process started or once its exit has been seen. The result still comes
// through onExit and the pipe reads, so finished may be false right after the call.
void ChildProcess::kill() {
    if (impl_->process && !impl_->exited) g_subprocess_force_exit(impl_->process);
}

core::Task<ChildExit> runChild(ChildOptions options) {
    auto child = ChildProcess::start(std::move(options));
    auto t = child->wait();
    co_return co_await t;
}

}  // namespace pyrane::platform
