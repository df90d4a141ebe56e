#pragma once
// Named export choices the user saves and picks again, and the split of one export into one file
// per section between the timeline's guides.
#include <cstdint>
#include <string>
#include <vector>

#include "service/engine/json_read.hpp"

namespace talvo::project {

using json::Json;

struct ExportPreset {
    std::string name;
    std::string video = "h264";
    std::string audio = "aac";
    std::string container = "mp4";
    std::int32_t w = 0;   // 0: the size of the source
    std::int32_t h = 0;
    std::int32_t vb = 0;  // kbit/s; 0: automatic quality

    Json toJson() const;
    static ExportPreset fromJson(const Json& object, const json::Path& at = json::kRoot);
    bool operator==(const ExportPreset&) const = default;
};

struct Section {
    double start = 0;
    double end = 0;
    bool operator==(const Section&) const = default;
};

// The sections between the markers lying inside (0, total), in time order; none when total ≤ 0.
std::vector<Section> exportSections(std::vector<double> markers, double total);
// "<folder>/clip_2.mp4" for "<folder>/clip.mp4"; "_n" appended when the file name has no extension.
std::string sectionOutputPath(const std::string& path, int n);

}  // namespace talvo::project
