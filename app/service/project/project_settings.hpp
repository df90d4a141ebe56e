#pragma once
// The project's own settings: name, frame size, frame rate and notes.
#include <cstdint>
#include <optional>
#include <string>

#include "service/engine/json_read.hpp"
#include "service/engine/model.hpp"

namespace talvo::project {

using json::Json;

struct ProjectSettings {
    std::string name = "Talvo Project";
    std::int32_t width = 1920;   // 0 or less: the size of the source media
    std::int32_t height = 1080;
    std::int32_t fpsNum = 30;
    std::int32_t fpsDen = 1;
    std::string notes;

    struct Changes {
        std::optional<std::string> name;
        std::optional<std::int32_t> width, height, fpsNum, fpsDen;
        std::optional<std::string> notes;
    };
    ProjectSettings copyWith(const Changes& c) const;
    // "Źródło" when the width or the height is 0 or less, else such as "1920×1080".
    std::string resolutionLabel() const;

    Json toJson() const;
    // Throws json::DecodeError on a wrong type or an integer outside 32 bits.
    static ProjectSettings fromJson(const Json& object, const json::Path& at = json::kRoot);
    bool operator==(const ProjectSettings&) const = default;
};

// The rate a new project and a project with an unusable rate run at.
inline constexpr std::int32_t kDefaultFpsNum = 30;
inline constexpr std::int32_t kDefaultFpsDen = 1;
// Timecodes stop above this many frames a second.
inline constexpr double kMostFramesPerSecond = 256;

// 0/0: the project follows the rate of its source.
bool followsSource(const ProjectSettings& settings);
// A rate the engine can take, or 0/0.
bool hasUsableRate(const ProjectSettings& settings);
// The settings with an unusable rate replaced by the default one; anything else unchanged.
ProjectSettings withUsableRate(ProjectSettings settings);
// The frame grid the project runs at: its own rate, or for 0/0 the source's (`source`, when it is
// a usable rate) and else the default one.
service::engine::TimeGrid frameGridOf(const ProjectSettings& settings,
                                      std::optional<service::engine::TimeGrid> source = std::nullopt);

}  // namespace talvo::project
