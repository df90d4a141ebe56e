#pragma once
// The project's own settings: name, frame size, frame rate and notes.
#include <cstdint>
#include <optional>
#include <string>

#include "service/engine/json_read.hpp"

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

}  // namespace talvo::project
