#pragma once
// Child processes started from an explicit argument vector (never a shell), their pipes read
// asynchronously on the GLib main context of the calling thread. Results arrive as Tasks on the
// event loop; every time limit is an event-loop timer, so tests can drive them on virtual time.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/task.hpp"

namespace pyrane::platform {

struct ChildOptions {
    std::vector<std::string> argv;  // argv[0] is the program, looked up on PATH when it has no "/"
    // Written to the child's standard input, which is then closed (an empty text closes it at once).
    std::string stdinBytes;
    enum class Output { discard, collect, stream };
    Output stdoutMode = Output::collect;
    std::size_t stdoutLimit = std::size_t(64) << 20;  // collected bytes beyond it are dropped
    std::function<void(std::string_view chunk)> onStdout;  // with Output::stream, on the loop's thread
    // When set, standard error is read line by line (without the line end); otherwise discarded.
    std::function<void(std::string_view line)> onStderrLine;
    // A standard error line longer than this is cut to it (the rest up to its line end is dropped),
    // so a child that never ends a line cannot grow the buffer without bound.
    std::size_t stderrLineLimit = std::size_t(64) << 10;
};

struct ChildExit {
    bool started = false;
    std::string startError;  // why the process could not be started
    bool signalled = false;  // ended by a signal (a kill included)
    int status = -1;         // exit status when it exited normally
    std::string out;         // collected standard output
    bool outTruncated = false;

    bool succeeded() const { return started && !signalled && status == 0; }
};

class ChildProcess {
public:
    // Starts the process; a failure to start is reported through `started()` and `wait()`.
    static std::shared_ptr<ChildProcess> start(ChildOptions options, core::EventLoop& on = core::loop());
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const;
    const std::string& startError() const;
    bool finished() const;
    // Completes once the process has ended and its pipes are drained.
    core::Task<ChildExit> wait() const;
    // True when the process ended within `limit` (an event-loop timer), false otherwise.
    core::Task<bool> waitFor(core::Duration limit) const;
    // SIGKILL; the process is still reaped through `wait()`.
    void kill();
    // Children started in this process whose end has not been delivered yet (on any loop).
    static std::size_t running();

    struct Impl;

private:
    explicit ChildProcess(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

// Runs a process to its end: the usual case of a tool whose output is collected whole.
core::Task<ChildExit> runChild(ChildOptions options);

}  // namespace pyrane::platform
