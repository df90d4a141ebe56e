#pragma once
// One interface for every timer, debounce and poll of the application, so tests can run on
// virtual time instead of waiting.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pyrane::core {

using Duration = std::chrono::microseconds;
using Callback = std::function<void()>;

// Cancels a delayed callback; cancelling after it ran, or twice, does nothing.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
    void cancel() const {
        if (cancelled_) cancelled_->store(true);
    }
    bool active() const { return cancelled_ && !cancelled_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

class EventLoop {
public:
    virtual ~EventLoop() = default;
    // Runs the callback later on the loop's thread; safe to call from any thread.
    virtual void post(Callback callback) = 0;
    // Runs the callback on the loop's thread after the delay; call from the loop's thread.
    virtual TimerHandle postDelayed(Duration delay, Callback callback) = 0;
    // Monotonic time of this loop.
    virtual Duration now() const = 0;
};

// Runs a posted callback; an escaping exception goes to the uncaught-error hook.
void runGuarded(const Callback& callback) noexcept;

// The GLib main context of the UI thread.
class GlibEventLoop final : public EventLoop {
public:
    void post(Callback callback) override;
    TimerHandle postDelayed(Duration delay, Callback callback) override;
    Duration now() const override;
};

// A loop on virtual time for tests: nothing runs until the test drives it.
class VirtualEventLoop final : public EventLoop {
public:
    void post(Callback callback) override;
    TimerHandle postDelayed(Duration delay, Callback callback) override;
    Duration now() const override;

    // Runs everything that is due now, including callbacks those post; returns how many ran.
    std::size_t runUntilIdle();
    // Moves virtual time forward by `delay`, running every callback that falls due on the way.
    void advance(Duration delay);
    // Runs due callbacks until `done` holds, waiting (real time, bounded) for posts from other threads.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit = std::chrono::seconds(10));
    std::size_t pending() const;

private:
    struct Item {
        Duration due;
        std::uint64_t seq;
        Callback callback;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    bool runOneDueBy(Duration limit);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<Item> items_;
    std::uint64_t seq_ = 0;
    Duration now_{0};
};

// The loop the application's asynchronous code runs on (the GLib loop unless a test replaces it).
EventLoop& loop();
void setLoop(EventLoop* loop);

// Installs a loop for the life of a scope and restores the previous one afterwards.
class ScopedLoop {
public:
    explicit ScopedLoop(EventLoop& next);
    ~ScopedLoop();
    ScopedLoop(const ScopedLoop&) = delete;
    ScopedLoop& operator=(const ScopedLoop&) = delete;

private:
    EventLoop* previous_;
};

}  // namespace pyrane::core
