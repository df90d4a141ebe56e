#pragma once
// Records of spoken words and of the cuts made through them.
#include <string>
#include <vector>

#include "bloc/editor/timeline/timeline_clip.hpp"

namespace talvo::bloc::editor {

// One text-based cut, with the clip pieces it took out (under the ids they had before the cut).
struct TranscriptEdit {
    std::string id;
    std::string sourcePath;
    double srcStart = 0;
    double srcEnd = 0;
    std::string text;
    double tlLen = 0;
    double atSeconds = 0;
    std::vector<timeline::TimelineClip> removed;

    json::Json toJson() const;
    static TranscriptEdit fromJson(const json::Json& object, const json::Path& at = json::kRoot);
};

}  // namespace talvo::bloc::editor
