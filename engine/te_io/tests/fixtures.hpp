#pragma once

// A small document that touches every section and form, made at test time.

#include <string>

namespace te_io::testing {

inline const std::string sha_a = "sha256:" + std::string(64, 'a');
inline const std::string sha_b = "sha256:" + std::string(64, 'b');
inline const std::string sha_c = "sha256:" + std::string(64, 'c');

inline std::string rich_document() {
  return R"({
  "format": "talvo.project",
  "schema": {"major": 1, "minor": 7},
  "engine": "2.14.1+abc",
  "generation": 3,
  "journal": {"seq": 9, "device": "dev_01ARZ3NDEKTSV4RRFFQ69G5FAV"},
  "revision": 12,
  "seed": 42,
  "comment": "kept",
  "profile": {"size": {"width": 1920, "height": 1080}, "frame_rate": "30000/1001", "sample_rate": 48000,
              "workspace_policy": "raise",
              "delivery": {"primaries": "bt709", "transfer": "bt1886", "matrix": "bt709", "range": "limited"},
              "bus": ["front-right", "front-left"], "working_space": {"primaries": "aces-ap1", "transfer": "linear"},
              "blend_space": "linear", "units_frozen": true, "extra": 1},
  "workspace_log": [
    {"what": "space", "from": {"primaries": "bt709", "transfer": "srgb"}, "to": {"primaries": "bt2020", "transfer": "pq"}, "at": 4},
    {"what": "blend", "from": "working", "to": "linear", "at": 5}
  ],
  "media_pool": [
    {"id": "src_01ARZ3NDEKTSV4RRFFQ69G5FA1", "content": ")" + sha_a + R"(",
     "parts": [{"root": "project", "path": "media/clip.mov"},
               {"root": null, "platform": "apple", "version": 2, "payload": "00ff10"}],
     "summary": {"duration": {"ticks": 250, "rate": "25"},
                 "video": {"size": {"width": 640, "height": 480}, "frame_rate": "25"},
                 "audio": {"sample_rate": 44100, "channels": 2}},
     "label": "Ujęcie źródłowe", "version": 3, "locality": "device-only", "future": [1, 2],
     "overrides": {"sar": "4/3", "desqueeze": "2", "orientation": {"turn": 270, "mirrored": true},
                   "field_order": "top-first", "channels": [null, "front-left", "lfe"]}},
    {"id": "src_01ARZ3NDEKTSV4RRFFQ69G5FA2", "content": ")" + sha_a + R"(",
     "parts": [{"root": "project", "path": "b.wav"}],
     "summary": {"duration": {"ticks": 1, "rate": "1"}},
     "label": "", "version": 0, "locality": "unrestricted",
     "overrides": {"desqueeze": "1", "channels": []}}
  ],
  "assets": [
    {"content": ")" + sha_b + R"(", "kind": "cube", "bytes": 0, "label": "lut", "version": 1,
     "locator": {"root": "project", "path": "luts/a.cube"}}
  ],
  "generators": [
    {"id": "gen_01ARZ3NDEKTSV4RRFFQ69G5FA3", "kind": "talvo.generator.title", "generator_version": 4294967295,
     "version": 2, "note": "x",
     "params": [
       {"name": "text", "value": {"static": {"text": "Tytuł"}}},
       {"name": "colour", "value": {"static": {"colour": [0.1, 0.5, 1, 1]}}},
       {"name": "size", "value": {"curve": [
          {"at": {"ticks": 0, "rate": "25"}, "interp": "hold", "value": {"scalar": 3}},
          {"at": {"ticks": 10, "rate": "25"}, "interp": {"bezier": {"c1": [0.25, 0.1], "c2": [1.5, -2]}}, "value": {"scalar": 4.5}}]}},
       {"name": "flag", "value": {"static": {"bool": true}}},
       {"name": "count", "value": {"static": {"integer": -7}}},
       {"name": "shift", "value": {"static": {"vec2": [1, 2]}}},
       {"name": "tint", "value": {"static": {"vec3": [1, 2, 3]}}},
       {"name": "path", "value": {"static": {"points": [[0, 0], [1, 1]]}}},
       {"name": "when", "value": {"static": {"time": {"ticks": -3, "rate": "48000"}}}},
       {"name": "lut", "value": {"static": {"asset": ")" + sha_b + R"("}}}
     ]}
  ],
  "sequences": [
    {"id": "seq_01ARZ3NDEKTSV4RRFFQ69G5FA4", "name": "Główna", "version": 11, "seqx": true,
     "master_gain": {"static": 0.5},
     "markers": [
       {"id": "mrk_01ARZ3NDEKTSV4RRFFQ69G5FB1", "at": {"ticks": 5, "rate": "25"}, "text": "b", "colour": "red", "version": 1},
       {"id": "mrk_01ARZ3NDEKTSV4RRFFQ69G5FB2", "at": {"ticks": 1, "rate": "25"}, "text": "a", "colour": "white", "version": 1, "mk": 0}],
     "tracks": [
       {"id": "trk_01ARZ3NDEKTSV4RRFFQ69G5FA5", "kind": "video", "channels": ["front-left"], "name": "V1",
        "blend": "screen", "opacity": {"static": 1}, "muted": false, "locked": false, "solo": true, "version": 10,
        "matte": {"source": "trk_01ARZ3NDEKTSV4RRFFQ69G5FA6", "kind": "luma", "invert": true},
        "effects": [
          {"id": "efx_01ARZ3NDEKTSV4RRFFQ69G5FA7", "kind": "talvo.colour.curves", "effect_version": 2,
           "enabled": false, "version": 8, "fxx": "kept", "inactive": {"plugin": "talvo.ext"},
           "params": [{"name": "lift", "value": {"static": {"scalar": 0.25}}}],
           "mask": {"source": {"qualifier": {"hue": [300, 20], "hue_soft": 1, "sat": [0, 1], "sat_soft": 0,
                                             "lum": [0.1, 0.9], "lum_soft": 0.5}},
                    "feather": {"static": 2}, "invert": false, "opacity": {"static": 1}}}],
        "clips": [
          {"id": "clp_01ARZ3NDEKTSV4RRFFQ69G5FC2", "source": {"source": "src_01ARZ3NDEKTSV4RRFFQ69G5FA1"},
           "timeline": {"start": {"ticks": 100, "rate": "25"}, "duration": {"ticks": 50, "rate": "25"}},
           "source_range": {"start": {"ticks": 0, "rate": "25"}, "duration": {"ticks": 50, "rate": "25"}},
           "time_map": {"ramp": {"curve": [{"at": {"ticks": 0, "rate": "25"}, "interp": "smooth", "value": 1},
                                           {"at": {"ticks": 25, "rate": "25"}, "interp": "linear", "value": 2}]}},
           "opacity": {"static": 1}, "gain": {"static": 0.75}, "label": "druga", "effects": [], "version": 9,
           "transition": {"kind": "talvo.transition.wipe", "version": 1, "duration": {"ticks": 10, "rate": "25"}},
           "mask": {"source": {"shapes": [
               {"op": "add", "shape": "rect", "centre": {"static": [0.5, 0.5]}, "size": {"static": [1, 1]},
                "rotation": {"static": 0}, "corner": {"static": 0.1}},
               {"op": "subtract", "shape": "ellipse", "centre": {"static": [0.5, 0.5]}, "size": {"static": [0.2, 0.2]},
                "rotation": {"static": 45}},
               {"op": "intersect", "shape": "polygon", "points": [[0, 0], [1, 0], [0, 1]]}]},
                    "feather": {"static": 0}, "invert": true, "opacity": {"static": 1}}},
          {"id": "clp_01ARZ3NDEKTSV4RRFFQ69G5FC1", "source": {"generator": "gen_01ARZ3NDEKTSV4RRFFQ69G5FA3"},
           "timeline": {"start": {"ticks": 0, "rate": "25"}, "duration": {"ticks": 100, "rate": "25"}},
           "source_range": {"start": {"ticks": 0, "rate": "25"}, "duration": {"ticks": 100, "rate": "25"}},
           "time_map": {"constant": "-1/2"}, "pitch_preserve": true,
           "opacity": {"static": 1}, "gain": {"static": 1}, "label": "", "effects": [], "version": 9,
           "clipx": {"nested": [1, {"a": null}]}}]},
       {"id": "trk_01ARZ3NDEKTSV4RRFFQ69G5FA6", "kind": "video", "channels": ["front-left"], "name": "V2",
        "blend": "normal", "opacity": {"static": 1}, "muted": false, "locked": true, "solo": false, "version": 10,
        "effects": [], "clips": [
          {"id": "clp_01ARZ3NDEKTSV4RRFFQ69G5FC3", "source": {"source": "src_01ARZ3NDEKTSV4RRFFQ69G5FA2"},
           "timeline": {"start": {"ticks": 0, "rate": "25"}, "duration": {"ticks": 10, "rate": "25"}},
           "source_range": {"start": {"ticks": 0, "rate": "25"}, "duration": {"ticks": 10, "rate": "25"}},
           "time_map": {"freeze": {"ticks": 3, "rate": "25"}},
           "opacity": {"static": 1}, "gain": {"static": 1}, "label": "", "effects": [], "version": 9,
           "mask": {"source": {"alpha": 0}, "feather": {"static": 0}, "invert": false, "opacity": {"static": 1}}}]},
       {"id": "trk_01ARZ3NDEKTSV4RRFFQ69G5FA8", "kind": "audio", "channels": ["front-left", "front-right"],
        "name": "A1", "blend": "normal", "opacity": {"static": 1}, "muted": true, "locked": false, "solo": false,
        "version": 10, "effects": [], "clips": []}]}
  ],
  "analyses": [
    {"kind": "loudness", "source": "src_01ARZ3NDEKTSV4RRFFQ69G5FA1",
     "range": {"start": {"ticks": 0, "rate": "25"}, "duration": {"ticks": 10, "rate": "25"}},
     "params": ")" + sha_c + R"(", "payload": "deadbeef",
     "model": {"id": "m", "weights": ")" + sha_a + R"(", "backend": "cpu"}},
    {"kind": "shot-change", "source": "src_01ARZ3NDEKTSV4RRFFQ69G5FA2",
     "range": {"start": {"ticks": 0, "rate": "25"}, "duration": {"ticks": 0, "rate": "25"}},
     "params": ")" + sha_c + R"(", "payload": ""}
  ]
})";
}

// The smallest readable document, with `extra` spliced into the root object.
inline std::string minimal_document(const std::string& extra = "") {
  return R"({"format": "talvo.project", "schema": {"major": 1, "minor": 0}, "engine": "0.0.0", "generation": 0,
  "revision": 0, "seed": 0,
  "profile": {"size": {"width": 1920, "height": 1080}, "frame_rate": "25", "sample_rate": 48000,
              "workspace_policy": "ask",
              "delivery": {"primaries": "bt709", "transfer": "bt1886", "matrix": "bt709", "range": "limited"},
              "bus": ["front-left", "front-right"], "working_space": {"primaries": "bt709", "transfer": "linear"},
              "blend_space": "working", "units_frozen": false},
  "workspace_log": [], "media_pool": [], "generators": [], "sequences": [], "analyses": [])" +
         extra + "}";
}

}  // namespace te_io::testing
