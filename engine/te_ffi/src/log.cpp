#include "te_ffi/log.hpp"

#include <mutex>

namespace te_ffi::log {

namespace {
std::mutex sink_mutex;
// Never destroyed: a job thread may still log while the process exits.
Sink& sink() {
  static Sink* s = new Sink;
  return *s;
}
}  // namespace

void set_sink(Sink s) {
  std::lock_guard lock(sink_mutex);
  sink() = std::move(s);
}

void emit(Level level, const std::string& event, const Fields& fields) {
  std::lock_guard lock(sink_mutex);
  if (sink()) sink()(level, event, fields);
}

Span::~Span() {
  try {
    emit(Level::Info, name_, fields_);
  } catch (...) {
    // A sink that throws loses its record; the span's owner goes on.
  }
}

void Span::record(const std::string& field, std::string value) {
  for (auto& [key, old] : fields_)
    if (key == field) {
      old = std::move(value);
      return;
    }
  fields_.emplace_back(field, std::move(value));
}

}  // namespace te_ffi::log
