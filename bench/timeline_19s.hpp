#pragma once
// The benchmarks' 19 s 1080p30 timeline: two 10 s clips (a.webm, b.webm of the media folder under
// the root "m0"), the second on the upper track from 9 s with a 1 s dissolve from underneath,
// each clip's sound on a track of its own. `Shape` gives the same timeline another picture size
// and clip length (the 4K export uses 3 s clips).

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "te_engine.h"

namespace bench {

using nlohmann::json;

inline const std::uint8_t* u8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

inline std::string take(TeBytes& b) {
  std::string s(reinterpret_cast<const char*>(b.data), b.len);
  te_bytes_free(&b);
  return s;
}

inline std::string mint(const std::string& kind) {
  TeBytes out{};
  te_id_new(u8(kind), kind.size(), &out);
  return take(out);
}

inline json range(int start_frames, int frames) {
  return {{"duration", {{"rate", "30"}, {"ticks", frames}}}, {"start", {{"rate", "30"}, {"ticks", start_frames}}}};
}

inline json track(const std::string& id, const char* kind, json channels) {
  return {{"blend", "normal"}, {"channels", std::move(channels)}, {"clips", json::array()}, {"effects", json::array()},
          {"id", id}, {"kind", kind}, {"locked", false}, {"matte", nullptr}, {"muted", false}, {"name", kind},
          {"opacity", {{"static", 1.0}}}, {"solo", false}, {"version", 0}};
}

// Picture size and frames per clip; the second clip starts one second before the first ends.
struct Shape {
  int width = 1920, height = 1080, clip_frames = 300;
};

inline json clip(const std::string& id, const std::string& source, int at, json transition, int frames = 300) {
  return {{"effects", json::array()}, {"gain", {{"static", 1.0}}}, {"id", id}, {"label", ""},
          {"mask", nullptr}, {"opacity", {{"static", 1.0}}}, {"pitch_preserve", false},
          {"source", {{"source", source}}}, {"source_range", range(0, frames)}, {"time_map", {{"constant", "1"}}},
          {"timeline", range(at, frames)}, {"transition", std::move(transition)}, {"version", 0}};
}

// The four tracks and their clips as one batch into the sequence `seq`, given the ids of the
// imported a.webm and b.webm; `mint(kind)` makes every other id.
template <class Mint>
json two_clip_tracks(const std::string& seq, const std::string (&sources)[2], Mint&& mint, int frames = 300) {
  const std::string v1 = mint("track"), v2 = mint("track"), a1 = mint("track"), a2 = mint("track");
  const json dissolve = {{"duration", {{"rate", "30"}, {"ticks", 30}}}, {"from", "underneath"},
                         {"kind", "talvo.transition.dissolve"}, {"params", json::array()}, {"version", 1}, {"way", "in"}};
  json batch = json::array();
  int index = 0;
  for (const auto& [id, kind] : {std::pair{v1, "video"}, std::pair{v2, "video"}, std::pair{a1, "audio"}, std::pair{a2, "audio"}})
    batch.push_back({{"AddTrack", {{"index", index++}, {"sequence", seq},
                                   {"track", track(id, kind, std::string(kind) == "video" ? json{"front-left"}
                                                                                           : json{"front-left", "front-right"})}}}});
  const int second = frames - 30;
  batch.push_back({{"InsertClip", {{"clip", clip(mint("clip"), sources[0], 0, nullptr, frames)}, {"track", v1}}}});
  batch.push_back({{"InsertClip", {{"clip", clip(mint("clip"), sources[1], second, dissolve, frames)}, {"track", v2}}}});
  batch.push_back({{"InsertClip", {{"clip", clip(mint("clip"), sources[0], 0, nullptr, frames)}, {"track", a1}}}});
  batch.push_back({{"InsertClip", {{"clip", clip(mint("clip"), sources[1], second, nullptr, frames)}, {"track", a2}}}});
  return batch;
}

// The project, or null after a message on stderr; `first` and `second` name the two clips' files.
inline TeProject* two_clip_timeline(const TeMediaHost& media, const char* first = "a.webm", const char* second = "b.webm",
                                    Shape shape = {}) {
  TeProject* p = nullptr;
  te_project_new(shape.width, shape.height, 30, 1, 48000, 1, &p);
  te_project_set_media(p, &media);
  std::string ids[2];
  for (int i = 0; i < 2; ++i) {
    const std::string at = json{{"kind", "rooted"}, {"root", "m0"}, {"path", i ? second : first}}.dump();
    TeBytes out{};
    if (te_project_import(p, u8(at), at.size(), nullptr, 0, &out) != TE_STATUS_OK) return std::fprintf(stderr, "import\n"), nullptr;
    ids[i] = take(out);
  }
  const std::string seq = mint("sequence");
  json batch = json::array();
  batch.push_back({{"AddSequence", {{"sequence", {{"id", seq}, {"markers", json::array()}, {"master_gain", {{"static", 1.0}}},
                                                  {"name", "S"}, {"tracks", json::array()}, {"version", 0}}}}}});
  for (auto& command : two_clip_tracks(seq, ids, mint, shape.clip_frames)) batch.push_back(std::move(command));
  const std::string text = batch.dump();
  TeBytes out{};
  if (te_project_apply(p, u8(text), text.size(), &out) != TE_STATUS_OK) {
    TeError e{};
    te_last_error(&e);
    return std::fprintf(stderr, "apply: %.*s\n", int(e.message.len), e.message.data), nullptr;
  }
  take(out);

  return p;
}

}  // namespace bench
