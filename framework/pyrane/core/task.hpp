#pragma once
// Asynchronous steps of the application: C++20 coroutines that start at once and resume on the
// event loop's thread. A Task is a shared handle on one result, so several awaiters may wait for it.
// A failure that nobody ever observes is handed to the uncaught-error hook.
// Write `auto t = f(args); co_await t;` when the call builds temporaries that need destroying:
// g++ 12 destroys some temporaries of a co_await expression twice.
#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "pyrane/core/errors.hpp"
#include "pyrane/core/event_loop.hpp"

namespace pyrane::core {

template <class T = void>
class Task;
template <class T = void>
class Completer;

namespace detail {

struct StateBase {
    std::exception_ptr error;
    bool done = false;
    bool observed = false;
    std::vector<std::coroutine_handle<>> waiters;
    std::vector<std::function<void()>> callbacks;

    StateBase() = default;
    StateBase(const StateBase&) = delete;
    StateBase& operator=(const StateBase&) = delete;
    ~StateBase() {
        if (done && error && !observed) reportUncaught(error);
    }
    void finish() {
        done = true;
        auto ws = std::move(waiters);
        auto cbs = std::move(callbacks);
        for (auto h : ws) h.resume();
        for (auto& cb : cbs) runGuarded(cb);
    }
};

template <class T>
struct State : StateBase {
    std::optional<T> value;
};
template <>
struct State<void> : StateBase {};

template <class T>
struct PromiseBase {
    std::shared_ptr<State<T>> state = std::make_shared<State<T>>();
    std::suspend_never initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) noexcept {
            auto state = h.promise().state;
            h.destroy();  // the frame goes first, so waiters never see it half-alive
            state->finish();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { state->error = std::current_exception(); }
};

}  // namespace detail

template <class T>
class Task {
public:
    struct promise_type : detail::PromiseBase<T> {
        Task get_return_object() { return Task(this->state); }
        template <class U>
        void return_value(U&& v) {
            this->state->value.emplace(std::forward<U>(v));
        }
    };

    Task() = default;
    bool valid() const { return static_cast<bool>(state_); }
    bool done() const { return state_ && state_->done; }
    bool failed() const { return done() && state_->error; }
    // The value of a finished task (rethrows its failure).
    const T& result() const {
        if (!done()) throw std::logic_error("task not finished");
        state_->observed = true;
        if (state_->error) std::rethrow_exception(state_->error);
        return *state_->value;
    }
    std::exception_ptr error() const {
        if (state_) state_->observed = true;
        return state_ ? state_->error : nullptr;
    }
    // Runs `fn` when the task finishes (at once when it already has).
    void onComplete(std::function<void()> fn) const {
        if (done()) return runGuarded(fn);
        state_->callbacks.push_back(std::move(fn));
    }

    bool await_ready() const noexcept { return state_->done; }
    void await_suspend(std::coroutine_handle<> h) const { state_->waiters.push_back(h); }
    T await_resume() const {
        state_->observed = true;
        if (state_->error) std::rethrow_exception(state_->error);
        return *state_->value;
    }

    static Task fromValue(T value) {
        auto s = std::make_shared<detail::State<T>>();
        s->value.emplace(std::move(value));
        s->done = true;
        return Task(std::move(s));
    }
    static Task fromError(std::exception_ptr error) {
        auto s = std::make_shared<detail::State<T>>();
        s->error = error;
        s->done = true;
        return Task(std::move(s));
    }

private:
    template <class>
    friend class Completer;
    explicit Task(std::shared_ptr<detail::State<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::State<T>> state_;
};

template <>
class Task<void> {
public:
    struct promise_type : detail::PromiseBase<void> {
        Task get_return_object() { return Task(this->state); }
        void return_void() {}
    };

    Task() = default;
    bool valid() const { return static_cast<bool>(state_); }
    bool done() const { return state_ && state_->done; }
    bool failed() const { return done() && state_->error; }
    void result() const {
        if (!done()) throw std::logic_error("task not finished");
        state_->observed = true;
        if (state_->error) std::rethrow_exception(state_->error);
    }
    std::exception_ptr error() const {
        if (state_) state_->observed = true;
        return state_ ? state_->error : nullptr;
    }
    void onComplete(std::function<void()> fn) const {
        if (done()) return runGuarded(fn);
        state_->callbacks.push_back(std::move(fn));
    }

    bool await_ready() const noexcept { return state_->done; }
    void await_suspend(std::coroutine_handle<> h) const { state_->waiters.push_back(h); }
    void await_resume() const {
        state_->observed = true;
        if (state_->error) std::rethrow_exception(state_->error);
    }

    static Task completed() {
        auto s = std::make_shared<detail::State<void>>();
        s->done = true;
        return Task(std::move(s));
    }
    static Task fromError(std::exception_ptr error) {
        auto s = std::make_shared<detail::State<void>>();
        s->error = error;
        s->done = true;
        return Task(std::move(s));
    }

private:
    template <class>
    friend class Completer;
    explicit Task(std::shared_ptr<detail::State<void>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::State<void>> state_;
};

namespace detail {
inline std::atomic<int> backgroundWorkers{0};
struct WorkerMark;
}

// The answering side of a Task. `complete` and `fail` may be called from any thread: the result
// is handed to the event loop the completer was made on, and waiters resume there.
template <class T>
class Completer {
public:
    explicit Completer(EventLoop& on = loop()) : loop_(&on), state_(std::make_shared<detail::State<T>>()) {}
    Task<T> task() const { return Task<T>(state_); }

    template <class... U>
    void complete(U&&... value) const {
        if constexpr (std::is_void_v<T>) {
            static_assert(sizeof...(U) == 0);
            settle([s = state_] { s->finish(); });
        } else {
            settle([s = state_, v = T(std::forward<U>(value)...)]() mutable {
                s->value.emplace(std::move(v));
                s->finish();
            });
        }
    }
    void fail(std::exception_ptr error) const {
        settle([s = state_, error] {
            s->error = error;
            s->finish();
        });
    }

private:
    template <class F>
    void settle(F&& f) const {
        // A worker's count goes down in the same callback as its answer: a second post could
        // reach a loop that went once the answer had run.
        loop_->post([taken = claimed_, worker = worker_, f = std::forward<F>(f)]() mutable {
            if (!taken->exchange(true)) f();  // only the first answer counts
            if (worker) --detail::backgroundWorkers;
        });
    }
    friend struct detail::WorkerMark;
    EventLoop* loop_;
    std::shared_ptr<detail::State<T>> state_;
    std::shared_ptr<std::atomic<bool>> claimed_ = std::make_shared<std::atomic<bool>>(false);
    bool worker_ = false;  // made by runInBackground, which settles it exactly once
};

// co_await delay(d): resumes on the loop after `d`.
struct DelayAwaiter {
    EventLoop* loop;
    Duration delay;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
        loop->postDelayed(delay, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};
inline DelayAwaiter delay(Duration d, EventLoop& on = loop()) { return DelayAwaiter{&on, d}; }

// co_await yieldToLoop(): lets other posted work run first.
inline DelayAwaiter yieldToLoop(EventLoop& on = loop()) { return DelayAwaiter{&on, Duration(0)}; }

namespace detail {
struct WorkerMark {
    template <class T>
    static void set(Completer<T>& completer) { completer.worker_ = true; }
};
}  // namespace detail

// How many answers of runInBackground's workers their loops have not run yet. A loop that is about
// to go (a test's) runs until none is left: a later answer would be posted to it.
inline int backgroundWorkersRunning() { return detail::backgroundWorkers.load(); }

// Runs `work` on a temporary worker thread and resumes on the loop with its result. The work must
// take its inputs by value: the caller's objects may be gone by the time it runs.
template <class F>
auto runInBackground(F work, EventLoop& on = loop()) -> Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    Completer<R> completer(on);
    detail::WorkerMark::set(completer);
    ++detail::backgroundWorkers;
    try {
        std::thread([completer, work = std::move(work)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                    completer.complete();
                } else {
                    completer.complete(work());
                }
            } catch (...) {
                completer.fail(std::current_exception());
            }
        }).detach();
    } catch (...) {
        --detail::backgroundWorkers;
        throw;
    }
    return completer.task();
}

}  // namespace pyrane::core
