#include "pyrane/util/log.hpp"

#include <glib.h>

namespace pyrane::util {

namespace {
LogSink& sink() {
    static LogSink s;
    return s;
}
}  // namespace

void debugLog(std::string_view line) {
    std::string text(line);
    if (auto& s = sink()) return s(text);
    g_log("pyrane", G_LOG_LEVEL_DEBUG, "%s", text.c_str());
}

LogSink setLogSink(LogSink next) {
    auto previous = std::move(sink());
    sink() = std::move(next);
    return previous;
}

}  // namespace pyrane::util
