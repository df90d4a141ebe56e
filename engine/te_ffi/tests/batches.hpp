#pragma once
// Pieces of edit batches the tests build their projects from; times at 25 ticks a second.

#include <nlohmann/json.hpp>

#include <string>

namespace te_ffi::testing {

inline nlohmann::json range25(int start, int duration) {
  return {{"duration", {{"rate", "25"}, {"ticks", duration}}}, {"start", {{"rate", "25"}, {"ticks", start}}}};
}

// A clip of the source: `duration` ticks from `from` in the source, placed at `at`.
inline nlohmann::json clip_json(const std::string& id, const std::string& source, int at, int from, int duration,
                                nlohmann::json effects = nlohmann::json::array()) {
  return {{"effects", std::move(effects)}, {"gain", {{"static", 1.0}}}, {"id", id}, {"label", ""}, {"mask", nullptr},
          {"opacity", {{"static", 1.0}}}, {"pitch_preserve", false}, {"source", {{"source", source}}},
          {"source_range", range25(from, duration)}, {"time_map", {{"constant", "1"}}},
          {"timeline", range25(at, duration)}, {"transition", nullptr}, {"version", 0}};
}

// A batch adding the sequence "S" with one empty picture track "V".
inline nlohmann::json sequence_with_track(const std::string& seq, const std::string& trk) {
  using nlohmann::json;
  json batch = json::array();
  batch.push_back({{"AddSequence",
                    {{"sequence", {{"id", seq}, {"markers", json::array()}, {"master_gain", {{"static", 1.0}}},
                                   {"name", "S"}, {"tracks", json::array()}, {"version", 0}}}}}});
  batch.push_back({{"AddTrack",
                    {{"index", 0}, {"sequence", seq},
                     {"track", {{"blend", "normal"}, {"channels", {"front-left"}}, {"clips", json::array()},
                                {"effects", json::array()}, {"id", trk}, {"kind", "video"}, {"locked", false},
                                {"matte", nullptr}, {"muted", false}, {"name", "V"}, {"opacity", {{"static", 1.0}}},
                                {"solo", false}, {"version", 0}}}}}});
  return batch;
}

}  // namespace te_ffi::testing
