#pragma once
// A state holder: an immutable state that each operation replaces synchronously. Listeners hear of
// a new state later, from the event loop, so they never run inside the operation that emitted it.
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "pyrane/core/event_loop.hpp"

namespace pyrane::core {

// Ends a listener's subscription when destroyed (or on cancel()).
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            cancel();
            cancel_ = std::exchange(o.cancel_, nullptr);
        }
        return *this;
    }
    ~Subscription() { cancel(); }
    void cancel() {
        if (auto c = std::exchange(cancel_, nullptr)) c();
    }

private:
    std::function<void()> cancel_;
};

template <class State>
class Cubit {
public:
    using Listener = std::function<void(const State&)>;

    explicit Cubit(State initial, EventLoop& on = loop()) : loop_(&on), state_(std::move(initial)) {}
    virtual ~Cubit() { close(); }
    Cubit(const Cubit&) = delete;
    Cubit& operator=(const Cubit&) = delete;

    const State& state() const { return state_; }
    bool isClosed() const { return shared_->closed; }

    Subscription listen(Listener listener) {
        int id = shared_->nextId++;
        shared_->listeners.emplace(id, std::move(listener));
        std::weak_ptr<Shared> weak = shared_;
        return Subscription([weak, id] {
            if (auto s = weak.lock()) s->listeners.erase(id);
        });
    }

    // After close nothing is emitted and no pending notification is delivered.
    virtual void close() {
        shared_->closed = true;
        shared_->listeners.clear();
    }

    // Replaces the state; answers false when nothing was emitted (closed, or equal to the current
    // state after a first emission).
    bool emit(State next) {
        if (shared_->closed) return false;
        if constexpr (std::equality_comparable<State>) {
            if (emitted_ && next == state_) return false;
        }
        state_ = std::move(next);
        emitted_ = true;
        std::weak_ptr<Shared> weak = shared_;
        loop_->post([weak, snapshot = state_] {
            auto s = weak.lock();
            if (!s || s->closed) return;
            std::vector<int> ids;
            for (auto& [id, _] : s->listeners) ids.push_back(id);
            for (int id : ids) {
                if (s->closed) return;
                auto it = s->listeners.find(id);
                if (it == s->listeners.end()) continue;
                auto listener = it->second;  // a listener may cancel itself while running
                listener(snapshot);
            }
        });
        return true;
    }

private:
    struct Shared {
        bool closed = false;
        int nextId = 0;
        std::map<int, Listener> listeners;
    };
    EventLoop* loop_;
    State state_;
    bool emitted_ = false;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace pyrane::core
