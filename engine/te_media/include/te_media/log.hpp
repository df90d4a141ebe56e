#pragma once
// FFmpeg's log level, chosen once per process from TALVO_FFMPEG_LOG.
namespace te_media::log {

// The av_log level for a value of the variable (null when unset); errors only unless it names one.
int level_for(const char* value);

void quieten_ffmpeg_once();

}  // namespace te_media::log
