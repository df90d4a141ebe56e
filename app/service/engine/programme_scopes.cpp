/*
 * Turns a programme frame number into an exact time and has the engine worker measure that frame.
 * The overview is read before the first suspension; an answer that is not bytes becomes an empty
 * vector.
 */
#include "service/engine/programme_scopes.hpp"

#include "service/engine/engine_worker.hpp"
#include "service/engine/model.hpp"

namespace talvo::service::engine {

TeTime programmeFrameTime(const json::Json& overview, std::int64_t frame) {
    const TimeGrid grid = gridOfOverview(overview);
    // The rate is turned over into a tick length: frame 50 at 25/1 is 50 ticks of 1/25 second,
    // second 2.
    return TeTime{frame, grid.den, grid.num};
}

pyrane::core::Task<std::vector<std::uint8_t>> programmeScopesAsync(std::int64_t project, const json::Json& overview,
                                                                    std::int64_t frame, std::uint32_t kinds) {
    const TeTime at = programmeFrameTime(overview, frame);
    auto starting = EngineWorker::instance();
    EngineWorker* worker = co_await starting;
    auto asked = worker->call("scopes", WorkerArgs{project, std::int64_t{0}, at.value, at.num, at.den,
                                                   static_cast<std::int64_t>(kinds)});
    WorkerValue answer = co_await asked;
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&answer)) co_return std::move(*bytes);
    co_return std::vector<std::uint8_t>{};
}

}  // namespace talvo::service::engine
