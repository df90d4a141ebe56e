/*
 * Runs callbacks on one of two loops: the GLib default main context, or a list of items picked by
 * virtual due time, whose clock moves as the loop is driven. Both skip a callback whose cancel
 * flag is set when its turn comes, and run the others through runGuarded, so an exception does not
 * escape into the loop. Callers get the current loop from loop(), which falls back to the GLib one
 * while none is installed.
 */
#include "pyrane/core/event_loop.hpp"

#include <glib.h>

#include <algorithm>

#include "pyrane/core/errors.hpp"

namespace pyrane::core {

void runGuarded(const Callback& callback) noexcept {
    try {
        callback();
    } catch (...) {
        reportUncaught(std::current_exception());
    }
}

namespace {

struct GlibItem {
    Callback callback;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

gboolean runGlibItem(gpointer data) {
    auto* item = static_cast<GlibItem*>(data);
    if (!item->cancelled || !item->cancelled->load()) runGuarded(item->callback);
    // Makes the source one-shot; GLib then calls freeGlibItem, which also releases what the
    // callback captured.
    return G_SOURCE_REMOVE;
}

void freeGlibItem(gpointer data) { delete static_cast<GlibItem*>(data); }

void attach(GSource* source, GlibItem* item) {
    g_source_set_callback(source, runGlibItem, item, freeGlibItem);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

EventLoop* g_current = nullptr;

}  // namespace

void GlibEventLoop::post(Callback callback) {
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority than timeouts; this puts posted work level with them.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    attach(source, new GlibItem{std::move(callback), nullptr});
}

TimerHandle GlibEventLoop::postDelayed(Duration delay, Callback callback) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // Rounds up to whole milliseconds so a timer does not fire early: 1500 µs gives 2 ms, 1 µs
    // gives 1 ms, and a negative delay gives 0.
    auto ms = std::max<std::int64_t>(0, (delay.count() + 999) / 1000);
    GSource* source = g_timeout_source_new(static_cast<guint>(std::min<std::int64_t>(ms, G_MAXUINT)));
    attach(source, new GlibItem{std::move(callback), cancelled});
    return TimerHandle(cancelled);
}

Duration GlibEventLoop::now() const { return Duration(g_get_monotonic_time()); }

void VirtualEventLoop::post(Callback callback) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(Item{now_, seq_++, std::move(callback), nullptr});
    }
    posted_.notify_all();
}

TimerHandle VirtualEventLoop::postDelayed(Duration delay, Callback callback) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(mutex_);
        items_.push_back(Item{now_ + std::max(delay, Duration(0)), seq_++, std::move(callback), cancelled});
    }
    posted_.notify_all();
    return TimerHandle(cancelled);
}

Duration VirtualEventLoop::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t VirtualEventLoop::pending() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

bool VirtualEventLoop::runOneDueBy(Duration limit) {
    Item item;
    {
        std::lock_guard lock(mutex_);
        auto best = items_.end();
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->due > limit) continue;
            // Equal due times run in posting order, which seq records.
            if (best == items_.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq)) best = it;
        }
        if (best == items_.end()) return false;
        item = std::move(*best);
        items_.erase(best);
        now_ = std::max(now_, item.due);
    }
    // Runs with the mutex released, because the callback may itself post or ask for the time,
    // which locks it again.
    if (!item.cancelled || !item.cancelled->load()) runGuarded(item.callback);
    return true;
}

std::size_t VirtualEventLoop::runUntilIdle() {
    std::size_t count = 0;
    while (runOneDueBy(now())) ++count;
    return count;
}

void VirtualEventLoop::advance(Duration delay) {
    // Fixed before the first callback runs: advancing by 10 with a timer at 4 that sets another of
    // 5 runs both, the second at 9; one of 7 would be due at 11 and stay queued.
    Duration target = now() + delay;
    while (runOneDueBy(target)) {
    }
    std::lock_guard lock(mutex_);
    now_ = std::max(now_, target);
}

bool VirtualEventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit) {
    auto deadline = std::chrono::steady_clock::now() + realLimit;
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        // Virtual time does not move during the wait, so an item due later does not end it; a new
        // post does.
        bool ready = posted_.wait_until(lock, deadline, [&] {
            return std::any_of(items_.begin(), items_.end(), [&](const Item& i) { return i.due <= now_; });
        });
        if (!ready) return done();
    }
}

EventLoop& loop() {
    if (g_current) return *g_current;
    static GlibEventLoop glib;
    return glib;
}

void setLoop(EventLoop* next) { g_current = next; }

ScopedLoop::ScopedLoop(EventLoop& next) : previous_(g_current) { g_current = &next; }
ScopedLoop::~ScopedLoop() { g_current = previous_; }

}  // namespace pyrane::core
