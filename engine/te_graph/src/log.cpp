/*
 * Passes log records and span enter and exit events to one process-wide sink. An atomic flag lets
 * callers skip the work cheaply when no sink is set, while the sink itself is read under a mutex.
 * Nesting depth is counted per thread.
 */
#include "te_graph/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace te_graph::log {

namespace {
std::mutex sink_mutex;
std::shared_ptr<const Sink> current;  // guarded by sink_mutex
std::atomic<bool> has_sink{false};
thread_local int depth = 0;

std::shared_ptr<const Sink> sink() {
  // Copies the pointer under the lock and lets the caller invoke it unlocked, so a sink may itself
  // log or call set_sink without deadlock, and a replaced sink lives until running calls return.
  std::lock_guard g(sink_mutex);
  return current;
}
}  // namespace

void set_sink(Sink s) {
  std::lock_guard g(sink_mutex);
  current = s ? std::make_shared<const Sink>(std::move(s)) : nullptr;
  has_sink.store(current != nullptr, std::memory_order_release);
}

bool enabled() { return has_sink.load(std::memory_order_acquire); }

void emit(Level level, const std::string& message, const Fields& fields) {
  if (!enabled()) return;
  if (auto s = sink()) (*s)(Event::Record, level, message, fields, depth);
}

Span::Span(Level level, const char* name, Fields fields) : level_(level), name_(name) {
  if (!enabled()) return;
  if (auto s = sink()) {
    (*s)(Event::Enter, level, name, fields, depth);
    // Raised after the Enter event and lowered before Exit, so both carry the same depth.
    ++depth;
    active_ = true;
  }
}

Span& Span::operator=(Span&& o) noexcept {
  if (this != &o) {
    this->~Span();
    active_ = std::exchange(o.active_, false);
    level_ = o.level_;
    name_ = o.name_;
    late_ = std::move(o.late_);
  }
  return *this;
}

void Span::record(std::string key, std::string value) {
  if (active_) late_.emplace_back(std::move(key), std::move(value));
}

Span::~Span() {
  if (!active_) return;
  --depth;
  if (auto s = sink()) (*s)(Event::Exit, level_, name_, late_, depth);
}

}  // namespace te_graph::log
