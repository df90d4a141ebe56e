#pragma once
// The framework's debug log. Tests replace the sink to read what was written.
#include <functional>
#include <string>
#include <string_view>

namespace pyrane::util {

using LogSink = std::function<void(const std::string& line)>;

// Writes one line to the debug log (GLib's debug level of the "pyrane" domain unless replaced).
void debugLog(std::string_view line);
// Replaces the sink; an empty function restores the default. Answers the previous sink.
LogSink setLogSink(LogSink sink);

}  // namespace pyrane::util
