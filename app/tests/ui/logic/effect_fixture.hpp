#pragma once
// A small effect catalogue in the registry and a local-mode timeline holder with one clip, for the
// effect stack, options dialog, chain preset and stabilise tests.
#include <gtest/gtest.h>

#include "bloc/editor/engine_effects.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "service/engine/catalog.hpp"

namespace talvo::testing {

namespace be = bloc::editor;

// Colour grade (params of every kind), curves, blur, greyscale (no params), stabilise and an audio gain.
inline void installTestEffects() {
    be::installEngineEffects(service::engine::EngineCatalog::fromJson(json::Json::parse(R"({"effects": [
      {"id": "talvo.audio.gain", "name_key": "Gain", "params": [
        {"id": "db", "type": "scalar", "default": 0, "min": -60, "max": 12, "unit": "dB", "animatable": true}]},
      {"id": "talvo.colour.grade", "name_key": "Grade", "params": [
        {"id": "amount", "type": "scalar", "name_key": "Amount", "default": 0.5, "min": 0, "max": 1, "animatable": true},
        {"id": "level", "type": "scalar", "name_key": "Level", "default": 10, "min": -100, "max": 100, "unit": "%", "animatable": true},
        {"id": "flat", "type": "scalar", "name_key": "Flat", "default": 3, "min": 3, "max": 3, "animatable": true},
        {"id": "mode", "type": "choice", "name_key": "Mode", "options": ["Soft", "Hard", "Linear"], "default": "Soft"},
        {"id": "tint", "type": "colour", "name_key": "Tint", "default": [1, 0, 0]},
        {"id": "lut", "type": "asset", "name_key": "LUT", "accepts": ["cube", "3dl"]}]},
      {"id": "talvo.spatial.blur", "name_key": "Blur", "params": [
        {"id": "radius", "type": "scalar", "default": 2, "min": 0, "max": 50, "animatable": true}]},
      {"id": "talvo.colour.curves", "name_key": "Curves", "params": [
        {"id": "mix", "type": "scalar", "default": 1, "min": 0, "max": 1}]},
      {"id": "talvo.colour.greyscale", "name_key": "Greyscale", "params": []},
      {"id": "talvo.geometry.stabilise", "name_key": "Stabilise", "params": [
        {"id": "strength", "type": "scalar", "default": 1, "min": 0, "max": 1}]}]})")));
}

inline be::TimelineClip testClip(std::string id, double start, double duration) {
    be::TimelineClip c;
    c.id = std::move(id);
    c.trackId = "v1";
    c.label = c.id;
    c.start = start;
    c.duration = duration;
    c.path = "/media/" + c.id + ".mp4";
    return c;
}

// Lays the clips out as one committed step and forgets the history.
inline void placeClips(be::TimelineCubit& timeline, std::vector<be::TimelineClip> clips) {
    std::vector<be::Ptr<be::TimelineClip>> out;
    for (auto& c : clips) out.push_back(std::make_shared<const be::TimelineClip>(std::move(c)));
    timeline.commit(std::make_shared<const std::vector<be::Ptr<be::TimelineClip>>>(std::move(out)), {.clearSelection = true});
    timeline.forgetSnapshots();
}

inline be::EffectDef testDef(const char* id) { return *be::effectDefById(id); }

}  // namespace talvo::testing
