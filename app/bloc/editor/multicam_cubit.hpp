#pragma once
// Multicam records: the angles with their offsets, the cuts between them and the sound angle.
#include <cstdint>
#include <string>
#include <vector>

#include "service/engine/json_read.hpp"

namespace talvo::bloc::editor {

using json::Json;

struct MulticamAngle {
    std::string path;
    std::string label;
    double total = 0;
    bool hasAudio = false;
    double offset = 0;  // the angle's own time that plays at program time 0

    Json toJson() const;
    static MulticamAngle fromJson(const Json& object, const json::Path& at = json::kRoot);
    bool operator==(const MulticamAngle&) const = default;
};

struct MulticamCut {
    double at = 0;
    std::int32_t angle = 0;

    Json toJson() const;
    static MulticamCut fromJson(const Json& object, const json::Path& at = json::kRoot);
    bool operator==(const MulticamCut&) const = default;
};

inline constexpr std::int32_t kNoAudioAngle = -1;

struct MulticamState {
    std::vector<MulticamAngle> angles;
    std::vector<MulticamCut> cuts;
    std::int32_t activeAngle = 0;
    std::int32_t audioAngle = 0;  // kNoAudioAngle: the program has no sound piece

    bool isReady() const { return angles.size() >= 2; }
    double programDuration() const;

    Json toJson() const;
    static MulticamState fromJson(const Json& object, const json::Path& at = json::kRoot);
    bool operator==(const MulticamState&) const = default;
};

}  // namespace talvo::bloc::editor
