#pragma once
// Where the engine's areas (the audio output, render jobs) send their diagnostic events; nothing is
// recorded until a sink is set.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace te_audio_out::log {

enum class Level { Trace, Debug, Info, Warning };

using Fields = std::vector<std::pair<std::string, std::string>>;
using Sink = std::function<void(Level, const std::string& event, const Fields& fields)>;

void set_sink(Sink sink);
void emit(Level level, const std::string& event, const Fields& fields = {});

}  // namespace te_audio_out::log
