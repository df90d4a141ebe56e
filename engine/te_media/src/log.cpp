/*
 * Sets FFmpeg's process-wide log level from an environment variable, using the error level when it
 * is unset or not a known word.
 */
#include "te_media/log.hpp"

#include <cstdlib>
#include <mutex>
#include <string_view>

extern "C" {
#include <libavutil/log.h>
}

namespace te_media::log {

int level_for(const char* value) {
  if (value == nullptr) return AV_LOG_ERROR;
  const std::string_view v(value);
  if (v == "quiet") return AV_LOG_QUIET;
  if (v == "warning") return AV_LOG_WARNING;
  if (v == "info") return AV_LOG_INFO;
  if (v == "verbose") return AV_LOG_VERBOSE;
  if (v == "debug") return AV_LOG_DEBUG;
  return AV_LOG_ERROR;
}

void quieten_ffmpeg_once() {
  static std::once_flag once;
  // Later changes to the variable have no effect.
  std::call_once(once, [] { av_log_set_level(level_for(std::getenv("TALVO_FFMPEG_LOG"))); });
}

}  // namespace te_media::log
