#pragma once
// An edit batch as the application writes it: tracks and clips of imported sources on the
// 25 fps timeline of a fresh project, built through the C exports.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "te_engine.h"
#include "test_paths.hpp"

namespace te_ffi::testing::batch {

using nlohmann::json;

// The folder the fixture script fills with media.
inline const std::filesystem::path folder = std::filesystem::path(talvo::test_paths::binaryDir()) / "te_ffi_fixtures";

inline const std::uint8_t* u8(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

inline std::string message() {
  TeError e{};
  te_last_error(&e);
  return std::string(reinterpret_cast<const char*>(e.message.data), e.message.len);
}

inline std::string take(TeBytes& bytes) {
  std::string out(reinterpret_cast<const char*>(bytes.data), bytes.len);
  te_bytes_free(&bytes);
  return out;
}

// A fresh id of the kind; empty when the engine refuses.
inline std::string mint(std::string_view kind) {
  TeBytes out{};
  if (te_id_new(u8(kind), kind.size(), &out) != TE_STATUS_OK) return {};
  return take(out);
}

// The imported source's id, or empty with the engine's message in `error`.
inline std::string import_file(TeProject* p, std::string_view root, std::string_view path, std::string* error) {
  const std::string locator = json{{"path", path}, {"root", root}}.dump();
  TeBytes out{};
  if (te_project_import(p, u8(locator), locator.size(), nullptr, 0, &out) != TE_STATUS_OK) {
    if (error) *error = message();
    return {};
  }
  return take(out);
}

inline TeStatus apply_batch(TeProject* p, const json& batch) {
  const std::string text = batch.dump();
  TeBytes out{};
  TeStatus s = te_project_apply(p, u8(text), text.size(), &out);
  if (s == TE_STATUS_OK) take(out);
  return s;
}

inline json add_sequence(const std::string& id) {
  return {{"AddSequence", {{"sequence", {{"id", id}, {"markers", json::array()}, {"master_gain", {{"static", 1.0}}},
                                         {"name", "S"}, {"tracks", json::array()}, {"version", 0}}}}}};
}

// A dissolve of the clip in over the picture of the tracks below.
inline json dissolve(int frames) {
  return {{"duration", {{"rate", "25"}, {"ticks", frames}}}, {"from", "underneath"},
          {"kind", "talvo.transition.dissolve"}, {"params", json::array()}, {"version", 1}, {"way", "in"}};
}

inline json span(int start, int frames) {
  return {{"duration", {{"rate", "25"}, {"ticks", frames}}}, {"start", {{"rate", "25"}, {"ticks", start}}}};
}

inline json track(const std::string& id, const char* kind, int index, const std::string& sequence) {
  json channels = std::string(kind) == "audio" ? json{"front-left", "front-right"} : json{"front-left"};
  return {{"AddTrack",
           {{"index", index}, {"sequence", sequence},
            {"track", {{"blend", "normal"}, {"channels", channels}, {"clips", json::array()},
                       {"effects", json::array()}, {"id", id}, {"kind", kind}, {"locked", false},
                       {"matte", nullptr}, {"muted", false}, {"name", kind}, {"opacity", {{"static", 1.0}}},
                       {"solo", false}, {"version", 0}}}}}};
}

inline json clip(const std::string& track, const std::string& source, int at, int frames, json transition) {
  return {{"InsertClip",
           {{"clip", {{"effects", json::array()}, {"gain", {{"static", 1.0}}}, {"id", mint("clip")}, {"label", ""},
                      {"mask", nullptr}, {"opacity", {{"static", 1.0}}}, {"pitch_preserve", false},
                      {"source", {{"source", source}}}, {"source_range", span(0, frames)},
                      {"time_map", {{"constant", "1"}}}, {"timeline", span(at, frames)},
                      {"transition", std::move(transition)}, {"version", 0}}},
            {"track", track}}}};
}

// The PSNR over the colour samples of an RGBA8 picture against wanted values (alpha left out).
inline double psnr_rgb(const std::vector<std::uint8_t>& got, const std::vector<double>& want) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = got[i] - want[i];
    sum += d * d;
    ++n;
  }
  const double mse = sum / static_cast<double>(n);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace te_ffi::testing::batch
