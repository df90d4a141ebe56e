#pragma once
// The scopes of the programme's frame, measured by the engine on its worker: sequence 0 of the
// project at the frame's exact time on the project's own rate.
#include <cstdint>
#include <vector>

#include "pyrane/core/task.hpp"
#include "service/engine/engine_binding.hpp"
#include "service/engine/json_read.hpp"

namespace talvo::service::engine {

// Frame `frame` of a project whose overview carries its profile: `frame` ticks of den / num
// seconds at the profile's frame rate num / den (25 when the profile names none).
TeTime programmeFrameTime(const json::Json& overview, std::int64_t frame);

// The engine's blocks of the asked kinds (1 histogram, 2 waveform, 4 parade, 8 vector scope);
// an engine refusal arrives as its failure.
pyrane::core::Task<std::vector<std::uint8_t>> programmeScopesAsync(std::int64_t project, const json::Json& overview,
                                                                    std::int64_t frame, std::uint32_t kinds);

}  // namespace talvo::service::engine
