#include "te_audio_out/log.hpp"

#include <mutex>

namespace te_audio_out::log {

namespace {
std::mutex sink_mutex;
// Never destroyed: a render job's thread may still log while the process exits.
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

}  // namespace te_audio_out::log
